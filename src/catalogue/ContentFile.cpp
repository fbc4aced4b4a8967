#include "catalogue/ContentFile.h"

#include "catalogue/Logo.h"
#include "catalogue/OwnFileWrite.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/MappedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zstd.h>

namespace tavrel {

namespace {

constexpr char kZstdMagic[4] = {'\x28', '\xB5', '\x2F', '\xFD'};
// The largest header fields 3 to 17 can make: a byte, L, two Strings and a Double of lending
// data, four Strings, seven Int32 (the Int64 counting two).
constexpr std::size_t kMaxHeaderBytes = 1 + 4 + 2 * (2 + 65535) + 8 + 4 * (2 + 65535) + 28;
// A decompressed content file larger than this is refused as damaged.
constexpr std::uint64_t kMaxPlainBytes = 16ULL << 30;
// Content files pack about 2:1 (names, sizes and times); no real one packs better than 64:1.
// A frame that states or produces more is damaged or hostile: it is refused before it costs
// gigabytes. Small files get a floor, as their frame overhead weighs more.
constexpr std::uint64_t kMaxPackRatio = 64;
constexpr std::uint64_t kPlainFloorBytes = 1u << 20;

// The largest plain size believable for a compressed file of this many bytes.
std::uint64_t MaxPlainBytesFor(std::uint64_t compressedBytes) {
    std::uint64_t ratio = compressedBytes > kMaxPlainBytes / kMaxPackRatio
                              ? kMaxPlainBytes
                              : compressedBytes * kMaxPackRatio;
    return std::min(kMaxPlainBytes, std::max(kPlainFloorBytes, ratio));
}

[[noreturn]] void SignatureError(std::string_view got, const std::string& discName) {
    throw FormatError(discName + ":TCDCDisc - Incorrect signature - " + std::string(got));
}

// Fields 1 and 2; leaves the reader after the extra header length and returns it.
std::uint32_t ReadSignature(FieldReader& r, const std::string& discName) {
    std::string_view sig = r.Data().substr(0, 3);
    if (sig != "CDC")
        SignatureError(sig, discName);
    r.Skip(3);
    std::uint64_t off = r.FileOffset();
    std::int32_t extra = r.ReadInt32();
    if (extra < 0)
        r.FailAt(off, "negative extra header length " + std::to_string(extra));
    return static_cast<std::uint32_t>(extra);
}

// Fields 3 to 17.
void ReadHeaderFields(FieldReader& r, ContentHeader& h) {
    h.Version = r.ReadByte();
    std::uint64_t lOff = r.FileOffset();
    std::int32_t l = r.ReadInt32();
    if (l < 0)
        r.FailAt(lOff, "negative lending block length " + std::to_string(l));
    h.HasLending = l > 0;
    h.HasSubCategory = false;
    if (h.HasLending) {
        h.Holder = r.ReadString();
        h.ReturnDate = r.ReadDouble();
        if (h.Version > 1) {
            h.SubCategory = r.ReadString();
            h.HasSubCategory = true;
        }
    }
    h.Name = r.ReadString();
    h.Description = r.ReadString();
    h.VolumeLabel = r.ReadString();
    h.Author = r.ReadString();
    h.Category = r.ReadUInt32();
    h.Size = r.ReadInt64();
    h.VolumeSerial = r.ReadUInt32();
    h.MediaTypeIndex = r.ReadInt32();
    h.Number = r.ReadInt32();
    h.Created = r.ReadUInt32();
}

// Sums of sizes inside an archive, which may claim anything: they stop at the largest size
// (sizes are never negative here) instead of overflowing.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

// Walks field 18. The first pass (Build = false) checks the whole shape and counts what the
// tree needs; the second builds it into storage of exactly that size.
// The check pass hands each checked entry to visitor when one is given.
template <bool Build>
void ParseEntries(FieldReader& r, DiscContentBuilder* builder, std::size_t& records,
                  std::size_t& nameBytes, ContentEntryVisitor* visitor = nullptr) {
    std::vector<std::int64_t> sums{0};
    std::vector<std::int64_t> archiveSizes{-1}; // per open folder: an archive's own size, or -1
    int insideArchive = 0;                      // open archive folders
    for (;;) {
        std::uint64_t tagOff = r.FileOffset();
        std::uint16_t tag = r.ReadWord();
        if (tag == 0) {
            if (sums.size() > 1)
                r.FailAt(tagOff, "the disc's end tag stands inside a folder");
            return;
        }
        if (tag == 0xFFFF) {
            if (sums.size() == 1)
                r.FailAt(tagOff, "a folder end tag stands at the top level");
            std::int64_t folder = archiveSizes.back() >= 0 ? archiveSizes.back() : sums.back();
            sums.pop_back();
            if (archiveSizes.back() >= 0)
                --insideArchive;
            archiveSizes.pop_back();
            if constexpr (Build) {
                builder->EndFolder();
            } else if (insideArchive > 0) {
                // Member sizes are what an archive claims: they never make a file damaged.
                sums.back() = SaturatingAdd(sums.back(), folder);
            } else if (__builtin_add_overflow(sums.back(), folder, &sums.back())) {
                r.FailAt(tagOff, "the folder sizes add up to more than 64 bits hold");
            }
            if (!Build && visitor != nullptr)
                visitor->EndFolder(folder);
            continue;
        }
        std::string_view name = r.ReadChars(tag & 0x7FFFu);
        if (tag & 0x8000u) {
            std::uint32_t time = r.ReadUInt32();
            std::string_view comment = r.ReadStringView();
            if constexpr (Build) {
                builder->BeginFolder(name, time, comment);
            } else {
                records += 2;
                nameBytes += name.size() + comment.size();
                if (visitor != nullptr)
                    visitor->BeginFolder(name, time, comment);
            }
            sums.push_back(0);
            std::int64_t archiveSize = -1;
            if (!IsArchiveComment(comment, &archiveSize))
                archiveSize = -1;
            archiveSizes.push_back(archiveSize);
            if (archiveSize >= 0)
                ++insideArchive;
        } else {
            std::uint64_t sizeOff = r.FileOffset();
            std::int64_t size = r.ReadInt64();
            std::uint32_t time = r.ReadUInt32();
            std::string_view comment = r.ReadStringView();
            if constexpr (Build) {
                builder->AddFile(name, size, time, comment);
            } else {
                if (size < 0)
                    r.FailAt(sizeOff, "negative file size " + std::to_string(size));
                if (insideArchive > 0)
                    sums.back() = SaturatingAdd(sums.back(), size);
                else if (__builtin_add_overflow(sums.back(), size, &sums.back()))
                    r.FailAt(sizeOff, "the file sizes add up to more than 64 bits hold");
                records += 1;
                nameBytes += name.size() + comment.size();
                if (visitor != nullptr)
                    visitor->File(name, size, time, comment);
            }
        }
    }
}

// The check pass over field 18, with the limits of a tree in memory.
void CheckEntries(FieldReader& r, std::size_t& records, std::size_t& nameBytes,
                  ContentEntryVisitor* visitor) {
    records = 1, nameBytes = 0;
    ParseEntries<false>(r, nullptr, records, nameBytes, visitor);
    if (records > 0xFFFFFFF0u || nameBytes > 0xFFFFFFFFu)
        r.Fail("the disc holds more entries than can be loaded");
}

// Fields 19 and 20, when present.
std::string_view ReadLogo(FieldReader& r) {
    if (r.AtEnd())
        return {};
    std::uint64_t nOff = r.FileOffset();
    std::int32_t n = r.ReadInt32();
    if (n <= 0)
        return {};
    std::string_view logo = r.Data().substr(r.Position());
    if (logo.size() > 0x7FFFFFFFu)
        r.FailAt(nOff, "the logo runs " + std::to_string(logo.size()) +
                           " bytes, more than its length field holds");
    CheckJpeg(logo);
    return logo;
}

std::shared_ptr<DiscContent> ReadEntries(FieldReader& r) {
    std::size_t start = r.Position();
    std::size_t records = 1, nameBytes = 0;
    CheckEntries(r, records, nameBytes, nullptr);
    std::size_t end = r.Position();
    FieldReader again(r.Data().substr(start, end - start), r.FileName(),
                      r.FileOffset() - (end - start));
    DiscContentBuilder builder;
    builder.Reserve(records, nameBytes);
    ParseEntries<true>(again, &builder, records, nameBytes);
    return builder.Finish();
}

// Decompresses the bytes from plain offset skip, keeping at most keep bytes, and stops as soon
// as those are at hand. Output past MaxPlainBytesFor(compressed size) is refused as damaged.
std::string DecompressStream(const std::string& fileName, std::string_view compressed,
                             std::uint64_t skip, std::uint64_t keep) {
    const std::uint64_t limit = MaxPlainBytesFor(compressed.size());
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    if (!ctx)
        throw Error("Out of memory while reading \"" + fileName + "\"");
    std::string out;
    std::vector<char> chunk(ZSTD_DStreamOutSize());
    ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
    std::uint64_t produced = 0;
    std::size_t last = 1;
    while (out.size() < keep) {
        ZSTD_outBuffer ob{chunk.data(), chunk.size(), 0};
        last = ZSTD_decompressStream(ctx, &ob, &in);
        if (ZSTD_isError(last)) {
            std::string msg = ZSTD_getErrorName(last);
            ZSTD_freeDCtx(ctx);
            throw FormatError(fileName + ": damaged compressed content file: " + msg);
        }
        std::uint64_t got = ob.pos;
        std::uint64_t from = produced < skip ? std::min<std::uint64_t>(skip - produced, got) : 0;
        std::uint64_t take = std::min<std::uint64_t>(got - from, keep - out.size());
        out.append(chunk.data() + from, static_cast<std::size_t>(take));
        produced += got;
        if (produced > limit) {
            ZSTD_freeDCtx(ctx);
            throw FormatError(fileName + ": damaged compressed content file: it expands to more " +
                              "than " + std::to_string(kMaxPackRatio) + " times its size");
        }
        if (last == 0 || (in.pos == in.size && got < chunk.size()))
            break;
    }
    ZSTD_freeDCtx(ctx);
    if (out.size() < keep && last != 0)
        throw TruncatedError(fileName + ": damaged compressed content file: it is cut short");
    return out;
}

ContentFileData ParseHeaderOnly(const std::string& fileName, std::string_view prefix,
                                std::uint64_t totalBytes, const std::string& discName,
                                const std::function<std::string(std::uint64_t)>& window) {
    ContentFileData data;
    FieldReader r(prefix, fileName);
    std::uint32_t extra = ReadSignature(r, discName);
    std::uint64_t headerAt = 7 + static_cast<std::uint64_t>(extra);
    if (headerAt <= prefix.size()) {
        r.Skip(extra);
        try {
            ReadHeaderFields(r, data.Header);
            return data;
        } catch (const TruncatedError&) {
            if (prefix.size() >= totalBytes)
                throw;
        }
    }
    if (headerAt >= totalBytes)
        r.FailAt(7, "the extra header runs past the end of the file");
    std::string win = window(headerAt);
    FieldReader r2(win, fileName, headerAt);
    ReadHeaderFields(r2, data.Header);
    return data;
}

} // namespace

ContentFileData ParseContentBytes(std::string_view bytes, const std::string& fileName,
                                  bool headerOnly, const std::string& discName) {
    ContentFileData data;
    FieldReader r(bytes, fileName);
    r.Skip(ReadSignature(r, discName));
    ReadHeaderFields(r, data.Header);
    if (headerOnly)
        return data;
    data.Content = ReadEntries(r);
    data.Logo.assign(ReadLogo(r));
    return data;
}

ContentHeader VisitContentBytes(std::string_view bytes, const std::string& fileName,
                                const std::string& discName, ContentEntryVisitor& visitor) {
    ContentHeader h;
    FieldReader r(bytes, fileName);
    r.Skip(ReadSignature(r, discName));
    ReadHeaderFields(r, h);
    std::size_t records = 0, nameBytes = 0;
    CheckEntries(r, records, nameBytes, &visitor);
    ReadLogo(r);
    return h;
}

std::size_t ReadContentHeaderAt(std::string_view bytes, const std::string& fileName,
                                const std::string& discName, ContentHeader& header) {
    FieldReader r(bytes, fileName);
    r.Skip(ReadSignature(r, discName));
    ReadHeaderFields(r, header);
    return r.Position();
}

void CheckContentTail(std::string_view bytes, const std::string& fileName, std::size_t offset) {
    FieldReader r(bytes, fileName);
    r.Skip(offset);
    ReadLogo(r);
}

ContentBytes::ContentBytes(const std::string& path)
    // A file larger than any content file (a sparse tail, say) is refused before it is mapped.
    : map_(std::make_unique<MappedFile>(path, true, kMaxPlainBytes)) {
    std::string_view bytes = map_->Bytes();
    if (IsCompressedContent(bytes)) {
        compressed_ = true;
        plain_ = PlainContentBytes(std::string(bytes), path);
        if (map_->Shortened())
            throw Error("Cannot read \"" + path + "\": the file was cut short while it was read");
        map_.reset();
        view_ = plain_;
    } else {
        view_ = bytes;
    }
}

bool ContentBytes::Shortened() const {
    return map_ != nullptr && map_->Shortened();
}

ContentBytes::~ContentBytes() = default;

ContentFileData ReadContentFile(const std::string& path, bool headerOnly,
                                const std::string& discName) {
    if (headerOnly) {
        std::uint64_t size = FileSize(path);
        std::string prefix = ReadFileRange(path, 0, 4096);
        if (IsCompressedContent(prefix)) {
            std::string compressed = ReadWholeFile(path);
            std::string plain = DecompressStream(path, compressed, 0, 4096);
            auto window = [&](std::uint64_t at) {
                return DecompressStream(path, compressed, at, kMaxHeaderBytes);
            };
            // The plain size: all of it when it fits the prefix, else the frame's stated size,
            // else the most it may believably hold. An extra header length past it is refused
            // before anything more is decompressed.
            std::uint64_t plainBytes = plain.size();
            if (plain.size() >= 4096) {
                unsigned long long stated =
                    ZSTD_getFrameContentSize(compressed.data(), compressed.size());
                plainBytes =
                    stated != ZSTD_CONTENTSIZE_UNKNOWN && stated != ZSTD_CONTENTSIZE_ERROR
                        ? std::min<std::uint64_t>(stated, MaxPlainBytesFor(compressed.size()))
                        : MaxPlainBytesFor(compressed.size());
            }
            ContentFileData d = ParseHeaderOnly(path, plain, plainBytes, discName, window);
            d.Compressed = true;
            return d;
        }
        auto window = [&](std::uint64_t at) { return ReadFileRange(path, at, kMaxHeaderBytes); };
        return ParseHeaderOnly(path, prefix, size, discName, window);
    }
    // A file larger than any content file (a sparse tail, say) is damaged: refused before
    // memory is taken for it. Memory that cannot be had is an error of this file, too.
    std::uint64_t size = FileSize(path);
    if (size > kMaxPlainBytes)
        throw FormatError(path + ": damaged file: " + std::to_string(size) +
                          " bytes, more than a content file holds");
    try {
        std::string bytes = ReadWholeFile(path);
        bool compressed = IsCompressedContent(bytes);
        if (compressed)
            bytes = PlainContentBytes(std::move(bytes), path);
        ContentFileData d = ParseContentBytes(bytes, path, false, discName);
        d.Compressed = compressed;
        return d;
    } catch (const std::bad_alloc&) {
        throw Error("Not enough memory to read \"" + path + "\" (" + std::to_string(size) +
                    " bytes)");
    }
}

void WriteContentHeader(FieldWriter& w, const ContentHeader& h) {
    std::size_t lending = h.Holder.size() + h.SubCategory.size() + 12;
    w.WriteInt32(static_cast<std::int32_t>(lending));
    w.WriteString(h.Holder, "holder");
    w.WriteDouble(h.ReturnDate);
    w.WriteString(h.SubCategory, "sub-category");
    w.WriteString(h.Name, "disc name");
    w.WriteString(h.Description, "description");
    w.WriteString(h.VolumeLabel, "volume label");
    w.WriteString(h.Author, "author");
    w.WriteUInt32(h.Category);
    w.WriteInt64(h.Size);
    w.WriteUInt32(h.VolumeSerial);
    w.WriteInt32(h.MediaTypeIndex);
    w.WriteInt32(h.Number);
    w.WriteUInt32(h.Created);
}

void WriteContentPrologue(FieldWriter& w, const ContentHeader& h) {
    w.WriteChars("CDC");
    w.WriteInt32(0);
    w.WriteByte(2);
    WriteContentHeader(w, h);
}

void ContentEntryWriter::File(std::string_view name, std::int64_t size, std::uint32_t time,
                              std::string_view comment) {
    if (name.empty() || name.size() > kMaxEntryNameBytes)
        throw Error("The name \"" + std::string(name.substr(0, 64)) +
                    "\" cannot be stored: names hold 1 to 32767 bytes");
    w_.WriteWord(static_cast<std::uint16_t>(name.size()));
    w_.WriteChars(name);
    w_.WriteInt64(size);
    w_.WriteUInt32(time);
    w_.WriteString(comment, "comment");
    if (mirror_)
        mirror_->AddFile(name, size, time, comment);
}

void ContentEntryWriter::BeginFolder(std::string_view name, std::uint32_t time,
                                     std::string_view comment) {
    // A folder's tag is its length OR 0x8000, and 0xFFFF ends a folder: 32766 bytes at most.
    if (name.empty() || name.size() > kMaxEntryNameBytes - 1)
        throw Error("The folder name \"" + std::string(name.substr(0, 64)) +
                    "\" cannot be stored: folder names hold 1 to 32766 bytes");
    w_.WriteWord(static_cast<std::uint16_t>(name.size() | 0x8000u));
    w_.WriteChars(name);
    w_.WriteUInt32(time);
    w_.WriteString(comment, "comment");
    if (mirror_)
        mirror_->BeginFolder(name, time, comment);
    ++depth_;
}

void ContentEntryWriter::EndFolder() {
    if (depth_ == 0)
        throw Error("EndFolder without an open folder");
    w_.WriteWord(0xFFFF);
    if (mirror_)
        mirror_->EndFolder();
    --depth_;
}

void ContentEntryWriter::End() {
    while (depth_ > 0)
        EndFolder();
    w_.WriteWord(0);
}

void WriteEntries(std::string& out, const DiscContent& c) {
    WriteEntries(out, c, nullptr);
}

void WriteEntries(std::string& out, const DiscContent& c,
                  const std::function<std::string_view(RecIndex)>& comment) {
    ContentEntryWriter w(out);
    // Records are in stored order; a folder's list ends where the walk climbs out of it.
    std::vector<RecIndex> open;
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.IsHead())
            continue;
        while (!open.empty() && r.Parent != open.back()) {
            w.EndFolder();
            open.pop_back();
        }
        if (r.IsFolder()) {
            w.BeginFolder(c.Name(r), r.Time, comment ? comment(i) : c.Comment(r));
            open.push_back(i);
        } else {
            w.File(c.Name(r), r.Size, r.Time, comment ? comment(i) : c.Comment(r));
        }
    }
    w.End();
}

