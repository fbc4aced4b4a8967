# Sources of localisation: language files, messages, the formatter, settings, and (UI) form
# translation.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Encoding.cpp
)
if(TARGET tavrel_ui)
    target_sources(tavrel_ui PRIVATE
    )
endif()
