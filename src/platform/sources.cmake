# Sources of the platform layer: how the program reaches the operating system on Linux.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Interrupt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IniFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Paths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VolumeIdentity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioCd.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mci.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MappedFile.cpp
)