bool IsCompressedContent(std::string_view firstBytes) {
    return firstBytes.size() >= 4 && std::memcmp(firstBytes.data(), kZstdMagic, 4) == 0;
}

std::string CompressContent(std::string_view plain) {
    std::string out(ZSTD_compressBound(plain.size()), '\0');
    std::size_t n = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 9);
    if (ZSTD_isError(n))
        throw Error(std::string("Cannot compress a content file: ") + ZSTD_getErrorName(n));
    out.resize(n);
    return out;
}

std::string PlainContentBytes(std::string bytes, const std::string& fileName) {
    if (!IsCompressedContent(bytes))
        return bytes;
    // One step into storage of the frame's stated size when that size is plausible for the
    // bytes at hand (content files pack about 2:1); anything else goes through the stream, which
    // only grows as far as the data really expands.
    unsigned long long stated = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
    if (stated != ZSTD_CONTENTSIZE_UNKNOWN && stated != ZSTD_CONTENTSIZE_ERROR &&
        stated <= MaxPlainBytesFor(bytes.size()) &&
        ZSTD_findFrameCompressedSize(bytes.data(), bytes.size()) == bytes.size()) {
        std::string out(static_cast<std::size_t>(stated), '\0');
        std::size_t n = ZSTD_decompress(out.data(), out.size(), bytes.data(), bytes.size());
        if (!ZSTD_isError(n) && n == out.size())
            return out;
    } else if (stated != ZSTD_CONTENTSIZE_UNKNOWN && stated != ZSTD_CONTENTSIZE_ERROR &&
               stated > MaxPlainBytesFor(bytes.size())) {
        throw FormatError(fileName + ": damaged compressed content file: it claims more than " +
                          std::to_string(kMaxPackRatio) + " times its size");
    }
    return DecompressStream(fileName, bytes, 0, kMaxPlainBytes);
}

