/*
 * Builds and queries the arena-held content tree. DiscContentBuilder appends records in stored
 * order and keeps a stack of open folders, a cursor naming the record the next entry links after,
 * a running size sum per open folder and any archive size. EndFolder writes the folder's Size and
 * passes it on to the parent's sum, and Finish closes what is still open and hands the tree over.
 * Sizes are added with saturation throughout.
 */
#include "catalogue/FileRec.h"

#include "platform/Error.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tavrel {

namespace {
// Folder totals inside an archive add up what its members claim, which may pass 63 bits: they
// stop at the largest size instead of wrapping to a negative one.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // Overflow needs both operands of one sign, so b's sign picks the limit: INT64_MAX-5 plus 10
    // gives INT64_MAX.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}
} // namespace

DiscContent::DiscContent() {
    TCDCFileRec head;
    head.NameBits = TCDCFileRec::kHeadBit;
    Records.push_back(head);
}

std::size_t DiscContent::EntryCount() const {
    std::size_t n = 0;
    for (const auto& r : Records)
        n += !r.IsHead();
    return n;
}

std::int64_t DiscContent::TotalSize() const {
    std::int64_t total = 0;
    // Only the top-level list is walked: each folder's Size already holds its subtree's total, so
    // nested files are not counted twice.
    for (RecIndex i = Records[Root].Next; i != kNoRec; i = Records[i].Next)
        total = SaturatingAdd(total, Records[i].Size);
    return total;
}

std::string PathOf(const DiscContent& content, RecIndex folder) {
    std::vector<std::string_view> names;
    // Climbs Parent links. Top-level entries have Parent kNoRec, so the loop ends before Root. For
    // sub inside docs the names collect as sub, docs and are joined in reverse.
    for (RecIndex f = folder; f != kNoRec; f = content.Rec(f).Parent) {
        if (!content.Rec(f).IsHead())
            names.push_back(content.Name(f));
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path.append(*it);
        path += '/';
    }
    return path;
}

void AddSizeToAncestors(DiscContent& content, RecIndex record, std::int64_t size) {
    for (RecIndex p = content.Records[record].Parent; p != kNoRec; p = content.Records[p].Parent)
        content.Records[p].Size = SaturatingAdd(content.Records[p].Size, size);
}

std::string ArchiveComment(std::int64_t size) {
    return std::string(kArchiveCommentMarker) + std::to_string(size < 0 ? 0 : size);
}

bool IsArchiveComment(std::string_view comment, std::int64_t* size) {
    // Accepts the marker followed by one to nineteen digits, and the overflow checks reject values
    // above INT64_MAX. The marker plus 123 yields 123.
    if (comment.size() <= kArchiveCommentMarker.size() ||
        comment.size() > kArchiveCommentMarker.size() + 19 ||
        comment.substr(0, kArchiveCommentMarker.size()) != kArchiveCommentMarker)
        return false;
    std::int64_t value = 0;
    for (char c : comment.substr(kArchiveCommentMarker.size())) {
        if (c < '0' || c > '9')
            return false;
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, c - '0', &value))
            return false;
    }
    if (size)
        *size = value;
    return true;
}

DiscContentBuilder::DiscContentBuilder()
    : content_(std::make_shared<DiscContent>()) {}

void DiscContentBuilder::Reserve(std::size_t records, std::size_t nameBytes) {
    content_->Records.reserve(records);
    content_->Names.reserve(nameBytes);
}

RecIndex DiscContentBuilder::Append(std::string_view name, std::string_view comment) {
    auto& recs = content_->Records;
    // These limits keep every index within RecIndex and every name offset within 32 bits.
    if (recs.size() >= 0xFFFFFFF0u)
        throw Error("The disc holds too many entries");
    if (content_->Names.size() + name.size() + comment.size() > 0xFFFFFFFFu)
        throw Error("The disc's names are too long");
    auto index = static_cast<RecIndex>(recs.size());
    TCDCFileRec r;
    r.Parent = open_.empty() ? kNoRec : open_.back();
    r.NameOffset = static_cast<std::uint32_t>(content_->Names.size());
    // Names are cut to 0x7FFF bytes because bit 15 of NameBits marks heads; comments are cut to
    // 0xFFFF bytes.
    r.NameBits = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0x7FFF));
    r.CommentLength = static_cast<std::uint16_t>(std::min<std::size_t>(comment.size(), 0xFFFF));
    content_->Names.append(name.substr(0, r.NameLength()));
    content_->Names.append(comment.substr(0, r.CommentLength));
    recs.push_back(r);
    // Links the new record after the cursor. For a first entry that is the list's head; otherwise
    // it is the previous sibling, which after EndFolder is the closed folder.
    recs[cursor_].Next = index;
    cursor_ = index;
    return index;
}

RecIndex DiscContentBuilder::AddFile(std::string_view name, std::int64_t size, std::uint32_t time,
                                     std::string_view comment) {
    RecIndex i = Append(name, comment);
    auto& r = content_->Records[i];
    r.Size = size;
    r.Time = time;
    if (!sums_.empty())
        sums_.back() = SaturatingAdd(sums_.back(), size);
    return i;
}

RecIndex DiscContentBuilder::BeginFolder(std::string_view name, std::uint32_t time,
                                         std::string_view comment) {
    RecIndex folder = Append(name, comment);
    content_->Records[folder].Time = time;
    auto& recs = content_->Records;
    auto head = static_cast<RecIndex>(recs.size());
    TCDCFileRec h;
    h.Parent = folder;
    // The head gets an empty name at the current end of Names, and its set bit 15 makes Name()
    // report it as a head.
    h.NameOffset = static_cast<std::uint32_t>(content_->Names.size());
    h.NameBits = TCDCFileRec::kHeadBit;
    recs.push_back(h);
    recs[folder].Child = head;
    open_.push_back(folder);
    sums_.push_back(0);
    std::int64_t archiveSize = -1;
    if (!IsArchiveComment(comment, &archiveSize))
        archiveSize = -1;
    archiveSizes_.push_back(archiveSize);
    cursor_ = head;
    return folder;
}

void DiscContentBuilder::EndFolder() {
    if (open_.empty())
        throw Error("EndFolder without an open folder");
    RecIndex folder = open_.back();
    // Example: files of 3 and 5 bytes give 8. With an archive comment for 100 the folder gets 100
    // instead, and its parent's sum grows by 100, not 8.
    std::int64_t sum = archiveSizes_.back() >= 0 ? archiveSizes_.back() : sums_.back();
    open_.pop_back();
    sums_.pop_back();
    archiveSizes_.pop_back();
    content_->Records[folder].Size = sum;
    if (!sums_.empty())
        sums_.back() = SaturatingAdd(sums_.back(), sum);
    cursor_ = folder;
}

std::shared_ptr<DiscContent> DiscContentBuilder::Finish() {
    while (!open_.empty())
        EndFolder();
    auto done = std::move(content_);
    std::uint64_t any = 0;
    const std::string& names = done->Names;
    std::size_t i = 0;
    // ORs the names eight bytes at a time, using memcpy to avoid unaligned loads; any byte above
    // 0x7F leaves a high bit in some lane of the result.
    for (; i + 8 <= names.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, names.data() + i, 8);
        any |= w;
    }
    for (; i < names.size(); ++i)
        any |= static_cast<unsigned char>(names[i]);
    done->AsciiNames = (any & 0x8080808080808080ULL) == 0 ? 1 : 0;
    // A fresh tree lets the builder start over; cursor 0 is that tree's top-level head.
    content_ = std::make_shared<DiscContent>();
    cursor_ = 0;
    return done;
}

} // namespace tavrel
