/*
 * Works out a volume's label, serial number, file-system name and total size as Windows reports
 * them. Optical volumes are read through a SectorReader callback over a memory image, a file or a
 * device node: sectors 16 to 31 decide between UDF and ISO 9660, and the serial comes from
 * LaneSums of a chosen sector. Other block devices go through libblkid, which measures the size
 * from the boot sector for FAT and NTFS only. Each reader returns nullopt when the volume cannot
 * be read or makes no sense.
 */
#include "platform/VolumeIdentity.h"

#include "platform/Files.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <array>
#include <blkid/blkid.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

using Sector = std::array<unsigned char, kCdSectorSize>;

std::uint32_t Le16(const unsigned char* p) {
    return p[0] | (std::uint32_t(p[1]) << 8);
}
std::uint32_t Le32(const unsigned char* p) {
    return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::uint64_t Le64(const unsigned char* p) {
    return Le32(p) | (std::uint64_t(Le32(p + 4)) << 32);
}

// count big-endian UCS-2 units as UTF-8, up to the first NUL. Surrogate pairs are joined; a lone
// surrogate becomes U+FFFD.
std::string Ucs2BeToUtf8(const unsigned char* p, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t u = (std::uint32_t(p[2 * i]) << 8) | p[2 * i + 1];
        if (u == 0)
            break;
        // Example: the units D83D DE00 join to 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A high
        // surrogate that is the last unit, or that is not followed by a low one, falls through to
        // U+FFFD below.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
            std::uint32_t lo = (std::uint32_t(p[2 * i + 2]) << 8) | p[2 * i + 3];
            if (lo >= 0xDC00 && lo < 0xE000) {
                AppendUtf8(out,
                           static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, static_cast<char32_t>((u >= 0xD800 && u < 0xE000) ? 0xFFFD : u));
    }
    return out;
}

std::string BytesUntilNul(const unsigned char* p, std::size_t count) {
    std::size_t n = 0;
    while (n < count && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

std::string TrimTrailingBlanks(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

bool IsJolietEscape(const unsigned char* d) {
    return d[88] == 0x25 && d[89] == 0x2F && (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45);
}

// Reads the descriptors at sectors 16 to 19 until type 255 or a failed read, and keeps the one
// with the highest type byte, so a supplementary descriptor outranks the primary one. If no
// descriptor is read, or the kept one lacks CD001, the volume is not ISO 9660.
std::optional<VolumeIdentity> IsoIdentity(const SectorReader& read) {
    Sector buf{}, best{};
    unsigned bestType = 0;
    for (std::uint32_t s = 16; s <= 19; ++s) {
        if (!read(s, buf.data()))
            break;
        if (buf[0] == 255)
            break;
        if (buf[0] > bestType) {
            bestType = buf[0];
            best = buf;
        }
    }
    if (bestType == 0 || std::memcmp(best.data() + 1, "CD001", 5) != 0)
        return std::nullopt;
    const std::uint32_t blocks = Le32(best.data() + 80);
    const std::uint32_t blockSize = Le16(best.data() + 128);
    // Damaged descriptors mean no readable volume, as a CD file system would refuse to mount.
    if (blocks == 0 || (blockSize != 512 && blockSize != 1024 && blockSize != 2048))
        return std::nullopt;

    VolumeIdentity id;
    id.fileSystem = "CDFS";
    // Example: 300000 blocks of 2048 bytes give 614400000 bytes; both factors are 32-bit, so the
    // product is taken in 64 bits.
    id.totalBytes = std::uint64_t(blocks) * blockSize;
    if (IsJolietEscape(best.data()))
        id.label = TrimTrailingBlanks(Ucs2BeToUtf8(best.data() + 40, 16));
    else
        id.label = TrimTrailingBlanks(BytesUntilNul(best.data() + 40, 32));
    const std::uint32_t lanes = LaneSums(best.data());
    // The lane sums are byte-reversed: lanes 0x44332211 (lane 0 = 0x11) give the serial
    // 0x11223344, while UdfIdentity keeps the lanes as they are.
    id.serial = ((lanes & 0xFF) << 24) | (((lanes >> 8) & 0xFF) << 16) |
                (((lanes >> 16) & 0xFF) << 8) | (lanes >> 24);
    return id;
}

// Reads a sector holding a UDF descriptor tag with a valid checksum; its tag id, or -1.
int ReadUdfTag(const SectorReader& read, std::uint32_t sector, unsigned char* out) {
    if (!read(sector, out))
        return -1;
    // The checksum is the low byte of the sum of the tag's first 16 bytes except byte 4, which
    // holds it; a mismatch, like a failed read, gives -1.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum += out[i];
    if ((sum & 0xFF) != out[4])
        return -1;
    return static_cast<int>(Le16(out));
}

// The field's last byte holds the used length; 0, or a value too large, means the whole field but
// that byte. The first byte picks 8-bit or 16-bit characters, and any other value gives "".
// Example: size 32, 16-bit, used 11 gives (11 - 1) / 2 = 5 units.
std::string UdfDString(const unsigned char* field, std::size_t size) {
    std::size_t used = field[size - 1];
    if (used == 0 || used > size - 1)
        used = size - 1;
    std::string label;
    if (field[0] == 8) {
        for (std::size_t i = 1; i < used && field[i] != 0; ++i)
            AppendUtf8(label, static_cast<char32_t>(
                                  field[i])); // 8-bit compressed Unicode: Latin-1 code points
    } else if (field[0] == 16) {
        label = Ucs2BeToUtf8(field + 1, (used - 1) / 2);
    }
    return TrimTrailingBlanks(label);
}

// Follows the anchor at sector 256 to the main descriptor sequence. From it, the first primary
// volume descriptor gives the label, the first partition descriptor gives the start and length,
// and the first logical volume descriptor gives the block size and file set block. The serial is
// LaneSums of the sector at partition start plus that block, or of sector 257 when there is no
// valid anchor or partition. Only a failed read of that sector gives nullopt.
std::optional<VolumeIdentity> UdfIdentity(const SectorReader& read) {
    Sector buf{};
    VolumeIdentity id;
    id.fileSystem = "UDF";
    std::uint32_t fsdSector = 257;
    bool havePartition = false;
    std::uint64_t partitionStart = 0, partitionLength = 0, fsdBlock = 0, blockSize = 2048;
    if (ReadUdfTag(read, 256, buf.data()) == 2) {
        const std::uint32_t length = Le32(buf.data() + 16);
        const std::uint32_t start = Le32(buf.data() + 20);
        // A sequence is a handful of descriptors; ECMA-167 allows at most 16 sectors' worth
        // before the reserve copy, so a larger length is damage, not data to walk.
        const std::uint32_t count = std::min<std::uint32_t>(length / kCdSectorSize, 64);
        bool havePvd = false, haveLvd = false;
        // The check start + i >= start ends the walk before the sector number wraps past 2^32 - 1.
        for (std::uint32_t i = 0; i < count && start + i >= start; ++i) {
            const int tag = ReadUdfTag(read, start + i, buf.data());
            // Tag 8 ends the sequence; a bad or unreadable tag ends the walk too, keeping what was
            // already found.
            if (tag == 8 || tag < 0)
                break;
            if (tag == 1 && !havePvd) {
                havePvd = true;
                id.label = UdfDString(buf.data() + 24, 32);
            } else if (tag == 5 && !havePartition) {
                havePartition = true;
                partitionStart = Le32(buf.data() + 188);
                partitionLength = Le32(buf.data() + 192);
            } else if (tag == 6 && !haveLvd) {
                haveLvd = true;
                const std::uint32_t lbs = Le32(buf.data() + 212);
                if (lbs == 512 || lbs == 1024 || lbs == 2048 || lbs == 4096)
                    blockSize = lbs;
                fsdBlock = Le32(buf.data() + 252);
            }
        }
        if (havePartition && partitionStart + fsdBlock <= 0xFFFFFFFFu)
            fsdSector = static_cast<std::uint32_t>(partitionStart + fsdBlock);
    }
    if (!read(fsdSector, buf.data()))
        return std::nullopt;
    const std::uint32_t lanes = LaneSums(buf.data());
    id.serial = lanes; // lane3<<24 | lane2<<16 | lane1<<8 | lane0
    if (havePartition)
        id.totalBytes = partitionLength * blockSize;
    return id;
}

} // namespace

// Sums the bytes at offsets 0, 4, 8, … into lane 0, those at 1, 5, 9, … into lane 1 and so on,
// each modulo 256, with lane 0 as the low byte. Example: a sector that is zero except byte 0 =
// 0x12 and byte 5 = 0x34 gives 0x00003412.
std::uint32_t LaneSums(const unsigned char* sector) {
    unsigned char lane[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < kCdSectorSize; i += 4)
        for (int k = 0; k < 4; ++k)
            lane[k] = static_cast<unsigned char>(lane[k] + sector[i + k]);
    return lane[0] | (std::uint32_t(lane[1]) << 8) | (std::uint32_t(lane[2]) << 16) |
           (std::uint32_t(lane[3]) << 24);
}

// A BEA01 signature at byte 1 of any sector from 16 to 31 marks UDF, and the scan ends at the
// first failed read. A UDF volume whose UDF reading gives nullopt is not retried as ISO 9660.
std::optional<VolumeIdentity> ReadOpticalIdentity(const SectorReader& read) {
    Sector buf{};
    bool udf = false;
    for (std::uint32_t s = 16; s <= 31; ++s) {
        if (!read(s, buf.data()))
            break;
        if (std::memcmp(buf.data() + 1, "BEA01", 5) == 0) {
            udf = true;
            break;
        }
    }
    if (udf) {
        auto id = UdfIdentity(read);
        if (id && id->totalBytes == 0) {
            // No partition descriptor to measure: a UDF bridge disc still says its size in the
            // ISO 9660 descriptor.
            if (auto iso = IsoIdentity(read))
                id->totalBytes = iso->totalBytes;
        }
        return id;
    }
    return IsoIdentity(read);
}

std::optional<VolumeIdentity> ReadOpticalIdentity(std::string_view image) {
    return ReadOpticalIdentity([image](std::uint32_t sector, unsigned char* out) {
        // The 64-bit offset keeps sector times sector size from wrapping; a sector reaching past
        // the image's end reads as failed.
        const std::uint64_t offset = std::uint64_t(sector) * kCdSectorSize;
        if (offset + kCdSectorSize > image.size())
            return false;
        std::memcpy(out, image.data() + offset, kCdSectorSize);
        return true;
    });
}

namespace {

// Opens a device node or image without waiting for a medium; -1 when a CD drive reports that
// it holds no readable disc (so that nothing waits for a spin-up that will not come).
int OpenVolumeSource(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    if (S_ISBLK(st.st_mode)) {
        int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
        // A failing ioctl (negative status) or CDS_NO_INFO keeps the descriptor; any other status
        // but CDS_DISC_OK closes it.
        if (status >= 0 && status != CDS_DISC_OK && status != CDS_NO_INFO) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Loops over short reads and EINTR; end of file before size bytes, or any other error, gives
// false.
bool ReadExactly(int fd, std::uint64_t offset, unsigned char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Size in bytes of the data area of a FAT volume (clusters x cluster size), which is what
// Windows and statvfs report as its total; 0 when the boot sector makes no sense.
std::uint64_t FatTotalBytes(const unsigned char* bs) {
    const std::uint64_t bytesPerSector = Le16(bs + 11);
    const std::uint64_t sectorsPerCluster = bs[13];
    const std::uint64_t reserved = Le16(bs + 14);
    const std::uint64_t fats = bs[16];
    const std::uint64_t rootEntries = Le16(bs + 17);
    // The 16-bit counts win when they are non-zero, otherwise the 32-bit ones are used. Example:
    // 512-byte sectors, 4 per cluster, 1 reserved, 2 FATs of 20 sectors, 512 root entries and
    // 20480 sectors give root 32 and meta 73. Then (20480 - 73) / 4 = 5101 whole clusters, which
    // is 10446848 bytes.
    const std::uint64_t totalSectors = Le16(bs + 19) ? Le16(bs + 19) : Le32(bs + 32);
    const std::uint64_t fatSize = Le16(bs + 22) ? Le16(bs + 22) : Le32(bs + 36);
    if (bytesPerSector == 0 || sectorsPerCluster == 0)
        return 0;
    const std::uint64_t rootSectors = (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
    const std::uint64_t meta = reserved + fats * fatSize + rootSectors;
    if (meta >= totalSectors)
        return 0;
    return (totalSectors - meta) / sectorsPerCluster * sectorsPerCluster * bytesPerSector;
}

std::uint64_t NtfsTotalBytes(const unsigned char* bs) {
    const std::uint64_t sectors = Le64(bs + 0x28);
    const std::uint64_t bytesPerSector = Le16(bs + 0x0B);
    // More than 2^52 sectors is taken as a damaged boot sector and gives 0.
    if (bytesPerSector == 0 || sectors > (std::uint64_t(1) << 52))
        return 0;
    return sectors * bytesPerSector;
}

// Trailing NUL bytes are dropped so the value compares equal to plain strings such as "vfat"; a
// missing value gives "".
std::string LookupValue(blkid_probe pr, const char* name) {
    const char* data = nullptr;
    std::size_t len = 0;
    if (blkid_probe_lookup_value(pr, name, &data, &len) != 0 || data == nullptr)
        return {};
    std::string s(data, len);
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

} // namespace

std::optional<VolumeIdentity> ReadOpticalIdentityOfFile(const std::string& path) {
    UniqueFd fd(OpenVolumeSource(path));
    if (fd.get() < 0)
        return std::nullopt;
    return ReadOpticalIdentity([&fd](std::uint32_t sector, unsigned char* out) {
        return ReadExactly(fd.get(), std::uint64_t(sector) * kCdSectorSize, out, kCdSectorSize);
    });
}

// Only a safeprobe result of 0 with a non-empty TYPE yields an identity, and the probe is freed on
// every path after it is created. Sizes come from the first 512 bytes for vfat and ntfs only.
std::optional<VolumeIdentity> ProbeBlockIdentity(const std::string& path) {
    UniqueFd fd(OpenVolumeSource(path));
    if (fd.get() < 0)
        return std::nullopt;
    blkid_probe pr = blkid_new_probe();
    if (pr == nullptr)
        return std::nullopt;
    std::optional<VolumeIdentity> result;
    if (blkid_probe_set_device(pr, fd.get(), 0, 0) == 0) {
        blkid_probe_enable_superblocks(pr, 1);
        blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID |
                                                  BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
        if (blkid_do_safeprobe(pr) == 0) {
            const std::string type = LookupValue(pr, "TYPE");
            if (!type.empty()) {
                VolumeIdentity id;
                id.label = LookupValue(pr, "LABEL");
                id.serial = SerialFromUuid(type, LookupValue(pr, "UUID"));
                id.fileSystem = WindowsFileSystemName(type, LookupValue(pr, "VERSION"));
                unsigned char bs[512];
                if (ReadExactly(fd.get(), 0, bs, sizeof bs)) {
                    if (type == "vfat")
                        id.totalBytes = FatTotalBytes(bs);
                    else if (type == "ntfs")
                        id.totalBytes = NtfsTotalBytes(bs);
                }
                result = std::move(id);
            }
        }
    }
    blkid_free_probe(pr);
    return result;
}

// Keeps only the hex digits. Example: "1A2B-3C4D" gives 0x1A2B3C4D. An NTFS "0123456789ABCDEF"
// keeps its last eight digits, giving 0x89ABCDEF, while other types keep their first eight. A UUID
// with no digits gives 0.
std::uint32_t SerialFromUuid(std::string_view linuxType, std::string_view uuid) {
    std::string hex;
    for (char c : uuid)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
    // NTFS: blkid prints the 64-bit serial as 16 digits, most significant first.
    if (linuxType == "ntfs" && hex.size() > 8)
        hex = hex.substr(hex.size() - 8);
    else if (hex.size() > 8)
        hex.resize(8);
    std::uint32_t v = 0;
    for (char c : hex)
        v = (v << 4) | static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                      ? c - '0'
                                                      : (std::tolower(c) - 'a' + 10));
    return v;
}

// Types not listed pass through unchanged, and FAT is reported as FAT32 only when blkid's version
// says so.
std::string WindowsFileSystemName(std::string_view linuxType, std::string_view version) {
    if (linuxType == "iso9660")
        return "CDFS";
    if (linuxType == "udf")
        return "UDF";
    if (linuxType == "vfat" || linuxType == "msdos")
        return version == "FAT32" ? "FAT32" : "FAT";
    if (linuxType == "exfat")
        return "exFAT";
    if (linuxType == "ntfs" || linuxType == "ntfs3")
        return "NTFS";
    return std::string(linuxType);
}

std::uint32_t Fnv1a32(std::string_view bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

} // namespace tavrel
