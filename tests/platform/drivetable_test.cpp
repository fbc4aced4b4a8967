// The drive table over fixture trees standing for /sys, /proc and /dev.

#include "platform/DriveTable.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// A minimal ISO 9660 image: primary descriptor at 16, terminator at 17, label "FIXTURE".
std::string SmallIso(std::uint32_t blocks = 20) {
    // Builds the image in 2048-byte blocks. Block 16 holds the primary descriptor: type 1, the
    // identifier CD001, a 32-byte space-padded label at offset 40, the block count at offset 80,
    // and the block size at offset 128, where bytes 0x00 0x08 read low byte first give 2048. Block
    // 17 starts with type 255, which ends the descriptor set.
    std::string img(blocks * 2048, '\0');
    char* d = img.data() + 16 * 2048;
    d[0] = 1;
    std::memcpy(d + 1, "CD001", 5);
    std::memcpy(d + 40, "FIXTURE                         ", 32);
    Bytes le;
    le.U32(blocks);
    std::memcpy(d + 80, le.str().data(), 4);
    d[128] = 0x00;
    d[129] = 0x08;
    img[17 * 2048] = '\xFF';
    return img;
}

// Recomputes the serial expected for an optical volume from the 2048 descriptor bytes of block 16.
// Byte i is added, modulo 256, into lane i % 4, and the four lanes are packed from the most
// significant byte down; the type byte 1 at offset 0, for example, counts toward lane 0, which
// fills bits 24 to 31.
std::uint32_t IsoSerialByRule(const std::string& image) {
    std::uint32_t sums[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < 2048; ++i)
        sums[i % 4] = (sums[i % 4] + static_cast<unsigned char>(image[16 * 2048 + i])) % 256;
    return (sums[0] << 24) | (sums[1] << 16) | (sums[2] << 8) | sums[3];
}

// Recomputes the serial expected for a folder drive: 32-bit FNV-1a over the path's bytes, each
// byte xored in and then multiplied by the FNV prime, wrapping modulo 2^32.
std::uint32_t FnvByRule(const std::string& s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return h;
}

// sys/devices/<path>/<name> with dev and removable files, linked from sys/class/block/<name>.
void BlockDevice(const TempDir& root, const std::string& path, const std::string& devNo,
                 const std::string& removable, bool partition = false) {
    // Writes a sysfs-like device folder. Its dev file holds the major:minor number that the mount
    // table refers to; a whole disk gets a removable flag and a partition gets a partition file
    // instead.
    const std::string dir = root / ("sys/devices/" + path);
    MakeFolders(dir);
    WriteFile(dir + "/dev", devNo + "\n");
    if (partition)
        WriteFile(dir + "/partition", "1\n");
    else
        WriteFile(dir + "/removable", removable + "\n");
    MakeFolders(root / "sys/class/block");
    const std::string name = path.substr(path.rfind('/') + 1);
    // The link name is the last path component, so sda1 is listed beside sda in sys/class/block
    // although its folder sits inside sda's; ASSERT_EQ here only returns from this helper.
    ASSERT_EQ(::symlink(dir.c_str(), (root / ("sys/class/block/" + name)).c_str()), 0);
}

struct Fixture {
    TempDir root;
    DriveTableConfig config;
    std::string fatImage; // what the USB stick's partition holds

