# Sources of the browser subsystem (core, no Qt); its windows are listed in ui/sources.cmake.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BrowserRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Lending.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MediaTypeList.cpp
)
