// Volume identity as Windows reports it, checked against images made by xorriso and mkfs.vfat
// and against descriptors built by hand. Expected serials are worked out here from the
// descriptor bytes, by the rule, independently of the code under test.

#include "platform/Files.h"
#include "platform/VolumeIdentity.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Searches each folder of PATH, or of "/usr/bin:/bin" when PATH is unset, and then the sbin
// folders, which PATH may leave out, for an executable of that name. It returns the first hit's
// path, or an empty string so that the caller can skip its test.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    dirs += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    // Using <= lets the loop run once more for an empty last segment. After the last segment, end
    // is dirs.size(), so start becomes size + 1 and the loop stops.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        // An empty segment, as between two adjacent colons, gives "/" + name, a lookup in the root
        // folder.
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// The serial of an ISO 9660 descriptor: byte-lane sums, first lane in the top byte.
std::uint32_t IsoSerialByRule(const std::string& d) {
    // Each of the 2048 bytes is added into lane i % 4, modulo 256. With only byte 0 = 1 and byte 5
    // = 2, the lanes are 1, 2, 0, 0 and the serial is 0x01020000. The descriptor must hold at
    // least 2048 bytes.
    std::uint32_t sums[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < 2048; ++i)
        sums[i % 4] = (sums[i % 4] + static_cast<unsigned char>(d[i])) % 256;
    return (sums[0] << 24) | (sums[1] << 16) | (sums[2] << 8) | sums[3];
}

// Uses the same lane sums as the ISO rule, packed in the other order with lane 0 in the low byte.
// The example above gives 0x00000201 here.
std::uint32_t UdfSerialByRule(const std::string& d) {
    std::uint32_t sums[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < 2048; ++i)
        sums[i % 4] = (sums[i % 4] + static_cast<unsigned char>(d[i])) % 256;
    return (sums[3] << 24) | (sums[2] << 16) | (sums[1] << 8) | sums[0];
}

// Returns sector n of an image made of 2048-byte sectors. substr gives a short or empty string at
// the end and throws std::out_of_range once n * 2048 passes it.
std::string Sector(const std::string& image, std::size_t n) {
    return image.substr(n * 2048, 2048);
}

// Holds one xorriso run: a name for the test, the mkisofs options, the label the identity must
// report, and whether the Joliet supplementary descriptor rather than the primary gives the
// serial.
struct IsoCase {
    const char* name;
    std::vector<std::string> options;
    std::string label;
    bool joliet;
};

class XorrisoImages : public ::testing::TestWithParam<IsoCase> {};

// Builds a small tree with a nested folder and a 5000-byte file and images it with xorriso in
// mkisofs mode. It then checks the identity read from the file against the identity read from the
// same bytes in memory.
TEST_P(XorrisoImages, SerialLabelAndSizeFollowTheChosenDescriptor) {
    const std::string xorriso = FindProgram("xorriso");
    if (xorriso.empty())
        GTEST_SKIP() << "xorriso is not installed";
    TempDir dir;
    MakeFolders(dir / "tree/sub");
    WriteFile(dir / "tree/a.txt", "hello");
    WriteFile(dir / "tree/sub/b.bin", std::string(5000, 'x'));
    std::vector<std::string> argv{xorriso, "-as", "mkisofs"};
    argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
    // The output file and the source tree come last, after the case's options.
    argv.insert(argv.end(), {"-o", dir / "out.iso", dir / "tree"});
    ASSERT_EQ(test::Run(argv).status, 0);
    const std::string image = ReadFile(dir / "out.iso");

    // The test's own choice: the Joliet supplementary descriptor sits right after the primary.
    const std::string primary = Sector(image, 16);
    // Sector 16 is where the descriptor set starts, and type 1 is the primary.
    ASSERT_EQ(primary[0], 1);
    const std::string chosen = GetParam().joliet ? Sector(image, 17) : primary;
    if (GetParam().joliet)
        ASSERT_EQ(chosen[0], 2);
    else
        ASSERT_NE(Sector(image, 17)[0], 2);

    auto id = ReadOpticalIdentityOfFile(dir / "out.iso");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->serial, IsoSerialByRule(chosen));
    EXPECT_EQ(id->label, GetParam().label);
    EXPECT_EQ(id->fileSystem, "CDFS");
    EXPECT_EQ(id->totalBytes, image.size()); // xorriso counts every block it writes
    // The same answer from the bytes in memory.
    auto again = ReadOpticalIdentity(image);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->serial, id->serial);
}

