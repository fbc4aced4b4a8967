# Sources of the export subsystem (core, no Qt); its windows are listed in ui/sources.cmake.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CatalogueCopy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CdcatImport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CsvImport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HtmlExport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Import.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListExport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SiteExport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SitePage.cpp
)
