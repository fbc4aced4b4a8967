// Drive probing, the drive dialog's rows and rules, and tray control, over fixture drive tables.

#include "acquisition/DriveInfo.h"
#include "acquisition/DriveList.h"
#include "acquisition/TrayControl.h"
#include "platform/Files.h"
#include "platform/Mci.h"
#include "support/TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// An ISO 9660 image of the given number of blocks whose descriptor sums to the serial wanted:
// the test puts the serial's bytes where they fall into the lanes and keeps everything else 0
// except the fields the volume needs (type, "CD001", version, size, block size), compensated
// at offsets 2040..2043.
std::string IsoWithSerial(std::uint32_t serial, std::uint32_t blocks, const char* label) {
    // Every byte starts as 0, so only the fields written below add to the lane sums.
    std::string img(static_cast<std::size_t>(blocks) * 2048, '\0');
    // The primary volume descriptor goes at block 16, where ISO 9660 puts the first volume
    // descriptor.
    unsigned char* d = reinterpret_cast<unsigned char*>(img.data() + 16 * 2048);
    d[0] = 1;
    std::memcpy(d + 1, "CD001", 5);
    d[6] = 1;
    // The 32-byte volume label field at offset 40 is padded with blanks. The label is then copied
    // over its start, so "MY DISC" reads back without the padding.
    std::memset(d + 40, ' ', 32);
    std::memcpy(d + 40, label, std::strlen(label));
    // The volume size in blocks is stored little-endian at offset 80. With 350 blocks, the volume
    // is 350 × 2048 = 716800 bytes.
    for (int i = 0; i < 4; ++i)
        d[80 + i] = static_cast<unsigned char>(blocks >> (8 * i));
    d[129] = 0x08; // 2048
    // sums[k] adds every descriptor byte whose offset modulo 4 equals k, over offsets 0..2039.
    unsigned sums[4] = {0, 0, 0, 0};
    for (int i = 0; i < 2040; ++i)
        sums[i % 4] += d[i];
    // Byte 2040+k brings lane k, modulo 256, to the serial's k-th byte, most significant first.
    // For example, if lane 0 sums to 0x43 and the serial's top byte is 0x0A, d[2040] = (0x0A −
    // 0x43) & 0xFF = 0xC7, and 0x43 + 0xC7 = 0x10A, which is 0x0A modulo 256.
    for (int k = 0; k < 4; ++k) {
        const unsigned want = (serial >> (24 - 8 * k)) & 0xFF;
        d[2040 + k] = static_cast<unsigned char>((want - sums[k]) & 0xFF);
    }
    // Block 17 starts with type 0xFF, the ISO 9660 volume descriptor set terminator.
    img[17 * 2048] = '\xFF';
    return img;
}

// A table with C fixed (the real "/"), D an empty optical drive, E an ISO image, F a folder,
// G a missing image: D..G come from [DRIVES]-style virtual drives and a fixture /sys.
struct Drives {
    TempDir dir;
    DriveTableConfig config;
    DriveTable table;

