#pragma once

// The content tree of one disc, held in one arena per disc.
//
// Shape: every list (the top-level one and each folder's) begins with a head record; the
// entries of the list follow the head through Next, in stored order. A record is a folder
// exactly when Child is set (Child is the head of the folder's own list). Every entry of a list
// has the same Parent as the list's head; the top-level list has no Parent.
//
// Memory layout of TCDCFileRec (32 bytes, pinned below):
//   Next, Child, Parent   3 x u32   indices into DiscContent::Records; 0 means none (index 0 is
//                                   the top-level head, which is nobody's Next, Child or Parent)
//   Time                  u32       packed DOS date-time; 0 for a head
//   Size                  i64       a file: its bytes; a folder: the sum of all files below it
//   NameOffset            u32       offset of the name in DiscContent::Names; the comment's bytes
//                                   follow the name directly
//   NameBits              u16       bits 0-14 the name's length, bit 15 set for a head record
//   CommentLength         u16
// Records are stored in pre-order (the order of the content file), so a linear pass over
// Records visits the tree depth first in stored order.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

using RecIndex = std::uint32_t;
inline constexpr RecIndex kNoRec = 0;

struct TCDCFileRec {
    RecIndex Next = kNoRec;
    RecIndex Child = kNoRec;
    RecIndex Parent = kNoRec;
    std::uint32_t Time = 0;
    std::int64_t Size = 0;
    std::uint32_t NameOffset = 0;
    std::uint16_t NameBits = 0;
    std::uint16_t CommentLength = 0;

    static constexpr std::uint16_t kHeadBit = 0x8000;

    bool IsHead() const { return (NameBits & kHeadBit) != 0; }
    bool IsFolder() const { return Child != kNoRec; }
    std::uint16_t NameLength() const { return NameBits & 0x7FFF; }
};
static_assert(sizeof(TCDCFileRec) == 32, "content records are 32 bytes; see the layout above");

// One disc's tree. Immutable once built: readers on any thread may share it, and a tree that a
// view still shows stays alive (through its shared_ptr) after the disc got a new one.
class DiscContent {
public:
    // A tree holding only the top-level head.
    DiscContent();

    std::vector<TCDCFileRec> Records; // Records[0] is the top-level head (the disc's Root)
    std::string Names;                // every entry's name, each followed by its comment
    // 1: no name or comment holds a byte above 0x7F; 0: some does; -1: not known (a tree not
    // finished by DiscContentBuilder). Searches decide once per tree how to match its names.
    std::int8_t AsciiNames = -1;

    static constexpr RecIndex Root = 0;

    const TCDCFileRec& Rec(RecIndex i) const { return Records[i]; }
    // A head record's name is "\" (an internal marker: a file may be named "\" on Linux, so
    // heads are told apart by IsHead()).
    std::string_view Name(const TCDCFileRec& r) const {
        if (r.IsHead())
            return "\\";
        return std::string_view(Names.data() + r.NameOffset, r.NameLength());
    }
    std::string_view Name(RecIndex i) const { return Name(Records[i]); }
    std::string_view Comment(const TCDCFileRec& r) const {
        return std::string_view(Names.data() + r.NameOffset + r.NameLength(), r.CommentLength);
    }
    // Number of folder and file entries (heads not counted).
    std::size_t EntryCount() const;
    // Bytes held by the tree: records and names.
    std::size_t MemoryBytes() const {
        return Records.capacity() * sizeof(TCDCFileRec) + Names.capacity();
    }
    // The sum of the sizes of the top-level entries: the total of every file on the disc.
    std::int64_t TotalSize() const;
};

// For a folder record F, the names of F and of each folder above it, outermost first, each
// followed by "/"; for kNoRec the empty text. "docs/sub/".
std::string PathOf(const DiscContent& content, RecIndex folder);

// An archive recorded with its members is a folder whose comment is exactly this marker followed
// by the archive's own size in bytes, in decimal ("\x1A" "archive:" "123456"). Such a folder's
// Size is that size, not the sum of its members; its Time is the archive's. The windows show the
// folder as an archive, never the marker as a comment.
inline constexpr std::string_view kArchiveCommentMarker = "\x1A"
                                                          "archive:";
std::string ArchiveComment(std::int64_t size);
// True (and size set) when comment marks an archive.
bool IsArchiveComment(std::string_view comment, std::int64_t* size = nullptr);
inline bool IsArchiveFolder(const DiscContent& content, const TCDCFileRec& r) {
    return r.IsFolder() && r.CommentLength > kArchiveCommentMarker.size() &&
           IsArchiveComment(content.Comment(r));
}

// Builds a tree record by record, in stored order, with the shape rules above.
class DiscContentBuilder {
public:
    DiscContentBuilder();
    void Reserve(std::size_t records, std::size_t nameBytes);
    // Appends an entry to the list being filled; returns its index.
    RecIndex AddFile(std::string_view name, std::int64_t size, std::uint32_t time,
                     std::string_view comment);
    // Appends a folder and makes its own list the one being filled.
    RecIndex BeginFolder(std::string_view name, std::uint32_t time, std::string_view comment);
    // Closes the list being filled; its folder's Size is the total of its entries.
    void EndFolder();
    int Depth() const { return static_cast<int>(open_.size()); }
    std::shared_ptr<DiscContent> Finish();

private:
    RecIndex Append(std::string_view name, std::string_view comment);

    std::shared_ptr<DiscContent> content_;
    RecIndex cursor_ = 0;        // the record the next entry is appended after
    std::vector<RecIndex> open_; // folders whose lists are being filled, outermost first
    std::vector<std::int64_t> sums_;
    std::vector<std::int64_t> archiveSizes_; // per open folder: its archive's size, or -1
};

// Adds size to the Size of the record's Parent, that folder's Parent, and so on up to the top.
void AddSizeToAncestors(DiscContent& content, RecIndex record, std::int64_t size);

} // namespace tavrel
