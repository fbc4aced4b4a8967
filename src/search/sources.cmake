# Sources of the search subsystem (core, no Qt); its windows are listed in ui/sources.cmake.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Duplicates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FoundItems.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Statistics.cpp
)