    // The default serial is the one the SerialText and row checks expect.
    explicit Drives(std::uint32_t serial = 0x0A1B00C2) {
        // The fixture /sys has sr0 as a removable block device with number 11:0. It is linked
        // under class/block the way sysfs lists block devices.
        MakeFolders(dir / "sys/class/block");
        MakeFolders(dir / "sys/devices/sr0");
        WriteFile(dir / "sys/devices/sr0/dev", "11:0\n");
        WriteFile(dir / "sys/devices/sr0/removable", "1\n");
        EXPECT_EQ(
            ::symlink((dir / "sys/devices/sr0").c_str(), (dir / "sys/class/block/sr0").c_str()), 0);
        MakeFolders(dir / "proc/self");
        // Only "/" is mounted, from /dev/sda1, which gives the fixed drive C.
        WriteFile(dir / "proc/self/mountinfo", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
        WriteFile(dir / "disc.iso", IsoWithSerial(serial, 350, "MY DISC"));
        MakeFolders(dir / "Folder");
        config.sysRoot = dir / "sys";
        config.procRoot = dir / "proc";
        // dev is never created. DoorDeviceOf still returns a path under it (see the Mci test).
        config.devRoot = dir / "dev";
        // G points at an image that is never written, to model a missing image.
        config.virtualDrives = {
            {'E', dir / "disc.iso"}, {'F', dir / "Folder"}, {'G', dir / "gone.iso"}};
        table = DriveTable::Build(config);
    }
};

TEST(DriveInfo, SerialTextAndSizeText) {
    // Each 16-bit half is shown as hex, four wide and padded with blanks. 0x0A1B gives " A1B" and
    // 0x00C2 gives "  C2".
    EXPECT_EQ(SerialText(0x0A1B00C2), " A1B-  C2");
    EXPECT_EQ(SerialText(0), "   0-   0");
    EXPECT_EQ(SerialText(0xFFFFFFFF), "FFFF-FFFF");
    // Sizes are shown in units of 1048576 bytes with two decimals. 4700000000 / 1048576 =
    // 4482.27…, and 1572864 gives 1.50 with the ',' separator.
    EXPECT_EQ(SizeText(700LL * 1048576), "700.00 Mb");
    EXPECT_EQ(SizeText(0), "0.00 Mb");
    EXPECT_EQ(SizeText(1572864, ','), "1,50 Mb");
    EXPECT_EQ(SizeText(4700000000LL), "4482.27 Mb");
}

TEST(DriveInfo, IsCDDriveHoldsForCdRomKindOnly) {
    Drives d;
    EXPECT_FALSE(IsCDDrive(d.table, 'C'));
    // Letters match in either case. The folder F and the missing image G still count as CD drives,
    // while fixed C and unknown Q do not.
    for (char l : {'D', 'e', 'F', 'g'})
        EXPECT_TRUE(IsCDDrive(d.table, l)) << l;
    EXPECT_FALSE(IsCDDrive(d.table, 'Q'));
}

TEST(DriveInfo, GetDriveInfoFillsTheRecordFromTheVolume) {
    Drives d(0x0A1B00C2);
    recDriveInfo info;
    GetDriveInfo(d.table, 'e', info);
    // Drive keeps the letter exactly as passed, lowercase here.
    EXPECT_EQ(info.Drive, 'e');
    EXPECT_EQ(info.Serial, 0x0A1B00C2u);
    EXPECT_EQ(info.VolumeLabel, "MY DISC");
    EXPECT_EQ(info.FileSystem, "CDFS");
    EXPECT_EQ(info.Size, 350 * 2048);
}

TEST(DriveInfo, FailuresClearSizeLabelAndSerialOnly) {
    Drives d;
    // D has no disc, G's image is missing and Q is not in the table. Each clears size, serial and
    // label but keeps FileSystem.
    for (char letter : {'D', 'G', 'Q'}) {
        recDriveInfo info;
        info.Serial = 7;
        info.VolumeLabel = "old";
        info.FileSystem = "kept";
        info.Size = 99;
        GetDriveInfo(d.table, letter, info);
        EXPECT_EQ(info.Size, 0) << letter;
        EXPECT_EQ(info.Serial, 0u) << letter;
        EXPECT_EQ(info.VolumeLabel, "") << letter;
        EXPECT_EQ(info.FileSystem, "kept") << letter;
        // Drive stays at the record's default 0 because the size query fails before Drive is set.
        EXPECT_EQ(info.Drive, 0) << "the size query failed first";
    }
    const VolumeSummary s = GetVolumeSummary(d.table, 'D');
    // A failed volume shows "-" as its serial text, not a formatted zero.
    EXPECT_EQ(s.SerialText, "-");
    EXPECT_EQ(s.Label, "");
    EXPECT_EQ(s.Size, 0);
}

TEST(DriveInfo, ASerialOfZeroIsAVolumeNotAFailure) {
    Drives d(0);
    const VolumeSummary s = GetVolumeSummary(d.table, 'E');
    // A serial of 0 on a readable volume is still formatted as a serial, not as "-".
    EXPECT_EQ(s.SerialText, "   0-   0");
    EXPECT_EQ(s.Size, 350 * 2048);
    auto rows = UpdateDrives(d.table, true, 'E', -1);
    // With removables only (D E F G), E is row 1. OkEnabledFor accepts it despite the zero serial.
    ASSERT_EQ(rows.SelectedRow, 1);
    EXPECT_TRUE(OkEnabledFor(&rows.Rows[1]));
}

TEST(DriveList, RowsFilterAndContent) {
    Drives d;
    auto all = UpdateDrives(d.table, false, 0, -1);
    // Five rows: C, D, E, F, G. The fixed drive uses image 0 and the virtual disc image uses image
    // 1.
    ASSERT_EQ(all.Rows.size(), 5u);
    EXPECT_EQ(all.Rows[0].Caption, "C");
    EXPECT_EQ(all.Rows[0].ImageIndex, 0);
    const DriveRow& e = all.Rows[2];
    EXPECT_EQ(e.Caption, "E");
    EXPECT_EQ(e.ImageIndex, 1);
    EXPECT_EQ(e.Label, "MY DISC");
    // 716800 / 1048576 = 0.6836, shown as "0.68 Mb".
    EXPECT_EQ(e.SizeText, "0.68 Mb");
    EXPECT_EQ(e.SerialText, " A1B-  C2");
    EXPECT_EQ(e.Size, 350 * 2048);
    const DriveRow& empty = all.Rows[1];
    EXPECT_EQ(empty.Label, "");
    EXPECT_EQ(empty.SizeText, "0.00 Mb");
    EXPECT_EQ(empty.SerialText, "-");
    // No preferred drive and a previous row of -1 select row 0.
    EXPECT_EQ(all.SelectedRow, 0);

    auto removables = UpdateDrives(d.table, true, 0, -1);
    std::string captions;
    for (const auto& r : removables.Rows)
        captions += r.Caption;
    // Listing only removables drops C and keeps the table's order.
    EXPECT_EQ(captions, "DEFG");
}

TEST(DriveList, PreferredRowRule) {
    Drives d;
    struct Case {
        bool only;
        char preferred;
        int previous;
        int want;
    };
    for (const Case& c : {
             Case{true, 'F', -1, 2},  // D E F G: F is row 2
             Case{true, 'f', -1, 2},  // either case
             Case{false, 'F', -1, 3}, // C D E F G
             Case{true, 'C', -1, 0},  // C filtered out: the next listed drive (D) takes row 0
             Case{true, 0, 3, 3},     // no preferred drive: the previous row stays
             Case{true, 0, 7, -1},    // previous row beyond the list: nothing selected
             Case{true, 'Q', -1, 0},  // unknown letter: row 0
         }) {
        // Arguments: removables only, preferred letter, previous row. The rules the cases show:
        // the preferred letter wins, otherwise the previous row if it still exists, and an unknown
        // or filtered-out letter gives row 0.
        auto u = UpdateDrives(d.table, c.only, c.preferred, c.previous);
        EXPECT_EQ(u.SelectedRow, c.want) << c.only << c.preferred << c.previous;
    }
}

TEST(DriveList, RowChangeEnablesEjectAndOk) {
    Drives d;
    auto u = UpdateDrives(d.table, false, 0, -1);
    const DriveRow* fixed = &u.Rows[0];
    const DriveRow* emptyCd = &u.Rows[1];
    const DriveRow* disc = &u.Rows[2];
    // The fixed drive has no tray but is readable, so OK is enabled and the selection moves to C.
    auto r = lvDrivesChange(fixed, fixed, 'E');
    EXPECT_FALSE(r.EjectEnabled);
    EXPECT_TRUE(r.OkEnabled); // the root file system is readable
    EXPECT_EQ(r.SelectedDrive, 'C');
    // An empty optical drive can be ejected but not read, so the passed drive 'E' is kept as the
    // selection.
    r = lvDrivesChange(emptyCd, emptyCd, 'E');
    EXPECT_TRUE(r.EjectEnabled);
    EXPECT_FALSE(r.OkEnabled);
    EXPECT_EQ(r.SelectedDrive, 'E') << "kept when OK is disabled";
    r = lvDrivesChange(disc, disc, 0);
    EXPECT_TRUE(r.OkEnabled);
    EXPECT_EQ(r.SelectedDrive, 'E');
    // With no selected row, OK is off and the passed drive 'D' comes back unchanged.
    r = lvDrivesChange(disc, nullptr, 'D');
    EXPECT_FALSE(r.OkEnabled);
    EXPECT_EQ(r.SelectedDrive, 'D');
}

TEST(TrayControl, EjectAndInjectSendTheWindowsCommandStrings) {
    std::vector<std::string> sent;
    unsigned openResult = 0;
    MciSender record = [&](std::string_view c) {
        sent.emplace_back(c);
        // Only the open command's result is controlled. Every later command returns 123 to show
        // that its result is not checked.
        return sent.size() == 1 ? openResult : 123u; // later failures are ignored
    };
    // The alias keeps the letter's case as given. Eject and inject each send open, set door,
    // close.
    EjectCD('d', ' ', record);
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "open d: type cdaudio alias KORVANE_DRIVEd shareable wait",
                        "set KORVANE_DRIVEd door open wait", "close KORVANE_DRIVEd wait"}));
    sent.clear();
    // Here the first argument is 0, and the letter comes from the second.
    InjectCD(0, 'E', record);
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "open E: type cdaudio alias KORVANE_DRIVEE shareable wait",
                        "set KORVANE_DRIVEE door closed wait", "close KORVANE_DRIVEE wait"}));
    sent.clear();
    openResult = MCIERR_INVALID_DEVICE_NAME;
    EjectCD('Q', ' ', record);
    // After a failed open, neither set nor close is sent.
    EXPECT_EQ(sent.size(), 1u) << "nothing more after a failed open";
}

