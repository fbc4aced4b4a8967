# The desktop subsystem's Qt side. The search providers' D-Bus service is a library of its own
# (Qt Core and D-Bus, no widgets), so that Qt D-Bus reaches only the files that talk to the bus:
# the stand-alone tavrel-search-provider is built from it without any window code, and the
# desktop program's part (DesktopCommands) is a library over tavrel_ui that the program links.
add_library(tavrel_searchprovider STATIC ${CMAKE_CURRENT_LIST_DIR}/SearchProviderService.cpp)
set_target_properties(tavrel_searchprovider PROPERTIES AUTOMOC ON)
target_link_libraries(tavrel_searchprovider PUBLIC tavrel_core Qt6::Core Qt6::DBus)
add_executable(tavrel-search-provider ${CMAKE_CURRENT_LIST_DIR}/SearchProviderMain.cpp)
target_link_libraries(tavrel-search-provider PRIVATE tavrel_searchprovider)
add_dependencies(tavrel-search-provider tavrel_resources)

add_library(tavrel_desktop_ui STATIC ${CMAKE_CURRENT_LIST_DIR}/DesktopCommands.cpp)
set_target_properties(tavrel_desktop_ui PROPERTIES AUTOMOC ON)
target_link_libraries(tavrel_desktop_ui PUBLIC tavrel_ui PRIVATE tavrel_searchprovider)
