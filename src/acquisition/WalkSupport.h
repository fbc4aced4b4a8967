#pragma once

// What every way of reading a disc (a folder walk, an image, an archive's members) shares: the
// log lines, the checksums and file details of the files it writes, and small reads.

#include "acquisition/FileHasher.h"
#include "acquisition/Scanner.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::walk {

// Adds a line to the walk's log (when it has one).
void Note(const WalkOptions& options, const std::string& line);
// Records the checksum of a file the walk just wrote (path names it in log lines).
void AddChecksum(const WalkOptions& options, WalkCounters& counters, const HashResult& r,
                 const std::string& path);
// The first bytes of the open file fd (at most most).
std::string ReadSmallFile(int fd, std::int64_t most);
// The first bytes of a small file in a folder (nothing when it cannot be read).
std::string ReadSmallFile(int dirFd, const std::string& name, std::size_t most);
// The details line of the file open as fd, through the probe; a picture's thumbnail goes to
// options.Thumbnails at the file's position.
std::string ProbeDetails(int fd, const std::string& name, const std::string& shown,
                         const WalkCounters& counters, const WalkOptions& options);
// Whether the walk computes checksums.
bool Hashing(const WalkOptions& options);
// Keeps the bytes of a name that the content file can hold.
bool StorableName(std::string_view name);

} // namespace tavrel::walk
