# Sources of the search subsystem: core files go to tavrel_core, window files to tavrel_ui.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FoundItems.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchEngine.cpp
)
if(TARGET tavrel_ui)
    target_sources(tavrel_ui PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/FindPage.cpp
    )
endif()
