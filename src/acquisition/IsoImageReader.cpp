// How an ISO 9660 image (or an optical device) is read: through libarchive, its tree gathered
// first and written in the image's directory order; archives inside it are read as streams.

#include "acquisition/IsoImageReader.h"

#include "acquisition/ArchiveMembers.h"
#include "acquisition/BoundedRead.h"
#include "acquisition/Descriptions.h"
#include "acquisition/FileHasher.h"
#include "acquisition/ProbeClient.h"
#include "acquisition/ScanTree.h"
#include "acquisition/Scanner.h"
#include "acquisition/SevenZipHeader.h"
#include "acquisition/UdfImage.h"
#include "acquisition/WalkSupport.h"
#include "catalogue/ContentFile.h"
#include "platform/Error.h"
#include "platform/Files.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tavrel {

using namespace walk;

namespace {

// Reads the image for libarchive with pread from a position of its own: a child reading a member
// of the image moves nothing the scan goes on from.
struct ImageSource {
    int fd;
    off_t at = 0;
    std::vector<char> buffer = std::vector<char>(1 << 16);

    static la_ssize_t Read(archive* a, void* self, const void** data) {
        auto* s = static_cast<ImageSource*>(self);
        ReportProgress();
        for (;;) {
            const ssize_t n = ::pread(s->fd, s->buffer.data(), s->buffer.size(), s->at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                archive_set_error(a, errno, "%s", std::strerror(errno));
                return -1;
            }
            s->at += n;
            *data = s->buffer.data();
            return n;
        }
    }
    static la_int64_t Skip(archive*, void* self, la_int64_t request) {
        auto* s = static_cast<ImageSource*>(self);
        if (request < 0 || s->at > std::numeric_limits<off_t>::max() - request)
            return 0;
        s->at += request;
        return request;
    }
    static la_int64_t Seek(archive* a, void* self, la_int64_t offset, int whence) {
        auto* s = static_cast<ImageSource*>(self);
        off_t base = whence == SEEK_SET ? 0 : s->at;
        if (whence == SEEK_END) {
            base = ::lseek(s->fd, 0, SEEK_END); // a device has no size in fstat
            if (base < 0) {
                archive_set_error(a, errno, "%s", std::strerror(errno));
                return ARCHIVE_FATAL;
            }
        }
        if (offset < -base) {
            archive_set_error(a, EINVAL, "%s", std::strerror(EINVAL));
            return ARCHIVE_FATAL;
        }
        s->at = base + offset;
        return s->at;
    }
};

} // namespace

namespace walk {

bool IsoHasJoliet(const ArchiveReadAt& readAt) {
    // The volume descriptors start at sector 16 and end with a terminator (type 255); a Joliet
    // one is a supplementary descriptor (type 2) whose escape sequences name UCS-2 level 1, 2 or 3.
    constexpr std::uint64_t kSector = 2048;
    unsigned char d[91];
    for (std::uint64_t sector = 16; sector < 16 + 64; ++sector) {
        if (readAt(sector * kSector, d, sizeof d) != sizeof d ||
            std::memcmp(d + 1, "CD001", 5) != 0 || d[0] == 255)
            return false;
        if (d[0] == 2 && d[88] == '%' && d[89] == '/' &&
            (d[90] == '@' || d[90] == 'C' || d[90] == 'E'))
            return true;
    }
    return false;
}

} // namespace walk

namespace {

// The largest member of an image whose details are read (it is held in memory for that).
constexpr std::int64_t kMaxProbedMember = std::int64_t{128} << 20;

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
        ReportProgress();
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

// The archives inside an image: the member's node becomes the archive's folder once the member
// opens as an archive.
class ImageArchiveListing : public MemberListing {
public:
    ImageArchiveListing(std::string shownName, std::string prefix, std::uint32_t time,
                        std::int64_t size, PathTree& tree, WalkCounters& counters,
                        const WalkOptions& options, std::size_t node, std::string key)
        : MemberListing(std::move(shownName), std::move(prefix), time, size, tree, counters,
                        options)
        , tree_(tree)
        , counters_(counters)
        , node_(node)
        , key_(std::move(key)) {}
    void Opened(int format) override {
        tree_.MakeArchive(node_, key_);
        ++counters_.Archives;
        MemberListing::Opened(format);
    }

private:
    PathTree& tree_;
    WalkCounters& counters_;
    std::size_t node_;
    std::string key_;
};

// The image member at the outer reader's position (memberSize bytes) as an archive: a second
// reader over source, set up with what a look at the member's start tells. The look happens
// here (the bytes are kept and handed to the reader again); the reader may be opened here too
// (Open), and its members are listed in the bounded child.
struct ImageMemberArchive {
    archive* inner = NewArchiveReader();
    ArchiveFree freeInner{inner};
    ImageMemberSource& source;
    std::string risk; // why it is not opened (a 7z header beyond bounds)
    bool openHere = false;

