#include "acquisition/Scanner.h"

#include "acquisition/Descriptions.h"
#include "acquisition/DiscCompare.h"
#include "acquisition/DriveInfo.h"
#include "acquisition/FileHasher.h"
#include "acquisition/ProbeClient.h"
#include "acquisition/SevenZipHeader.h"
#include "catalogue/ContentFile.h"
#include "catalogue/ThumbnailFile.h"
#include "localisation/Format.h"
#include "platform/Files.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tavrel {

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;
// The largest member of an image whose details are read (it is held in memory for that).
constexpr std::int64_t kMaxProbedMember = std::int64_t{128} << 20;

std::string CutAtNul(const std::string& s) {
    return s.substr(0, s.find('\0'));
}

std::uint32_t TodayDos() {
    return PackDosDateTime(UnpackDosDateTime(DosDateTimeFromUnix(::time(nullptr)))) & 0xFFFF0000u;
}

// Code points of UTF-8 text; a byte that does not start a well-formed sequence counts as itself.
std::u32string CodePoints(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra ? (c & (0x3F >> extra)) : c;
        bool ok = extra > 0 && i + extra < s.size();
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            auto cont = static_cast<unsigned char>(s[i + k]);
            ok = (cont & 0xC0) == 0x80;
            cp = (cp << 6) | (cont & 0x3F);
        }
        if (ok) {
            out += cp;
            i += extra + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Compares two texts as ISO 9660 orders directory records: the shorter one padded with blanks.
int ComparePadded(const std::u32string& a, const std::u32string& b) {
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char32_t x = i < a.size() ? a[i] : U' ', y = i < b.size() ? b[i] : U' ';
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// The order of an image's directory records: by name, then by extension (the part after the
// last dot), each compared with blank padding.
bool IsoDirectoryOrder(std::string_view a, std::string_view b) {
    auto split = [](std::string_view s) {
        auto dot = s.rfind('.');
        if (dot == std::string_view::npos)
            return std::pair{s, std::string_view()};
        return std::pair{s.substr(0, dot), s.substr(dot + 1)};
    };
    auto [an, ae] = split(a);
    auto [bn, be] = split(b);
    auto ascii = [](std::string_view s) {
        for (char c : s)
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        return true;
    };
    if (ascii(a) && ascii(b)) {
        auto padded = [](std::string_view x, std::string_view y) {
            std::size_t n = std::max(x.size(), y.size());
            for (std::size_t i = 0; i < n; ++i) {
                char p = i < x.size() ? x[i] : ' ', q = i < y.size() ? y[i] : ' ';
                if (p != q)
                    return static_cast<unsigned char>(p) < static_cast<unsigned char>(q) ? -1 : 1;
            }
            return 0;
        };
        if (int c = padded(an, bn))
            return c < 0;
        return padded(ae, be) < 0;
    }
    if (int c = ComparePadded(CodePoints(an), CodePoints(bn)))
        return c < 0;
    return ComparePadded(CodePoints(ae), CodePoints(be)) < 0;
}

} // namespace

namespace {

// "./a//b/" becomes "a/b"; "." and ".." parts are dropped (a member never climbs out of its
// archive).
void NormalisePath(std::string_view p, std::string& key) {
    key.clear();
    for (std::string_view rest(p); !rest.empty();) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == "." || part == "..")
            continue;
        if (!key.empty())
            key += '/';
        key.append(part);
    }
}

// A tree gathered from paths in any order (an image or an archive may name a file before its
// folders, and a folder after its files), written out depth first.
class PathTree {
public:
    struct Node {
        std::string name;
        bool folder = false;
        std::int64_t size = 0;
        std::uint32_t time = 0;
        std::int64_t archiveSize = -1; // an archive recorded with its members: its own size
        std::vector<std::size_t> children;
    };

    PathTree()
        : nodes_(1) {
        nodes_[0].folder = true;
        byPath_.emplace(std::string(), 0);
    }

    // Adds the entry at key (normalised, not empty); returns its node.
    std::size_t Add(const std::string& key, bool isDir, std::int64_t size, std::uint32_t time) {
        std::size_t index;
        if (isDir) {
            index = FolderOf(key);
        } else {
            // Files are named once; only their folder needs looking up, and consecutive
            // entries mostly share it.
            std::size_t slash = key.rfind('/');
            std::string_view dir = slash == std::string::npos
                                       ? std::string_view()
                                       : std::string_view(key).substr(0, slash);
            if (dir != lastDir_ || !lastDirKnown_) {
                lastDir_.assign(dir);
                lastDirIndex_ = FolderOf(lastDir_);
                lastDirKnown_ = true;
            }
            index = nodes_.size();
            Node n;
            n.name = key.substr(slash == std::string::npos ? 0 : slash + 1);
            bytes_ += sizeof(Node) + n.name.size() + sizeof(std::size_t);
            nodes_.push_back(std::move(n));
            nodes_[lastDirIndex_].children.push_back(index);
        }
        Node& n = nodes_[index];
        // A name already used as a folder of other entries stays a folder.
        n.folder = isDir || !n.children.empty();
        n.time = time;
        n.size = n.folder ? 0 : std::max<std::int64_t>(size, 0);
        return index;
    }

    std::vector<Node>& Nodes() { return nodes_; }
    // About the memory the tree holds: nodes, names, and the index of folder paths.
    std::uint64_t Bytes() const { return bytes_; }

    // Turns the file node at key into the folder of an archive's members (below key + "/").
    void MakeArchive(std::size_t index, const std::string& key) {
        Node& n = nodes_[index];
        n.archiveSize = n.size;
        n.folder = true;
        n.size = 0;
        byPath_[key] = index;
        lastDirKnown_ = false;
    }
    // Undoes MakeArchive for a node that got no members.
    void UnmakeArchive(std::size_t index, const std::string& key) {
        Node& n = nodes_[index];
        n.size = n.archiveSize;
        n.archiveSize = -1;
        n.folder = false;
        byPath_.erase(key);
        lastDirKnown_ = false;
    }

    // A folder's comment, from the path of the folder it is in and its name (unset: none).
    std::function<std::string(const std::string& path, const std::string& name)> FolderText;

