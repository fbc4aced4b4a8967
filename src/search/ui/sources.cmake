# Window code of the search subsystem (Qt 6 Widgets), built into tavrel_ui.
target_sources(tavrel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FindPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShelfWindows.cpp
)
