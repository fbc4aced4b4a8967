# Sources of the acquisition subsystem: core files go to tavrel_core, window files to tavrel_ui.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DriveInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayControl.cpp
)
if(TARGET tavrel_ui)
    target_sources(tavrel_ui PRIVATE
    )
endif()
