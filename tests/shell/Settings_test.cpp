/*
 * Tests Settings, which is built on an ini file and, optionally, a template that is copied in only
 * when that file is missing. Getters fall back to defaults on missing, damaged or out-of-range
 * values. Each setter writes to the file at once, keeping comments and unknown keys. A file that
 * exists but can't be read, or is too big, a FIFO or a folder, is never rewritten: changes live
 * only in memory for the session.
 */
#include "platform/Error.h"
#include "shell/Settings.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {
namespace {

TEST(SettingsTest, MissingFileGivesEveryDefault) {
    test::TempDir dir;
    // Both the file and the template are missing, so every getter returns its default.
    Settings s(dir / "cfg/tavrel.ini", dir / "no-template.ini");
    EXPECT_TRUE(s.Compress());
    EXPECT_EQ(s.CompressLimit(), 100);
    EXPECT_TRUE(s.DisableNotifyInTray());
    EXPECT_TRUE(s.DeleteDiscContentFromHardDrive());
    EXPECT_EQ(s.AppLanguage(), "1033");
    EXPECT_EQ(s.BaseLocation(), "");
    EXPECT_EQ(s.LastCurCD(), ' ');
    EXPECT_TRUE(s.VirtualDrives().empty());
    // Reading alone must not create the file, so test -e reports that it is not there.
    EXPECT_FALSE(test::Run({"test", "-e", dir / "cfg/tavrel.ini"}).status == 0);
}

TEST(SettingsTest, TemplateIsCopiedOnlyWhenTheFileIsMissing) {
    test::TempDir dir;
    test::WriteFile(dir / "tavrel.ini", "[MAIN]\nCompressLimit=250\n");
    // The settings file is missing, so the template is copied in and its 250 is read.
    Settings first(dir / "cfg/tavrel.ini", dir / "tavrel.ini");
    EXPECT_EQ(first.CompressLimit(), 250);
    first.SetCompressLimit(300);
    // The file now exists, so the template is not copied again and the 300 written by the first
    // instance stays.
    Settings again(dir / "cfg/tavrel.ini", dir / "tavrel.ini");
    EXPECT_EQ(again.CompressLimit(), 300);
}

// Section and key names match without regard to case ([main], compress).
TEST(SettingsTest, OddValues) {
    test::TempDir dir;
    test::WriteFile(
        dir / "tavrel.ini",
        "[main]\ncompress=0\nCompressLimit=99999999999\nDisableNotifyInTray=no\n"
        "DeleteDiscContentFromHardDrive=-1\nAppLanguage=../../etc\n"
        "BaseLocation=  /data/my base/base.cdb  \nLastCurCD=e:\\\n"
        "[DRIVES]\nE=/isos/a.iso\ne=/isos/b.iso\nF=\nGH=/x\n1=/y\nA=/floppy\nz=/media/folder\n");
    Settings s(dir / "tavrel.ini");
    EXPECT_FALSE(s.Compress());
    // 99999999999 does not fit in 32 bits, so the default 100 is returned.
    EXPECT_EQ(s.CompressLimit(), 100);    // past 32 bits
    EXPECT_TRUE(s.DisableNotifyInTray()); // no number: the default
    EXPECT_TRUE(s.DeleteDiscContentFromHardDrive());
    // A value with path parts is refused, leaving the default language.
    EXPECT_EQ(s.AppLanguage(), "1033"); // no plain folder name
    // Surrounding spaces are trimmed, while inner ones stay.
    EXPECT_EQ(s.BaseLocation(), "/data/my base/base.cdb");
    // Only the letter of "e:\" is kept, in lower case.
    EXPECT_EQ(s.LastCurCD(), 'e');
    auto drives = s.VirtualDrives();
    // Of the seven entries only two survive. The later "e" does not replace the earlier "E", the
    // empty F, the two-letter GH, "1" and A are dropped, and z becomes Z.
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0], (std::pair<char, std::string>{'E', "/isos/a.iso"}));
    EXPECT_EQ(drives[1], (std::pair<char, std::string>{'Z', "/media/folder"}));
}

TEST(SettingsTest, WritesReachTheFileAtOnceAndKeepTheRest) {
    test::TempDir dir;
    const std::string path = dir / "tavrel.ini";
    test::WriteFile(path, "; my notes\n[MAIN]\nCompress=1\n[DRIVES]\ne=/isos/a.iso\nE=/old\n");
    Settings s(path);
    s.SetCompress(false);
    s.SetDisableNotifyInTray(false);
    s.SetAppLanguage("1031");
    s.SetBaseLocation("/data/base.cdb");
    // Both failing setters throw and leave the file as it was. The newline in the second would
    // otherwise start a line of its own.
    EXPECT_THROW(s.SetAppLanguage("../x"), Error);
    EXPECT_THROW(s.SetBaseLocation("/a\nAppLanguage=../x"), Error);
    s.SetVirtualDrive('f', "/isos/f.iso");
    s.RemoveVirtualDrive('E');
    // The comment stays and Compress is changed in place, while new keys are appended to [MAIN].
    // Removing E deletes both the "e" and "E" lines, and f is written as F.
    EXPECT_EQ(test::ReadFile(path),
              "; my notes\n[MAIN]\nCompress=0\nDisableNotifyInTray=0\nAppLanguage=1031\n"
              "BaseLocation=/data/base.cdb\n[DRIVES]\nF=/isos/f.iso\n");
    EXPECT_EQ(Settings(path).AppLanguage(), "1031");
}

