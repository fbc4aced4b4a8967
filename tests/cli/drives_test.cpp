// tavrel-cli drives, eject and close, with virtual drives from a temporary settings file.

#include "platform/Files.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Primary descriptor at 16 with the label, 40 blocks; serial by the lane rule, computed here.
std::string Iso(const char* label, std::uint32_t& serial) {
    // 40 blocks of 2048 bytes, all zero; the descriptor is block 16, so d points at byte 32768.
    std::string img(40 * 2048, '\0');
    char* d = img.data() + 16 * 2048;
    // Descriptor type 1 with the identifier CD001 marks an ISO 9660 primary volume descriptor.
    d[0] = 1;
    std::memcpy(d + 1, "CD001", 5);
    // The volume identifier field is 32 bytes at offset 40, padded with spaces.
    std::memset(d + 40, ' ', 32);
    std::memcpy(d + 40, label, std::strlen(label));
    // The volume space size at offset 80 is little-endian, so 40 in its low byte gives the 40
    // blocks expected as Size. Byte 129 set to 0x08 makes the block size at 128 read 0x0800, which
    // is 2048.
    d[80] = 40;
    d[129] = 0x08;
    d[1000] = '\x5A';
    d[1001] = '\x11';
    // Type 255 at block 17 ends the descriptor list.
    img[17 * 2048] = '\xFF';
    unsigned s[4] = {0, 0, 0, 0};
    // Adds each descriptor byte into lane i % 4 modulo 256, then packs lane 0 as the high byte.
    // For example, byte 1, 'C', goes to lane 1.
    for (int i = 0; i < 2048; ++i)
        s[i % 4] = (s[i % 4] + static_cast<unsigned char>(d[i])) & 0xFF;
    serial = (s[0] << 24) | (s[1] << 16) | (s[2] << 8) | s[3];
    return img;
}

TEST(CliDrives, ListsVirtualDrivesFromTheSettingsFile) {
    Cli({"--version"}); // sets the private HOME and XDG folders for this process
    TempDir dir;
    std::uint32_t serial = 0;
    WriteFile(dir / "a.iso", Iso("ARCHIVE_01", serial));
    // Five bytes are too short for any descriptor, so Y is listed with serial 0, "-", size 0 and
    // an empty label.
    WriteFile(dir / "bad.iso", "short");
    MakeFolders(ConfigFolder());
    // The [DRIVES] section maps a drive letter to an image file.
    WriteFile(SettingsFilePath(), "[DRIVES]\nX=" + dir / "a.iso" + "\nY=" + dir / "bad.iso" + "\n");
    auto r = Cli({"drives", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto all = nlohmann::json::parse(r.out);
    nlohmann::json x, y;
    for (const auto& j : all) {
        if (j["Letter"] == "X")
            x = j;
        if (j["Letter"] == "Y")
            y = j;
    }
    ASSERT_FALSE(x.is_null());
    EXPECT_EQ(x["Kind"], 5);
    EXPECT_EQ(x["Root"], dir / "a.iso");
    EXPECT_EQ(x["FileSystem"], "CDFS");
    EXPECT_EQ(x["Label"], "ARCHIVE_01");
    EXPECT_EQ(x["Serial"], serial);
    char text[16];
    // Each 16-bit half of the serial as hex, space-padded to four places.
    std::snprintf(text, sizeof text, "%4X-%4X", serial >> 16, serial & 0xFFFF);
    EXPECT_EQ(x["SerialText"], text);
    EXPECT_EQ(x["Size"], 40 * 2048);
    ASSERT_FALSE(y.is_null());
    EXPECT_EQ(y["SerialText"], "-");
    EXPECT_EQ(y["Serial"], 0);
    EXPECT_EQ(y["Size"], 0);
    EXPECT_EQ(y["Label"], "");

    auto plain = Cli({"drives"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.out.find("ARCHIVE_01"), std::string::npos);
}

TEST(CliDrives, TrayCommandsWithoutATrayAreSilent) {
    // Upper-case, lower-case and colon-suffixed letters must each exit 0 and print nothing. A
    // number, or no letter at all, is a usage error with status 2.
    for (const char* verb : {"eject", "close"}) {
        for (const char* letter : {"X", "y", "Q:", "C"}) {
            auto r = Cli({verb, letter});
            EXPECT_EQ(r.status, 0) << verb << " " << letter;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(Cli({verb, "12"}).status, 2);
        EXPECT_EQ(Cli({verb}).status, 2);
    }
}

} // namespace