    // The fixture has two optical drives, a fixed disk with a partition, a USB disk, a memory card
    // and a loop device. Only sr0 gets a node in dev, holding an ISO image, so sr1 reads as a
    // drive without a medium.
    Fixture() {
        BlockDevice(root, "pci0/ata1/block/sr0", "11:0", "1");
        BlockDevice(root, "pci0/ata2/block/sr1", "11:1", "1");
        BlockDevice(root, "pci0/ata3/block/sda", "8:0", "0");
        BlockDevice(root, "pci0/ata3/block/sda/sda1", "8:1", "", true);
        BlockDevice(root, "pci0/usb1/1-1/block/sdb", "8:16", "0");
        BlockDevice(root, "pci0/usb1/1-1/block/sdb/sdb1", "8:17", "", true);
        BlockDevice(root, "pci0/mmc0/block/mmcblk0", "179:0", "1");
        BlockDevice(root, "pci0/mmc0/block/mmcblk0/mmcblk0p1", "179:1", "", true);
        BlockDevice(root, "virtual/block/loop0", "7:0", "0");
        for (const char* m : {"mnt/data", "mnt/data2", "media/ann/MY STICK", "media/ann/card",
                              "media/cd", "net/share", "snap/core"})
            MakeFolders(root / m);
        MakeFolders(root / "dev");
        WriteFile(root / "dev/sr0", SmallIso());
        fatImage = root / "stick.img";
        MakeFolders(root / "proc/self");
        const std::string r = root.Path();
        // Each mountinfo line gives the mount id, parent id, major:minor, mounted root, mount
        // point, options, optional fields ending at '-', then the type and the source. The first
        // test shows what is dropped: proc, tmpfs, a bind of a subfolder of sda1, a squashfs loop,
        // the btrfs at mnt/data2 and the unparsable last line. The stick's space is escaped as
        // \040 and its source is the FAT image file.
        WriteFile(root / "proc/self/mountinfo",
                  "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                  "21 20 0:5 / " +
                      r +
                      "proc rw - proc proc rw\n"
                      "22 20 0:21 / " +
                      r +
                      "run rw - tmpfs tmpfs rw\n"
                      "23 20 8:17 / " +
                      r + "media/ann/MY\\040STICK rw,nosuid shared:5 - vfat " + fatImage +
                      " rw\n"
                      "24 20 179:1 / " +
                      r +
                      "media/ann/card rw - exfat /dev/mmcblk0p1 rw\n"
                      "25 20 8:1 /home/ann/x " +
                      r +
                      "mnt/data rw - ext4 /dev/sda1 rw\n"
                      "26 20 11:0 / " +
                      r +
                      "media/cd ro - iso9660 /dev/sr0 ro\n"
                      "27 20 0:40 / " +
                      r +
                      "net/share rw - nfs4 server:/export rw\n"
                      "28 20 7:0 / " +
                      r +
                      "snap/core ro - squashfs /dev/loop0 ro\n"
                      "29 20 0:41 / " +
                      r +
                      "mnt/data2 rw - btrfs /dev/sda1 rw\n"
                      "garbage line\n");
        // The three roots point Build at the fixture trees.
        config.sysRoot = root / "sys";
        config.procRoot = root / "proc";
        config.devRoot = root / "dev";
    }
};

TEST(DriveTable, LettersFollowKindAndMountPathOrder) {
    Fixture f;
    const DriveTable t = DriveTable::Build(f.config);
    std::string letters;
    for (const auto& e : t.Entries())
        letters += e.letter;
    // The expected order is the fixed root C, then the optical drives D (mounted at media/cd) and
    // E (sr1, unmounted), the removable stick F and card G, and last the network share H.
    EXPECT_EQ(letters, "CDEFGH");
    struct Want {
        char letter;
        unsigned kind;
        std::string root;
    };
    const std::string r = f.root.Path();
    for (const Want& w : {Want{'C', DRIVE_FIXED, "/"}, Want{'D', DRIVE_CDROM, r + "media/cd"},
                          Want{'E', DRIVE_CDROM, r + "dev/sr1"},
                          Want{'F', DRIVE_REMOVABLE, r + "media/ann/MY STICK"},
                          Want{'G', DRIVE_REMOVABLE, r + "media/ann/card"},
                          Want{'H', DRIVE_REMOTE, r + "net/share"}}) {
        const DriveEntry* e = t.Find(w.letter);
        ASSERT_NE(e, nullptr) << w.letter;
        EXPECT_EQ(e->kind, w.kind) << w.letter;
        EXPECT_EQ(e->root, w.root) << w.letter;
        // Adding 32 turns an upper-case ASCII letter into its lower-case form, so these lookups
        // must accept either case.
        EXPECT_EQ(t.GetDriveType(static_cast<char>(w.letter + 32)), w.kind) << "lower case";
    }
    // Bit n stands for the letter 'A' + n, so C through H set bits 2 to 7: 0b11111100, which is
    // 252.
    EXPECT_EQ(t.GetLogicalDrives(), 0b111111u << 2);
    EXPECT_EQ(t.GetDriveType('Z'), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(t.GetDriveType('A'), DRIVE_NO_ROOT_DIR);
    EXPECT_FALSE(t.GetVolumeInformation('Z'));
    EXPECT_FALSE(t.GetDiskFreeSpaceEx('Z'));
    EXPECT_FALSE(t.FilesOf('Z'));
}

TEST(DriveTable, OpticalDrivesReadTheirDescriptorsFromTheDeviceNode) {
    Fixture f;
    const DriveTable t = DriveTable::Build(f.config);
    auto d = t.GetVolumeInformation('D');
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->label, "FIXTURE");
    EXPECT_EQ(d->serial, IsoSerialByRule(SmallIso()));
    EXPECT_EQ(d->fileSystem, "CDFS");
    // The total is the descriptor's block count times its block size: 20 × 2048 = 40960 bytes.
    EXPECT_EQ(t.GetDiskFreeSpaceEx('D')->totalBytes, 20u * 2048);
    // Mounted: its files are walked at the mount point.
    EXPECT_EQ(t.FilesOf('D')->way, DriveFiles::Way::Directory);
    // E has no medium (no readable node): no volume, files read from the node by libarchive.
    EXPECT_FALSE(t.GetVolumeInformation('E'));
    EXPECT_FALSE(t.GetDiskFreeSpaceEx('E'));
    EXPECT_EQ(t.FilesOf('E')->way, DriveFiles::Way::Archive);
    EXPECT_EQ(t.FilesOf('E')->path, f.root / "dev/sr1");
}

