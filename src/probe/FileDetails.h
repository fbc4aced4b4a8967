#pragma once

// What a file holds beyond its name: the one-line details of audio, pictures and videos, and a
// thumbnail of a picture. These readers parse outside input with large libraries (TagLib, Exiv2,
// MediaInfo, libjpeg-turbo, libpng), so only the probe program (tavrel-probe) links them; a scan
// talks to it through ProbeClient and survives its crashes and hangs.
//
// The lines, one per file, parts joined by " · " in this order, a part left out when unknown
// (the same text is in the README, for people who search it):
//   audio    Artist – Title · Album (Year) · track N · M:SS · N kbit/s
//   picture  taken YYYY-MM-DD HH:MM:SS · Make Model · W×H · GPS lat, lon
//   video    H:MM:SS · W×H · video codec / audio codec
// A line is UTF-8 and at most kMaxDetailsLine bytes (cut at a character boundary, ending in "…").

#include "acquisition/ProbeProtocol.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel {

inline constexpr std::size_t kMaxDetailsLine = 512;
// Thumbnails: JPEG, the longest side at most this many pixels.
inline constexpr int kThumbnailSide = 160;

struct FileDetails {
    std::string Line;      // empty: nothing could be read
    std::string Thumbnail; // JPEG bytes; empty: none
};

// Reads the details of the file open as fd, named name (its extension picks the reader). Never
// raises and never crashes for bad bytes on purpose; the probe's limits catch the rest.
FileDetails ReadFileDetails(int fd, std::string_view name, bool wantThumbnail);

// The pieces, for tests and fuzz targets: each reads the file open as fd.
std::string AudioDetailsLine(int fd, std::string_view name);
std::string PictureDetailsLine(int fd, std::string_view name);
std::string VideoDetailsLine(int fd, std::string_view name);
// A JPEG of at most kThumbnailSide pixels on the longest side, or empty.
std::string MakeThumbnail(int fd, std::string_view name);

// Cuts a line to kMaxDetailsLine bytes at a UTF-8 character boundary.
std::string BoundedDetailsLine(std::string line);

} // namespace tavrel
