# Window code of the shell subsystem (Qt 6 Widgets), built into tavrel_ui.
target_sources(tavrel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Application.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BottomFrame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowTray.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Pictures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Progress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Prompts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Splash.cpp
)