    // Writes the children of the root depth first; everyFile after each file.
    template <typename OnFile>
    void Write(ContentEntryWriter& out, std::string path, OnFile onFile) {
        struct Frame {
            std::size_t node;
            std::size_t next;
            std::size_t pathLength;
        };
        std::vector<Frame> stack{{0, 0, path.size()}};
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == nodes_[f.node].children.size()) {
                stack.pop_back();
                if (!stack.empty()) {
                    out.EndFolder();
                    path.resize(stack.back().pathLength);
                }
                continue;
            }
            const Node& n = nodes_[nodes_[f.node].children[f.next++]];
            if (n.folder) {
                if (n.archiveSize >= 0)
                    out.BeginFolder(n.name, n.time, ArchiveComment(n.archiveSize));
                else if (FolderText)
                    out.BeginFolder(n.name, n.time, FolderText(path, n.name));
                else
                    out.BeginFolder(n.name, n.time);
                path += n.name;
                path += '/';
                stack.push_back({static_cast<std::size_t>(&n - nodes_.data()), 0, path.size()});
            } else {
                onFile(n, path);
            }
        }
    }

private:
    // The folder node of a path, made with its missing parents.
    std::size_t FolderOf(const std::string& path) {
        // The deepest part of the path already known ("" is the root).
        std::size_t cut = path.size();
        std::size_t parent = 0;
        for (;;) {
            auto it = byPath_.find(path.substr(0, cut));
            if (it != byPath_.end()) {
                parent = it->second;
                break;
            }
            std::size_t prev = path.rfind('/', cut - 1);
            cut = prev == std::string::npos ? 0 : prev;
        }
        for (std::size_t start = cut == 0 ? 0 : cut + 1; cut < path.size(); start = cut + 1) {
            cut = std::min(path.find('/', start), path.size());
            std::size_t child = nodes_.size();
            Node n;
            n.name = path.substr(start, cut - start);
            n.folder = true;
            bytes_ += sizeof(Node) + n.name.size() + sizeof(std::size_t) + cut + 64;
            nodes_.push_back(std::move(n));
            nodes_[parent].children.push_back(child);
            byPath_.emplace(path.substr(0, cut), child);
            parent = child;
        }
        // A file of that name met earlier becomes the folder.
        nodes_[parent].folder = true;
        nodes_[parent].size = 0;
        return parent;
    }

    std::vector<Node> nodes_;
    std::unordered_map<std::string, std::size_t> byPath_;
    std::string lastDir_;
    bool lastDirKnown_ = false;
    std::size_t lastDirIndex_ = 0;
    std::uint64_t bytes_ = 0;
};

// Bounds the work of reading one archive: the bytes its compression unpacks (a few kilobytes of
// bzip2 may stand for gigabytes of zeros that must be unpacked to reach the next member) and the
// time. Checked on every block the archive's reader asks for.
struct ArchiveBudget {
    std::uint64_t maxUnpacked = 0;
    std::chrono::steady_clock::time_point deadline;
    std::string stopped; // why reading stopped early; empty while it goes on

    ArchiveBudget(const WalkOptions& options, std::int64_t archiveSize) {
        std::uint64_t size = archiveSize > 0 ? static_cast<std::uint64_t>(archiveSize) : 0;
        maxUnpacked = std::max<std::uint64_t>(options.MaxArchiveUnpackedBytes,
                                              size > (UINT64_MAX >> 5) ? UINT64_MAX : size * 16);
        deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(options.MaxArchiveSeconds);
    }
    // Bytes unpacked so far by a in front of the format's reader (0 without compression).
    static std::uint64_t Unpacked(archive* a) {
        if (archive_filter_count(a) < 2)
            return 0;
        la_int64_t n = archive_filter_bytes(a, 0);
        return n > 0 ? static_cast<std::uint64_t>(n) : 0;
    }
    // False (with the reason set on a and kept) once a bound is passed.
    bool Within(archive* a) {
        if (stopped.empty()) {
            if (Unpacked(a) > maxUnpacked)
                stopped = "more than " + std::to_string(maxUnpacked >> 20) +
                          " MiB unpacked to reach the next member";
            else if (std::chrono::steady_clock::now() > deadline)
                stopped = "reading took longer than the limit";
        }
        if (stopped.empty())
            return true;
        archive_set_error(a, EFBIG, "%s", stopped.c_str());
        return false;
    }
};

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

void Note(const WalkOptions& options, const std::string& line) {
    if (options.Log)
        options.Log(line);
}

// Records the checksum of a file the walk just wrote (path names it in log lines).
void AddChecksum(const WalkOptions& options, WalkCounters& counters, const HashResult& r,
                 const std::string& path) {
    if (r.Ok) {
        options.Checksums->AddHashed(r.Digest);
        return;
    }
    options.Checksums->AddUnreadable(r.Error, r.Offset);
    ++counters.UnreadableFiles;
    Note(options, "Cannot read the file \"" + path + "\" at byte " + std::to_string(r.Offset) +
                      ": " + std::strerror(r.Error));
}

// The first bytes of the open file fd (at most most).
std::string ReadSmallFile(int fd, std::int64_t most) {
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(most, 0)), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The first bytes of a small file in a folder (nothing when it cannot be read).
std::string ReadSmallFile(int dirFd, const std::string& name, std::size_t most) {
    std::string bytes;
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return bytes;
    bytes.resize(
        std::min<std::size_t>(most, static_cast<std::size_t>(std::max<off_t>(st.st_size, 0))));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The details line of the file open as fd, through the probe; a picture's thumbnail goes to
// options.Thumbnails at the file's position.
std::string ProbeDetails(int fd, const std::string& name, const std::string& shown,
                         const WalkCounters& counters, const WalkOptions& options) {
    const bool thumbnail = options.Thumbnails && DetailKindOf(name) == DetailKind::Picture;
    std::optional<ProbeReply> reply = options.Probe->Probe(fd, name, thumbnail, shown);
    if (!reply)
        return {};
    if (thumbnail && !reply->Thumbnail.empty())
        options.Thumbnails->emplace_back(static_cast<std::uint32_t>(counters.FileCount),
                                         std::move(reply->Thumbnail));
    return std::move(reply->Line);
}

bool Hashing(const WalkOptions& options) {
    return options.Checksums && options.Hasher;
}

// Keeps the bytes of a name that the content file can hold.
bool StorableName(std::string_view name) {
    return !name.empty() && name.size() < kMaxEntryNameBytes;
}

} // namespace

