#pragma once

// The thumbnail file Disc<N>.cdt beside a disc's content file: small JPEG pictures (the longest
// side at most 160 pixels) of some of the disc's files, written by a scan that reads file
// details. One reader, one writer.
//
// Layout (stable: stored in files; integers little-endian), no gaps:
//   offset     size   field
//   0          4      magic          "CDT" 1A
//   4          1      version        1
//   5          3      reserved       0 when written; ignored
//   8          4      disc number    Int32: the Number of the disc the file belongs to
//   12         8      entries stamp  XXH3-64 of the content file's entries (EntriesStamp, as in
//                                    the checksum file): ties the file to that exact tree
//   20         4      count n        UInt32: the thumbnails, at most what the bytes can hold
//   24         24*n   index, by strictly increasing file position, each entry:
//                       UInt32 file    the file's position: the n-th file entry of the content
//                                      file in stored order (archive members included), counted
//                                      as the checksum file counts them
//                       UInt32 size    of the JPEG, 1 to 65536 bytes
//                       UInt64 offset  where its JPEG starts: the first at 32+24*n, each next
//                                      one right after the one before
//                       UInt64 check   XXH3-64 of the JPEG's bytes
//   24+24*n    8      index check    XXH3-64 of every byte before it (the header and the index)
//   32+24*n    ...    the JPEGs, in index order; the last one ends at the end of the file
//
// Why two levels of check: a view opens the file for a disc (tens of MB for a disc of photos)
// and shows a few dozen pictures. The header and the index are checked once at opening; each
// picture is checked against its own value when it is handed out, so opening never reads the
// whole file and still no damaged byte ever reaches the decoder.
//
// A file that is missing, cut short, damaged (a count the bytes cannot hold, positions out of
// order or past the tree's files, offsets with gaps, bytes left over, a wrong index check), of
// another version, or that belongs to another disc or another scan (number or stamp differ)
// means "no thumbnails" for that disc; it is never an error of the disc. A picture whose own
// check fails means "no thumbnail" for that one file.

#include "catalogue/FileRec.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

class MappedFile;
class TCDCDisc;

// The largest thumbnail the file holds.
inline constexpr std::size_t kMaxThumbnailBytes = 64 * 1024;

// The thumbnails of one disc in memory, by file position (as the scan builds them).
class DiscThumbnails {
public:
    struct Entry {
        std::uint32_t File = 0;
        std::string Jpeg;
    };

    // Adds the thumbnail of a file. Positions come in strictly increasing order; a JPEG is 1 to
    // kMaxThumbnailBytes bytes. Raises Error otherwise.
    void Add(std::uint32_t file, std::string jpeg);
    std::size_t Count() const { return entries_.size(); }
    const std::vector<Entry>& Entries() const { return entries_; }
    // The JPEG of a file position; empty when it has none.
    std::string_view Find(std::uint32_t file) const;

    std::int32_t Number = 0;
    std::uint64_t Stamp = 0;

private:
    std::vector<Entry> entries_;
};

// The thumbnails a scan gathered (file position, JPEG), in any order, sorted by position; an
// empty picture or one over kMaxThumbnailBytes, and any but the first for a position, are left
// out. Number and Stamp are left for the caller.
DiscThumbnails CollectThumbnails(std::vector<std::pair<std::uint32_t, std::string>> pictures);

// "<folder>Disc<number>.cdt"; folder ends with "/".
std::string ThumbnailFileName(std::int32_t number, const std::string& folder);
// The thumbnail file beside a content file path ("…/Disc7.cdc" gives "…/Disc7.cdt").
std::string ThumbnailFileBeside(const std::string& contentFile);

// The bytes of a thumbnail file.
std::string SerializeThumbnails(const DiscThumbnails& thumbs);
// Parses the bytes, every picture checked; raises FormatError naming fileName and the offset
// for damaged bytes.
DiscThumbnails ParseThumbnails(std::string_view bytes, const std::string& fileName);

// A thumbnail file opened for reading one picture at a time: the file is mapped, its header and
// index checked once, and each picture checked when it is asked for.
class ThumbnailFile {
public:
    // Opens path; raises Error when it cannot be read and FormatError when the header or the
    // index is damaged.
    explicit ThumbnailFile(const std::string& path);
    ~ThumbnailFile();
    ThumbnailFile(ThumbnailFile&&) noexcept;
    ThumbnailFile& operator=(ThumbnailFile&&) noexcept;

    std::int32_t Number() const { return number_; }
    std::uint64_t Stamp() const { return stamp_; }
    std::size_t Count() const { return count_; }
    // The file position of the i-th thumbnail (i < Count()).
    std::uint32_t FileAt(std::size_t i) const;
    // Whether the index lists a thumbnail for the file position (its bytes are not checked).
    bool Has(std::uint32_t file) const;
    // The JPEG of a file position, checked; empty when it has none or its bytes are damaged.
    // The bytes stay valid while this object lives.
    std::string_view Find(std::uint32_t file) const;

private:
    std::string_view IndexEntry(std::size_t i) const;
    // The index slot of a file position; Count() when it has none.
    std::size_t SlotOf(std::uint32_t file) const;
    std::unique_ptr<MappedFile> map_;
    std::string_view bytes_;
    std::int32_t number_ = 0;
    std::uint64_t stamp_ = 0;
    std::size_t count_ = 0;
};

// The number of file entries of a tree (the positions that can have a thumbnail or checksum).
std::size_t FilePositionCount(const DiscContent& tree);
// The record of each thumbnail of file in tree, in the index's order, which is increasing record
// order; kNoRec for a position past the tree's files. One pass over the tree.
std::vector<RecIndex> ThumbnailRecords(const DiscContent& tree, const ThumbnailFile& file);

// The thumbnails of a disc whose content is loaded, or nullopt ("no thumbnails") when the file
// is missing, damaged or belongs to something else; why goes to reason when given.
std::optional<ThumbnailFile> LoadDiscThumbnails(const TCDCDisc& disc,
                                                std::string* reason = nullptr);
// The same for a tree of the disc that may be older than the one it holds now (a search hit's).
std::optional<ThumbnailFile> LoadDiscThumbnails(const TCDCDisc& disc, const DiscContent& tree,
                                                std::string* reason = nullptr);

} // namespace tavrel