TEST(SettingsTest, WindowLayoutNumbers) {
    test::TempDir dir;
    const std::string path = dir / "tavrel.ini";
    test::WriteFile(path, "[MAIN]\nCompress=1\n[WINDOW]\nOld=1\n");
    Settings s(path);
    // NumbersText joins the numbers with commas. WriteStrings appends the new keys after the
    // existing Old=1.
    s.WriteStrings("WINDOW", {{"MainWindow", Settings::NumbersText({10, -20, 800, 600})},
                              {"Columns.lvFiles", Settings::NumbersText({200, 80, -1, 0})}});
    EXPECT_EQ(test::ReadFile(path), "[MAIN]\nCompress=1\n[WINDOW]\nOld=1\n"
                                    "MainWindow=10,-20,800,600\nColumns.lvFiles=200,80,-1,0\n");
    EXPECT_EQ(s.ReadNumbers("WINDOW", "MainWindow"), (std::vector<int>{10, -20, 800, 600}));
    // Anything but whole 32-bit numbers reads as nothing.
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"5", {5}},
        {"", {}},
        {"1,,2", {}},
        {"1,x", {}},
        {"1,", {}},
        {"99999999999", {}},
        {"2147483647,-2147483648", {2147483647, INT32_MIN}},
        {"1.5", {}}};
    for (const auto& [text, want] : cases) {
        s.WriteString("WINDOW", "Splitter.splBase", text);
        EXPECT_EQ(s.ReadNumbers("WINDOW", "Splitter.splBase"), want) << text;
    }
    EXPECT_TRUE(s.ReadNumbers("WINDOW", "Missing").empty());
    // LogDebug is off by default, and a value of "1" turns it on.
    EXPECT_FALSE(s.LogDebug());
    s.WriteString("MAIN", "LogDebug", "1");
    EXPECT_TRUE(s.LogDebug());
}

TEST(SettingsTest, DamagedFileGivesDefaults) {
    test::TempDir dir;
    // The 11 bytes include a NUL and an unclosed section, so every value reads as its default.
    test::WriteFile(dir / "tavrel.ini", std::string("\0\xFF[MAIN\n=\n[", 11));
    Settings s(dir / "tavrel.ini");
    EXPECT_TRUE(s.Compress());
    EXPECT_EQ(s.AppLanguage(), "1033");
}

// A settings file that exists but cannot be used is never replaced: the program runs on the
// defaults (and this session's changes) and the file keeps every byte.
TEST(SettingsTest, RefusedFileIsNeverWrittenOver) {
    test::TempDir dir;
    std::string big = "[MAIN]\nCompressLimit=250\n[DRIVES]\nE=/isos/a.iso\n";
    // The padding is 5 MB, so the file passes the 4 MB limit.
    big += "; " + std::string(5u << 20, 'x') + "\n"; // over the 4 MB a settings file may hold
    test::WriteFile(dir / "big.ini", big);
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder.ini");

    // Each unusable kind (too big, a FIFO, a folder) must act the same way: defaults on reading,
    // and changes kept in memory only.
    for (const std::string& path : {dir / "big.ini", dir / "fifo.ini", dir / "folder.ini"}) {
        Settings s(path, dir / "template.ini");
        EXPECT_EQ(s.CompressLimit(), 100) << path;
        EXPECT_TRUE(s.VirtualDrives().empty()) << path;
        s.SetBaseLocation("/data/base.cdb");
        s.SetCompressLimit(300);
        s.SetVirtualDrive('F', "/isos/f.iso");
        s.RemoveVirtualDrive('F');
        s.SetVirtualDrive('G', "/isos/g.iso");
        // The session goes on with what was set.
        EXPECT_EQ(s.BaseLocation(), "/data/base.cdb") << path;
        EXPECT_EQ(s.CompressLimit(), 300) << path;
        ASSERT_EQ(s.VirtualDrives().size(), 1u) << path;
    }
    EXPECT_EQ(test::ReadFile(dir / "big.ini"), big);
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "fifo.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.ini"));
    // A new start reads the file as before: nothing was lost.
    test::WriteFile(dir / "template.ini", "[MAIN]\nCompressLimit=7\n");
    // The template's 7 is ignored because the file exists. The big file is refused again, giving
    // 100, and is still left byte for byte.
    EXPECT_EQ(Settings(dir / "big.ini", dir / "template.ini").CompressLimit(), 100);
    EXPECT_EQ(test::ReadFile(dir / "big.ini"), big);
}

TEST(SettingsTest, UnreadableFileIsNeverWrittenOver) {
    // Root ignores the missing read permission, so the test would not see an unreadable file.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    test::TempDir dir;
    test::WriteFile(dir / "tavrel.ini", "[MAIN]\nCompressLimit=250\n");
    // Mode 0200 leaves the owner able to write but not to read.
    ASSERT_EQ(::chmod((dir / "tavrel.ini").c_str(), 0200), 0);
    Settings s(dir / "tavrel.ini");
    EXPECT_EQ(s.CompressLimit(), 100);
    s.SetCompressLimit(300);
    EXPECT_EQ(s.CompressLimit(), 300);
    ASSERT_EQ(::chmod((dir / "tavrel.ini").c_str(), 0600), 0);
    EXPECT_EQ(test::ReadFile(dir / "tavrel.ini"), "[MAIN]\nCompressLimit=250\n");
}

} // namespace
} // namespace tavrel
