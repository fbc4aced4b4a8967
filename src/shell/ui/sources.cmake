# Window code of the shell subsystem (Qt 6 Widgets), built into tavrel_ui.
target_sources(tavrel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Application.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BottomFrame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowFollow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowMenus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowTray.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Pictures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Progress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Prompts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Splash.cpp
)

# Tavrel's icon, drawn in data/icons/tavrel.svg and rendered to PNG by scripts/render-icons.sh.
qt_add_resources(tavrel_ui tavrel_icons
    PREFIX /icons
    BASE ${CMAKE_CURRENT_LIST_DIR}/../../../data/icons
    FILES
        ${CMAKE_CURRENT_LIST_DIR}/../../../data/icons/tavrel-16.png
        ${CMAKE_CURRENT_LIST_DIR}/../../../data/icons/tavrel-22.png
        ${CMAKE_CURRENT_LIST_DIR}/../../../data/icons/tavrel-24.png
        ${CMAKE_CURRENT_LIST_DIR}/../../../data/icons/tavrel-32.png
        ${CMAKE_CURRENT_LIST_DIR}/../../../data/icons/tavrel-48.png
        ${CMAKE_CURRENT_LIST_DIR}/../../../data/icons/tavrel-64.png
        ${CMAKE_CURRENT_LIST_DIR}/../../../data/icons/tavrel-128.png
        ${CMAKE_CURRENT_LIST_DIR}/../../../data/icons/tavrel-256.png)