    ImageMemberArchive(ImageMemberSource& s, std::int64_t memberSize, const WalkOptions& options)
        : source(s) {
        archive_read_set_read_callback(inner, &ImageMemberSource::Read);
        archive_read_set_callback_data(inner, &source);
        // A 7z member's header is looked at first, as a 7z file's is. libarchive reads a 7z
        // archive by seeking in it: one within the keep limit is read whole first and handed
        // over with seeking.
        const ArchiveReadAt peek = [&](std::uint64_t at, unsigned char* data, std::size_t n) {
            return source.PeekAt(inner, at, data, n);
        };
        const std::int64_t start = FindSevenZipStart(peek, static_cast<std::uint64_t>(memberSize));
        if (start >= 0) {
            if (static_cast<std::uint64_t>(memberSize) <= ImageMemberSource::kKeepLimit) {
                unsigned char last = 0;
                source.whole = peek(static_cast<std::uint64_t>(memberSize) - 1, &last, 1) == 1 &&
                               source.kept.size() == static_cast<std::uint64_t>(memberSize);
            }
            risk = SevenZipHeaderRisk(peek, static_cast<std::uint64_t>(start),
                                      options.MaxMembersPerArchive);
            if (risk.empty() && source.keptShort)
                risk = "its header lies beyond the first " +
                       std::to_string(ImageMemberSource::kKeepLimit >> 20) + " MiB";
        } else {
            ChooseIsoNames(inner, peek);
        }
        if (source.whole)
            archive_read_set_seek_callback(inner, &ImageMemberSource::Seek);
        openHere = options.IsolateReaders && !LooksPacked(peek);
    }
    // Opens the reader; false when the member is no archive.
    bool Open() {
        if (archive_read_open1(inner) == ARCHIVE_OK)
            return true;
        if (source.cancelled)
            throw ScanCancelled();
        return false;
    }
};

} // namespace

void ScanImage(const std::string& path, ContentEntryWriter& out, WalkCounters& counters,
               const WalkProgress& everyFile, const WalkOptions& options) {
    // Windows reads a volume with a UDF recognition sequence (a UDF bridge too) as UDF.
    if (HoldsUdfVolume(path)) {
        ScanUdfImage(path, out, counters, everyFile, options);
        return;
    }
    // The image lists its entries in its own order, not necessarily a folder before its
    // contents: gather the tree first, then write it depth first.
    PathTree tree;
    Utf8Names utf8;

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        ThrowSystemError("Cannot read the image \"" + path + "\"", errno);
    UniqueFd image(fd);
    ImageSource imageSource{fd};
    archive* a = archive_read_new();
    ArchiveFree freeLater{a};
    archive_read_support_format_iso9660(a);
    // Joliet names where the image has them (Rock Ridge ones would win otherwise), else Rock
    // Ridge names, else the plain ones.
    if (IsoHasJoliet(ReadAtFd(fd)))
        archive_read_set_options(a, "iso9660:!rockridge");
    archive_read_set_read_callback(a, &ImageSource::Read);
    archive_read_set_skip_callback(a, &ImageSource::Skip);
    archive_read_set_seek_callback(a, &ImageSource::Seek);
    archive_read_set_callback_data(a, &imageSource);
    if (archive_read_open1(a) != ARCHIVE_OK) {
        std::string msg = archive_error_string(a) ? archive_error_string(a) : "unknown error";
        throw Error("Cannot read the image \"" + path + "\": " + msg);
    }
    std::uint64_t nameless = 0;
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
        const char* p = EntryName(entry);
        if (!p) {
            ++nameless;
            continue;
        }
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
        // A symbolic link (Rock Ridge) is a file of its own size, as a mounted disc shows it.
        const char* target =
            archive_entry_filetype(entry) == AE_IFLNK ? archive_entry_symlink(entry) : nullptr;
        if (archive_entry_filetype(entry) == AE_IFLNK && !target)
            target = archive_entry_symlink_utf8(entry);
        std::size_t node = tree.Add(key, isDir,
                                    target ? static_cast<std::int64_t>(std::strlen(target))
                                           : archive_entry_size(entry),
                                    time);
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
            ImageArchiveListing listing("/" + key, key + "/", time, archive_entry_size(entry), tree,
                                        counters, options, node, key);
            ImageMemberArchive member(source, archive_entry_size(entry), options);
            if (source.cancelled)
                throw ScanCancelled();
            std::string stopped;
            if (!member.risk.empty()) {
                Note(options, "Archive \"/" + key + "\": " + member.risk + "; it is not opened");
            } else if (!member.openHere || member.Open()) {
                const bool opened = member.openHere;
                stopped = RunBoundedRead(
                    options,
                    [&](const WalkOptions& own, ListingSink& sink) {
                        source.options = &own;
                        if (own.IsolateReaders) {
                            // Only the scan hashes and keeps the member's bytes.
                            source.hasher = nullptr;
                            source.sink = -1;
                        }
                        if (opened || member.Open())
                            ReadMembers(member.inner, &budget, source.cancelled, sink);
                    },
                    listing);
            }
            if (!listing.WasOpened() && !stopped.empty())
                Note(options, "Archive \"/" + key + "\": " + stopped +
                                  " before its first member; it is recorded as a file");
            if (listing.WasOpened()) {
                if (!stopped.empty())
                    listing.Stopped(stopped);
                listing.Finish();
                isArchive = !tree.Nodes()[node].children.empty() ||
                            (listing.Format() & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR;
                if (!isArchive) {
                    tree.UnmakeArchive(node, key);
                    --counters.Archives;
                }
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
    if (nameless > 0)
        Note(options, "Image \"" + path + "\": " + std::to_string(nameless) +
                          " entries have names that cannot be read; they are not recorded");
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

} // namespace tavrel