// The non-ASCII label is passed with -input-charset UTF-8 and expected back as the same bytes. The
// lambda names each instance after IsoCase::name.
INSTANTIATE_TEST_SUITE_P(
    Images, XorrisoImages,
    ::testing::Values(IsoCase{"Plain", {"-V", "PLAIN_DISC"}, "PLAIN_DISC", false},
                      IsoCase{"Joliet", {"-V", "Backup 2009", "-J"}, "Backup 2009", true},
                      IsoCase{"RockRidge", {"-V", "RRDISC", "-R"}, "RRDISC", false},
                      IsoCase{"JolietRockRidge", {"-V", "BOTH", "-J", "-R"}, "BOTH", true},
                      IsoCase{"JolietNonAscii",
                              {"-input-charset", "UTF-8", "-V", "M\xC3\xBCsik", "-J"},
                              "M\xC3\xBCsik",
                              true}),
    [](const auto& info) { return std::string(info.param.name); });

// Hand-built descriptors: sector n of a small image.
class Image {
public:
    // All bytes start at zero, so any sector left unwritten has type 0 and no magic.
    explicit Image(std::size_t sectors)
        : bytes_(sectors * 2048, '\0') {}
    char* Sector(std::size_t n) { return bytes_.data() + n * 2048; }
    // Writes an ISO 9660 volume descriptor: type at 0, magic at 1..5, version 1 at 6, the block
    // count in both byte orders at 80..87 and the block size in both orders at 128..131.
    void Iso(std::size_t n, unsigned char type, std::uint32_t blocks = 100,
             std::uint16_t blockSize = 2048) {
        char* d = Sector(n);
        d[0] = static_cast<char>(type);
        std::memcpy(d + 1, "CD001", 5);
        d[6] = 1;
        // Offsets 80..83 take blocks little-endian and 84..87 take it big-endian, so 100 blocks
        // give 64 00 00 00 00 00 00 64.
        for (int i = 0; i < 4; ++i) {
            d[80 + i] = static_cast<char>(blocks >> (8 * i));
            d[87 - i] = static_cast<char>(blocks >> (8 * i));
        }
        d[128] = static_cast<char>(blockSize & 0xFF);
        d[129] = static_cast<char>(blockSize >> 8);
        d[130] = static_cast<char>(blockSize >> 8);
        d[131] = static_cast<char>(blockSize & 0xFF);
        // The stride 97 leaves remainder 1 when divided by 4, so the touched bytes fall in every
        // lane and the serial has something in each byte. Offsets 40..131, which hold the label
        // and size fields, are passed over so they keep their values.
        for (int i = 0; i < 2048; i += 97)
            if (i < 40 || i >= 132)
                d[i] = static_cast<char>(d[i] + 1 + i % 7); // something for every lane
        // The loop also touched i = 0, so the type and magic are written again.
        d[0] = static_cast<char>(type);
        std::memcpy(d + 1, "CD001", 5);
    }
    // Overwrites bytes at an offset within sector n, with no check against the 2048-byte sector
    // size.
    void Put(std::size_t n, std::size_t offset, std::string_view bytes) {
        std::memcpy(Sector(n) + offset, bytes.data(), bytes.size());
    }
    std::string str() const { return bytes_; }

private:
    std::string bytes_;
};