TEST(DriveTable, MountedRemovableVolumeIdentityThroughBlkid) {
    if (::access("/usr/sbin/mkfs.vfat", X_OK) != 0 && ::access("/sbin/mkfs.vfat", X_OK) != 0)
        GTEST_SKIP() << "dosfstools is not installed";
    Fixture f;
    const std::string mkfs =
        ::access("/usr/sbin/mkfs.vfat", X_OK) == 0 ? "/usr/sbin/mkfs.vfat" : "/sbin/mkfs.vfat";
    // mkfs.vfat -C creates the image file at the path the mount table gives as the stick's source,
    // 1440 blocks, with label STICK and volume id 0A1B00C2, which must come back as the serial
    // 0x0A1B00C2.
    ASSERT_EQ(test::Run({mkfs, "-C", f.fatImage, "1440", "-n", "STICK", "-i", "0A1B00C2"}).status,
              0);
    const DriveTable t = DriveTable::Build(f.config);
    auto v = t.GetVolumeInformation('F');
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->serial, 0x0A1B00C2u);
    EXPECT_EQ(v->label, "STICK");
    EXPECT_EQ(v->fileSystem, "FAT");
    EXPECT_GT(t.GetDiskFreeSpaceEx('F')->totalBytes, 0u); // statvfs of the mount point
    EXPECT_EQ(t.FilesOf('F')->way, DriveFiles::Way::Directory);
    EXPECT_EQ(t.FilesOf('F')->path, f.root / "media/ann/MY STICK");
}

TEST(DriveTable, UnreadableMountedVolumeFallsBackToUdevNames) {
    Fixture f;
    // The card's node cannot be read here; udev's links still name it.
    WriteFile(f.root / "dev/mmcblk0p1", "");
    ::chmod((f.root / "dev/mmcblk0p1").c_str(), 0);
    // With the node unreadable, the identity comes from the udev link names. The by-uuid name
    // 4E21-0F3C becomes the serial 0x4E210F3C with its dash dropped, and the \x20 in the by-label
    // name decodes to a space, giving MY CARD.
    MakeFolders(f.root / "dev/disk/by-uuid");
    MakeFolders(f.root / "dev/disk/by-label");
    ASSERT_EQ(::symlink("../../mmcblk0p1", (f.root / "dev/disk/by-uuid/4E21-0F3C").c_str()), 0);
    ASSERT_EQ(::symlink("../../mmcblk0p1", (f.root / "dev/disk/by-label/MY\\x20CARD").c_str()), 0);
    // The mount table names the device by its node under /dev; point it at the fixture's.
    std::string mi = ReadFile(f.root / "proc/self/mountinfo");
    // 14 is the length of /dev/mmcblk0p1, so only that source field is rewritten to the fixture's
    // node.
    mi.replace(mi.find("/dev/mmcblk0p1"), 14, f.root / "dev/mmcblk0p1");
    WriteFile(f.root / "proc/self/mountinfo", mi);
    const DriveTable t = DriveTable::Build(f.config);
    auto g = t.GetVolumeInformation('G');
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->label, "MY CARD");
    EXPECT_EQ(g->serial, 0x4E210F3Cu);
    EXPECT_EQ(g->fileSystem, "exFAT");
}

