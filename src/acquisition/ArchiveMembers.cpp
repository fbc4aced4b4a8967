#include "acquisition/ArchiveMembers.h"

#include "acquisition/BoundedRead.h"
#include "acquisition/IsoImageReader.h"
#include "acquisition/SevenZipHeader.h"
#include "acquisition/WalkSupport.h"
#include "catalogue/ContentFile.h"

#include <algorithm>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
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
    return a;
}

const char* EntryName(archive_entry* entry) {
    if (const char* p = archive_entry_pathname(entry))
        return p;
    return archive_entry_pathname_utf8(entry);
}

bool LooksPacked(const ArchiveReadAt& head) {
    unsigned char b[262] = {};
    const std::size_t n = head(0, b, sizeof b);
    auto at = [&](std::size_t offset, std::string_view magic) {
        return offset + magic.size() <= n &&
               std::memcmp(b + offset, magic.data(), magic.size()) == 0;
    };
    using namespace std::string_view_literals;
    // Compressed streams: gzip, bzip2, xz, lzma (its usual properties), zstd, lzip.
    if (at(0, "\x1F\x8B"sv) || at(0, "BZh"sv) ||
        at(0, "\xFD"
              "7zXZ\0"sv) ||
        at(0, "\x5D\0\0"sv) || at(0, "\x28\xB5\x2F\xFD"sv) || at(0, "LZIP"sv))
        return true;
    // Archives: xar, rar, 7z, zip, cab, lha, cpio, tar.
    if (at(0, "xar!"sv) || at(0, "Rar!\x1A\x07"sv) || at(0, "7z\xBC\xAF\x27\x1C"sv) ||
        at(0, "PK"sv) || at(0, "MSCF"sv) || at(2, "-l"sv) || at(0, "0707"sv) ||
        at(0, "\xC7\x71"sv) || at(0, "\x71\xC7"sv) || at(257, "ustar"sv))
        return true;
    // An ISO 9660 image.
    unsigned char iso[5];
    return head(32769, iso, sizeof iso) == sizeof iso && std::memcmp(iso, "CD001", 5) == 0;
}

void ChooseIsoNames(archive* a, const ArchiveReadAt& head) {
    // Rock Ridge names win in libarchive when both are there.
    if (IsoHasJoliet(head))
        archive_read_set_options(a, "iso9660:!rockridge");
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

// Reads an archive from a file descriptor for libarchive, polling KeepGoing on every block. It
// reads with pread from its own position, so that a child reading the archive leaves the file's
// position to the scan.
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
    off_t at = 0;          // where the next read starts (fd's own position is never moved)

    bool Poll() {
        if (options->KeepGoing && !options->KeepGoing())
            cancelled = true;
        return !cancelled;
    }
    static la_ssize_t Read(archive* a, void* self, const void** data) {
        auto* s = static_cast<ArchiveSource*>(self);
        ReportProgress();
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
            ssize_t n = ::pread(s->fd, s->buffer.data(), s->piece, s->at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                archive_set_error(a, errno, "%s", std::strerror(errno));
            } else {
                s->raw += static_cast<std::uint64_t>(n);
                s->at += n;
            }
            *data = s->buffer.data();
            return n;
        }
    }
    static la_int64_t Skip(archive*, void* self, la_int64_t request) {
        auto* s = static_cast<ArchiveSource*>(self);
        if (!s->Poll())
            return 0;
        if (request < 0 || s->at > std::numeric_limits<off_t>::max() - request)
            return 0;
        s->at += request;
        s->raw += static_cast<std::uint64_t>(request);
        return request;
    }
    static la_int64_t Seek(archive* a, void* self, la_int64_t offset, int whence) {
        auto* s = static_cast<ArchiveSource*>(self);
        if (!s->Poll()) {
            archive_set_error(a, ECANCELED, "cancelled");
            return ARCHIVE_FATAL;
        }
        off_t base = s->at;
        if (whence == SEEK_SET) {
            base = 0;
        } else if (whence == SEEK_END) {
            struct stat st {};
            if (::fstat(s->fd, &st) != 0) {
                archive_set_error(a, errno, "%s", std::strerror(errno));
                return ARCHIVE_FATAL;
            }
            base = st.st_size;
        }
        if (offset < -base) {
            archive_set_error(a, EINVAL, "%s", std::strerror(EINVAL));
            return ARCHIVE_FATAL;
        }
        s->at = base + offset;
        return s->at;
    }
};

// A tar reader takes any run of zero blocks for an empty archive: a zero-filled file (a disk
// image, a preallocated file) is an archive only when it yields a member. Other formats have a
// signature, so an empty archive of theirs (an empty zip's end record) stays one.
bool HoldsArchive(int format, PathTree& tree) {
    bool members = tree.Nodes().size() > 1;
    return members || (format & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR;
}

} // namespace

