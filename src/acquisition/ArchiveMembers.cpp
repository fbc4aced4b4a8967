#include "acquisition/ArchiveMembers.h"

#include "acquisition/SevenZipHeader.h"
#include "acquisition/WalkSupport.h"
#include "catalogue/ContentFile.h"

#include <algorithm>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace walk {

archive* NewArchiveReader() {
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_xar(a);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_lzip(a);
    archive_read_set_options(a, "iso9660:!rockridge");
    return a;
}

// True when the data in fd, once unpacked, starts as a 7z archive. libarchive takes a 7z
// header's declared entry count (up to 100 million) as it is and allocates for it before it
// reads the entries; a 7z arriving through gzip, bzip2 or the like is no archive anybody makes,
// and is where a few kilobytes declare millions of entries. Read with pread: fd's position stays.
bool IsPackedSevenZip(int fd) {
    struct Source {
        int fd;
        off_t at = 0;
        char buffer[4096] = {};
        static la_ssize_t Read(archive*, void* self, const void** data) {
            auto* s = static_cast<Source*>(self);
            ssize_t n = ::pread(s->fd, s->buffer, sizeof s->buffer, s->at);
            if (n > 0)
                s->at += n;
            *data = s->buffer;
            return n < 0 ? -1 : n;
        }
    } source{fd};
    archive* r = archive_read_new();
    ArchiveFree freeLater{r};
    archive_read_support_filter_gzip(r);
    archive_read_support_filter_bzip2(r);
    archive_read_support_filter_xz(r);
    archive_read_support_filter_lzma(r);
    archive_read_support_filter_zstd(r);
    archive_read_support_filter_lzip(r);
    archive_read_support_format_raw(r);
    archive_read_set_read_callback(r, &Source::Read);
    archive_read_set_callback_data(r, &source);
    archive_entry* entry = nullptr;
    if (archive_read_open1(r) != ARCHIVE_OK || archive_read_next_header(r, &entry) != ARCHIVE_OK)
        return false;
    char head[6];
    return archive_read_data(r, head, sizeof head) == sizeof head &&
           std::memcmp(head, "7z\xBC\xAF\x27\x1C", 6) == 0;
}

// Why a 7z archive (read through readAt, size bytes) is not listed: its header declares more
// entries or streams than the scan records of one archive, or cannot be looked at (see
// SevenZipHeader.h). Empty for a 7z archive within bounds and for any other data.
std::string SevenZipRisk(const ArchiveReadAt& readAt, std::int64_t size,
                         const WalkOptions& options) {
    const std::int64_t start =
        FindSevenZipStart(readAt, size > 0 ? static_cast<std::uint64_t>(size) : 0);
    if (start < 0)
        return {};
    return SevenZipHeaderRisk(readAt, static_cast<std::uint64_t>(start),
                              options.MaxMembersPerArchive);
}