TEST(DriveTable, VirtualDrivesWinTheirLettersAndPushOthersOn) {
    Fixture f;
    TempDir v;
    const std::string iso = SmallIso(30);
    WriteFile(v / "disc.iso", iso);
    WriteFile(v / "cut.iso", iso.substr(0, 25 * 2048)); // says 30 blocks, holds 25
    WriteFile(v / "junk.iso", std::string(40 * 2048, 'j'));
    MakeFolders(v / "Photos 2009");
    // Virtual drives come from a map of letters to paths, and the lower-case 'e' claims E. The
    // paths are a readable ISO, a folder, a missing file, an image shorter than its descriptor
    // claims, and one with no descriptor.
    f.config.virtualDrives = {{'e', v / "disc.iso"},
                              {'X', v / "Photos 2009"},
                              {'Y', v / "missing.iso"},
                              {'W', v / "cut.iso"},
                              {'V', v / "junk.iso"}};
    const DriveTable t = DriveTable::Build(f.config);
    // sr1 moves from E to F, everything after it one letter on.
    EXPECT_EQ(t.Find('F')->device, f.root / "dev/sr1");
    // The stick and the card fill G and H, which leaves the network share at I.
    EXPECT_EQ(t.Find('I')->kind, DRIVE_REMOTE);

    const DriveEntry* e = t.Find('E');
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, DRIVE_CDROM);
    EXPECT_EQ(e->root, v / "disc.iso");
    auto ev = t.GetVolumeInformation('E');
    ASSERT_TRUE(ev.has_value());
    EXPECT_EQ(ev->serial, IsoSerialByRule(iso));
    // The size comes from the image's own descriptor: 30 × 2048 = 61440 bytes. The files are read
    // from the image as an archive, not from a mount point.
    EXPECT_EQ(t.GetDiskFreeSpaceEx('E')->totalBytes, 30u * 2048);
    EXPECT_EQ(t.FilesOf('E')->way, DriveFiles::Way::Archive);

    auto xv = t.GetVolumeInformation('X');
    ASSERT_TRUE(xv.has_value());
    char canonical[PATH_MAX];
    ASSERT_NE(::realpath((v / "Photos 2009").c_str(), canonical), nullptr);
    EXPECT_EQ(xv->label, "Photos 2009");
    // The expected serial is FnvByRule over the path that realpath returns for the folder, and the
    // label is the folder's base name.
    EXPECT_EQ(xv->serial, FnvByRule(canonical));
    EXPECT_GT(t.GetDiskFreeSpaceEx('X')->totalBytes, 0u);
    EXPECT_EQ(t.FilesOf('X')->way, DriveFiles::Way::Directory);
    EXPECT_EQ(t.GetDriveType('X'), DRIVE_CDROM);

    // Bogus entries are drives without a readable volume.
    for (char letter : {'Y', 'W', 'V'}) {
        EXPECT_EQ(t.GetDriveType(letter), DRIVE_CDROM) << letter;
        EXPECT_FALSE(t.GetVolumeInformation(letter)) << letter;
        EXPECT_FALSE(t.GetDiskFreeSpaceEx(letter)) << letter;
    }
}

TEST(DriveTable, MissingSystemFoldersLeaveTheRootDrive) {
    DriveTableConfig config;
    // devRoot keeps its default. With no sysfs and no mount table only C remains, and its free
    // space can still be queried.
    config.sysRoot = "/nonexistent/sys";
    config.procRoot = "/nonexistent/proc";
    const DriveTable t = DriveTable::Build(config);
    ASSERT_EQ(t.Entries().size(), 1u);
    EXPECT_EQ(t.Entries()[0].letter, 'C');
    EXPECT_TRUE(t.GetDiskFreeSpaceEx('C').has_value());
}

TEST(DriveTable, VirtualDrivesFromTheSettingsFile) {
    TempDir d;
    // Only [drives] is read. One-letter keys are upper-cased and kept with their trimmed values,
    // while A, a digit, a two-letter key and an empty value are dropped, as the expected map
    // shows.
    WriteFile(d / "tavrel.ini", "[MAIN]\nLastCurCD=E\n[drives]\ne = /isos/a b.iso\nZ=/x\n"
                                "A=/floppy\n1=/one\nEF=/two\nK=\n");
    const auto drives = ReadVirtualDrives(d / "tavrel.ini");
    const std::map<char, std::string> want{{'E', "/isos/a b.iso"}, {'Z', "/x"}};
    EXPECT_EQ(drives, want);
    EXPECT_TRUE(ReadVirtualDrives(d / "missing.ini").empty());
    // Three-digit octal escapes decode, \040 to a space and \134 to a backslash, while a backslash
    // followed by a lone 0 stays as it is.
    EXPECT_EQ(UnescapeMountField("/media/MY\\040STICK\\134x\\0"), "/media/MY STICK\\x\\0");
}

} // namespace
