// The scan verb: folders and images mapped to a virtual drive, rescans, manual discs, and what an
// interrupted scan leaves behind.

#include "catalogue/Base.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tavrel;
using tavrel::test::Cli;
using tavrel::test::TempDir;
using Json = nlohmann::json;

namespace {
// Collects the bare names of the entries directly inside dir into a sorted set, so tests can
// compare a folder's contents without caring about iteration order; directory_iterator throws if
// dir cannot be opened.
std::set<std::string> Listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}
} // namespace

TEST(CliScan, FolderRescanAndManual) {
    TempDir cat, vol;
    std::filesystem::create_directories(vol / "Docs");
    test::WriteFile(vol / "Docs/a.txt", "hello");
    const std::string file = cat / "base.cdb";

    // Every header field is given on the command line here, so the info checks below can tell each
    // option reached the disc record.
    auto r = Cli({"--catalogue", file, "scan", vol.Path(), "--name", "My folder", "--author", "Ann",
                  "--category", "4", "--media-type", "Memory stick", "--created", "2001-02-03"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // the report for disc index 0, which gets number 1.
    EXPECT_EQ(r.out.rfind("Disc 0 (number 1)", 0), 0u) << r.out;

    Json j = Json::parse(Cli({"--catalogue", file, "info", "--json"}).out);
    const Json& d = j["Discs"][0];
    EXPECT_EQ(d["Name"], "My folder");
    EXPECT_EQ(d["Author"], "Ann");
    EXPECT_EQ(d["Category"], 4);
    EXPECT_EQ(j["MediaType"].back(), "Memory stick");
    // A media type not yet known is appended to the catalogue's list, so the disc's index must
    // point at the last element.
    EXPECT_EQ(d["MediaTypeIndex"], j["MediaType"].size() - 1);
    // The date is packed as a DOS date in the upper 16 bits: 2001 is stored as 21 (years since
    // 1980) at bit 25, month 2 at bit 21 and day 3 at bit 16, with the time bits below 16 left
    // zero.
    EXPECT_EQ(d["Created"], (21u << 25) | (2u << 21) | (3u << 16));
    // The header size comes from the volume, not the files, so it exceeds the 5 bytes of "hello".
    EXPECT_GT(d["Size"], 5) << "the header keeps the volume's capacity";
    EXPECT_EQ(Json::parse(Cli({"--catalogue", file, "tree", "0", "--json"}).out)["Size"], 5)
        << "a full load sums the files";

    // The same volume again: refused without --rescan, replaced in place with it.
    r = Cli({"--catalogue", file, "scan", vol.Path()});
    // Status 1 is a refused or failed command; status 2 is kept for usage errors (see the last
    // check and the archives test).
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is already added to your database"), std::string::npos) << r.err;
    test::WriteFile(vol / "b.txt", "12");
    r = Cli({"--catalogue", file, "scan", vol.Path(), "--rescan"});
    ASSERT_EQ(r.status, 0) << r.err;
    j = Json::parse(Cli({"--catalogue", file, "info", "--json"}).out);
    ASSERT_EQ(j["Discs"].size(), 1u);
    EXPECT_EQ(j["Discs"][0]["Number"], 1) << "a rescan keeps the disc's number";
    // A replaced disc keeps its content file name Disc1.cdc; no second content file and no
    // leftover temporary file may appear next to the catalogue and its lock.
    EXPECT_EQ(Listing(cat.Path()),
              (std::set<std::string>{"base.cdb", "base.cdb.lock", "Disc1.cdc"}));
    EXPECT_EQ(j["Discs"][0]["Name"], "My folder");
    // 7 is "hello" (5 bytes) plus the new b.txt holding "12" (2 bytes), so the rescan re-read the
    // folder.
    EXPECT_EQ(Json::parse(Cli({"--catalogue", file, "tree", "0", "--json"}).out)["Size"], 7);

    // A disc entered by hand needs a name.
    EXPECT_EQ(Cli({"--catalogue", file, "scan", "--manual"}).status, 1);
    r = Cli({"--catalogue", file, "scan", "--manual", "--name", "Shelf"});
    ASSERT_EQ(r.status, 0) << r.err;
    j = Json::parse(Cli({"--catalogue", file, "info", "--json"}).out);
    EXPECT_EQ(j["Discs"][1]["VolumeLabel"], "Shelf");
    EXPECT_EQ(j["Discs"][1]["Number"], 2);

    // A path that does not exist is a failure (1), while no path and no --manual is a usage error
    // (2).
    EXPECT_EQ(Cli({"--catalogue", file, "scan", vol / "nothing-here"}).status, 1);
    EXPECT_EQ(Cli({"--catalogue", file, "scan"}).status, 2);
}

TEST(CliScan, IsoImageTakesItsVolumeIdentity) {
    if (::access("/usr/bin/xorriso", X_OK) != 0)
        GTEST_SKIP() << "xorriso is not installed";
    TempDir cat, tree, out;
    test::WriteFile(tree / "song.mp3", std::string(3000, 's'));
    // The -V option sets the ISO volume identifier, which the scan should take as both label and
    // default name.
    auto x = test::Run({"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-J", "-V", "HOLIDAY", "-o",
                        out / "h.iso", tree.Path()});
    ASSERT_EQ(x.status, 0) << x.err;
    auto r = Cli({"--catalogue", cat / "base.cdb", "scan", out / "h.iso"});
    ASSERT_EQ(r.status, 0) << r.err;
    Json d = Json::parse(Cli({"--catalogue", cat / "base.cdb", "info", "--json"}).out)["Discs"][0];
    EXPECT_EQ(d["Name"], "HOLIDAY") << "without --name the label is the name";
    EXPECT_EQ(d["VolumeLabel"], "HOLIDAY");
    EXPECT_NE(d["VolumeSerial"], 0);
}

TEST(CliScan, AnInterruptedScanLeavesNoTrace) {
    TempDir cat, vol;
    // 40 folders of 250 empty files give 10000 entries, so the scan runs long enough for the kills
    // below to land at different stages.
    for (int d = 0; d < 40; ++d) {
        std::string dir = vol / ("d" + std::to_string(d));
        std::filesystem::create_directories(dir);
        for (int f = 0; f < 250; ++f)
            test::WriteFile(dir + "/f" + std::to_string(f), "");
    }
    const std::string file = cat / "base.cdb";
    ASSERT_EQ(Cli({"--catalogue", file, "new"}).status, 0);
    // Kept byte for byte to prove that a scan killed before adding its disc left the catalogue
    // file untouched.
    const std::string catalogueBefore = test::ReadFile(file);

    // Kill the scan at many moments; whenever it dies, the folder holds either what it held
    // before or the complete result, never a partial or temporary file, and never a content
    // file that the catalogue does not list.
    for (int delayMs : {1, 2, 4, 7, 10, 15, 20, 30, 45, 60, 80, 110, 150, 200}) {
        // fork and execl are used instead of Cli so the test holds the child's pid and can SIGKILL
        // it; _exit(127) ends a child whose exec failed without running the test process's exit
        // handlers.
        pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(TAVREL_CLI, TAVREL_CLI, "--catalogue", file.c_str(), "scan", vol.Path().c_str(),
                    "--name", "big", nullptr);
            ::_exit(127);
        }
        // Delays from 1 to 200 ms sample the scan from start-up to completion; once one run
        // finishes, later runs meet a catalogue that already holds the disc.
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        auto names = Listing(cat.Path());
        // Only the catalogue, its lock and names beginning with "Disc" longer than 8 characters
        // (such as Disc1.cdc) are allowed.
        for (const auto& n : names)
            EXPECT_TRUE(n == "base.cdb" || n == "base.cdb.lock" ||
                        (n.rfind("Disc", 0) == 0 && n.size() > 8))
                << "stray file " << n;
        // The catalogue is reopened in this process; EnsureContent loading each disc without
        // throwing shows every listed disc has a readable content file.
        auto base = TCDCBase::Create(file);
        for (const auto& disc : base->Discs)
            EXPECT_NO_THROW(disc->EnsureContent());
        std::size_t contentFiles = 0;
        for (const auto& n : names)
            contentFiles += n.rfind("Disc", 0) == 0;
        // Each file beginning with "Disc" counts as a content file, so equality with the disc
        // count means none is left unlisted.
        EXPECT_EQ(contentFiles, static_cast<std::size_t>(base->Count()))
            << "a content file no catalogue lists, killed after " << delayMs << " ms";
        if (base->Count() == 0) {
            EXPECT_EQ(test::ReadFile(file), catalogueBefore);
        }
    }
}

TEST(CliScan, ArchivesOnRequest) {
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    TempDir cat, vol;
    std::filesystem::create_directories(vol / "backup");
    // The Python snippet writes a zip holding one 10-byte member, 2009/beach.jpg, under backup/.
    auto made = test::Run({"/usr/bin/python3", "-c",
                           "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                           "z.writestr('2009/beach.jpg','x'*10)\nz.close()\n",
                           vol / "backup/photos.zip"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string file = cat / "base.cdb";
    // Asking for and refusing archives at once is contradictory and is rejected as a usage error.
    EXPECT_EQ(
        Cli({"--catalogue", file, "scan", vol.Path(), "--name", "n", "--archives", "--no-archives"})
            .status,
        2);
    auto r = Cli({"--catalogue", file, "scan", vol.Path(), "--name", "Backup", "--archives"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Cli({"--catalogue", file, "search", "beach*"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Search rows are tab-separated name, size and folder, and the folder runs through the archive
    // as if it were a directory.
    EXPECT_NE(r.out.find("beach.jpg\t10\tbackup/photos.zip/2009/"), std::string::npos) << r.out;
    r = Cli({"--catalogue", file, "export-html", cat / "hits.htm", "beach*"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(test::ReadFile(cat / "hits.htm").find("backup/photos.zip/2009/"), std::string::npos);

    Json tree = Json::parse(Cli({"--catalogue", file, "tree", "0", "--json"}).out);
    // The disc holds only the backup folder, and that folder only the zip, so both first entries
    // are fixed.
    const Json& zip = tree["Entries"][0]["Entries"][0];
    EXPECT_EQ(zip["Name"], "photos.zip");
    EXPECT_EQ(zip["Archive"], true);
    EXPECT_EQ(zip["Size"], std::filesystem::file_size(vol / "backup/photos.zip"));
    // The disc total uses the zip's size on disk, not the 10 bytes of its member.
    EXPECT_EQ(tree["Size"], zip["Size"]) << "the disc counts the archive at its own size";

    // Without the option (and the setting off) the archive is a file again.
    r = Cli({"--catalogue", file, "scan", vol.Path(), "--rescan"});
    ASSERT_EQ(r.status, 0) << r.err;
    tree = Json::parse(Cli({"--catalogue", file, "tree", "0", "--json"}).out);
    // After a rescan without --archives the zip has no Entries key, so its contents are no longer
    // listed.
    EXPECT_FALSE(tree["Entries"][0]["Entries"][0].contains("Entries"));
}

// Names with terminal escapes (a file's, a disc's) never reach the terminal as they are: the
// scan's notes, the rescan question, errors and export notes are escaped as rows are.
TEST(CliScan, NoMessageCarriesRawControlCharacters) {
    TempDir vol, cat;
    const std::string evil = "u \x1b]0;PWNED\x07 \x1b[2J";
    // A damaged archive: the scan notes it by name.
    tavrel::test::WriteFile(vol / (evil + ".zip"), "PK\x03\x04 this is no archive");
    tavrel::test::WriteFile(vol / "plain.txt", "x");
    const std::string file = cat / "base.cdb";
    // The explicit length 2 builds a string of exactly the ESC and BEL characters; a text is clean
    // when it holds neither.
    auto clean = [](const std::string& text) {
        return text.find_first_of(std::string("\x1b\x07", 2)) == std::string::npos;
    };
    auto r = Cli({"--catalogue", file, "scan", vol.Path(), "--name", evil, "--archives"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(clean(r.out)) << r.out;
    EXPECT_TRUE(clean(r.err)) << r.err;
    // The note must still be printed, with ESC shown as the four characters \x1b rather than
    // dropped.
    EXPECT_NE(r.err.find("\\x1b"), std::string::npos) << "the note is there, escaped: " << r.err;
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    // Scanning the same volume again without --rescan raises the rescan question; the name also
    // goes in as an unknown verb and as tree's disc argument.
    std::vector<Case> cases = {
        {"the rescan question", {"scan", vol.Path(), "--name", evil}},
        {"an unknown command", {evil}},
        {"a usage error", {"tree", evil}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--catalogue", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = Cli(args);
        EXPECT_TRUE(clean(r.out)) << c.what << ": " << r.out;
        EXPECT_TRUE(clean(r.err)) << c.what << ": " << r.err;
    }
    // A damaged content file: the disc's name is in the error and the export's note.
    std::string content = tavrel::test::ReadFile(cat / "Disc1.cdc");
    // Cutting the content file in half damages it, so each command below must fail with a message
    // naming the disc.
    tavrel::test::WriteFile(cat / "Disc1.cdc", content.substr(0, content.size() / 2));
    for (const Case& c : std::vector<Case>{{"tree", {"tree", "0"}},
                                           {"export-site", {"export-site", cat / "site.html"}},
                                           {"export-list", {"export-list", cat / "list.csv"}}}) {
        std::vector<std::string> args{"--catalogue", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = Cli(args);
        EXPECT_TRUE(clean(r.out)) << c.what << ": " << r.out;
        EXPECT_TRUE(clean(r.err)) << c.what << ": " << r.err;
        // Cleanliness alone would pass if nothing were printed, so a message on stderr is required
        // too.
        EXPECT_FALSE(r.err.empty()) << c.what;
    }
}

TEST(CliScan, AudioCdImageAndUdfBridge) {
    TempDir cat, img, src;
    // An audio CD image: two tracks of ffmpeg's sine, with CD-Text.
    auto x = test::Run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=4", "-ac", "2", "-f",
                        "s16le", img / "disc.bin"});
    ASSERT_EQ(x.status, 0) << x.err;
    // The cue sheet's TITLE and PERFORMER are CD-Text that should become the disc's name and
    // author; track 2 starts one second (75 frames) into the file.
    test::WriteFile(img / "disc.cue", "TITLE \"Große Werke\"\nPERFORMER \"Die Band\"\n"
                                      "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                      "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                                      "    INDEX 01 00:01:00\n");
    const std::string file = cat / "base.cdb";
    auto r = Cli({"--catalogue", file, "scan", img / "disc.cue"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    Json d = Json::parse(Cli({"--catalogue", file, "info", "--json"}).out)["Discs"][0];
    EXPECT_EQ(d["Name"], "Große Werke");
    EXPECT_EQ(d["Author"], "Die Band");
    EXPECT_EQ(d["VolumeLabel"], "Audio CD");
    // Two tracks at 00:02:00 and 00:03:00, 300 frames in all: Windows' serial of a short disc.
    EXPECT_EQ(d["VolumeSerial"], 0x200 + 0x300 + 0 + 300);
    EXPECT_NE(d["Description"].get<std::string>().find("MusicBrainz disc ID: "), std::string::npos)
        << d["Description"];
    Json tree = Json::parse(Cli({"--catalogue", file, "tree", "0", "--json"}).out);
    ASSERT_EQ(tree["Entries"].size(), 2u) << tree.dump();
    EXPECT_EQ(tree["Entries"][0]["Name"], "Track01.cda");
    EXPECT_EQ(tree["Entries"][0]["Size"], 44);
    EXPECT_EQ(tree["Entries"][1]["Name"], "Track02.cda");

    // A UDF bridge: the UDF names, not the ISO 9660 ones.
    std::filesystem::create_directories(src / "Übung");
    test::WriteFile(src / "Übung/größe.txt", "hallo");
    // The -udf option adds a UDF tree beside the ISO 9660 one, and the scan must list the UDF
    // names with their non-ASCII letters.
    x = test::Run({"/usr/bin/genisoimage", "-quiet", "-udf", "-input-charset", "utf-8", "-o",
                   img / "bridge.iso", src.Path()});
    ASSERT_EQ(x.status, 0) << x.err;
    r = Cli({"--catalogue", file, "scan", img / "bridge.iso", "--name", "Bridge"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // Index 1 is the second disc, the bridge image, since the audio CD took index 0.
    tree = Json::parse(Cli({"--catalogue", file, "tree", "1", "--json"}).out);
    ASSERT_EQ(tree["Entries"].size(), 1u) << tree.dump();
    EXPECT_EQ(tree["Entries"][0]["Name"], "Übung");
    EXPECT_EQ(tree["Entries"][0]["Entries"][0]["Name"], "größe.txt");
}
