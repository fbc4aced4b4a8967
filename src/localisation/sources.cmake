# Sources of localisation: language files, messages, the formatter (core, no Qt); the form
# translation and the language page are listed in ui/sources.cmake.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Encoding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Language.cpp
)