// Reads a file descriptor at an offset, its position unchanged.
ArchiveReadAt ReadAtFd(int fd) {
    return [fd](std::uint64_t at, unsigned char* data, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd, data + done, n - done, static_cast<off_t>(at + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    };
}

// The largest size a member of an archive of archiveSize bytes is believed to have: 2^20 times
// the archive (no compression packs real data better), at least 1 GiB.
std::int64_t PlausibleMemberSize(std::int64_t archiveSize) {
    constexpr std::int64_t kFloor = std::int64_t{1} << 30;
    if (archiveSize <= kFloor >> 20)
        return kFloor;
    if (archiveSize > (INT64_MAX >> 20))
        return INT64_MAX;
    return archiveSize << 20;
}

namespace {

// Reads an archive from a file descriptor for libarchive, polling KeepGoing on every block.
// Blocks stay small while the data unpacks to many times its size, so that the budget is
// checked often enough however well the data packs (libarchive unpacks all it was given before it
// asks for more).
struct ArchiveSource {
    int fd;
    const WalkOptions* options;
    ArchiveBudget* budget = nullptr;
    bool cancelled = false;
    std::vector<char> buffer = std::vector<char>(1 << 16);
    std::size_t piece = 64;
    std::uint64_t raw = 0; // bytes handed over so far

    bool Poll() {
        if (options->KeepGoing && !options->KeepGoing())
            cancelled = true;
        return !cancelled;
    }
    static la_ssize_t Read(archive* a, void* self, const void** data) {
        auto* s = static_cast<ArchiveSource*>(self);
        if (!s->Poll()) {
            archive_set_error(a, ECANCELED, "cancelled");
            return -1;
        }
        if (s->budget) {
            if (!s->budget->Within(a))
                return -1;
            // Small blocks while the format is being found, and while the data unpacks to many
            // times its size (a few bytes of bzip2 may stand for 45 MB of zeros).
            const std::uint64_t unpacked = ArchiveBudget::Unpacked(a);
            if (s->raw < 4096)
                s->piece = 64;
            else if (archive_filter_count(a) < 2)
                s->piece = s->buffer.size();
            else
                s->piece = unpacked < (1 << 20) || unpacked / s->raw > 256 ? 64 : s->buffer.size();
        } else {
            s->piece = s->buffer.size();
        }
        for (;;) {
            ssize_t n = ::read(s->fd, s->buffer.data(), s->piece);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                archive_set_error(a, errno, "%s", std::strerror(errno));
            else
                s->raw += static_cast<std::uint64_t>(n);
            *data = s->buffer.data();
            return n;
        }
    }
    static la_int64_t Skip(archive*, void* self, la_int64_t request) {
        auto* s = static_cast<ArchiveSource*>(self);
        if (!s->Poll())
            return 0;
        if (::lseek(s->fd, request, SEEK_CUR) < 0)
            return 0;
        s->raw += static_cast<std::uint64_t>(request);
        return request;
    }
    static la_int64_t Seek(archive* a, void* self, la_int64_t offset, int whence) {
        auto* s = static_cast<ArchiveSource*>(self);
        if (!s->Poll()) {
            archive_set_error(a, ECANCELED, "cancelled");
            return ARCHIVE_FATAL;
        }
        off_t r = ::lseek(s->fd, offset, whence);
        if (r < 0) {
            archive_set_error(a, errno, "%s", std::strerror(errno));
            return ARCHIVE_FATAL;
        }
        return r;
    }
};

// A tar reader takes any run of zero blocks for an empty archive: a zero-filled file (a disk
// image, a preallocated file) is an archive only when it yields a member. Other formats have a
// signature, so an empty archive of theirs (an empty zip's end record) stays one.
bool HoldsArchive(archive* a, PathTree& tree) {
    bool members = tree.Nodes().size() > 1;
    return members || (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR;
}

} // namespace

// Reads the member headers of an opened archive (archiveSize bytes) into tree below prefix (""
// or "path/"), with the limits and the log lines of options. poll tells whether the scan goes
// on; budget (when given) tells why reading stopped early.
void ListMembers(archive* a, const std::string& shownName, const std::string& prefix,
                 std::uint32_t archiveTime, std::int64_t archiveSize, PathTree& tree,
                 WalkCounters& counters, const WalkOptions& options,
                 const std::function<bool()>& poll, const bool& cancelled,
                 const ArchiveBudget* budget) {
    std::string key, full;
    std::size_t members = 0;
    std::string failure;
    bool encrypted = false, tooDeep = false, tooLong = false, longPart = false, capped = false;
    const std::int64_t maxMemberSize = PlausibleMemberSize(archiveSize);
    const std::uint64_t treeBefore = tree.Bytes();
    archive_entry* entry = nullptr;
    for (;;) {
        int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            if (cancelled)
                throw ScanCancelled();
            if (budget && !budget->stopped.empty()) {
                Note(options, "Archive \"" + shownName + "\": " + budget->stopped + "; " +
                                  std::to_string(members) + " members recorded, the rest is not");
                break;
            }
            failure = archive_error_string(a) ? archive_error_string(a) : "unknown error";
            break;
        }
        if (archive_entry_is_encrypted(entry))
            encrypted = true;
        if (members >= options.MaxMembersPerArchive) {
            Note(options, "Archive \"" + shownName + "\": more than " +
                              std::to_string(options.MaxMembersPerArchive) +
                              " members, the rest is not recorded");
            break;
        }
        ++members;
        if (members % 256 == 0 && !poll())
            throw ScanCancelled();
        const char* p = archive_entry_pathname_utf8(entry);
        if (!p)
            p = archive_entry_pathname(entry);
        if (!p)
            continue;
        NormalisePath(p, key);
        if (key.empty())
            continue;
        if (key.size() > options.MaxMemberPathBytes) {
            if (!tooLong)
                Note(options, "Archive \"" + shownName + "\": member paths longer than " +
                                  std::to_string(options.MaxMemberPathBytes) +
                                  " bytes are not recorded");
            tooLong = true;
            continue;
        }
        bool partsFit = true;
        int depth = 0;
        for (std::size_t from = 0; from <= key.size() && partsFit;) {
            std::size_t slash = std::min(key.find('/', from), key.size());
            partsFit = StorableName(std::string_view(key).substr(from, slash - from));
            from = slash + 1;
            ++depth;
        }
        if (!partsFit) {
            if (!longPart)
                Note(options, "Archive \"" + shownName + "\": member names longer than " +
                                  std::to_string(kMaxEntryNameBytes - 1) +
                                  " bytes are not recorded");
            longPart = true;
            continue;
        }
        if (depth > options.MaxMemberDepth) {
            if (!tooDeep)
                Note(options, "Archive \"" + shownName + "\": members nested more than " +
                                  std::to_string(options.MaxMemberDepth) +
                                  " folders deep are not recorded");
            tooDeep = true;
            continue;
        }
        if (counters.MemberNameBytes + key.size() > options.MaxMemberNameBytes) {
            if (counters.MemberNameBytes < options.MaxMemberNameBytes)
                Note(options, "Archive \"" + shownName + "\": the disc's member names reached " +
                                  std::to_string(options.MaxMemberNameBytes >> 20) +
                                  " MiB, no further members are recorded");
            counters.MemberNameBytes = options.MaxMemberNameBytes; // none for later archives
            failure.clear();
            break;
        }
        counters.MemberNameBytes += key.size();
        bool isDir = archive_entry_filetype(entry) == AE_IFDIR;
        std::uint32_t memberTime = archive_entry_mtime_is_set(entry)
                                       ? DosDateTimeFromUnix(archive_entry_mtime(entry))
                                       : archiveTime;
        std::int64_t memberSize = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (memberSize > maxMemberSize) {
            if (!capped)
                Note(options, "Archive \"" + shownName + "\": members claim more than " +
                                  std::to_string(maxMemberSize) +
                                  " bytes each; they count at that");
            capped = true;
            memberSize = maxMemberSize;
        }
        full = prefix;
        full += key;
        tree.Add(full, isDir, memberSize, memberTime);
        if (tree.Bytes() - treeBefore > options.MaxArchiveTreeBytes) {
            Note(options, "Archive \"" + shownName + "\": its members took " +
                              std::to_string(options.MaxArchiveTreeBytes >> 20) +
                              " MiB of memory, the rest is not recorded");
            break;
        }
    }
    if (encrypted && failure.empty())
        Note(options, "Archive \"" + shownName + "\": encrypted members are listed by name only");
    if (!failure.empty())
        Note(options, "Archive \"" + shownName + "\" is damaged or not fully readable (" + failure +
                          "): " + std::to_string(members) + " members recorded");
}

} // namespace walk

