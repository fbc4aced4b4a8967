# Sources of the search subsystem (core, no Qt); its windows are listed in ui/sources.cmake.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ByteWalk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiscWalk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Duplicates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EntryFilter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FoundItems.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NameMatcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchHistory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Statistics.cpp
)
