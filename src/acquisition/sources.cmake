# Sources of disc acquisition: drives, scanning, adding discs, trays.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DriveInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Scanner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableScanDrives.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayControl.cpp
)
if(TARGET tavrel_ui)
    target_sources(tavrel_ui PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/AcquisitionPrompts.cpp
        ${CMAKE_CURRENT_LIST_DIR}/AddDisc.cpp
        ${CMAKE_CURRENT_LIST_DIR}/AddDiscCommands.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SelDrive.cpp
    )
endif()
