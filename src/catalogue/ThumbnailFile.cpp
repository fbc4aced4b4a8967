/*
 * Builds, writes, validates and reads the per-disc thumbnail file. DiscThumbnails holds pictures
 * in memory in strictly increasing file position; CollectThumbnails sorts and filters scan results
 * into it, SerializeThumbnails lays them out, and ParseThumbnails reads a whole file back,
 * checking every picture. ThumbnailFile instead maps a file, validates only the header and index
 * through CheckIndex when opened, and hashes each picture when Find hands it out.
 * LoadDiscThumbnails ties a mapped file to a disc by number, entries stamp and file count, turning
 * every failure into nullopt with a reason, and ThumbnailRecords maps index slots back to tree
 * records.
 */
#include "catalogue/ThumbnailFile.h"

#include "catalogue/Base.h"
#include "catalogue/ChecksumFile.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/MappedFile.h"

#include <algorithm>
#include <cstring>

namespace tavrel {

namespace {

// The prologue is the 24 bytes before the index, each index entry is 24 bytes (file, size, offset,
// check), and kCheck is the 8-byte index check that follows the index.
constexpr char kMagic[4] = {'C', 'D', 'T', 0x1A};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kPrologue = 24;
constexpr std::size_t kEntry = 24;
constexpr std::size_t kCheck = 8;

// Appends the low bytes of v, least significant first; higher bytes are dropped, so a 3-byte 0
// writes the reserved field.
void PutLe(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads little-endian from at; callers keep at + bytes inside b, which CheckIndex establishes for
// the index before anything else reads it.
std::uint64_t GetLe(std::string_view b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t{static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)])}
             << (8 * i);
    return v;
}

[[noreturn]] void Damaged(const std::string& fileName, std::size_t offset,
                          const std::string& what) {
    throw FormatError(fileName + ": " + what + " at byte " + std::to_string(offset));
}

struct Header {
    std::int32_t Number = 0;
    std::uint64_t Stamp = 0;
    std::size_t Count = 0;
};

// Checks the header, the index and that the pictures fill the rest of the file exactly; the
// pictures' own bytes are not read.
Header CheckIndex(std::string_view b, const std::string& fileName) {
    // Every later subtraction from b.size() relies on this minimum of 32 bytes, the size of a file
    // with no thumbnails.
    if (b.size() < kPrologue + kCheck)
        Damaged(fileName, b.size(), "the file is cut short");
    if (std::memcmp(b.data(), kMagic, 4) != 0)
        Damaged(fileName, 0, "no thumbnail file signature");
    if (static_cast<std::uint8_t>(b[4]) != kVersion)
        Damaged(fileName, 4, "unknown version " + std::to_string(static_cast<unsigned char>(b[4])));
    Header h;
    h.Number = static_cast<std::int32_t>(GetLe(b, 8, 4));
    h.Stamp = GetLe(b, 12, 8);
    // The bound allows 25 bytes per thumbnail after the 32 fixed bytes: a 132-byte file allows
    // (132 - 32) / 25 = 4. Passing it also guarantees that the index check read at indexEnd lies
    // inside b.
    const std::uint64_t n = GetLe(b, 20, 4);
    // Each thumbnail takes its index entry and at least one byte.
    if (n > (b.size() - kPrologue - kCheck) / (kEntry + 1))
        Damaged(fileName, 20, "a thumbnail count of " + std::to_string(n) + " exceeds the file");
    h.Count = static_cast<std::size_t>(n);
    const std::size_t indexEnd = kPrologue + kEntry * h.Count;
    // Only the header and index are hashed here; the pictures' own hashes are left to whoever
    // reads them.
    if (GetLe(b, indexEnd, 8) != Xxh3_64(b.substr(0, indexEnd)))
        Damaged(fileName, indexEnd, "the index check does not match");
    std::size_t expected = indexEnd + kCheck;
    // expected walks the picture region: each offset must equal it, so pictures are contiguous and
    // in index order, and it must end exactly at the file's end.
    for (std::size_t i = 0; i < h.Count; ++i) {
        const std::size_t at = kPrologue + kEntry * i;
        const std::uint64_t file = GetLe(b, at, 4);
        // Comparing with the previous entry gives strictly increasing positions, which SlotOf's
        // binary search and ThumbnailRecords depend on.
        if (i > 0 && file <= GetLe(b, at - kEntry, 4))
            Damaged(fileName, at, "the file positions are not in increasing order");
        const std::uint64_t size = GetLe(b, at + 4, 4);
        if (size == 0 || size > kMaxThumbnailBytes)
            Damaged(fileName, at + 4, "a thumbnail of " + std::to_string(size) + " bytes");
        if (GetLe(b, at + 8, 8) != expected)
            Damaged(fileName, at + 8, "a thumbnail's offset leaves a gap");
        // Written as a subtraction so a large size cannot overflow; expected never exceeds
        // b.size() at this point.
        if (size > b.size() - expected)
            Damaged(fileName, b.size(), "the thumbnails are cut short");
        expected += static_cast<std::size_t>(size);
    }
    if (expected != b.size())
        Damaged(fileName, expected, "bytes follow the last thumbnail");
    return h;
}

} // namespace

