# Window code of the localisation subsystem (Qt 6 Widgets), built into tavrel_ui.
target_sources(tavrel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FormTranslation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LanguagePage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QtLanguage.cpp
)
