// How a UDF volume is read: libudfread walks the UDF tree. libudfread tells names, kinds and
// sizes but not times; the modification time is taken from the file entry libudfread itself
// reads (and checks) when it opens a file or folder, which our block reader sees go by.

#include "acquisition/UdfImage.h"

#include "acquisition/WalkSupport.h"
#include "catalogue/ContentFile.h"
#include "catalogue/DosTime.h"
#include "platform/Error.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <udfread/blockinput.h>
#include <udfread/udfread.h>
#include <unistd.h>
#include <vector>

namespace tavrel {

using namespace walk;

namespace {

// Every read, offset and size below is counted in whole blocks of this size.
constexpr std::uint32_t kBlock = UDF_BLOCK_SIZE;
// Deeper folders are stored empty: a damaged volume may make a folder its own descendant.
constexpr std::size_t kMaxDepth = 256;
// ECMA-167 descriptor tags of a file entry and an extended file entry.
constexpr unsigned kFileEntryTag = 261;
constexpr unsigned kExtendedFileEntryTag = 266;

// UDF descriptors store their numbers little-endian.
unsigned Le16(const unsigned char* p) {
    return static_cast<unsigned>(p[0] | (p[1] << 8));
}

// The blocks of the image for libudfread, read with pread; the first file entry read while
// Watch() is on is kept.
struct BlockSource {
    // This must stay the first member. libudfread passes back a pointer to input, and Read and
    // Size cast it to the whole BlockSource; the static_assert after the struct checks this.
    udfread_block_input input{};
    int fd = -1;
    std::uint32_t blocks = 0;
    const WalkOptions* options = nullptr;
    bool cancelled = false;
    bool watching = false;
    bool seen = false;
    // A copy of the first file entry block seen since Watch().
    unsigned char entry[kBlock]{};

