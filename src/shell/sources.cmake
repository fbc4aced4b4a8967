# Sources of the shell subsystem (core, no Qt); its windows are listed in ui/sources.cmake.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/InstanceMessage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
)