namespace {

// A libarchive reader set up for every archive format the scan records, its input still to be
// given. "raw", "empty" and "mtree" stay off, so that a plain file is never taken for an archive.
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

struct ArchiveFree {
    archive* a;
    ~ArchiveFree() { archive_read_free(a); }
};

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

// Feeds a member of an image to a second reader, as a stream. The member's first bytes can be
// looked at before the reader opens it (PeekAt): they are kept and handed over again.
struct ImageMemberSource {
    // The most of a member kept for a look at its start.
    static constexpr std::size_t kKeepLimit = std::size_t{64} << 20;

    archive* outer;
    const WalkOptions* options;
    ArchiveBudget* budget;
    bool cancelled = false;
    FileHasher* hasher = nullptr; // sees every block that passes (null: none)
    int sink = -1;                // a file every block that passes is written to (-1: none)
    bool sinkFailed = false;
    std::int64_t passed = 0;
    bool failed = false;
    std::vector<unsigned char> kept = {}; // the member's first bytes, read for a look at them
    std::size_t replayed = 0;             // of kept, handed to the reader so far
    bool keptShort = false;               // a look wanted more than kKeepLimit bytes
    bool whole = false;                   // kept holds all of the member: the reader may seek in it

    // The next block of the member, through the hasher: its size, 0 at the end, -1 on an error
    // (set on a).
    la_ssize_t Pull(archive* a, const void** data) {
        if (options->KeepGoing && !options->KeepGoing()) {
            cancelled = true;
            archive_set_error(a, ECANCELED, "cancelled");
            return -1;
        }
        if (!budget->Within(a))
            return -1;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(outer, data, &size, &offset);
        if (r == ARCHIVE_EOF)
            return 0;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            failed = true;
            archive_set_error(a, EIO, "the image cannot be read here");
            return -1;
        }
        if (hasher)
            hasher->Update(*data, size);
        Keep(*data, size, offset);
        passed += static_cast<std::int64_t>(size);
        return static_cast<la_ssize_t>(size);
    }
    void Keep(const void* data, std::size_t size, la_int64_t offset) {
        if (sink < 0 || sinkFailed)
            return;
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0) {
            ssize_t n = ::pwrite(sink, bytes, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                sinkFailed = true;
                return;
            }
            bytes += n;
            size -= static_cast<std::size_t>(n);
            offset += n;
        }
    }
    static la_ssize_t Read(archive* a, void* self, const void** data) {
        auto* s = static_cast<ImageMemberSource*>(self);
        if (s->replayed < s->kept.size()) {
            *data = s->kept.data() + s->replayed;
            const std::size_t n = s->kept.size() - s->replayed;
            s->replayed = s->kept.size();
            return static_cast<la_ssize_t>(n);
        }
        return s->Pull(a, data);
    }
    static la_int64_t Seek(archive*, void* self, la_int64_t offset, int whence) {
        auto* s = static_cast<ImageMemberSource*>(self);
        const auto size = static_cast<la_int64_t>(s->kept.size());
        const la_int64_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? static_cast<la_int64_t>(s->replayed)
                                                     : size;
        if (!s->whole || offset < -base || offset > size - base)
            return ARCHIVE_FATAL;
        s->replayed = static_cast<std::size_t>(base + offset);
        return base + offset;
    }
    // Reads bytes of the member's start (within kKeepLimit), keeping them for the reader.
    std::size_t PeekAt(archive* a, std::uint64_t offset, unsigned char* out, std::size_t n) {
        while (kept.size() < offset + n) {
            if (kept.size() >= kKeepLimit) {
                keptShort = true;
                break;
            }
            const void* data = nullptr;
            const la_ssize_t got = Pull(a, &data);
            if (got <= 0)
                break;
            const auto* bytes = static_cast<const unsigned char*>(data);
            kept.insert(kept.end(), bytes, bytes + got);
        }
        if (offset >= kept.size())
            return 0;
        const std::size_t take = std::min<std::size_t>(n, kept.size() - offset);
        std::memcpy(out, kept.data() + offset, take);
        return take;
    }
    // Reads what is left of the member into the hasher; the result of the whole member.
    HashResult Drain() {
        while (!failed) {
            const void* data = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            int r = archive_read_data_block(outer, &data, &size, &offset);
            if (r == ARCHIVE_EOF)
                break;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
                failed = true;
                break;
            }
            if (hasher)
                hasher->Update(data, size);
            Keep(data, size, offset);
            passed += static_cast<std::int64_t>(size);
            if (options->KeepGoing && !options->KeepGoing())
                throw ScanCancelled();
        }
        if (failed)
            return HashResult{false, {}, EIO, passed};
        return HashResult{true, hasher ? hasher->Finish() : std::string(), 0, passed};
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

