# The desktop subsystem's Qt side. The search providers' D-Bus service is a library of its own
# (Qt Core and D-Bus, no widgets): the desktop program links it through tavrel_ui, and the
# stand-alone tavrel-search-provider is built from it without any window code.
add_library(tavrel_searchprovider STATIC ${CMAKE_CURRENT_LIST_DIR}/SearchProviderService.cpp)
set_target_properties(tavrel_searchprovider PROPERTIES AUTOMOC ON)
target_link_libraries(tavrel_searchprovider PUBLIC tavrel_core Qt6::Core Qt6::DBus)
add_executable(tavrel-search-provider ${CMAKE_CURRENT_LIST_DIR}/SearchProviderMain.cpp)
target_link_libraries(tavrel-search-provider PRIVATE tavrel_searchprovider)
add_dependencies(tavrel-search-provider tavrel_resources)
target_link_libraries(tavrel_ui PUBLIC tavrel_searchprovider)