// These checks keep the order and size rules that Find's lower_bound and SerializeThumbnails'
// 4-byte size field rely on.
void DiscThumbnails::Add(std::uint32_t file, std::string jpeg) {
    if (jpeg.empty() || jpeg.size() > kMaxThumbnailBytes)
        throw Error("A thumbnail of " + std::to_string(jpeg.size()) +
                    " bytes cannot be stored (1 to " + std::to_string(kMaxThumbnailBytes) + ")");
    if (!entries_.empty() && file <= entries_.back().File)
        throw Error("Thumbnail of file " + std::to_string(file) + " added after file " +
                    std::to_string(entries_.back().File));
    entries_.push_back({file, std::move(jpeg)});
}

std::string_view DiscThumbnails::Find(std::uint32_t file) const {
    // lower_bound needs entries_ sorted by File, which Add enforces; an absent position yields an
    // empty view.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), file,
                               [](const Entry& e, std::uint32_t f) { return e.File < f; });
    if (it == entries_.end() || it->File != file)
        return {};
    return it->Jpeg;
}

DiscThumbnails CollectThumbnails(std::vector<std::pair<std::uint32_t, std::string>> pictures) {
    // stable_sort keeps scan order among equal positions, so the first usable picture gathered for
    // a position is kept and later ones are skipped.
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    DiscThumbnails thumbs;
    for (auto& [file, jpeg] : pictures) {
        // Filtering here means Add never throws for this input.
        if (jpeg.empty() || jpeg.size() > kMaxThumbnailBytes ||
            (thumbs.Count() > 0 && thumbs.Entries().back().File == file))
            continue;
        thumbs.Add(file, std::move(jpeg));
    }
    return thumbs;
}

std::string ThumbnailFileName(std::int32_t number, const std::string& folder) {
    return folder + "Disc" + std::to_string(number) + ".cdt";
}

std::string ThumbnailFileBeside(const std::string& contentFile) {
    std::string s = contentFile;
    // Only a trailing .cdc is replaced; any other name just gets .cdt appended, so Disc7.dat gives
    // Disc7.dat.cdt.
    if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".cdc") == 0)
        s.resize(s.size() - 4);
    return s + ".cdt";
}

std::string SerializeThumbnails(const DiscThumbnails& thumbs) {
    const std::vector<DiscThumbnails::Entry>& entries = thumbs.Entries();
    // Magic, version, three reserved zero bytes, number, stamp and count together fill the 24-byte
    // prologue.
    std::string out(kMagic, 4);
    out += static_cast<char>(kVersion);
    PutLe(out, 0, 3);
    PutLe(out, static_cast<std::uint32_t>(thumbs.Number), 4);
    PutLe(out, thumbs.Stamp, 8);
    PutLe(out, entries.size(), 4);
    // Pictures start after the index and its check: with two thumbnails the first is at 24 + 48 +
    // 8 = 80.
    std::uint64_t offset = kPrologue + kEntry * entries.size() + kCheck;
    for (const DiscThumbnails::Entry& e : entries) {
        PutLe(out, e.File, 4);
        PutLe(out, e.Jpeg.size(), 4);
        PutLe(out, offset, 8);
        PutLe(out, Xxh3_64(e.Jpeg), 8);
        offset += e.Jpeg.size();
    }
    // Hashes only what has been written so far, the prologue and index, before any JPEG bytes are
    // appended.
    PutLe(out, Xxh3_64(out), 8);
    out.reserve(static_cast<std::size_t>(offset));
    for (const DiscThumbnails::Entry& e : entries)
        out += e.Jpeg;
    return out;
}

DiscThumbnails ParseThumbnails(std::string_view b, const std::string& fileName) {
    // CheckIndex has proven every offset and size in range, so the substr below stays inside b;
    // unlike ThumbnailFile, every picture's hash is checked here up front.
    const Header h = CheckIndex(b, fileName);
    DiscThumbnails thumbs;
    thumbs.Number = h.Number;
    thumbs.Stamp = h.Stamp;
    for (std::size_t i = 0; i < h.Count; ++i) {
        const std::size_t at = kPrologue + kEntry * i;
        const auto offset = static_cast<std::size_t>(GetLe(b, at + 8, 8));
        const std::string_view jpeg = b.substr(offset, GetLe(b, at + 4, 4));
        if (Xxh3_64(jpeg) != GetLe(b, at + 16, 8))
            Damaged(fileName, offset, "a thumbnail's check does not match");
        // Positions are already strictly increasing and sizes in range, so Add accepts each entry.
        thumbs.Add(static_cast<std::uint32_t>(GetLe(b, at, 4)), std::string(jpeg));
    }
    return thumbs;
}