void ReadMembers(archive* a, const ArchiveBudget* budget, const bool& cancelled,
                 ListingSink& sink) {
    std::uint64_t nameless = 0;
    std::string stopped, failure;
    archive_entry* entry = nullptr;
    MemberRecord m;
    // The format is known once the first header is read.
    bool opened = false;
    auto open = [&] {
        if (!opened)
            sink.Opened(archive_format(a));
        opened = true;
    };
    for (;;) {
        const int r = archive_read_next_header(a, &entry);
        open();
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            if (cancelled)
                throw ScanCancelled();
            if (budget && !budget->stopped.empty())
                stopped = budget->stopped;
            else
                failure = archive_error_string(a) ? archive_error_string(a) : "unknown error";
            break;
        }
        const char* p = EntryName(entry);
        if (!p) {
            ++nameless;
            continue;
        }
        m.Path = p;
        m.IsDir = archive_entry_filetype(entry) == AE_IFDIR;
        m.Encrypted = archive_entry_is_encrypted(entry);
        m.SizeSet = archive_entry_size_is_set(entry);
        m.Size = m.SizeSet ? archive_entry_size(entry) : 0;
        m.TimeSet = archive_entry_mtime_is_set(entry);
        m.Mtime = m.TimeSet ? archive_entry_mtime(entry) : 0;
        if (!sink.Member(m))
            return;
    }
    sink.End(failure, stopped, nameless);
}

MemberListing::MemberListing(std::string shownName, std::string prefix, std::uint32_t archiveTime,
                             std::int64_t archiveSize, PathTree& tree, WalkCounters& counters,
                             const WalkOptions& options)
    : shownName_(std::move(shownName))
    , prefix_(std::move(prefix))
    , archiveTime_(archiveTime)
    , maxMemberSize_(PlausibleMemberSize(archiveSize))
    , tree_(tree)
    , counters_(counters)
    , options_(options)
    , treeBefore_(tree.Bytes()) {}

void MemberListing::Opened(int format) {
    format_ = format;
}

void MemberListing::Note(const std::string& line) {
    walk::Note(options_, line);
}

bool MemberListing::Member(const MemberRecord& m) {
    if (m.Encrypted)
        encrypted_ = true;
    if (members_ >= options_.MaxMembersPerArchive) {
        walk::Note(options_, "Archive \"" + shownName_ + "\": more than " +
                                 std::to_string(options_.MaxMembersPerArchive) +
                                 " members, the rest is not recorded");
        return Stop();
    }
    ++members_;
    if (members_ % 256 == 0 && options_.KeepGoing && !options_.KeepGoing())
        throw ScanCancelled();
    NormalisePath(m.Path, key_);
    if (key_.empty())
        return true;
    if (key_.size() > options_.MaxMemberPathBytes) {
        if (!tooLong_)
            walk::Note(options_, "Archive \"" + shownName_ + "\": member paths longer than " +
                                     std::to_string(options_.MaxMemberPathBytes) +
                                     " bytes are not recorded");
        tooLong_ = true;
        return true;
    }
    bool partsFit = true;
    int depth = 0;
    for (std::size_t from = 0; from <= key_.size() && partsFit;) {
        std::size_t slash = std::min(key_.find('/', from), key_.size());
        partsFit = StorableName(std::string_view(key_).substr(from, slash - from));
        from = slash + 1;
        ++depth;
    }
    if (!partsFit) {
        if (!longPart_)
            walk::Note(options_, "Archive \"" + shownName_ + "\": member names longer than " +
                                     std::to_string(kMaxEntryNameBytes - 1) +
                                     " bytes are not recorded");
        longPart_ = true;
        return true;
    }
    if (depth > options_.MaxMemberDepth) {
        if (!tooDeep_)
            walk::Note(options_, "Archive \"" + shownName_ + "\": members nested more than " +
                                     std::to_string(options_.MaxMemberDepth) +
                                     " folders deep are not recorded");
        tooDeep_ = true;
        return true;
    }
    if (counters_.MemberNameBytes + key_.size() > options_.MaxMemberNameBytes) {
        if (counters_.MemberNameBytes < options_.MaxMemberNameBytes)
            walk::Note(options_, "Archive \"" + shownName_ +
                                     "\": the disc's member names reached " +
                                     std::to_string(options_.MaxMemberNameBytes >> 20) +
                                     " MiB, no further members are recorded");
        counters_.MemberNameBytes = options_.MaxMemberNameBytes; // none for later archives
        return Stop();
    }
    counters_.MemberNameBytes += key_.size();
    const std::uint32_t memberTime = m.TimeSet ? DosDateTimeFromUnix(m.Mtime) : archiveTime_;
    std::int64_t memberSize = m.SizeSet ? m.Size : 0;
    if (memberSize > maxMemberSize_) {
        if (!capped_)
            walk::Note(options_, "Archive \"" + shownName_ + "\": members claim more than " +
                                     std::to_string(maxMemberSize_) +
                                     " bytes each; they count at that");
        capped_ = true;
        memberSize = maxMemberSize_;
    }
    full_ = prefix_;
    full_ += key_;
    tree_.Add(full_, m.IsDir, memberSize, memberTime);
    if (tree_.Bytes() - treeBefore_ > options_.MaxArchiveTreeBytes) {
        walk::Note(options_, "Archive \"" + shownName_ + "\": its members took " +
                                 std::to_string(options_.MaxArchiveTreeBytes >> 20) +
                                 " MiB of memory, the rest is not recorded");
        return Stop();
    }
    return true;
}

