#pragma once

// File details for a disc already in the catalogue: its files are read again from the source
// (a folder: the mounted disc or a copy of it) and their details and descriptions go into the
// comments of its content file; its tree (names, sizes, times, order) stays as it is.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {

class ProbeClient;
class TCDCBase;
class TCDCDisc;

struct DiscDetailsCounts {
    int Files = 0;     // files a reader understands, found in the source
    int Missing = 0;   // catalogued files (and folders) the source no longer has
    int Commented = 0; // entries whose comment changed
    int Thumbnails = 0;
};

struct DiscDetailsOptions {
    ProbeClient* Probe = nullptr; // null: descriptions only
    bool Thumbnails = true;
    std::function<void(const std::string&)> Log;
    // Polled between files; false stops (ScanCancelled) with nothing written.
    std::function<bool()> KeepGoing;
};

// Reads the details of the disc's files under folder and writes them into its content file under
// the catalogue's lock (the checksum file follows the entries' new stamp). A comment is replaced
// only where details or a description were read; the comments of archive members and of files
// the source no longer has stay. Raises Error when folder cannot be read, DiscGoneError when
// another program deleted the disc.
DiscDetailsCounts FillDiscDetails(TCDCBase& base, const TCDCDisc& disc, const std::string& folder,
                                  const DiscDetailsOptions& options);

} // namespace tavrel