// Writes five escape-sequence fields at offset 88; the first three are expected to mark Joliet and
// the last two not. The label comes out "DATA" either way, read as UCS-2 or as single bytes, and
// the serial always comes from the supplementary descriptor at 17.
TEST(IsoDescriptors, JolietEscapesAndLabels) {
    struct Case {
        std::string escape;
        bool joliet;
    };
    for (const Case& c :
         {Case{"\x25\x2F\x40", true}, Case{"\x25\x2F\x43", true}, Case{"\x25\x2F\x45", true},
          Case{"\x25\x2F\x41", false}, Case{"\x00\x00\x00", false}}) {
        Image img(20);
        img.Iso(16, 1);
        img.Iso(17, 2);
        // Type 0xFF at sector 18 terminates the descriptor set.
        img.Sector(18)[0] = '\xFF';
        if (c.joliet) // "DATA  " in UCS-2, blank-filled to 16 characters
            for (int i = 0; i < 16; ++i)
                img.Put(17, 40 + 2 * i,
                        i < 4 ? std::string{'\0', "DATA"[i]} : std::string{"\0 ", 2});
        else
            img.Put(17, 40, "DATA" + std::string(28, ' '));
        img.Put(17, 88, c.escape);
        auto id = ReadOpticalIdentity(img.str());
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->label, "DATA");
        EXPECT_EQ(id->serial, IsoSerialByRule(Sector(img.str(), 17)));
    }
}

// The scan stops at the first terminator. Among the descriptors before it, type 2 outranks type 1,
// and totalBytes is the chosen descriptor's block count times its block size.
TEST(IsoDescriptors, TheHighestTypeBeforeTheTerminatorWins) {
    {
        Image img(20); // terminator before the supplementary descriptor: primary is used
        img.Iso(16, 1, 111);
        img.Sector(17)[0] = '\xFF';
        img.Iso(18, 2, 222);
        auto id = ReadOpticalIdentity(img.str());
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->serial, IsoSerialByRule(Sector(img.str(), 16)));
        EXPECT_EQ(id->totalBytes, 111u * 2048);
    }
    {
        Image img(20); // boot record first, then primary and supplementary
        // Type 0, a boot record, is passed over.
        img.Iso(16, 0);
        img.Iso(17, 1, 111);
        img.Iso(18, 2, 222, 1024);
        img.Sector(19)[0] = '\xFF';
        auto id = ReadOpticalIdentity(img.str());
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->serial, IsoSerialByRule(Sector(img.str(), 18)));
        // 222 blocks of 1024 bytes make 227328.
        EXPECT_EQ(id->totalBytes, 222u * 1024);
    }
}

// A descriptor without the magic, one with zero blocks, one with block size 3000, an all-zero
// image and an empty one each give no identity.
TEST(IsoDescriptors, DamagedOrMissingDescriptorsMeanNoVolume) {
    Image good(20);
    good.Iso(16, 1);
    good.Sector(17)[0] = '\xFF';
    ASSERT_TRUE(ReadOpticalIdentity(good.str()).has_value());

    // Takes a copy so that good stays intact for the cuts below.
    Image noMagic = good;
    noMagic.Put(16, 1, "CD002");
    EXPECT_FALSE(ReadOpticalIdentity(noMagic.str()));
    Image zeroBlocks(20);
    zeroBlocks.Iso(16, 1, 0);
    EXPECT_FALSE(ReadOpticalIdentity(zeroBlocks.str()));
    Image oddBlockSize(20);
    oddBlockSize.Iso(16, 1, 100, 3000);
    EXPECT_FALSE(ReadOpticalIdentity(oddBlockSize.str()));
    EXPECT_FALSE(ReadOpticalIdentity(std::string(20 * 2048, '\0')));
    EXPECT_FALSE(ReadOpticalIdentity(std::string()));
    // Cut anywhere before the end of the primary descriptor: nothing, and no read past the end.
    const std::string bytes = good.str();
    // The cuts step by 509 through 0..34816, landing at many different offsets within sectors 0 to
    // 16.
    for (std::size_t cut = 0; cut < 17 * 2048; cut += 509)
        EXPECT_FALSE(ReadOpticalIdentity(std::string_view(bytes).substr(0, cut))) << cut;
}