void MemberListing::End(const std::string& failure, const std::string& stopped,
                        std::uint64_t nameless) {
    ended_ = true;
    failure_ = failure;
    stopped_ = stopped;
    nameless_ = nameless;
}

void MemberListing::Stopped(const std::string& why) {
    if (!ended_) {
        ended_ = true;
        stopped_ = why;
    }
}

void MemberListing::Finish() {
    if (nameless_ > 0)
        walk::Note(options_, "Archive \"" + shownName_ + "\": " + std::to_string(nameless_) +
                                 " members have names that cannot be read; they are not recorded");
    if (!stopped_.empty())
        walk::Note(options_, "Archive \"" + shownName_ + "\": " + stopped_ + "; " +
                                 std::to_string(members_) + " members recorded, the rest is not");
    if (encrypted_ && failure_.empty())
        walk::Note(options_,
                   "Archive \"" + shownName_ + "\": encrypted members are listed by name only");
    if (!failure_.empty())
        walk::Note(options_, "Archive \"" + shownName_ + "\" is damaged or not fully readable (" +
                                 failure_ + "): " + std::to_string(members_) + " members recorded");
}

bool MemberListing::Stop() {
    ended_ = true;
    return false;
}

} // namespace walk

using namespace walk;

bool ScanArchive(int fd, const std::string& name, std::int64_t size, std::uint32_t time,
                 const std::string& folder, ContentEntryWriter& out, WalkCounters& counters,
                 const WalkProgress& everyFile, const WalkOptions& options) {
    Utf8Names utf8;
    const std::string shown = folder + name;
    PathTree tree;
    MemberListing listing(shown, std::string(), time, size, tree, counters, options);
    ArchiveBudget budget(options, size);
    ArchiveSource source{fd, &options, &budget};
    archive* a = NewArchiveReader();
    ArchiveFree freeLater{a};
    ChooseIsoNames(a, ReadAtFd(fd));
    archive_read_set_read_callback(a, &ArchiveSource::Read);
    archive_read_set_skip_callback(a, &ArchiveSource::Skip);
    archive_read_set_seek_callback(a, &ArchiveSource::Seek);
    archive_read_set_callback_data(a, &source);
    // Data with no sign of an archive or a compressed stream at its start is opened here: only
    // the formats' scans for a signature look at it, and most files of a disc end here, without
    // the cost of a child. Everything else is opened in the child.
    bool opened = false;
    if (options.IsolateReaders && !LooksPacked(ReadAtFd(fd))) {
        if (archive_read_open1(a) != ARCHIVE_OK) {
            if (source.cancelled)
                throw ScanCancelled();
            return false; // no archive we read
        }
        opened = true;
    }
    const std::string stopped = RunBoundedRead(
        options,
        [&](const WalkOptions& own, ListingSink& sink) {
            source.options = &own;
            if (!opened && archive_read_open1(a) != ARCHIVE_OK) {
                if (source.cancelled)
                    throw ScanCancelled();
                return; // no archive we read
            }
            if (archive_filter_count(a) > 1 && IsPackedSevenZip(fd)) {
                sink.Note("Archive \"" + shown +
                          "\": a 7z archive inside compressed data is not opened");
                return;
            }
            if (const std::string risk = SevenZipRisk(ReadAtFd(fd), size, own); !risk.empty()) {
                sink.Note("Archive \"" + shown + "\": " + risk + "; it is not opened");
                return;
            }
            ReadMembers(a, &budget, source.cancelled, sink);
        },
        listing);
    if (!listing.WasOpened()) {
        if (!stopped.empty())
            Note(options, "Archive \"" + shown + "\": " + stopped +
                              " before its first member; it is recorded as a file");
        return false;
    }
    if (!stopped.empty())
        listing.Stopped(stopped);
    listing.Finish();
    if (!HoldsArchive(listing.Format(), tree))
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