ThumbnailFile::ThumbnailFile(const std::string& path)
    : map_(std::make_unique<MappedFile>(path))
    , bytes_(map_->Bytes()) {
    const Header h = CheckIndex(bytes_, path);
    // Tested after CheckIndex has read the bytes, so a mapping reported as shortened is refused
    // even when the index checks passed.
    if (map_->Shortened())
        throw FormatError(path + ": the file was cut short while it was read");
    number_ = h.Number;
    stamp_ = h.Stamp;
    count_ = h.Count;
}

ThumbnailFile::~ThumbnailFile() = default;
ThumbnailFile::ThumbnailFile(ThumbnailFile&&) noexcept = default;
ThumbnailFile& ThumbnailFile::operator=(ThumbnailFile&&) noexcept = default;

std::string_view ThumbnailFile::IndexEntry(std::size_t i) const {
    return bytes_.substr(kPrologue + kEntry * i, kEntry);
}

std::uint32_t ThumbnailFile::FileAt(std::size_t i) const {
    return static_cast<std::uint32_t>(GetLe(IndexEntry(i), 0, 4));
}

// Lower-bound binary search over the index: for positions {3, 8, 15}, file 8 ends with lo = 1 and
// is found; file 9 ends with lo = 2, whose position 15 differs, so count_ is returned.
std::size_t ThumbnailFile::SlotOf(std::uint32_t file) const {
    std::size_t lo = 0;
    std::size_t hi = count_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (FileAt(mid) < file)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < count_ && FileAt(lo) == file ? lo : count_;
}

bool ThumbnailFile::Has(std::uint32_t file) const {
    return SlotOf(file) < count_;
}

std::string_view ThumbnailFile::Find(std::uint32_t file) const {
    const std::size_t slot = SlotOf(file);
    if (slot >= count_)
        return {};
    const std::string_view e = IndexEntry(slot);
    const std::string_view jpeg =
        bytes_.substr(static_cast<std::size_t>(GetLe(e, 8, 8)), GetLe(e, 4, 4));
    // The hash is recomputed on every call, so a damaged picture is never handed out; a mapping
    // reported as shortened also yields empty.
    if (Xxh3_64(jpeg) != GetLe(e, 16, 8) || map_->Shortened())
        return {};
    return jpeg;
}

std::size_t FilePositionCount(const DiscContent& tree) {
    std::size_t files = 0;
    for (const TCDCFileRec& r : tree.Records)
        files += !r.IsHead() && !r.IsFolder();
    return files;
}

std::vector<RecIndex> ThumbnailRecords(const DiscContent& tree, const ThumbnailFile& file) {
    std::vector<RecIndex> out(file.Count(), kNoRec);
    // position counts file records as FilePositionCount does; since index positions strictly
    // increase, each slot matches once and the loop stops when all are filled. Records head,
    // folder, A, B, C with index positions {0, 2} give records 2 and 4.
    std::size_t slot = 0;
    std::uint32_t position = 0;
    for (std::size_t i = 0; i < tree.Records.size() && slot < out.size(); ++i) {
        const TCDCFileRec& r = tree.Records[i];
        if (r.IsHead() || r.IsFolder())
            continue;
        if (file.FileAt(slot) == position)
            out[slot++] = static_cast<RecIndex>(i);
        ++position;
    }
    return out;
}

std::optional<ThumbnailFile> LoadDiscThumbnails(const TCDCDisc& disc, std::string* reason) {
    return LoadDiscThumbnails(disc, disc.Tree(), reason);
}

std::optional<ThumbnailFile> LoadDiscThumbnails(const TCDCDisc& disc, const DiscContent& tree,
                                                std::string* reason) {
    auto fail = [&](const std::string& why) -> std::optional<ThumbnailFile> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    const std::string path = ThumbnailFileBeside(disc.ContentFile());
    if (!FileExists(path))
        return fail("the disc has no thumbnails");
    try {
        ThumbnailFile file(path);
        if (file.Number() != disc.Number)
            return fail(path + " belongs to disc number " + std::to_string(file.Number()));
        // Checking only the last position suffices because positions strictly increase; one at or
        // past the tree's file count means the index describes another tree.
        if (file.Stamp() != EntriesStamp(tree) ||
            (file.Count() > 0 && file.FileAt(file.Count() - 1) >= FilePositionCount(tree)))
            return fail(path + " belongs to another scan of the disc");
        return file;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace tavrel
