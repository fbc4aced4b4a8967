# Window code of the acquisition subsystem (Qt 6 Widgets), built into tavrel_ui.
target_sources(tavrel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AcquisitionPrompts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddDisc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddDiscCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChangesWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SelDrive.cpp
)
