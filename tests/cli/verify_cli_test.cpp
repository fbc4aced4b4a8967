// verify, diff, duplicates by content, scan --dry-run and exclusions from the command line, and
// what copy-to and delete do with a disc's checksum file.

#include "support/TestSupport.h"

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using tavrel::test::Cli;
using tavrel::test::TempDir;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

void SameTimeAs(const std::string& path, const std::string& reference) {
    struct stat st {};
    ASSERT_EQ(::stat(reference.c_str(), &st), 0);
    std::array<timespec, 2> t{st.st_mtim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t.data(), 0), 0);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// The volume is scanned with checksums, copied with its times kept, and verified. Status 0 means
// the copy matches, 1 means differences were found, and 2 is a usage error.
TEST(CliVerify, EachChangeIsNamedAndAnUntouchedCopyPasses) {
    TempDir cat, work;
    const std::string file = cat / "base.cdb";
    const std::string vol = work / "vol";
    fs::create_directories(vol + "/music");
    tavrel::test::WriteFile(vol + "/music/song.mp3", std::string(70000, 's'));
    tavrel::test::WriteFile(vol + "/notes.txt", "version 1");
    tavrel::test::WriteFile(vol + "/cut.bin", std::string(4000, 'c'));
    tavrel::test::WriteFile(vol + "/old.txt", "old");
    auto r = Cli({"--catalogue", file, "scan", vol, "--name", "Backup", "--checksums"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Disc numbers start at 1 (Disc1.cdh), while verify and tree address the same disc by index 0.
    EXPECT_TRUE(fs::exists(cat / "Disc1.cdh"));

    // An untouched copy.
    const std::string copy = work / "copy";
    // fs::copy gives the copied files new modification times. The loop below puts the originals
    // back, so an untouched copy compares equal by size and time as well as by checksum.
    fs::copy(vol, copy, fs::copy_options::recursive);
    for (const char* f : {"/music/song.mp3", "/notes.txt", "/cut.bin", "/old.txt"})
        SameTimeAs(copy + f, vol + f);
    r = Cli({"--catalogue", file, "verify", "0", copy});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "0 added, 0 missing, 0 changed, 0 unreadable (4 files compared by "
                           "checksum, size and time)"))
        << r.out;

    // Changed in content only, truncated, removed, added.
    tavrel::test::WriteFile(copy + "/notes.txt", "version 2");
    // Both contents are 9 bytes, and the time is reset here. Only the checksum can tell this file
    // changed, which is why it disappears from the report once the checksums are gone.
    SameTimeAs(copy + "/notes.txt", vol + "/notes.txt");
    // Truncating 4000 bytes to 10 is reported as a size change with both numbers.
    fs::resize_file(copy + "/cut.bin", 10);
    fs::remove(copy + "/old.txt");
    tavrel::test::WriteFile(copy + "/music/new.mp3", "n");
    // verify and diff must name the same four changes with the same wording and both exit with 1.
    for (const char* verb : {"verify", "diff"}) {
        SCOPED_TRACE(verb);
        r = Cli({"--catalogue", file, verb, "0", copy});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Has(r.out, "changed     notes.txt (checksum)")) << r.out;
        EXPECT_TRUE(Has(r.out, "changed     cut.bin (size 4000 -> 10")) << r.out;
        EXPECT_TRUE(Has(r.out, "missing     old.txt")) << r.out;
        EXPECT_TRUE(Has(r.out, "added       music/new.mp3")) << r.out;
        EXPECT_TRUE(Has(r.out, "1 added, 1 missing, 2 changed, 0 unreadable")) << r.out;
    }
    // The JSON report counts the same two changed files and sets Same to false.
    r = Cli({"--catalogue", file, "verify", "0", copy, "--json"});
    EXPECT_EQ(r.status, 1);
    Json j = Json::parse(r.out);
    EXPECT_EQ(j["Summary"]["Changed"], 2);
    EXPECT_EQ(j["Same"], false);

    // The rescan question's report, without writing.
    r = Cli({"--catalogue", file, "scan", copy, "--dry-run", "--checksums"});
    // A dry-run scan compares a folder against its catalogued disc. The copy is another volume, so
    // there is nothing to compare and it exits with 1.
    EXPECT_EQ(r.status, 1) << "another folder is another volume: nothing to compare\n" << r.err;
    // The original volume is unchanged since the scan, so the dry run reports nothing and writes
    // nothing.
    r = Cli({"--catalogue", file, "scan", vol, "--dry-run", "--checksums"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "0 added, 0 missing, 0 changed")) << r.out;

    // Usage.
    EXPECT_EQ(Cli({"--catalogue", file, "verify", "0"}).status, 2);
    // A missing folder and an unknown option are both usage errors, status 2.
    EXPECT_EQ(Cli({"--catalogue", file, "verify", "0", copy, "--bogus"}).status, 2);

    // A damaged checksum file: no checksums, never a broken disc.
    tavrel::test::WriteFile(cat / "Disc1.cdh", "CDH\x1A damaged");
    // With a damaged checksum file, verify still runs on size and time alone and reports that
    // checksums are missing. The disc itself still lists.
    r = Cli({"--catalogue", file, "verify", "0", copy});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "The disc has no checksums")) << r.out;
    EXPECT_FALSE(Has(r.out, "notes.txt")) << "same size and time: invisible without checksums";
    EXPECT_EQ(Cli({"--catalogue", file, "tree", "0"}).status, 0);
}

