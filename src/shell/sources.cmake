# Sources of the shell subsystem: core files go to tavrel_core, window files to tavrel_ui.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
)
if(TARGET tavrel_ui)
    target_sources(tavrel_ui PRIVATE
    )
endif()