using namespace walk;

bool ScanArchive(int fd, const std::string& name, std::int64_t size, std::uint32_t time,
                 const std::string& folder, ContentEntryWriter& out, WalkCounters& counters,
                 const WalkProgress& everyFile, const WalkOptions& options) {
    ArchiveBudget budget(options, size);
    ArchiveSource source{fd, &options, &budget};
    archive* a = NewArchiveReader();
    ArchiveFree freeLater{a};
    archive_read_set_read_callback(a, &ArchiveSource::Read);
    archive_read_set_skip_callback(a, &ArchiveSource::Skip);
    archive_read_set_seek_callback(a, &ArchiveSource::Seek);
    archive_read_set_callback_data(a, &source);
    if (archive_read_open1(a) != ARCHIVE_OK) {
        if (source.cancelled)
            throw ScanCancelled();
        return false; // no archive we read
    }
    if (archive_filter_count(a) > 1 && IsPackedSevenZip(fd)) {
        Note(options, "Archive \"" + folder + name +
                          "\": a 7z archive inside compressed data is not opened");
        return false;
    }
    if (const std::string risk = SevenZipRisk(ReadAtFd(fd), size, options); !risk.empty()) {
        Note(options, "Archive \"" + folder + name + "\": " + risk + "; it is not opened");
        return false;
    }
    PathTree tree;
    ListMembers(
        a, folder + name, std::string(), time, size, tree, counters, options,
        [&] { return source.Poll(); }, source.cancelled, &budget);
    if (!HoldsArchive(a, tree))
        return false;

    ++counters.Archives;
    counters.BytesScanned += size;
    out.BeginFolder(name, time, ArchiveComment(size));
    tree.Write(out, folder + name + "/", [&](const PathTree::Node& n, const std::string& path) {
        out.File(n.name, n.size, n.time);
        if (Hashing(options))
            options.Checksums->AddNotHashed(); // a member's bytes are never read
        ++counters.FileCount;
        if (everyFile)
            everyFile(counters, path);
    });
    out.EndFolder();
    return true;
}

} // namespace tavrel