// A UDF tag: id, version 2, checksum over bytes 0..3 and 5..15, location.
void UdfTag(Image& img, std::size_t sector, std::uint16_t id) {
    // Builds the tag as: id, version 2, a checksum byte, a reserved byte, then serial, CRC and CRC
    // length left zero, and finally the tag's own sector as its location.
    Bytes tag;
    tag.U16(id).U16(2).U8(0).U8(0).U16(0).U16(0).U16(0).U32(static_cast<std::uint32_t>(sector));
    std::string t = tag.str();
    unsigned sum = 0;
    // The checksum is the sum modulo 256 of the other 15 bytes; byte 4, the checksum itself, is
    // left out.
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum += static_cast<unsigned char>(t[i]);
    t[4] = static_cast<char>(sum & 0xFF);
    img.Put(sector, 0, t);
}

// Lays out a minimal UDF volume in 420 sectors: the recognition sequence at 16..18 and an optional
// anchor at 256 pointing to the main descriptor sequence at 32..35. The partition covers sectors
// 300..399, and the file set descriptor sits at partition block 2, which is sector 302.
Image UdfImage(bool withAnchor) {
    Image img(420);
    img.Put(16, 1, "BEA01");
    img.Put(17, 1, "NSR02");
    img.Put(18, 1, "TEA01");
    if (withAnchor) {
        UdfTag(img, 256, 2);
        // The main sequence extent is 4 sectors (8192 bytes) at location 32, covering the
        // descriptors written at 32..35.
        img.Put(256, 16, Bytes().U32(4 * 2048).U32(32).str());
    }
    UdfTag(img, 32, 1); // primary volume descriptor: 8-bit dstring "UDFVOL", length 7
    // Offset 24 starts the 32-byte volume identifier. Its first byte, 8, selects 8-bit characters,
    // and byte 55, its last, holds the used length 7: that first byte plus six characters.
    img.Put(32, 24, "\x08UDFVOL");
    img.Sector(32)[55] = 7;
    UdfTag(img, 33, 5); // partition: sectors 300..399
    // Partition start 300 and length 100 sectors; 100 × 2048 is the expected totalBytes.
    img.Put(33, 188, Bytes().U32(300).U32(100).str());
    UdfTag(img, 34, 6); // logical volume: blocks of 2048, file set descriptor at block 2
    img.Put(34, 212, Bytes().U32(2048).str());
    // The file set descriptor extent is 2048 bytes at logical block 2, which is sector 300 + 2 =
    // 302.
    img.Put(34, 248, Bytes().U32(2048).U32(2).str());
    // Tag 8 at sector 35 ends the main sequence.
    UdfTag(img, 35, 8);
    UdfTag(img, 302, 256);
    // The text fills the file set descriptor so that every lane of its serial has bytes.
    img.Put(302, 100, "file set descriptor with some bytes in every lane: 0123456789");
    // The text gives sector 257 bytes in every lane for the case without an anchor.
    img.Put(257, 64, "what sector 257 holds");
    return img;
}

TEST(UdfDescriptors, SerialOfTheFileSetDescriptorAndTheVolumeIdentifier) {
    const Image img = UdfImage(true);
    auto id = ReadOpticalIdentity(img.str());
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->fileSystem, "UDF");
    EXPECT_EQ(id->label, "UDFVOL");
    EXPECT_EQ(id->serial, UdfSerialByRule(Sector(img.str(), 302)));
    EXPECT_EQ(id->totalBytes, 100u * 2048);
}

// Without the anchor, the expected serial is that of sector 257 as it stands, and the label is
// empty.
TEST(UdfDescriptors, WithoutAnAnchorSector257Counts) {
    const Image img = UdfImage(false);
    auto id = ReadOpticalIdentity(img.str());
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->serial, UdfSerialByRule(Sector(img.str(), 257)));
    EXPECT_EQ(id->label, "");
    // Too short to hold sector 257: no volume.
    EXPECT_FALSE(ReadOpticalIdentity(img.str().substr(0, 257 * 2048)));
}

