#pragma once

// Files that exist more than once across the discs of a catalogue, and the discs whose files
// all exist elsewhere.
//
// Two files are copies when their keys are equal:
//   - NameSize: the same size and the same name, ignoring ASCII letter case ("Track.MP3" and
//     "track.mp3"); other bytes compare exactly;
//   - SizeTime: the same size and the same modification time (finds renamed copies);
//   - Content: the same size and the same checksum (Disc<N>.cdh, ChecksumFile.h): exact copies
//     whatever their names and times. Discs without checksums are skipped (and named), as are
//     files without a digest (unreadable ones, archive members).
// Only files count (folders never), and only files of at least MinSize bytes.
//
// No disc is loaded: the discs' entries are read where they are (DiscWalk.h: the tree when it
// is in memory, else the content file's bytes), a few discs at a time on worker threads. The
// search keeps one 16-byte entry per file considered (a hash of the key, the file's disc and
// record) and sorts them by hash; only the files of runs of equal hashes are read again, with
// their keys and paths, and checked against each other, so that a hash collision never joins two
// different files. A disc whose content file cannot be read is skipped and named in the result.

#include "catalogue/FileRec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class TCDCBase;

enum class DuplicateKey { NameSize, SizeTime, Content };

inline constexpr std::int64_t kDefaultDuplicateMinSize = 1 << 20;

struct DuplicateOptions {
    DuplicateKey Key = DuplicateKey::NameSize;
    std::int64_t MinSize = kDefaultDuplicateMinSize; // files smaller than this are ignored
    bool AcrossDiscsOnly = true; // false: groups whose copies all sit on one disc count too
    // Only the discs at these indexes (catalogue order); empty: every disc.
    std::vector<int> Discs;
};

// Reports of a long run, on the calling thread. Progress: discs read so far of all (the first
// reading); Cancelled is asked while the discs are read and between the later phases.
struct DuplicateCallbacks {
    std::function<void(int done, int total)> Progress;
    std::function<bool()> Cancelled;
};

// One file of a result: its disc's index in the catalogue, its record (as loading the disc's
// content file numbers them), its time, and its path within the disc ("folder/sub/name") in the
// result's Texts.
struct FileRef {
    std::int32_t Disc = 0;
    RecIndex Record = kNoRec;
    std::uint32_t Time = 0;
    std::uint32_t NameLength = 0; // the name is the path's tail
    std::uint64_t PathAt = 0;
    std::uint32_t PathLength = 0;
};

// The texts a result's file references point into.
class FileTexts {
public:
    // "folder/sub/name" of a file within its disc.
    std::string PathOf(const FileRef& ref) const { return std::string(PathView(ref)); }
    std::string_view PathView(const FileRef& ref) const {
        return std::string_view(Texts).substr(ref.PathAt, ref.PathLength);
    }
    std::string_view NameOf(const FileRef& ref) const {
        return PathView(ref).substr(ref.PathLength - ref.NameLength);
    }
    std::uint32_t TimeOf(const FileRef& ref) const { return ref.Time; }

    std::string Texts;
};

struct DuplicateGroup {
    std::int64_t Size = 0;   // the size of each copy
    std::uint32_t First = 0; // the group's copies are Copies[First .. First + Count)
    std::uint32_t Count = 0; // at least 2
    std::int32_t DiscCount = 0;
    std::int64_t Wasted = 0; // Size x (Count - 1), at most INT64_MAX
};

// A disc that could not be loaded.
struct SkippedDisc {
    std::int32_t Index = 0;
    std::string Name;
    std::string Reason; // the read's error
};

struct DuplicateResult : FileTexts {
    // Largest Wasted first; equal Wasted by Size, then by the first copy's place.
    std::vector<DuplicateGroup> Groups;
    // Every group's copies, group after group, each group's in catalogue order (disc, then
    // stored order).
    std::vector<FileRef> Copies;
    std::vector<SkippedDisc> Skipped;
    std::int64_t FilesConsidered = 0;
    std::int64_t WastedBytes = 0; // the sum over the groups, at most INT64_MAX
    bool Cancelled = false;

    const FileRef* begin(const DuplicateGroup& g) const { return Copies.data() + g.First; }
    const FileRef* end(const DuplicateGroup& g) const { return Copies.data() + g.First + g.Count; }
};

DuplicateResult FindDuplicates(TCDCBase& base, const DuplicateOptions& options,
                               const DuplicateCallbacks& callbacks = {});

// How much of one disc exists on other discs.
struct DiscCoverage {
    std::int32_t Disc = 0;
    std::int64_t Files = 0;        // files considered on the disc
    std::int64_t Bytes = 0;        // their bytes
    std::int64_t CoveredFiles = 0; // of those, the files that also exist on another disc
    std::int64_t CoveredBytes = 0;
    // The other discs that hold copies, with the bytes of this disc's files each holds; most
    // bytes first.
    struct Holder {
        std::int32_t Disc = 0;
        std::int64_t Files = 0;
        std::int64_t Bytes = 0;
    };
    std::vector<Holder> Holders;

    // Every file exists elsewhere (a disc without files is never covered).
    bool FullyCovered() const { return Files > 0 && CoveredFiles == Files; }
    // CoveredBytes / Bytes; for a disc of empty files the share by count.
    double Share() const;
};

struct RedundancyResult {
    // Every disc looked at and read, fully covered discs first, then by Share (largest first),
    // then by catalogue order.
    std::vector<DiscCoverage> Discs;
    std::vector<SkippedDisc> Skipped;
    bool Cancelled = false;
};

// options.AcrossDiscsOnly is ignored (a copy on the same disc does not cover a file). The
// default minimum size of a redundancy run should be 0, so that every file counts.
RedundancyResult FindRedundantDiscs(TCDCBase& base, const DuplicateOptions& options,
                                    const DuplicateCallbacks& callbacks = {});

// ASCII letters folded to lower case, as the NameSize key compares names.
bool SameNameFolded(std::string_view a, std::string_view b);

// a + b and a x b, held at INT64_MAX instead of overflowing (both non-negative).
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t SaturatingMul(std::int64_t a, std::int64_t b);

} // namespace tavrel
