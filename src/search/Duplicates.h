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
// The search keeps one 16-byte entry per file considered (a hash of the key and the file's disc
// and record), sorts them by hash and checks every run of equal hashes against the records
// themselves, so that a hash collision never joins two different files.
//
// Discs whose content is not in memory are loaded first (TCDCDisc::EnsureContent), on the
// calling thread; a disc whose content file cannot be read is skipped and named in the result.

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

// Reports of a long run, on the calling thread. Progress: discs loaded so far of all (the
// loading phase); Cancelled is asked after every disc and between the later phases.
struct DuplicateCallbacks {
    std::function<void(int done, int total)> Progress;
    std::function<bool()> Cancelled;
};

// One file of a group: the disc's index in the catalogue and the file's record.
struct FileRef {
    std::int32_t Disc = 0;
    RecIndex Record = kNoRec;
    friend bool operator==(const FileRef&, const FileRef&) = default;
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

struct DuplicateResult {
    // Largest Wasted first; equal Wasted by Size, then by the first copy's place.
    std::vector<DuplicateGroup> Groups;
    // Every group's copies, group after group, each group's in catalogue order (disc, then
    // stored order).
    std::vector<FileRef> Copies;
    // The trees the copies point into, by disc index (null for discs not looked at); they stay
    // valid when a disc gets a new tree later.
    std::vector<std::shared_ptr<const DiscContent>> Trees;
    std::vector<SkippedDisc> Skipped;
    std::int64_t FilesConsidered = 0;
    std::int64_t WastedBytes = 0; // the sum over the groups, at most INT64_MAX
    bool Cancelled = false;

    const FileRef* begin(const DuplicateGroup& g) const { return Copies.data() + g.First; }
    const FileRef* end(const DuplicateGroup& g) const { return Copies.data() + g.First + g.Count; }
    // "folder/sub/name" of a copy within its disc.
    std::string PathOf(const FileRef& ref) const;
    std::string_view NameOf(const FileRef& ref) const;
    std::uint32_t TimeOf(const FileRef& ref) const;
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
    // Every disc looked at and loaded, fully covered discs first, then by Share (largest first),
    // then by catalogue order.
    std::vector<DiscCoverage> Discs;
    std::vector<SkippedDisc> Skipped;
    bool Cancelled = false;
};

// options.AcrossDiscsOnly is ignored (a copy on the same disc does not cover a file). The
// default minimum size of a redundancy run should be 0, so that every file counts.
RedundancyResult FindRedundantDiscs(TCDCBase& base, const DuplicateOptions& options,
                                    const DuplicateCallbacks& callbacks = {});

// The trees of the discs at indexes (every disc when empty), loading what is not loaded (on the
// calling thread), by disc index; null for discs not asked for and for discs that could not be
// loaded, which go to skipped. Stops early (cancelled set) when callbacks.Cancelled says so.
std::vector<std::shared_ptr<const DiscContent>>
LoadDiscTrees(TCDCBase& base, const std::vector<int>& indexes, const DuplicateCallbacks& callbacks,
              std::vector<SkippedDisc>& skipped, bool& cancelled);

// ASCII letters folded to lower case, as the NameSize key compares names.
bool SameNameFolded(std::string_view a, std::string_view b);

// a + b and a x b, held at INT64_MAX instead of overflowing (both non-negative).
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t SaturatingMul(std::int64_t a, std::int64_t b);

} // namespace tavrel
