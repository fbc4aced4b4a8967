# Sources of the desktop subsystem (core, no Qt): the catalogue as a mounted file system and the
# answers of the desktop's search providers. The D-Bus side of the providers is in ui/.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CatalogueFolders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiscLocation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProviderSearch.cpp
)
# The libfuse3 side, a library of its own so that only the programs that mount link it.
add_library(tavrel_mount STATIC ${CMAKE_CURRENT_LIST_DIR}/FuseMount.cpp)
target_link_libraries(tavrel_mount PUBLIC tavrel_core PRIVATE PkgConfig::FUSE3)
