# Sources of the shell subsystem: core files go to tavrel_core, window files to tavrel_ui.
target_sources(tavrel_core PRIVATE
)
if(TARGET tavrel_ui)
    target_sources(tavrel_ui PRIVATE
    )
endif()
