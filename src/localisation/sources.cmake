# Sources of localisation: language files, messages, the formatter, settings, and (UI) form
# translation.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Encoding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Language.cpp
)
if(TARGET tavrel_ui)
    target_sources(tavrel_ui PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/FormTranslation.cpp
        ${CMAKE_CURRENT_LIST_DIR}/LanguagePage.cpp
    )
endif()
