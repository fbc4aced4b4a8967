# Window code of the export subsystem (Qt 6 Widgets), built into tavrel_ui.
target_sources(tavrel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CatalogueExportDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImportDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SiteExportCommand.cpp
)
