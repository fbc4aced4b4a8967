# Sources of the browser subsystem: core files go to tavrel_core, window files to tavrel_ui.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/MediaTypeList.cpp
)
if(TARGET tavrel_ui)
    target_sources(tavrel_ui PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/BasePage.cpp
        ${CMAKE_CURRENT_LIST_DIR}/LendingPage.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MediaTypes.cpp
    )
endif()