    // Reads n blocks from lba, retrying interrupted reads and stopping at end of file, on an error
    // or on a partial block, and returns the count of whole blocks read. KeepGoing is asked before
    // every read, so a cancel stops libudfread mid-walk: it gets -1, and cancelled tells the
    // caller why.
    static int Read(udfread_block_input* in, std::uint32_t lba, void* buf, std::uint32_t n, int) {
        auto* s = reinterpret_cast<BlockSource*>(in);
        if (s->options && s->options->KeepGoing && !s->options->KeepGoing()) {
            s->cancelled = true;
            return -1;
        }
        auto* out = static_cast<unsigned char*>(buf);
        std::uint32_t done = 0;
        while (done < n) {
            // The byte offset of the next unread block: lba 20 with 1 block done reads at 21 times
            // the block size.
            const off_t at = static_cast<off_t>(lba + done) * kBlock;
            ssize_t got = ::pread(s->fd, out + std::size_t{done} * kBlock,
                                  std::size_t{n - done} * kBlock, at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            // A partial trailing block is dropped. When a read returns, for example, one and a
            // half blocks, only one counts, and the next pread starts again at the block boundary.
            const auto whole = static_cast<std::uint32_t>(got / kBlock);
            if (whole == 0)
                break;
            done += whole;
        }
        // The first block since Watch() whose descriptor tag, its first two bytes, marks a file
        // entry is kept, and later ones are ignored.
        if (s->watching && !s->seen)
            for (std::uint32_t i = 0; i < done && !s->seen; ++i) {
                const unsigned char* b = out + std::size_t{i} * kBlock;
                const unsigned tag = Le16(b);
                if (tag == kFileEntryTag || tag == kExtendedFileEntryTag) {
                    std::memcpy(s->entry, b, kBlock);
                    s->seen = true;
                }
            }
        return static_cast<int>(done);
    }
    static std::uint32_t Size(udfread_block_input* in) {
        return reinterpret_cast<BlockSource*>(in)->blocks;
    }

    // Call this just before the libudfread open whose entry is wanted, and Seen() just after it.
    void Watch() {
        watching = true;
        seen = false;
    }
    // The modification time of the file entry seen since Watch(), as a packed DOS time (0 when
    // none was seen).
    std::uint32_t Seen() {
        watching = false;
        if (!seen)
            return 0;
        const unsigned tag = Le16(entry);
        // The modification time sits at byte 84 of a file entry and at byte 92 of an extended one.
        // An invalid timestamp gives 0.
        const auto t = UdfTimestampToUnix(entry + (tag == kFileEntryTag ? 84 : 92));
        return t ? DosDateTimeFromUnix(*t) : 0;
    }
};
static_assert(offsetof(BlockSource, input) == 0);

struct UdfCloser {
    void operator()(udfread* u) const { udfread_close(u); }
};
struct DirCloser {
    void operator()(UDFDIR* d) const { udfread_closedir(d); }
};
struct FileCloser {
    void operator()(UDFFILE* f) const { udfread_file_close(f); }
};

// The bytes of an open UDF file through the hasher.
HashResult HashUdfFile(UDFFILE* f, FileHasher& hasher, BlockSource& source,
                       WalkCounters& counters) {
    // Reads in 1 MiB pieces up to the size libudfread reports. A read that returns nothing or
    // fails before that size gives EIO, with Offset showing how far it got. A cancel noticed in
    // the block reader is rethrown here.
    HashResult r;
    std::vector<unsigned char> buffer(1 << 20);
    const std::int64_t size = udfread_file_size(f);
    hasher.Begin();
    while (r.Offset < size) {
        const ssize_t n = udfread_file_read(f, buffer.data(), buffer.size());
        if (source.cancelled)
            throw ScanCancelled();
        if (n <= 0) {
            r.Error = EIO;
            return r;
        }
        hasher.Update(buffer.data(), static_cast<std::size_t>(n));
        r.Offset += n;
        counters.BytesHashed += n;
    }
    r.Digest = hasher.Finish();
    r.Ok = true;
    return r;
}

} // namespace

// Reads type-and-zone, year, and month through second, and ignores the fields after them. The zone
// is a signed 12-bit count of minutes from UTC, taken as 0 outside ±1440. A second of 60 is
// accepted.
std::optional<std::int64_t> UdfTimestampToUnix(const unsigned char* p) {
    const unsigned typeAndZone = Le16(p);
    int zone = static_cast<int>(typeAndZone & 0x0FFF);
    // Sign-extends 12 bits: 0xFC4 becomes -60.
    if (zone & 0x800)
        zone -= 0x1000;
    if (zone < -1440 || zone > 1440) // -2047: not specified
        zone = 0;
    const int year = static_cast<std::int16_t>(Le16(p + 2));
    const int month = p[4], day = p[5], hour = p[6], minute = p[7], second = p[8];
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    // Days from 1970-01-01 of the civil date (proleptic Gregorian).
    const int y = year - (month <= 2);
    // Worked example for 1970-01-01: y is 1969, era 4, yoe 369, doy 306, doe 135080, and days =
    // 4*146097 + 135080 - 719468 = 0.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = std::int64_t{era} * 146097 + doe - 719468;
    // Subtracting the zone turns local time into UTC: 12:00 at zone +60 gives 11:00 UTC.
    return days * 86400 + hour * 3600 + minute * 60 + second - std::int64_t{zone} * 60;
}

// Converts the two forms in which Modified UTF-8 differs from standard UTF-8. The bytes C0 80
// become a zero byte, and a surrogate pair written as two three-byte sequences becomes one
// four-byte sequence. Every other byte is copied unchanged.
std::string UtfFromModifiedUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    for (std::size_t i = 0; i < s.size();) {
        if (u(i) == 0xC0 && i + 1 < s.size() && u(i + 1) == 0x80) {
            out += '\0';
            i += 2;
            continue;
        }
        // A high surrogate followed by a low one: one code point beyond the first plane.
        if (i + 5 < s.size() && u(i) == 0xED && (u(i + 1) & 0xF0) == 0xA0 &&
            (u(i + 2) & 0xC0) == 0x80 && u(i + 3) == 0xED && (u(i + 4) & 0xF0) == 0xB0 &&
            (u(i + 5) & 0xC0) == 0x80) {
            // Each surrogate is rebuilt from its three bytes: ED A0 80 gives 0xD800. The pair
            // D83D, DE00 yields 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            const char32_t high = 0xD000 | ((u(i + 1) & 0x3F) << 6) | (u(i + 2) & 0x3F);
            const char32_t low = 0xD000 | ((u(i + 4) & 0x3F) << 6) | (u(i + 5) & 0x3F);
            const char32_t cp = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            i += 6;
            continue;
        }
        out += s[i++];
    }
    return out;
}

// Looks in sectors 16 to 31 for a descriptor whose identifier at byte 1 is "BEA01". A short read,
// or no match by sector 31, gives false.
bool HoldsUdfVolume(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return false;
    unsigned char sector[kBlock];
    for (std::uint32_t s = 16; s < 32; ++s) {
        if (::pread(fd.get(), sector, sizeof sector, off_t{s} * kBlock) !=
            static_cast<ssize_t>(sizeof sector))
            return false;
        if (std::memcmp(sector + 1, "BEA01", 5) == 0)
            return true;
    }
    return false;
}

// Walks the tree depth first, keeping a stack of open folders, and writes BeginFolder, File and
// EndFolder calls in tree order.
void ScanUdfImage(const std::string& path, ContentEntryWriter& out, WalkCounters& counters,
                  const WalkProgress& everyFile, const WalkOptions& options) {
    BlockSource source;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw Error("Cannot read the image \"" + path + "\": " + std::strerror(errno));
    source.fd = fd.get();
    source.options = &options;
    source.input.read = &BlockSource::Read;
    source.input.size = &BlockSource::Size;
    // blocks is capped at the largest 32-bit count. An empty file, or one whose end cannot be
    // found, leaves it at 0.
    if (off_t end = ::lseek(fd.get(), 0, SEEK_END); end > 0)
        source.blocks = static_cast<std::uint32_t>(
            std::min<off_t>(end / kBlock, std::numeric_limits<std::uint32_t>::max()));
    std::unique_ptr<udfread, UdfCloser> udf(udfread_init());
    if (!udf)
        throw Error("Cannot read the image \"" + path + "\": out of memory");
    // A cancel during open makes Read return -1, which surfaces here as a failed open, so
    // cancelled is checked first.
    if (udfread_open_input(udf.get(), &source.input) < 0) {
        if (source.cancelled)
            throw ScanCancelled();
        throw Error("Cannot read the image \"" + path + "\": no readable UDF volume");
    }
    std::unique_ptr<UDFDIR, DirCloser> root(udfread_opendir(udf.get(), "/"));
    if (!root)
        throw Error("Cannot read the image \"" + path + "\": the UDF root folder cannot be read");

    struct Frame {
        std::unique_ptr<UDFDIR, DirCloser> dir;
        std::string path; // "/" or "/a/b/"
    };
    std::vector<Frame> stack;
    stack.push_back({std::move(root), "/"});
    udfread_dirent entry{};
    while (!stack.empty()) {
        Frame& f = stack.back();
        // Reached at the end of a folder, or when a cancel stopped the read. The root got no
        // BeginFolder, so popping it writes no EndFolder.
        if (udfread_readdir(f.dir.get(), &entry) == nullptr) {
            if (source.cancelled)
                throw ScanCancelled();
            stack.pop_back();
            if (!stack.empty())
                out.EndFolder();
            continue;
        }
        if (source.cancelled)
            throw ScanCancelled();
        const std::string raw = entry.d_name ? entry.d_name : "";
        if (raw.empty() || raw == "." || raw == "..")
            continue;
        // The converted name is what gets stored and matched, while raw is what libudfread needs
        // to open the entry.
        const std::string name = UtfFromModifiedUtf8(raw);
        if (!StorableName(name))
            continue;
        if (!options.Exclude.empty() && IsExcluded(options.Exclude, name)) {
            ++counters.Excluded;
            continue;
        }
        if (entry.d_type == UDF_DT_DIR) {
            // Watching brackets the open, so the folder's own file entry supplies its time. A
            // folder past the depth limit is not opened, so it gets time 0 and is counted as
            // unreadable.
            source.Watch();
            std::unique_ptr<UDFDIR, DirCloser> sub(
                stack.size() <= kMaxDepth ? udfread_opendir_at(f.dir.get(), raw.c_str()) : nullptr);
            const std::uint32_t time = source.Seen();
            if (source.cancelled)
                throw ScanCancelled();
            // BeginFolder comes before the check, so an unreadable folder still appears, closed
            // right away and empty.
            out.BeginFolder(name, time);
            if (!sub) {
                ++counters.UnreadableFolders;
                Note(options, "Cannot read the folder \"" + f.path + name + "\"");
                out.EndFolder();
                continue;
            }
            std::string subPath = f.path + name + "/";
            stack.push_back({std::move(sub), std::move(subPath)});
            continue;
        }
        source.Watch();
        // A file that cannot be opened is still listed with size 0 and time 0, and when hashing it
        // is reported with EIO.
        std::unique_ptr<UDFFILE, FileCloser> file(udfread_file_openat(f.dir.get(), raw.c_str()));
        const std::uint32_t time = source.Seen();
        if (source.cancelled)
            throw ScanCancelled();
        const std::int64_t size =
            file ? std::max<std::int64_t>(udfread_file_size(file.get()), 0) : 0;
        if (Hashing(options)) {
            if (file) {
                HashResult r = HashUdfFile(file.get(), *options.Hasher, source, counters);
                AddChecksum(options, counters, r, f.path + name);
            } else {
                HashResult r;
                r.Error = EIO;
                AddChecksum(options, counters, r, f.path + name);
            }
        }
        out.File(name, size, time);
        counters.BytesScanned += size;
        ++counters.FileCount;
        // The callback gets the path of the folder holding the file, not the file's own path.
        if (everyFile)
            everyFile(counters, f.path);
    }
}

} // namespace tavrel