void WriteOwnFileAtomically(const std::string& path, std::string_view bytes) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        WriteFileAtomically(path, bytes);
        return;
    }
    // A temporary name repair knows (".<name>.tmp-<pid>-…"), made sure not to be a link either.
    const std::string temp =
        FolderOf(path) + "." + BaseNameOf(path) + ".tmp-" + std::to_string(::getpid()) + "-link";
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
        ThrowSystemError("Cannot write \"" + path + "\"", errno);
    WriteFileAtomically(temp, bytes);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        ThrowSystemError("Cannot write \"" + path + "\"", err);
    }
}

void WriteContentFile(const std::string& path, std::string_view plainBytes, bool compress) {
    // A content file is never written through a link (one into another catalogue would change
    // that catalogue's disc): a link in its place is replaced.
    if (compress)
        WriteOwnFileAtomically(path, CompressContent(plainBytes));
    else
        WriteOwnFileAtomically(path, plainBytes);
}

void RewriteContentFileHeader(const std::string& path, const ContentHeader& h,
                              std::string_view logo, const std::string& discName) {
    std::string raw = ReadWholeFile(path);
    bool compressed = IsCompressedContent(raw);
    std::string bytes = compressed ? PlainContentBytes(std::move(raw), path) : std::move(raw);

    // Move past the old header without using it.
    FieldReader r(bytes, path);
    r.Skip(ReadSignature(r, discName));
    r.ReadByte();
    std::uint64_t lOff = r.FileOffset();
    std::int32_t l = r.ReadInt32();
    if (l < 0)
        r.FailAt(lOff, "negative lending block length " + std::to_string(l));
    r.Skip(static_cast<std::uint32_t>(l));
    for (int i = 0; i < 4; ++i)
        r.ReadStringView();
    r.Skip(28);

    // Keep the entries through the top-level end tag; an old logo after them is dropped.
    std::size_t start = r.Position();
    std::size_t records = 0, nameBytes = 0;
    ParseEntries<false>(r, nullptr, records, nameBytes);
    std::string_view entries(bytes.data() + start, r.Position() - start);

    std::string out;
    out.reserve(entries.size() + 512 + logo.size());
    FieldWriter w(out);
    WriteContentPrologue(w, h);
    w.WriteChars(entries);
    if (!logo.empty()) {
        if (logo.size() > 0x7FFFFFFF)
            throw Error("The logo picture is too large to be stored");
        w.WriteInt32(static_cast<std::int32_t>(logo.size()));
        w.WriteChars(logo);
    }
    WriteContentFile(path, out, compressed);
}

} // namespace tavrel

namespace tavrel {

void RewriteContentFileEntries(const std::string& path, std::string_view entries,
                               const std::string& discName) {
    std::string raw = ReadWholeFile(path);
    bool compressed = IsCompressedContent(raw);
    std::string bytes = compressed ? PlainContentBytes(std::move(raw), path) : std::move(raw);

    FieldReader r(bytes, path);
    r.Skip(ReadSignature(r, discName));
    r.ReadByte();
    std::uint64_t lOff = r.FileOffset();
    std::int32_t l = r.ReadInt32();
    if (l < 0)
        r.FailAt(lOff, "negative lending block length " + std::to_string(l));
    r.Skip(static_cast<std::uint32_t>(l));
    for (int i = 0; i < 4; ++i)
        r.ReadStringView();
    r.Skip(28);
    std::size_t start = r.Position();
    std::size_t records = 0, nameBytes = 0;
    ParseEntries<false>(r, nullptr, records, nameBytes);
    std::size_t end = r.Position();

    std::string out;
    out.reserve(bytes.size() - (end - start) + entries.size());
    out.append(bytes, 0, start);
    out.append(entries);
    out.append(bytes, end, std::string::npos);
    WriteContentFile(path, out, compressed);
}

} // namespace tavrel