void ScanFolder(const std::string& path, ContentEntryWriter& out, WalkCounters& counters,
                const WalkProgress& everyFile, const WalkOptions& options) {
    // A folder is read whole (names and their status) and written entry by entry; only the
    // folders of the last kOpenLevels levels (and the root) stay open, so a deeper tree reopens
    // a folder from the nearest open one above it, checking that it is still the same folder.
    constexpr std::size_t kOpenLevels = 48;
    struct Entry {
        std::string name;
        bool dir;
        bool regular;
        std::int64_t size;
        std::uint32_t time;
        dev_t dev;
        ino_t ino;
    };
    struct Level {
        DIR* dir = nullptr; // null while closed
        bool lost = false;  // could not be reopened: its remaining folders stay empty
        std::string name;   // in its parent
        dev_t dev = 0;
        ino_t ino = 0;
        std::size_t pathLength = 0; // of `current` while this level is listed
        std::vector<Entry> entries;
        std::size_t next = 0;
        DescriptionMap descriptions; // of its descript.ion, with file details on
    };
    std::vector<Level> stack;
    // A cancel or a failed write ends the walk with an exception: the folders still open close.
    struct CloseOpenLevels {
        std::vector<Level>& levels;
        ~CloseOpenLevels() {
            for (Level& level : levels)
                if (level.dir)
                    ::closedir(level.dir);
        }
    } closeOpenLevels{stack};
    std::string current = path;
    if (current.empty() || current.back() != '/')
        current += '/';

    auto openAt = [](int parentFd, const char* name) -> DIR* {
        int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        DIR* dir = ::fdopendir(fd);
        if (!dir)
            ::close(fd);
        return dir;
    };
    auto sameFolder = [](DIR* dir, dev_t dev, ino_t ino) {
        struct stat st {};
        return ::fstat(::dirfd(dir), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
    };
    // The level's folder open again (false when it cannot be).
    auto reopen = [&](std::size_t k) -> bool {
        if (stack[k].dir)
            return true;
        if (stack[k].lost)
            return false;
        std::size_t j = k;
        while (!stack[j].dir)
            --j; // the root stays open
        for (std::size_t i = j + 1; i <= k; ++i) {
            DIR* d = openAt(::dirfd(stack[i - 1].dir), stack[i].name.c_str());
            if (d && !sameFolder(d, stack[i].dev, stack[i].ino)) {
                ::closedir(d);
                d = nullptr;
            }
            // Levels above the window are closed again once the next one is open.
            if (i - 1 > 0 && i - 1 + kOpenLevels < stack.size() && stack[i - 1].dir) {
                ::closedir(stack[i - 1].dir);
                stack[i - 1].dir = nullptr;
            }
            if (!d) {
                stack[k].lost = true;
                return false;
            }
            stack[i].dir = d;
        }
        return true;
    };
    // Reads the level's whole listing; false when it fails part way (what was read stays).
    auto list = [&](Level& level) {
        int fd = ::dirfd(level.dir);
        for (;;) {
            errno = 0;
            dirent* e = ::readdir(level.dir);
            if (!e)
                return errno == 0;
            const char* name = e->d_name;
            if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (!options.Exclude.empty() && IsExcluded(options.Exclude, name)) {
                ++counters.Excluded;
                continue;
            }
            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            level.entries.push_back({name, S_ISDIR(st.st_mode), S_ISREG(st.st_mode),
                                     static_cast<std::int64_t>(st.st_size),
                                     DosDateTimeFromUnix(st.st_mtime), st.st_dev, st.st_ino});
        }
    };
    // With file details on: a folder's descript.ion (kept for its entries) and the texts that
    // describe the folder itself (its file_id.diz, else its first .nfo by name).
    struct FolderTexts {
        std::string diz, nfo;
    };
    auto readDescriptions = [&](Level& level) {
        FolderTexts texts;
        std::string nfoName;
        const int saved = errno;
        for (const Entry& e : level.entries) {
            if (!e.regular)
                continue;
            DescriptionFile kind = DescriptionFileKind(e.name);
            if (kind == DescriptionFile::None ||
                (kind == DescriptionFile::Nfo && !nfoName.empty() && e.name >= nfoName))
                continue;
            std::string bytes = ReadSmallFile(
                ::dirfd(level.dir), e.name,
                kind == DescriptionFile::DescriptIon ? kMaxDescriptIon : kMaxDescriptionFile);
            if (kind == DescriptionFile::DescriptIon) {
                level.descriptions = ParseDescriptIon(bytes);
            } else if (kind == DescriptionFile::Diz) {
                texts.diz = FolderDescription(bytes);
            } else {
                texts.nfo = FolderDescription(bytes);
                nfoName = e.name;
            }
        }
        errno = saved;
        return texts;
    };
    auto folderComment = [](const FolderTexts& own, const Level& parent, const std::string& name) {
        if (!own.diz.empty())
            return own.diz;
        if (std::string_view line = DescriptionOf(parent.descriptions, name); !line.empty())
            return std::string(line);
        return own.nfo;
    };
    auto unreadable = [&](const std::string& what) {
        ++counters.UnreadableFolders;
        Note(options, "Cannot read the folder \"" + what + "\": " + std::strerror(errno));
    };

    {
        Level root;
        root.dir = openAt(AT_FDCWD, current.c_str());
        if (!root.dir)
            ThrowSystemError("Cannot read the folder \"" + path + "\"", errno);
        root.pathLength = current.size();
        if (!list(root)) {
            int err = errno;
            ::closedir(root.dir);
            ThrowSystemError("Cannot read the folder \"" + path + "\"", err);
        }
        if (options.Details)
            readDescriptions(root); // the root's own texts describe the disc, not an entry
        stack.push_back(std::move(root));
    }
    while (!stack.empty()) {
        std::size_t k = stack.size() - 1;
        if (stack[k].next == stack[k].entries.size()) {
            if (stack[k].dir)
                ::closedir(stack[k].dir);
            stack.pop_back();
            if (!stack.empty()) {
                out.EndFolder();
                current.resize(stack.back().pathLength);
            }
            continue;
        }
        Entry e = std::move(stack[k].entries[stack[k].next++]);
        if (e.dir) {
            DIR* d = reopen(k) ? openAt(::dirfd(stack[k].dir), e.name.c_str()) : nullptr;
            if (!d) {
                unreadable(current + e.name);
                out.BeginFolder(e.name, e.time, folderComment({}, stack[k], e.name));
                out.EndFolder(); // cannot be opened: stored empty
                continue;
            }
            Level child;
            child.dir = d;
            child.name = std::move(e.name);
            child.dev = e.dev;
            child.ino = e.ino;
            current += child.name;
            current += '/';
            child.pathLength = current.size();
            if (!list(child))
                unreadable(current.substr(0, current.size() - 1));
            // A folder's own description is known once it is listed.
            std::string folderText;
            if (options.Details)
                folderText = folderComment(readDescriptions(child), stack[k], child.name);
            out.BeginFolder(child.name, e.time, folderText);
            // Folders beyond the window are closed; they are reopened when needed again.
            if (stack.size() > kOpenLevels && stack[stack.size() - kOpenLevels].dir) {
                ::closedir(stack[stack.size() - kOpenLevels].dir);
                stack[stack.size() - kOpenLevels].dir = nullptr;
            }
            stack.push_back(std::move(child));
            continue;
        }
        // Each file is opened once: to look for an archive, then (when it is none) to hash it
        // and read its details.
        std::optional<HashResult> hashed;
        const bool hashing = Hashing(options) && e.regular;
        const bool probing = options.Probe && options.Probe->Usable() && e.regular && e.size > 0 &&
                             DetailKindOf(e.name) != DetailKind::None;
        std::string details;
        if (((options.Archives && e.size > 0) || hashing || probing) && e.regular) {
            int fd = reopen(k) ? ::openat(::dirfd(stack[k].dir), e.name.c_str(),
                                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                               : -1;
            if (fd >= 0) {
                UniqueFd owned(fd);
                struct stat st {};
                bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
                if (options.Archives && e.size > 0 && regular &&
                    ScanArchive(fd, e.name, e.size, e.time, current, out, counters, everyFile,
                                options))
                    continue;
                if (hashing) {
                    if (regular) {
                        hashed = options.Hasher->HashFd(fd, options.KeepGoing, [&](std::size_t n) {
                            counters.BytesHashed += static_cast<std::int64_t>(n);
                        });
                    } else {
                        hashed = HashResult{false, {}, EISDIR, 0}; // replaced since listed
                    }
                }
                if (probing && regular)
                    details = ProbeDetails(fd, e.name, current + e.name, counters, options);
            } else if (hashing) {
                hashed = HashResult{false, {}, errno != 0 ? errno : ENOENT, 0};
            }
        }
        counters.BytesScanned += e.size;
        if (options.Details)
            details = JoinComment(details, DescriptionOf(stack[k].descriptions, e.name));
        out.File(e.name, e.size, e.time, details);
        if (Hashing(options)) {
            if (hashed)
                AddChecksum(options, counters, *hashed, current + e.name);
            else
                options.Checksums->AddNotHashed(); // links, devices, sockets
        }
        ++counters.FileCount;
        if (everyFile)
            everyFile(counters, current);
    }
}

void ScanImage(const std::string& path, ContentEntryWriter& out, WalkCounters& counters,
               const WalkProgress& everyFile, const WalkOptions& options) {
    // The image lists its entries in its own order, not necessarily a folder before its
    // contents: gather the tree first, then write it depth first.
    PathTree tree;

    archive* a = archive_read_new();
    archive_read_support_format_iso9660(a);
    // Windows shows Joliet names; Rock Ridge ones would win otherwise.
    archive_read_set_options(a, "iso9660:!rockridge");
    if (archive_read_open_filename(a, path.c_str(), 1 << 16) != ARCHIVE_OK) {
        std::string msg = archive_error_string(a) ? archive_error_string(a) : "unknown error";
        archive_read_free(a);
        throw Error("Cannot read the image \"" + path + "\": " + msg);
    }
    archive_entry* entry = nullptr;
    int r;
    std::string key;
    std::vector<std::optional<HashResult>> sums; // by node: the files hashed
    // With file details: the probe's answers by node, and the descriptions by folder path
    // ("/" for the top, "/a/b/" below).
    std::vector<std::optional<ProbeReply>> details;
    std::unordered_map<std::string, DescriptionMap> ions;
    std::unordered_map<std::string, std::pair<std::string, std::string>> folderTexts; // diz, nfo
    std::unordered_map<std::string, std::string> nfoNames;
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const char* p = archive_entry_pathname_utf8(entry);
        if (!p)
            p = archive_entry_pathname(entry);
        if (!p)
            continue;
        NormalisePath(p, key);
        if (key.empty())
            continue;
        if (!options.Exclude.empty()) {
            // The entry itself or a folder above it.
            bool skip = false;
            for (std::size_t from = 0; from <= key.size() && !skip;) {
                std::size_t slash = std::min(key.find('/', from), key.size());
                skip =
                    IsExcluded(options.Exclude, std::string_view(key).substr(from, slash - from));
                counters.Excluded += skip && slash == key.size();
                from = slash + 1;
            }
            if (skip)
                continue;
        }
        bool isDir = archive_entry_filetype(entry) == AE_IFDIR;
        bool isFile = archive_entry_filetype(entry) == AE_IFREG;
        std::uint32_t time = DosDateTimeFromUnix(archive_entry_mtime(entry));
        std::size_t node = tree.Add(key, isDir, archive_entry_size(entry), time);
        if (options.KeepGoing && !options.KeepGoing())
            throw ScanCancelled();
        const bool hashing = Hashing(options) && isFile;
        if (hashing) {
            sums.resize(tree.Nodes().size());
            options.Hasher->Begin();
        }
        ArchiveBudget budget(options, archive_entry_size(entry));
        ImageMemberSource source{a, &options, &budget};
        source.hasher = hashing ? options.Hasher : nullptr;
        // A member the probe or the description readers look at is kept in memory, up to a
        // limit, and handed over as a file.
        const std::int64_t memberBytes = archive_entry_size(entry);
        const std::string memberName = tree.Nodes()[node].name; // nodes may move below
        const bool probing = options.Probe && options.Probe->Usable() && isFile &&
                             memberBytes > 0 && memberBytes <= kMaxProbedMember &&
                             DetailKindOf(memberName) != DetailKind::None;
        const DescriptionFile description =
            options.Details && isFile && memberBytes > 0 &&
                    memberBytes <= static_cast<std::int64_t>(kMaxDescriptIon)
                ? DescriptionFileKind(memberName)
                : DescriptionFile::None;
        UniqueFd sink(probing || description != DescriptionFile::None
                          ? ::memfd_create("tavrel-member", MFD_CLOEXEC)
                          : -1);
        source.sink = sink.get();
        bool isArchive = false;
        if (options.Archives && isFile && archive_entry_size(entry) > 0) {
            // The member read as a stream by a second reader.
            archive* inner = NewArchiveReader();
            ArchiveFree freeInner{inner};
            archive_read_set_read_callback(inner, &ImageMemberSource::Read);
            archive_read_set_callback_data(inner, &source);
            // A 7z member's header is looked at first, as a 7z file's is. libarchive reads a 7z
            // archive by seeking in it: one within the keep limit is read whole first and handed
            // over with seeking.
            const ArchiveReadAt peek = [&](std::uint64_t at, unsigned char* data, std::size_t n) {
                return source.PeekAt(inner, at, data, n);
            };
            const std::int64_t memberSize = archive_entry_size(entry);
            const std::int64_t start =
                FindSevenZipStart(peek, static_cast<std::uint64_t>(memberSize));
            std::string risk;
            if (start >= 0) {
                if (static_cast<std::uint64_t>(memberSize) <= ImageMemberSource::kKeepLimit) {
                    unsigned char last = 0;
                    source.whole =
                        peek(static_cast<std::uint64_t>(memberSize) - 1, &last, 1) == 1 &&
                        source.kept.size() == static_cast<std::uint64_t>(memberSize);
                }
                risk = SevenZipHeaderRisk(peek, static_cast<std::uint64_t>(start),
                                          options.MaxMembersPerArchive);
                if (risk.empty() && source.keptShort)
                    risk = "its header lies beyond the first " +
                           std::to_string(ImageMemberSource::kKeepLimit >> 20) + " MiB";
            }
            if (source.whole)
                archive_read_set_seek_callback(inner, &ImageMemberSource::Seek);
            if (source.cancelled)
                throw ScanCancelled();
            if (!risk.empty()) {
                Note(options, "Archive \"/" + key + "\": " + risk + "; it is not opened");
            } else if (archive_read_open1(inner) == ARCHIVE_OK) {
                tree.MakeArchive(node, key);
                ++counters.Archives;
                ListMembers(
                    inner, "/" + key, key + "/", time, archive_entry_size(entry), tree, counters,
                    options, [&] { return !options.KeepGoing || options.KeepGoing(); },
                    source.cancelled, &budget);
                isArchive =
                    !tree.Nodes()[node].children.empty() ||
                    (archive_format(inner) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR;
                if (!isArchive) {
                    tree.UnmakeArchive(node, key);
                    --counters.Archives;
                }
            } else if (source.cancelled) {
                throw ScanCancelled();
            }
        }
        if ((hashing || sink.get() >= 0) && !isArchive) {
            HashResult h = source.Drain();
            if (hashing) {
                counters.BytesHashed += h.Offset;
                sums[node] = std::move(h);
            }
        }
        if (sink.get() >= 0 && !isArchive && !source.failed && !source.sinkFailed) {
            const std::size_t slash = key.rfind('/');
            const std::string folder =
                slash == std::string::npos ? "/" : "/" + key.substr(0, slash + 1);
            if (probing) {
                const bool thumbnail =
                    options.Thumbnails && DetailKindOf(memberName) == DetailKind::Picture;
                details.resize(tree.Nodes().size());
                details[node] = options.Probe->Probe(sink.get(), memberName, thumbnail, "/" + key);
            } else {
                std::string bytes = ReadSmallFile(sink.get(), memberBytes);
                if (description == DescriptionFile::DescriptIon) {
                    ions[folder] = ParseDescriptIon(bytes);
                } else if (description == DescriptionFile::Diz) {
                    folderTexts[folder].first = FolderDescription(bytes);
                } else if (auto it = nfoNames.find(folder);
                           it == nfoNames.end() || memberName < it->second) {
                    nfoNames[folder] = memberName;
                    folderTexts[folder].second = FolderDescription(bytes);
                }
            }
        }
    }
    std::string failure;
    if (r != ARCHIVE_EOF)
        failure = archive_error_string(a) ? archive_error_string(a) : "unknown error";
    archive_read_free(a);
    if (!failure.empty())
        throw Error("Cannot read the image \"" + path + "\": " + failure);

    // libarchive hands entries over in the order of their data, not of the directory records.
    // Archives keep their own order.
    auto& nodes = tree.Nodes();
    std::vector<std::size_t> folders{0};
    while (!folders.empty()) {
        PathTree::Node& n = nodes[folders.back()];
        folders.pop_back();
        std::stable_sort(n.children.begin(), n.children.end(), [&](std::size_t x, std::size_t y) {
            return IsoDirectoryOrder(nodes[x].name, nodes[y].name);
        });
        for (std::size_t c : n.children)
            if (nodes[c].folder && nodes[c].archiveSize < 0)
                folders.push_back(c);
    }

    auto ionLine = [&](const std::string& folder, const std::string& name) -> std::string_view {
        auto it = ions.find(folder);
        return it == ions.end() ? std::string_view() : DescriptionOf(it->second, name);
    };
    if (options.Details)
        tree.FolderText = [&](const std::string& path, const std::string& name) {
            auto own = folderTexts.find(path + name + "/");
            if (own != folderTexts.end() && !own->second.first.empty())
                return own->second.first;
            if (std::string_view line = ionLine(path, name); !line.empty())
                return std::string(line);
            return own != folderTexts.end() ? own->second.second : std::string();
        };
    tree.Write(out, "/", [&](const PathTree::Node& n, const std::string& folder) {
        counters.BytesScanned += n.size; // members too: progress only
        std::string comment;
        if (options.Details) {
            std::size_t i = static_cast<std::size_t>(&n - nodes.data());
            std::string_view line;
            if (i < details.size() && details[i]) {
                line = details[i]->Line;
                if (options.Thumbnails && !details[i]->Thumbnail.empty())
                    options.Thumbnails->emplace_back(static_cast<std::uint32_t>(counters.FileCount),
                                                     std::move(details[i]->Thumbnail));
            }
            comment = JoinComment(line, ionLine(folder, n.name));
        }
        out.File(n.name, n.size, n.time, comment);
        if (Hashing(options)) {
            std::size_t i = static_cast<std::size_t>(&n - nodes.data());
            if (i < sums.size() && sums[i])
                AddChecksum(options, counters, *sums[i], folder + n.name);
            else
                options.Checksums->AddNotHashed();
        }
        ++counters.FileCount;
        if (everyFile)
            everyFile(counters, folder);
    });
}

const std::vector<std::string>& DefaultScanExclude() {
    static const std::vector<std::string> list{"$RECYCLE.BIN", "System Volume Information",
                                               ".Trash-*",     "lost+found",
                                               "@eaDir",       ".DS_Store",
                                               "Thumbs.db",    "desktop.ini"};
    return list;
}

bool IsExcluded(const std::vector<std::string>& patterns, std::string_view name) {
    std::string n(name);
    for (const std::string& p : patterns)
        if (!p.empty() && ::fnmatch(p.c_str(), n.c_str(), FNM_CASEFOLD) == 0)
            return true;
    return false;
}

bool ScanUi::AskRescanWithChanges(const std::string&, const std::string&, const std::string& text,
                                  const ContentChanges&) {
    return AskRescan(text);
}

int Scan(const std::shared_ptr<TCDCDisc>& disc, char letter, ScanDrives& drives, ScanUi& ui) {
    TCDCDisc& d = *disc;
    TCDCBase& base = *d.Base;
    if (d.ContentLoaded)
        throw Error("TCDCDisc : " + d.Name + " - Content already loaded! Can not scan!");

    std::string label, fileSystem;
    int rescanIndex = -1;
    std::shared_ptr<TCDCDisc> old; // the catalogued disc a rescan replaces
    if (letter != 0) {
        VolumeQuery q = drives.Query(letter);
        d.Size = q.SizeKnown ? q.TotalBytes : 0;
        if (q.InfoKnown) {
            label = CutAtNul(q.Label);
            d.VolumeSerial = q.Serial;
            fileSystem = q.FileSystem;
        } else if (d.Size == 0) {
            std::string error = Format("System Error.  Code: %d.\r\n%s", q.ErrorCode, q.ErrorText);
            char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
            ui.Log(error, 1, true);
            ui.ShowWarning("Error", std::string("Trying process disc in \"") + upper +
                                        "\" drive. Please, check that disc is inserted!\r" + error);
            return -1;
        }
        for (int i = 0; i < base.Count(); ++i) {
            if (base.Disc(i).VolumeSerial != d.VolumeSerial)
                continue;
            // A rescan keeps the disc's number (numbers are written on sleeves) and everything
            // the user entered; the volume's label is refreshed. Its content file and checksum
            // file are replaced in place.
            old = base.DiscPtr(i);
            rescanIndex = i;
            d.Number = old->Number;
            d.Name = old->Name;
            d.Author = old->Author;
            d.MediaTypeIndex = old->MediaTypeIndex;
            d.Category = old->Category;
            d.Description = old->Description;
            d.Created = old->Created;
            d.Holder = old->Holder;
            d.ReturnDate = old->ReturnDate;
            d.SubCategory = old->SubCategory;
            d.Logo = old->Logo;
            d.SearchMark = old->SearchMark;
            d.VolumeLabel = label;
            d.UpdateCheckValue();
            break;
        }
        if (rescanIndex < 0 && ui.DryRun()) {
            ui.Log("The disc is not in the catalogue: there is nothing to compare", 1, false);
            return -1;
        }
    } else {
        fileSystem = "CDFS (manual)";
        d.Size = 0;
        d.VolumeSerial = 0;
    }

    if (rescanIndex < 0) {
        NewDiscFields fields;
        fields.Name = label;
        fields.Manual = letter == 0;
        fields.Created = TodayDos();
        fields.InfoLine =
            Format("Disc capacity - %.0n bytes/%d Mbytes\rVolume S/N - %4X-%4X\r"
                   "File system - %s",
                   d.Size, d.Size >> 20, d.VolumeSerial >> 16, d.VolumeSerial & 0xFFFF, fileSystem);
        fields.Size = d.Size;
        fields.VolumeSerial = d.VolumeSerial;
        fields.FileSystem = fileSystem;
        fields.Category = 0;
        if (!ui.EditNewDisc(fields))
            return -1;
        d.Name = fields.Name;
        if (letter == 0)
            label = fields.Name;
        d.UpdateCheckValue();
        d.MediaTypeIndex = fields.MediaTypeIndex;
        d.Category = static_cast<std::uint32_t>(fields.Category);
        d.Description = fields.Description;
        d.Author = fields.Author;
        d.VolumeLabel = label;
        d.Created = fields.Created;
    } else if (old->Logo.empty() && !old->ContentLoaded) {
        // The logo is only read by a full load.
        try {
            old->EnsureContent();
            d.Logo = old->Logo;
        } catch (const std::exception&) {
        }
    }

    d.BytesScanned = 0;
    d.FileCount = 0;
    const std::string checksumFile = ChecksumFileName(d.Number, base.BaseFolder);
    // The content file becomes visible only with the catalogue that lists it: an error or a
    // kill before that leaves no file, and the catalogue has not been touched. The tree is built
    // while the file is written, so nothing is read back.
    AtomicFileWriter writer(d.ContentFile());
    std::string buffer;
    FieldWriter fw(buffer);
    WriteContentPrologue(fw, d.Header());
    PendingDiscFiles pending;
    pending.Content = &writer;
    pending.NumberOffset = buffer.size() - 8; // the disc number, then the created date
    ContentEntryWriter entries(buffer);
    DiscContentBuilder tree;
    entries.Mirror(&tree);

    WalkCounters counters;
    WalkOptions options;
    std::unique_ptr<FileHasher> hasher;
    std::optional<DiscChecksums> sums;
    std::unique_ptr<ProbeClient> probe;
    std::vector<std::pair<std::uint32_t, std::string>> thumbnails;
    if (letter != 0) {
        options.Archives = ui.ScanArchives();
        options.Exclude = ui.ScanExclude();
        if (ui.ScanChecksums()) {
            ChecksumAlgorithm algorithm = ui.ChecksumAlgorithmToUse();
            hasher = std::make_unique<FileHasher>(algorithm);
            sums.emplace(algorithm);
            options.Hasher = hasher.get();
            options.Checksums = &*sums;
        }
        if (ui.ScanDetails()) {
            probe = std::make_unique<ProbeClient>();
            probe->Log = [&](const std::string& line) { ui.Log(line, 1, false); };
            options.Details = true;
            options.Probe = probe.get();
            options.Thumbnails = &thumbnails;
        }
    }
    {
        std::string prefix =
            Format("Scaning disc in drive %s: ", std::string(letter ? 1 : 0, letter));
        ui.ProgressBegin(prefix);
        struct ProgressGuard {
            ScanUi& ui;
            ~ProgressGuard() { ui.ProgressEnd(); }
        } guard{ui};
        std::string lastFolder;
        using Clock = std::chrono::steady_clock;
        Clock::time_point lastShown = Clock::now();
        auto show = [&](const WalkCounters& c, const std::string& folder) {
            int position = d.Size > 0 ? static_cast<int>(static_cast<double>(c.BytesScanned) /
                                                         static_cast<double>(d.Size) * 100.0)
                                      : 0;
            ui.ProgressUpdate(Format("%s (%d files processed)", prefix, c.FileCount), position,
                              folder, c.FileCount);
            lastShown = Clock::now();
            if (ui.CancelRequested())
                throw ScanCancelled();
        };
        auto everyFile = [&](const WalkCounters& c, const std::string& folder) {
            if (buffer.size() >= kFlushBytes) {
                writer.Write(buffer);
                buffer.clear();
            }
            if (c.FileCount % 256 != 0)
                return;
            lastFolder = folder;
            show(c, folder);
        };
        options.Log = [&](const std::string& line) { ui.Log(line, 1, false); };
        // Also between files, e.g. while a large archive is read or a large file hashed: the
        // window stays responsive and Cancel is answered.
        options.KeepGoing = [&] {
            if (Clock::now() - lastShown >= std::chrono::milliseconds(250))
                show(counters, lastFolder);
            return true;
        };
        try {
            if (letter != 0) {
                ScanRoot root = drives.Root(letter);
                if (root.RootKind == ScanRoot::Kind::Image)
                    ScanImage(root.Path, entries, counters, everyFile, options);
                else
                    ScanFolder(root.Path, entries, counters, everyFile, options);
            }
        } catch (const ScanCancelled&) {
            ui.Log("Scan cancelled: nothing was added", 1, false);
            return -1;
        }
    }
    d.FileCount = counters.FileCount;
    d.BytesScanned = counters.BytesScanned;
    d.UnreadableFolders = counters.UnreadableFolders;
    d.UnreadableFiles = counters.UnreadableFiles;
    d.Excluded = counters.Excluded;
    if (counters.UnreadableFolders > 0)
        ui.Log(
            Format("%d folders could not be read and are stored empty", counters.UnreadableFolders),
            1, true);
    if (counters.UnreadableFiles > 0)
        ui.Log(Format("%d files could not be read: they are marked unreadable in the checksums",
                      counters.UnreadableFiles),
               1, true);
    entries.End();
    if (!d.Logo.empty()) {
        fw.WriteInt32(static_cast<std::int32_t>(d.Logo.size()));
        buffer += d.Logo;
    }
    writer.Write(buffer);
    buffer = std::string();

    ContentFileData data;
    data.Header = d.Header();
    data.Content = tree.Finish();
    data.Logo = d.Logo;

    if (old) {
        // What changed, against the catalogued tree and its checksums.
        std::shared_ptr<const DiscContent> before = std::make_shared<DiscContent>();
        std::optional<DiscChecksums> beforeSums;
        try {
            old->EnsureContent();
            before = old->Content;
            beforeSums = LoadDiscChecksums(*old);
        } catch (const std::exception& e) {
            ui.Log("The catalogued content of the disc cannot be read: " + std::string(e.what()), 1,
                   false);
        }
        ContentChanges changes = CompareContent(*before, beforeSums ? &*beforeSums : nullptr,
                                                *data.Content, sums ? &*sums : nullptr);
        if (ui.DryRun()) {
            ui.ShowChanges(changes);
            return -1;
        }
        std::string question = "Disc with the following data:\r Name: " + label +
                               "\r Serial number: " + SerialText(d.VolumeSerial) +
                               "\r is already added to your database.\rChanges since the last "
                               "scan: " +
                               changes.Summary() + "\rRescan disc content?";
        if (!ui.AskRescanWithChanges(label, SerialText(d.VolumeSerial), question, changes))
            return -1;
    }

    // The checksum file goes in place together with the content file.
    std::optional<AtomicFileWriter> checksums;
    if (sums) {
        sums->Number = d.Number;
        sums->Stamp = EntriesStamp(*data.Content);
        checksums.emplace(checksumFile);
        checksums->Write(SerializeChecksums(*sums));
    }
    // So does the thumbnail file of a scan with file details that met pictures.
    std::optional<DiscThumbnails> thumbs;
    std::optional<AtomicFileWriter> thumbFile;
    if (!thumbnails.empty()) {
        thumbs = CollectThumbnails(std::move(thumbnails));
        thumbs->Number = d.Number;
        thumbs->Stamp = sums ? sums->Stamp : EntriesStamp(*data.Content);
        thumbFile.emplace(ThumbnailFileName(d.Number, base.BaseFolder));
        thumbFile->Write(SerializeThumbnails(*thumbs));
    }
    d.Install(std::move(data), false);
    if (checksums)
        pending.Beside.push_back(&*checksums);
    if (thumbFile)
        pending.Beside.push_back(&*thumbFile);
    if (checksums || thumbFile) {
        // Another number at publishing: the files beside name the disc they belong to.
        pending.Renumbered = [&](std::int32_t number) {
            if (checksums) {
                sums->Number = number;
                checksums.emplace(ChecksumFileName(number, base.BaseFolder));
                checksums->Write(SerializeChecksums(*sums));
            }
            if (thumbFile) {
                thumbs->Number = number;
                thumbFile.emplace(ThumbnailFileName(number, base.BaseFolder));
                thumbFile->Write(SerializeThumbnails(*thumbs));
            }
        };
    }
    // Under the catalogue's lock, with what other programs changed meanwhile; the disc may get
    // another number there.
    const int index = rescanIndex >= 0 ? base.ReplaceDisc(rescanIndex, disc, &pending)
                                       : base.AddDisc(disc, &pending);
    // A checksum or thumbnail file of an earlier scan of this number no longer applies.
    if (!sums)
        ::unlink(ChecksumFileName(d.Number, base.BaseFolder).c_str());
    if (!thumbs)
        ::unlink(ThumbnailFileName(d.Number, base.BaseFolder).c_str());
    return index;
}

} // namespace tavrel