TEST(TrayControl, AFailedMoveComesBackWithItsReason) {
    unsigned setResult = 0;
    // Only commands starting with "set" return setResult; open and close always succeed.
    MciSender send = [&](std::string_view c) { return c.rfind("set", 0) == 0 ? setResult : 0u; };
    EXPECT_EQ(EjectCD('d', ' ', send), "");
    setResult = MCIERR_HARDWARE;
    // A failed door move comes back as text: the drive letter in upper case and the numeric MCI
    // error code.
    EXPECT_EQ(EjectCD('d', ' ', send), "D: media control error 262");
    EXPECT_EQ(InjectCD(0, 'e', send), "E: media control error 262");
    // A letter without a tray is nothing to move, as before.
    MciSender noTray = [](std::string_view) { return MCIERR_INVALID_DEVICE_NAME; };
    // An invalid device name means the letter has no tray, so an empty string comes back, the same
    // as success.
    EXPECT_EQ(EjectCD('q', ' ', noTray), "");
}

TEST(TrayControl, DriveMenuSetUp) {
    Drives d; // CD drives: D (optical), E, F, G (virtual)
    EXPECT_EQ(CurrentDriveFromSetting(std::nullopt), ' ');
    EXPECT_EQ(CurrentDriveFromSetting(""), ' ');
    // A setting such as "E:\" yields its first letter. A missing or empty setting gives ' '.
    EXPECT_EQ(CurrentDriveFromSetting("E:\\"), 'E');

    auto setup = SetUpDriveMenu(d.table, 'E');
    EXPECT_EQ(setup.CurrentDrive, 'E') << "a CD drive from the settings stays";
    // CD drive letters are listed in lower case, in table order.
    EXPECT_EQ(setup.CdDrives, (std::vector<char>{'d', 'e', 'f', 'g'}));
    // Twelve items for four CD drives. The first three are D's separator, eject and inject, and
    // index 5 carries E's tag.
    ASSERT_EQ(setup.Items.size(), 12u);
    EXPECT_EQ(setup.Items[0].caption, "-");
    EXPECT_FALSE(setup.Items[0].enabled);
    EXPECT_EQ(setup.Items[0].tag, 0);
    EXPECT_EQ(setup.Items[1].messageKey, "dc.dr_eject");
    EXPECT_EQ(setup.Items[1].driveText, "D:");
    EXPECT_EQ(setup.Items[1].imageIndex, 8);
    EXPECT_EQ(setup.Items[1].tag, 'd');
    EXPECT_EQ(setup.Items[2].messageKey, "dc.dr_inject");
    EXPECT_EQ(setup.Items[2].imageIndex, -1);
    EXPECT_EQ(setup.Items[5].tag, 'e');
    EXPECT_TRUE(setup.AddNewDiscEnabled);

    // A setting that names no CD drive, whether C or blank, falls back to the first CD drive 'd'.
    EXPECT_EQ(SetUpDriveMenu(d.table, 'C').CurrentDrive, 'd') << "C is no CD drive";
    EXPECT_EQ(SetUpDriveMenu(d.table, ' ').CurrentDrive, 'd');

    // A missing sysfs tree and no virtual drives give no CD drives at all. The menu is empty,
    // adding a disc is disabled, and the setting's letter comes back unchanged.
    DriveTableConfig none;
    none.sysRoot = d.dir / "nothing";
    none.procRoot = d.config.procRoot;
    const auto noCd = SetUpDriveMenu(DriveTable::Build(none), 'X');
    EXPECT_TRUE(noCd.Items.empty());
    EXPECT_FALSE(noCd.AddNewDiscEnabled);
    EXPECT_EQ(noCd.CurrentDrive, 'X');
}

