# Window-side platform code (Qt 6), built into tavrel_ui.
target_sources(tavrel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/UDisksDoor.cpp
)
