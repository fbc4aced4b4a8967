// ISO 9660 images read as the disc shows them: Joliet names where the image has them, Rock Ridge
// names where it has no Joliet, compared entry by entry with the folder the image was made from.

#include "acquisition/Scanner.h"
#include "readers_support.h"

#include <gtest/gtest.h>

using namespace tavrel;
using namespace tavrel::test;

namespace {

std::vector<std::string> ScannedImage(const std::string& image, std::vector<std::string>& log,
                                      bool archives = false) {
    return WalkedPaths([&](ContentEntryWriter& out) {
        WalkCounters counters;
        WalkOptions options;
        options.Archives = archives;
        options.Log = [&](const std::string& line) { log.push_back(line); };
        ScanImage(image, out, counters, {}, options);
    });
}

struct Maker {
    const char* what;
    std::vector<std::string> argv; // the image's path and the folder follow
    bool rockRidge;                // links, long names and deep folders kept as they are
};

} // namespace

// The test program runs in the "C" locale, as tavrel-cli does.
TEST(IsoImageReader, NamesAsTheDiscShowsThem) {
    if (!Have("/usr/bin/xorriso") || !Have("/usr/bin/genisoimage"))
        GTEST_SKIP() << "xorriso or genisoimage is not installed";
    const std::vector<Maker> makers = {
        {"xorriso -J", {"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-J"}, false},
        {"xorriso -R -J", {"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-R", "-J"}, false},
        {"xorriso -R", {"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-R"}, true},
        {"genisoimage -R", {"/usr/bin/genisoimage", "-quiet", "-R"}, true},
        {"genisoimage -R -J", {"/usr/bin/genisoimage", "-quiet", "-R", "-J"}, false},
    };
    for (const Maker& m : makers) {
        TempDir dir;
        const std::string src = dir / "src";
        MakeNamesBeyondAscii(src);
        if (m.rockRidge) {
            // What Rock Ridge keeps beyond ISO 9660: a long name, folders nine deep (relocated in
            // the image), a symbolic link.
            std::filesystem::create_directories(src + "/d1/d2/d3/d4/d5/d6/d7/d8/d9");
            WriteFile(src + "/d1/d2/d3/d4/d5/d6/d7/d8/d9/deep.txt", "deep");
            WriteFile(src + "/" + std::string(120, 'L') + ".txt", "long");
            std::filesystem::create_symlink("Übung/größe.txt", src + "/link");
        }
        std::vector<std::string> argv = m.argv;
        argv.insert(argv.end(), {"-o", dir / "t.iso", src});
        CommandResult made = RunUtf8(argv);
        ASSERT_EQ(made.status, 0) << m.what << ": " << made.err;
        std::vector<std::string> log;
        EXPECT_EQ(ScannedImage(dir / "t.iso", log), FolderPaths(src)) << m.what;
        EXPECT_TRUE(log.empty()) << m.what << ": " << log[0];
    }
}

// Neither Joliet nor Rock Ridge: the plain ISO 9660 names, every entry there.
TEST(IsoImageReader, PlainImagesKeepEveryEntry) {
    if (!Have("/usr/bin/genisoimage"))
        GTEST_SKIP() << "genisoimage is not installed";
    TempDir dir;
    MakeNamesBeyondAscii(dir / "src");
    CommandResult made =
        RunUtf8({"/usr/bin/genisoimage", "-quiet", "-o", dir / "t.iso", dir / "src"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::string> log;
    const std::vector<std::string> paths = ScannedImage(dir / "t.iso", log);
    EXPECT_EQ(paths.size(), 4u);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "PLAIN.TXT 1"), paths.end());
}

// An ISO image inside an image and zip archives inside an image keep their names beyond ASCII.
TEST(IsoImageReader, ArchivesInsideAnImageKeepTheirNames) {
    if (!Have("/usr/bin/xorriso") || !Have("/usr/bin/bsdtar"))
        GTEST_SKIP() << "xorriso or bsdtar is not installed";
    TempDir dir;
    MakeNamesBeyondAscii(dir / "src");
    std::filesystem::create_directories(dir / "outer");
    ASSERT_EQ(RunUtf8({"/usr/bin/bsdtar", "--format", "zip", "-cf", dir / "outer/a.zip", "-C",
                       dir / "src", "."})
                  .status,
              0);
    ASSERT_EQ(RunUtf8({"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-R", "-o",
                       dir / "outer/inner.iso", dir / "src"})
                  .status,
              0);
    ASSERT_EQ(RunUtf8({"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", dir / "t.iso",
                       dir / "outer"})
                  .status,
              0);
    std::vector<std::string> log;
    const std::vector<std::string> paths = ScannedImage(dir / "t.iso", log, true);
    for (const char* p : {"a.zip/Übung/größe.txt 7", "a.zip/日本語.txt 8",
                          "inner.iso/Übung/größe.txt 7", "inner.iso/日本語.txt 8"})
        EXPECT_NE(std::find(paths.begin(), paths.end(), p), paths.end()) << p;
    EXPECT_TRUE(log.empty()) << log[0];
}

// An image grown by a second session (xorriso's multi-session on a file): the last session's
// tree, which holds the first one's files too, as xorriso lists it.
TEST(IsoImageReader, AMultiSessionImageIsReadAtItsLastSession) {
    if (!Have("/usr/bin/xorriso"))
        GTEST_SKIP() << "xorriso is not installed";
    TempDir dir;
    MakeNamesBeyondAscii(dir / "src");
    std::filesystem::create_directories(dir / "src2");
    WriteFile(dir / "src2/zweite.txt", "second");
    const std::string image = dir / "ms.iso";
    for (const auto& [from, to] : {std::pair{dir / "src", "/"}, std::pair{dir / "src2", "/zweite"}})
        ASSERT_EQ(RunUtf8({"/usr/bin/xorriso", "-dev", image, "-joliet", "on", "-map", from, to,
                           "-commit"})
                      .status,
                  0);
    CommandResult sessions = test::Run({"/usr/bin/xorriso", "-indev", image, "-toc"});
    ASSERT_NE(sessions.out.find("2 sessions"), std::string::npos) << sessions.out;
    std::vector<std::string> log;
    std::vector<std::string> expected = FolderPaths(dir / "src");
    for (const char* p : {"zweite/", "zweite/zweite.txt 6"})
        expected.push_back(p);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ScannedImage(image, log), expected);
}