TEST(Mci, InterpreterOpensMovesAndClosesTheDeviceNode) {
    TempDir dir;
    WriteFile(dir / "sr0", "not a drive"); // opens, but has no door to move
    // The resolver maps only d/D to a device path. Every other letter gets an empty path.
    MciInterpreter mci([&](char letter) {
        return (letter == 'd' || letter == 'D') ? dir / "sr0" : std::string();
    });
    EXPECT_EQ(mci.Send("open d: type cdaudio alias KORVANE_DRIVEd shareable wait"), 0u);
    EXPECT_EQ(mci.OpenCount(), 1u);
    // Aliases are compared without regard to case, so opening the same alias in lower case is a
    // duplicate.
    EXPECT_EQ(mci.Send("open D: type cdaudio alias korvane_drived shareable wait"),
              MCIERR_DUPLICATE_ALIAS);
    // The plain file opens, but moving its door fails with a hardware error. An unknown door word
    // is refused first (next check).
    EXPECT_EQ(mci.Send("set KORVANE_DRIVEd door open wait"), MCIERR_HARDWARE);
    EXPECT_EQ(mci.Send("set KORVANE_DRIVEd door sideways wait"), MCIERR_UNRECOGNIZED_KEYWORD);
    EXPECT_EQ(mci.Send("close KORVANE_DRIVEd wait"), 0u);
    EXPECT_EQ(mci.OpenCount(), 0u);
    // After a close, the alias is unknown, so closing it again fails.
    EXPECT_EQ(mci.Send("close KORVANE_DRIVEd wait"), MCIERR_INVALID_DEVICE_NAME);

    // A letter without a door (virtual drive, no drive) cannot be opened.
    EXPECT_EQ(mci.Send("open E: type cdaudio alias KORVANE_DRIVEE shareable wait"),
              MCIERR_INVALID_DEVICE_NAME);
    // An alias that never opened cannot be set.
    EXPECT_EQ(mci.Send("set KORVANE_DRIVEE door open wait"), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(mci.OpenCount(), 0u);
    // Every malformed or unsupported command fails, and none of them leaves a device open.
    for (const char* bad : {"", "play d:", "open", "open  : type cdaudio alias X wait",
                            "open d: type waveaudio alias X", "open d: alias", "set",
                            "open d: type cdaudio alias X bogus"})
        EXPECT_NE(mci.Send(bad), 0u) << bad;
    EXPECT_EQ(mci.OpenCount(), 0u);
}

TEST(Mci, DoorDevicesAreOpticalDrivesOnly) {
    Drives d;
    // Only the optical drive D maps to a node: its sysfs name sr0 is placed under the fixture dev
    // root.
    EXPECT_EQ(DoorDeviceOf(d.table, 'd'), d.dir / "dev/sr0");
    for (char l : {'C', 'E', 'F', 'G', 'Q'})
        EXPECT_EQ(DoorDeviceOf(d.table, l), "") << l;
}

} // namespace
