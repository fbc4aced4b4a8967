# Sources of disc acquisition: drives, scanning, trays (core, no Qt); the add-disc windows are
# listed in ui/sources.cmake.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DriveInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileHasher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiscCompare.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Descriptions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiscDetails.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProbeClient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProbeProtocol.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Scanner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScanTree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WalkSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FolderWalk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IsoImageReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UdfImage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioTracks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveMembers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BoundedRead.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SevenZipHeader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableScanDrives.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayControl.cpp
)
# Where an installed program finds the probe that reads file details.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/ProbeClient.cpp PROPERTIES
    COMPILE_DEFINITIONS TAVREL_PROBE_DIR="${CMAKE_INSTALL_PREFIX}/libexec/tavrel")
