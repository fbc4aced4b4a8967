#pragma once

// What changed on a disc since it was catalogued: the stored tree (and its checksums, when it
// has some) against a fresh walk of the drive, image or folder. Used by verify, diff and the
// report of a rescan.

#include "acquisition/Scanner.h"
#include "catalogue/ChecksumFile.h"
#include "catalogue/FileRec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

struct ContentChange {
    enum class Kind { Added, Removed, Changed, Unreadable };
    Kind What = Kind::Changed;
    std::string Path;     // within the disc; a folder's ends with "/"
    bool Folder = false;  // Added/Removed: a folder (with everything below it)
    bool Content = false; // Changed: the checksums differ
    bool Size = false;    // Changed: the sizes differ
    bool Time = false;    // Changed: the times differ
    bool Type = false;    // Changed: a file became a folder or the other way round
    std::int64_t OldSize = 0, NewSize = 0;
    std::uint32_t OldTime = 0, NewTime = 0;
    int Error = 0;           // Unreadable: errno
    std::int64_t Offset = 0; // Unreadable: the byte offset the read reached
};

struct ContentChanges {
    std::vector<ContentChange> Items; // the stored tree's order, then the new entries'
    std::int64_t Added = 0, Removed = 0, Changed = 0, Unreadable = 0;
    std::int64_t FilesCompared = 0; // files present on both sides
    bool ChecksumsCompared = false; // both sides had checksums of one algorithm
    std::string NoChecksums;        // why checksums were not compared (empty when they were)

    bool Same() const { return Items.empty(); }
    // "2 added, 1 missing, 3 changed, 1 unreadable (1520 files compared by checksum)".
    std::string Summary() const;
};

// One line for a change: "changed  docs/a.txt (checksum)", "unreadable  x.bin: Input/output
// error at byte 65536", "added  new/", ...
// The words of a change's line, English unless a window passes its language's.
struct ChangeWords {
    std::string Added = "added", Missing = "missing", Unreadable = "unreadable",
                Changed = "changed";
    std::string NowFolder = "now a folder", NowFile = "now a file", Checksum = "checksum",
                Size = "size", Time = "time", AtByte = "at byte";
};
std::string DescribeChange(const ContentChange& c, const ChangeWords& words = {});

// Compares two trees by path. Sums (either may be null) are the trees' checksums by file
// position; checksums are compared only where both sides have a digest of one algorithm. A
// folder that exists on one side only is one change; what is below it is not listed.
ContentChanges CompareContent(const DiscContent& before, const DiscChecksums* beforeSums,
                              const DiscContent& after, const DiscChecksums* afterSums);

struct FreshScanOptions {
    bool Checksums = false; // hash the files
    ChecksumAlgorithm Algorithm = ChecksumAlgorithm::Xxh3_128;
    bool Archives = false;
    std::vector<std::string> Exclude;
    // Asked between reads (at least every megabyte); false stops with ScanCancelled.
    std::function<bool()> KeepGoing;
    std::function<void(const WalkCounters&, const std::string& folder)> Progress;
    std::function<void(const std::string&)> Log;
};

struct FreshScan {
    std::shared_ptr<DiscContent> Tree;
    std::optional<DiscChecksums> Sums;
    WalkCounters Counters;
};

// Walks root into a tree in memory (nothing is written). Raises what the walk raises.
FreshScan ScanToMemory(const ScanRoot& root, const FreshScanOptions& options);

// Whether any folder of the tree is an archive recorded with its members.
bool HoldsArchiveFolders(const DiscContent& content);

struct VerifyReport {
    ContentChanges Changes;
    WalkCounters Counters;
    bool HadChecksums = false;
};

// Reads root again and compares it with the catalogued disc (whose content is loaded): with
// its checksums when it has some (the same algorithm), else names, sizes and times.
VerifyReport VerifyDisc(const TCDCDisc& disc, const ScanRoot& root, FreshScanOptions options,
                        bool withChecksums = true);

} // namespace tavrel