// Two discs hold the same 50000 bytes under different names and folders, one of them scanned with
// xxh3-128 named explicitly. other.bin has the same size but different bytes, so the content key
// must not match it.
TEST(CliVerify, DuplicatesByContentCopyToAndDelete) {
    TempDir cat, work, out;
    const std::string file = cat / "base.cdb";
    fs::create_directories(work / "a");
    fs::create_directories(work / "b/deep");
    std::string bytes(50000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    tavrel::test::WriteFile(work / "a/holiday.avi", bytes);
    tavrel::test::WriteFile(work / "b/deep/renamed copy.bin", bytes);
    tavrel::test::WriteFile(work / "b/other.bin", std::string(50000, 'o'));
    ASSERT_EQ(Cli({"--catalogue", file, "scan", work / "a", "--name", "A", "--checksums"}).status,
              0);
    ASSERT_EQ(Cli({"--catalogue", file, "scan", work / "b", "--name", "B", "--checksums",
                   "--checksum-algorithm", "xxh3-128"})
                  .status,
              0);
    // --min-size 0 keeps files of any size in the search.
    auto r = Cli({"--catalogue", file, "duplicates", "--key", "content", "--min-size", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "a/holiday.avi") || Has(r.out, "holiday.avi")) << r.out;
    EXPECT_TRUE(Has(r.out, "renamed copy.bin")) << r.out;
    EXPECT_FALSE(Has(r.out, "other.bin")) << r.out;
    r = Cli({"--catalogue", file, "redundant", "--key", "content", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;

    // A disc without checksums is named as skipped.
    ASSERT_EQ(Cli({"--catalogue", file, "scan", "--manual", "--name", "By hand"}).status, 0);
    // The third disc, catalogued by hand, has no checksums. The search still succeeds and names
    // that disc on stderr as skipped.
    r = Cli({"--catalogue", file, "duplicates", "--key", "content", "--min-size", "0"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.err, "By hand")) << r.err;

    // copy-to carries the checksum files; delete takes the disc's away.
    r = Cli({"--catalogue", file, "copy-to", out / "copy.cdb"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out / "Disc1.cdh"));
    EXPECT_TRUE(fs::exists(out / "Disc2.cdh"));
    // The hand-made third disc never had a checksum file, so there is none to copy.
    EXPECT_FALSE(fs::exists(out / "Disc3.cdh"));
    // The files under work/a were never touched, so verify against the copied catalogue passes
    // only if its checksum files read back.
    EXPECT_EQ(Cli({"--catalogue", out / "copy.cdb", "verify", "0", work / "a"}).status, 0)
        << "the copied checksums read back";
    // Deleting index 0 removes disc 1's content and checksum files and leaves disc 2's.
    ASSERT_EQ(Cli({"--catalogue", file, "delete", "0"}).status, 0);
    EXPECT_FALSE(fs::exists(cat / "Disc1.cdh"));
    EXPECT_FALSE(fs::exists(cat / "Disc1.cdc"));
    EXPECT_TRUE(fs::exists(cat / "Disc2.cdh"));
}

// The volume holds 6 entries. An excluded folder counts once, and its contents are not counted.
TEST(CliVerify, ExclusionsFromOptionsAndTheDefaultList) {
    TempDir cat, vol;
    const std::string file = cat / "base.cdb";
    fs::create_directories(vol / "$RECYCLE.BIN/S-1");
    tavrel::test::WriteFile(vol / "$RECYCLE.BIN/S-1/deleted.doc", "d");
    fs::create_directories(vol / "System Volume Information");
    tavrel::test::WriteFile(vol / "keep.txt", "k");
    tavrel::test::WriteFile(vol / "skip.tmp", "t");

    // The default list (no setting) skips the recycle bin.
    auto r = Cli({"--catalogue", file, "scan", vol.Path(), "--name", "D"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The default list leaves out $RECYCLE.BIN and System Volume Information, leaving keep.txt and
    // skip.tmp.
    EXPECT_TRUE(Has(r.out, "2 entries, 2 excluded")) << r.out;
    // An empty list: exactly the tree without exclusions.
    r = Cli({"--catalogue", file, "scan", vol.Path(), "--rescan", "--no-excludes"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The newline makes sure no ", N excluded" follows.
    EXPECT_TRUE(Has(r.out, "6 entries\n")) << r.out;
    // Patterns of one's own, instead of the list.
    r = Cli({"--catalogue", file, "scan", vol.Path(), "--rescan", "--exclude", "*.TMP", "--exclude",
             "System*"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "4 entries, 2 excluded")) << r.out;
    // Giving patterns and --no-excludes together is a usage error.
    EXPECT_EQ(
        Cli({"--catalogue", file, "scan", vol.Path(), "--exclude", "x", "--no-excludes"}).status,
        2);
}
