# The file-details readers (TagLib, Exiv2, MediaInfo, libjpeg-turbo, libpng) and the probe
# program that runs them apart from the scan. Only tavrel-probe, its tests and its fuzz targets
# link these readers; the rest of the program talks to the probe through ProbeClient.
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
# libmediainfo's pkg-config file names glib folders it does not use; the library itself is built
# with wide strings (UNICODE).
find_path(MEDIAINFO_INCLUDE_DIR MediaInfo/MediaInfo.h REQUIRED)
find_library(MEDIAINFO_LIBRARY mediainfo REQUIRED)
find_library(ZEN_LIBRARY zen REQUIRED)
add_library(tavrel_mediainfo INTERFACE)
target_include_directories(tavrel_mediainfo INTERFACE ${MEDIAINFO_INCLUDE_DIR})
target_compile_definitions(tavrel_mediainfo INTERFACE UNICODE)
target_link_libraries(tavrel_mediainfo INTERFACE ${MEDIAINFO_LIBRARY} ${ZEN_LIBRARY})
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
add_library(tavrel_probe_readers STATIC
    ${CMAKE_CURRENT_LIST_DIR}/FileDetails.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioDetails.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PictureDetails.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VideoDetails.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Thumbnail.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProbeServer.cpp
)
target_link_libraries(tavrel_probe_readers PUBLIC tavrel_core
    PRIVATE PkgConfig::TAGLIB PkgConfig::EXIV2 tavrel_mediainfo PkgConfig::LIBPNG JPEG::JPEG)

add_executable(tavrel-probe ${CMAKE_CURRENT_LIST_DIR}/ProbeMain.cpp)
target_link_libraries(tavrel-probe PRIVATE tavrel_probe_readers)