// mkfs.vfat -C creates the image file at the given size in KiB, with -n as the label and -i as the
// volume id in hex. The reported serial must be that id.
TEST(FatImages, SerialLabelAndSizeAsWindowsReportsThem) {
    const std::string mkfs = FindProgram("mkfs.vfat");
    if (mkfs.empty())
        GTEST_SKIP() << "dosfstools is not installed";
    TempDir dir;
    ASSERT_EQ(
        test::Run({mkfs, "-C", dir / "fat.img", "1440", "-n", "HOLIDAY", "-i", "1234ABCD"}).status,
        0);
    auto id = ProbeBlockIdentity(dir / "fat.img");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->serial, 0x1234ABCDu);
    EXPECT_EQ(id->label, "HOLIDAY");
    EXPECT_EQ(id->fileSystem, "FAT");
    // A 1440 KB floppy: 2880 sectors less 1 reserved, 2 x 9 FAT and 14 root-folder sectors
    // leaves 2847 one-sector clusters.
    EXPECT_EQ(id->totalBytes, 2847u * 512);
    // A FAT image has no optical identity.
    EXPECT_FALSE(ReadOpticalIdentityOfFile(dir / "fat.img"));

    // -F 32 forces FAT32 on a 40000 KiB image.
    ASSERT_EQ(
        test::Run({mkfs, "-F", "32", "-C", dir / "fat32.img", "40000", "-i", "DEADBEEF"}).status,
        0);
    auto id32 = ProbeBlockIdentity(dir / "fat32.img");
    ASSERT_TRUE(id32.has_value());
    EXPECT_EQ(id32->serial, 0xDEADBEEFu);
    EXPECT_EQ(id32->fileSystem, "FAT32");
}

// A file of repeated 0x5A bytes, a missing file and a folder each give no identity.
TEST(FatImages, UnreadableFilesHaveNoIdentity) {
    TempDir dir;
    WriteFile(dir / "junk.img", std::string(4096, '\x5A'));
    EXPECT_FALSE(ProbeBlockIdentity(dir / "junk.img"));
    EXPECT_FALSE(ProbeBlockIdentity(dir / "missing.img"));
    EXPECT_FALSE(ProbeBlockIdentity(dir.Path()));
    EXPECT_FALSE(ReadOpticalIdentityOfFile(dir / "missing.iso"));
}

// From the cases: a vfat UUID in two hex groups reads as one number, and an NTFS 16-digit one
// keeps its last eight digits. An ext4 one keeps its first eight, and an empty one gives 0.
TEST(VolumeNames, SerialsFromUuidsAndFileSystemNames) {
    EXPECT_EQ(SerialFromUuid("vfat", "1234-ABCD"), 0x1234ABCDu);
    EXPECT_EQ(SerialFromUuid("ntfs", "0123456789ABCDEF"), 0x89ABCDEFu);
    EXPECT_EQ(SerialFromUuid("ext4", "d1b0a6a4-3c2e-4f51-9a6b-0c7d8e9f0a1b"), 0xD1B0A6A4u);
    EXPECT_EQ(SerialFromUuid("ext4", ""), 0u);
    // For vfat the name depends on the FAT type given, and names without a Windows counterpart
    // pass through unchanged.
    EXPECT_EQ(WindowsFileSystemName("vfat", "FAT16"), "FAT");
    EXPECT_EQ(WindowsFileSystemName("vfat", "FAT32"), "FAT32");
    EXPECT_EQ(WindowsFileSystemName("iso9660"), "CDFS");
    EXPECT_EQ(WindowsFileSystemName("ntfs3"), "NTFS");
    EXPECT_EQ(WindowsFileSystemName("btrfs"), "btrfs");
    // Published FNV-1a test vectors.
    EXPECT_EQ(Fnv1a32(""), 0x811C9DC5u);
    EXPECT_EQ(Fnv1a32("a"), 0xE40C292Cu);
    EXPECT_EQ(Fnv1a32("foobar"), 0xBF9CF968u);
}

} // namespace
