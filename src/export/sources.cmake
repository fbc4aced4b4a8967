# Sources of the export subsystem: core files go to tavrel_core, window files to tavrel_ui.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CatalogueCopy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HtmlExport.cpp
)
if(TARGET tavrel_ui)
    target_sources(tavrel_ui PRIVATE
    )
endif()
