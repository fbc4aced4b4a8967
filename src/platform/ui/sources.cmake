# Window-side platform code (Qt 6). The disk service's client is a library of its own so that
# Qt D-Bus reaches only the files that talk to the bus; tavrel_ui links it.
add_library(tavrel_udisks STATIC ${CMAKE_CURRENT_LIST_DIR}/UDisksDoor.cpp)
target_link_libraries(tavrel_udisks PUBLIC tavrel_core Qt6::Core PRIVATE Qt6::DBus)
target_link_libraries(tavrel_ui PUBLIC tavrel_udisks)
