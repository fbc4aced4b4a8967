// Scans with file details from the command line: tags, photo data, video sizes and descriptions
// become searchable comments; a scan without details gives the tree it always gave; `details`
// fills in a disc scanned without them; a reader that fails costs one file.

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/Disc.h"
#include "catalogue/FieldStream.h"
#include "catalogue/ThumbnailFile.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using tavrel::test::Cli;
using tavrel::test::Run;
using tavrel::test::TempDir;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// True when part occurs anywhere in text.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Whether the file at path exists and this process may execute it; decides whether media files are
// made.
bool Tool(const char* path) {
    return ::access(path, X_OK) == 0;
}

// Every entry of disc 0 as "path\tcomment", in stored order.
std::vector<std::string> Entries(const std::string& catalogue, int disc = 0) {
    // Runs tree --json for the given disc and flattens it depth first, each folder before its
    // contents, with names joined by "/". For example, b.flac in music yields "music/b.flac", a
    // tab, then its comment.
    auto r = Cli({"--catalogue", catalogue, "tree", std::to_string(disc), "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out;
    // A std::function rather than auto, because the lambda calls itself for nested Entries.
    std::function<void(const Json&, const std::string&)> walk = [&](const Json& list,
                                                                    const std::string& prefix) {
        for (const Json& e : list) {
            std::string path = prefix + e["Name"].get<std::string>();
            // Every entry must carry a Comment string; get throws if it is missing or of another
            // type.
            out.push_back(path + "\t" + e["Comment"].get<std::string>());
            if (e.contains("Entries"))
                walk(e["Entries"], path + "/");
        }
    };
    walk(Json::parse(r.out)["Entries"], "");
    return out;
}

std::string CommentOf(const std::vector<std::string>& entries, const std::string& path) {
    // Matching path plus a tab keeps "game" from matching "game/trader.exe". The result is the
    // text after the tab, possibly empty.
    for (const std::string& e : entries)
        if (e.compare(0, path.size() + 1, path + "\t") == 0)
            return e.substr(path.size() + 1);
    // A text no comment is expected to equal, so a missing entry is told apart from an empty
    // comment.
    return "<no such entry>";
}

// A folder standing in for a disc: descriptions, and media when the tools are there.
struct Volume {
    TempDir dir;
    // The volume root is the vol subfolder of the temporary folder.
    std::string path = dir / "vol";
    // True only when all three tools exist and every media file below was made.
    bool media = false;

    Volume() {
        fs::create_directories(path + "/game");
        fs::create_directories(path + "/music");
        fs::create_directories(path + "/photos");
        // The two CRLF lines of FILE_ID.DIZ are expected as the game folder's comment, joined by
        // one space: "Space Trader v2 (c) 1995".
        tavrel::test::WriteFile(path + "/game/FILE_ID.DIZ", "Space Trader v2\r\n(c) 1995\r\n");
        tavrel::test::WriteFile(path + "/game/trader.exe", "MZ");
        // Each descript.ion line pairs a file name with its description, here for notes.txt.
        tavrel::test::WriteFile(path + "/descript.ion",
                                "notes.txt Liner notes of the Hamburg concerts\r\n");
        tavrel::test::WriteFile(path + "/notes.txt", "n");
        // Without any one tool the volume keeps only the description files. In that case media
        // stays false and broken.mp3 is not written either.
        if (!Tool("/usr/bin/ffmpeg") || !Tool("/usr/bin/convert") || !Tool("/usr/bin/exiftool"))
            return;
        // Runs argv, reports a nonzero status as a test failure with its stderr, and tells the
        // chain whether to go on.
        auto ok = [](const std::vector<std::string>& argv) {
            auto r = Run(argv);
            EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
            return r.status == 0;
        };
        // -nostdin keeps ffmpeg off the test's standard input, -v error quiets it and -y lets it
        // overwrite.
        const std::vector<std::string> quiet = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"};
        auto ffmpeg = [&](std::vector<std::string> more) {
            std::vector<std::string> argv = quiet;
            argv.insert(argv.end(), more.begin(), more.end());
            return ok(argv);
        };
        // The && chain stops at the first failed step, leaving media false and the later files
        // unmade. It makes a 3-second tone at 128 kbit/s with five tags and a 2-second FLAC with
        // two tags. Then come 2 seconds of 320x240 video, a 640x480 JPEG given make, model and
        // date taken, and a 300x200 PNG.
        media = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-b:a", "128k",
                        "-metadata", "artist=The Beatles", "-metadata", "title=Twist and Shout",
                        "-metadata", "album=Live in Hamburg", "-metadata", "date=1962", "-metadata",
                        "track=4", path + "/music/04 twist.mp3"}) &&
                ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-metadata",
                        "artist=Nina Simone", "-metadata", "title=Feeling Good",
                        path + "/music/b.flac"}) &&
                ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2", "-pix_fmt",
                        "yuv420p", path + "/clip.mp4"}) &&
                ok({"/usr/bin/convert", "-size", "640x480", "gradient:red-blue",
                    path + "/photos/img_0001.jpg"}) &&
                ok({"/usr/bin/exiftool", "-q", "-overwrite_original", "-Make=Canon",
                    "-Model=Canon PowerShot A70", "-DateTimeOriginal=2004:05:17 14:03:22",
                    path + "/photos/img_0001.jpg"}) &&
                ok({"/usr/bin/convert", "-size", "300x200", "xc:green", path + "/photos/b.png"});
        // A file that is not what its name says.
        tavrel::test::WriteFile(path + "/music/broken.mp3", std::string(5000, '\xFF'));
    }
};

// The names of the files disc 0's thumbnail file has pictures of (none: no valid file).
std::vector<std::string> ThumbnailNames(const std::string& catalogue) {
    // Opens the catalogue through the library rather than the CLI and loads disc 0's content,
    // since thumbnail records are matched against the disc's tree.
    tavrel::TCDCBase base(catalogue);
    base.Load();
    tavrel::TCDCDisc& disc = base.Disc(0);
    disc.EnsureContent();
    std::vector<std::string> names;
    std::string reason;
    auto file = tavrel::LoadDiscThumbnails(disc, &reason);
    // A failed load returns one element holding the reason, so a failed comparison shows why.
    if (!file)
        return {"<none: " + reason + ">"};
    // ThumbnailRecords gives each picture's tree record in the thumbnail file's order, or kNoRec
    // when it points past the tree.
    for (tavrel::RecIndex r : tavrel::ThumbnailRecords(disc.Tree(), *file)) {
        names.emplace_back(r == tavrel::kNoRec ? "<past the tree>" : disc.Tree().Name(r));
        // names.size() - 1 is the index of the picture just named; each must be found with data.
        EXPECT_FALSE(file->Find(file->FileAt(names.size() - 1)).empty());
    }
    std::sort(names.begin(), names.end()); // the folder's listing order is the file system's
    return names;
}

} // namespace

TEST(CliDetails, DescriptionsAndTagsAreSearchableAndTheTreeStaysTheSame) {
    Volume v;
    TempDir cat, plainCat;
    const std::string file = cat / "base.cdb";
    const std::string plainFile = plainCat / "base.cdb";
    // The same volume is scanned twice into separate catalogues, once with --details and once with
    // --no-details.
    auto r = Cli({"--catalogue", file, "scan", v.path, "--name", "Details", "--details"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Cli({"--catalogue", plainFile, "scan", v.path, "--name", "Details", "--no-details"});
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<std::string> with = Entries(file), without = Entries(plainFile);
    ASSERT_EQ(with.size(), without.size());
    for (std::size_t i = 0; i < with.size(); ++i) {
        // The same entries in the same order; only comments differ, and only with details.
        EXPECT_EQ(with[i].substr(0, with[i].find('\t')),
                  without[i].substr(0, without[i].find('\t')));
        // Taking substr from the tab of an entry with no comment leaves just the tab.
        EXPECT_EQ(without[i].substr(without[i].find('\t')), "\t") << without[i];
    }
    EXPECT_EQ(CommentOf(with, "game"), "Space Trader v2 (c) 1995");
    EXPECT_EQ(CommentOf(with, "notes.txt"), "Liner notes of the Hamburg concerts");
    // Finding the description through search shows that comments are searched.
    r = Cli({"--catalogue", file, "search", "*Hamburg*"});
    EXPECT_TRUE(Has(r.out, "notes.txt")) << r.out;

    // Everything below needs the generated media files.
    if (!v.media)
        GTEST_SKIP() << "ffmpeg, ImageMagick or exiftool is not installed";
    // The bit rate is TagLib's average over the file (tags and all): 128 or 129.
    const std::string song = CommentOf(with, "music/04 twist.mp3");
    // Everything before the last separator, which precedes the bit rate, is compared exactly. The
    // 3-second tone gives 0:03.
    EXPECT_EQ(song.substr(0, song.rfind(" \xC2\xB7 ")),
              "The Beatles \xE2\x80\x93 Twist and Shout \xC2\xB7 Live in Hamburg (1962) \xC2\xB7 "
              "track 4 \xC2\xB7 0:03")
        << song;
    EXPECT_TRUE(song.ends_with(" \xC2\xB7 128 kbit/s") || song.ends_with(" \xC2\xB7 129 kbit/s"))
        << song;
    EXPECT_TRUE(Has(CommentOf(with, "music/b.flac"), "Nina Simone \xE2\x80\x93 Feeling Good"));
    // The literals are split because a hex escape would go on to swallow the digits that follow
    // it, here 480; the same holds for 240 below.
    EXPECT_TRUE(Has(CommentOf(with, "photos/img_0001.jpg"),
                    "taken 2004-05-17 14:03:22 \xC2\xB7 Canon PowerShot A70 \xC2\xB7 640\xC3\x97"
                    "480"))
        << CommentOf(with, "photos/img_0001.jpg");
    EXPECT_TRUE(Has(CommentOf(with, "clip.mp4"), "0:02 \xC2\xB7 320\xC3\x97"
                                                 "240"))
        << CommentOf(with, "clip.mp4");
    // 5000 bytes of 0xFF named .mp3 give no comment, yet the scan still exited 0.
    EXPECT_EQ(CommentOf(with, "music/broken.mp3"), "");
    // The artist, album and camera model must each be found; a "Total 0 item" line in the output
    // counts as no hit.
    for (const char* pattern : {"*Beatles*", "*Live in Hamburg*", "*PowerShot A70*"}) {
        r = Cli({"--catalogue", file, "search", pattern});
        EXPECT_EQ(r.status, 0) << pattern << r.err;
        EXPECT_FALSE(Has(r.out, "Total 0 item")) << pattern << "\n" << r.out;
    }
    // The catalogue scanned without details has no tag text to find.
    r = Cli({"--catalogue", plainFile, "search", "*Beatles*"});
    EXPECT_FALSE(Has(r.out, "twist")) << r.out;

    // The pictures' thumbnails, tied to the disc's files; none without details.
    EXPECT_EQ(ThumbnailNames(file), (std::vector<std::string>{"b.png", "img_0001.jpg"}));
    // Thumbnail files take the disc number, Disc1.cdt for disc 1; the plain scan made none.
    EXPECT_FALSE(fs::exists(plainCat / "Disc1.cdt"));
    // --thumbnails embeds the pictures in the page as base64 JPEG data.
    r = Cli({"--catalogue", file, "export-html", cat / "hits.htm", "*.jpg", "--thumbnails"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(tavrel::test::ReadFile(cat / "hits.htm"), "data:image/jpeg;base64,"));
    // A date range by the date taken selects the photo.
    r = Cli(
        {"--catalogue", file, "search", "*", "--after", "2004-05-01", "--before", "2004-06-01"});
    // The photo's date taken, 2004-05-17, lies inside the range. b.png has no date taken, and its
    // file time is the time of the run.
    EXPECT_TRUE(Has(r.out, "img_0001.jpg")) << r.out;
    EXPECT_FALSE(Has(r.out, "b.png")) << r.out;
    // --in comments limits the search to comments, where Canon appears only in the photo's camera
    // text.
    r = Cli({"--catalogue", file, "search", "*Canon*", "--in", "comments"});
    EXPECT_TRUE(Has(r.out, "img_0001.jpg")) << r.out;
}

TEST(CliDetails, DetailsFillsInADiscKeepingItsTreeAndChecksums) {
    Volume v;
    TempDir cat;
    const std::string file = cat / "base.cdb";
    // A scan without --details leaves comments empty, as notes.txt shows. --checksums records
    // checksums for the verify runs below.
    auto r = Cli({"--catalogue", file, "scan", v.path, "--name", "Later", "--checksums"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> before = Entries(file);
    EXPECT_EQ(CommentOf(before, "notes.txt"), "");

    // details reads the source again for disc 0 and fills in comments without changing its
    // entries.
    r = Cli({"--catalogue", file, "details", "0", v.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Disc 0 (number 1): ")) << r.out;
    std::vector<std::string> after = Entries(file);
    // The entry paths and their order must be exactly those of the scan.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].substr(0, after[i].find('\t')),
                  before[i].substr(0, before[i].find('\t')));
    EXPECT_EQ(CommentOf(after, "notes.txt"), "Liner notes of the Hamburg concerts");
    EXPECT_EQ(CommentOf(after, "game"), "Space Trader v2 (c) 1995");

    if (v.media) {
        EXPECT_EQ(ThumbnailNames(file), (std::vector<std::string>{"b.png", "img_0001.jpg"}));
    }
    // The checksums still belong to the disc, and the catalogue is sound.
    r = Cli({"--catalogue", file, "verify", "0", v.path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "compared by checksum")) << r.out;
    // open-check takes the catalogue file as its own argument.
    r = Cli({"open-check", file});
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    // Read again: nothing changes.
    r = Cli({"--catalogue", file, "details", "0", v.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, " 0 comments changed")) << r.out;
    EXPECT_EQ(Entries(file), after);

    // Without thumbnails, the thumbnail file follows the new stamp too.
    tavrel::test::WriteFile(v.path + "/descript.ion", "notes.txt Other notes\r\n");
    r = Cli({"--catalogue", file, "details", "0", v.path, "--no-thumbnails"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CommentOf(Entries(file), "notes.txt"), "Other notes");
    if (v.media) {
        EXPECT_EQ(ThumbnailNames(file), (std::vector<std::string>{"b.png", "img_0001.jpg"}));
    }
    r = Cli({"--catalogue", file, "verify", "0", v.path});
    EXPECT_TRUE(Has(r.out, "compared by checksum")) << r.out;

    // A source folder that does not exist, and a disc index past the single disc, both fail.
    r = Cli({"--catalogue", file, "details", "0", v.dir / "nowhere"});
    EXPECT_NE(r.status, 0);
    r = Cli({"--catalogue", file, "details", "7", v.path});
    EXPECT_NE(r.status, 0);
}

TEST(CliDetails, AReaderThatCrashesCostsOneFile) {
    TempDir cat, vol;
    // With the hook variable set, the file a-crash-probe.mp3 is expected to make the probe fail;
    // b.txt is a plain file with a description.
    tavrel::test::WriteFile(vol / "a-crash-probe.mp3", "x");
    tavrel::test::WriteFile(vol / "descript.ion", "b.txt still described\r\n");
    tavrel::test::WriteFile(vol / "b.txt", "x");
    ::setenv("TAVREL_PROBE_TEST_HOOK", "1", 1);
    // The hook is set just before this run so the CLI and its probe inherit it, and unset right
    // after so no later test does.
    auto r = Cli({"--catalogue", cat / "base.cdb", "scan", vol.Path(), "--name", "C", "--details"});
    ::unsetenv("TAVREL_PROBE_TEST_HOOK");
    ASSERT_EQ(r.status, 0) << r.err;
    // The failure is reported on stderr naming the file, the scan still exits 0 and b.txt keeps
    // its description.
    EXPECT_TRUE(Has(r.err, "a-crash-probe.mp3\" could not be read: the probe failed on it"))
        << r.err;
    EXPECT_EQ(CommentOf(Entries(cat / "base.cdb"), "b.txt"), "still described");
}

// A catalogued name that would lead out of the source ("..", ".", one with a slash or a NUL
// byte; an imported list can make any of them) is not in the source: nothing outside SOURCE is
// read, neither its descriptions nor its files' details and thumbnails.
TEST(CliDetails, NamesThatLeadOutOfTheSourceAreNotInIt) {
    TempDir root, cat;
    // The source is root/a/src. The secrets lie in root/a, root and root/a/x, each one or two ".."
    // steps out of it.
    const std::string source = root / "a/src";
    fs::create_directories(source);
    fs::create_directories(root / "a/x");
    tavrel::test::WriteFile(source + "/real.txt", "x");
    // With convert present, secret.jpg becomes a real 64x64 picture, so reading it could surface
    // as "64x64" in the tree or as a thumbnail file. Without convert the file holds 13 bytes of
    // text.
    const bool pictures = Tool("/usr/bin/convert");
    for (const std::string& folder : {root / "a", root.Path(), root / "a/x"}) {
        tavrel::test::WriteFile(folder + "/descript.ion", "secret.jpg Leaked\r\n");
        tavrel::test::WriteFile(folder + "/secret.jpg", "not a picture");
        if (pictures)
            tavrel::test::Run({"/usr/bin/convert", "-size", "64x64", "xc:red", folder + "/secret.jpg"});
    }
    // Each disc: its folders from the top, then descript.ion and secret.jpg inside.
    const std::vector<std::vector<std::string>> cases = {
        {".."},
        {"..", ".."},
        {"../x"},
        {"sub/../.."},
        {".", ".."},
        {"./.."},
        {std::string("..\0z", 4)},
        {std::string("\0", 1), ".."},
        {"../../a"},
        {},
    };
    // In the cases above, "..\0z" is built with an explicit length of 4 because the const char*
    // constructor would stop at the NUL and give "..". The one-byte NUL name is built the same
    // way.
    const std::string file = cat / "base.cdb";
    {
        // The block ends this TCDCBase before any CLI run opens the catalogue.
        tavrel::TCDCBase base(file);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // Disc numbers start at 1, so case i is disc index i and content file Disc<i+1>.cdc.
            auto d = std::make_shared<tavrel::TCDCDisc>(static_cast<std::int32_t>(i + 1), &base);
            d->Name = "case " + std::to_string(i);
            d->UpdateCheckValue();
            std::string bytes;
            tavrel::FieldWriter w(bytes);
            tavrel::WriteContentPrologue(w, d->Header());
            tavrel::ContentEntryWriter e(bytes);
            // Each listed name becomes a folder inside the previous one, so {"..", ".."} puts the
            // two files two folder levels down.
            for (const std::string& f : cases[i])
                e.BeginFolder(f, 0x2E8F0000);
            e.File("descript.ion", 20, 0);
            e.File("secret.jpg", 13, 0);
            if (cases[i].empty()) // a file named with the way out, at the top
                e.File("../secret.jpg", 13, 0);
            e.End();
            tavrel::WriteContentFile(d->ContentFile(), bytes, false);
            base.AddDisc(d);
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // details must exit 0 on every case while reading nothing outside source.
        auto r = Cli({"--catalogue", file, "details", std::to_string(i), source});
        EXPECT_EQ(r.status, 0) << i << ": " << r.err;
        r = Cli({"--catalogue", file, "tree", std::to_string(i), "--json"});
        EXPECT_FALSE(Has(r.out, "Leaked")) << i << ": " << r.out;
        EXPECT_FALSE(Has(r.out, "64x64")) << i << ": " << r.out;
        // No thumbnail file Disc<i+1>.cdt means no picture was taken from outside.
        EXPECT_FALSE(fs::exists(cat / ("Disc" + std::to_string(i + 1) + ".cdt"))) << i;
    }
}

// The probe ends with the scan that started it, however the scan ends: a scan killed while the
// probe is stuck in a file leaves no probe behind.
TEST(CliDetails, AKilledScanTakesItsProbeWithIt) {
    TempDir cat, vol;
    // With the hook variable set, a-hang-probe.jpg is the file the probe is expected to get stuck
    // in.
    tavrel::test::WriteFile(vol / "a-hang-probe.jpg", "x");
    ::setenv("TAVREL_PROBE_TEST_HOOK", "1", 1);
    const std::string catalogue = cat / "base.cdb";
    // fork and exec rather than Cli, so the test holds the scan's pid and can kill it mid-run.
    const pid_t scan = ::fork();
    if (scan == 0) {
        // The child's stdout and stderr go to /dev/null. _exit(127) ends the child if execl fails,
        // without running any of the test process's exit handlers.
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(TAVREL_CLI, TAVREL_CLI, "--catalogue", catalogue.c_str(), "scan",
                vol.Path().c_str(), "--name", "K", "--details", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::unsetenv("TAVREL_PROBE_TEST_HOOK");
    // fork returns -1 on failure. The hook variable was copied into the child's environment before
    // the parent unset it.
    ASSERT_GT(scan, 0);
    // The scan's probe: the child of the scan named tavrel-probe.
    auto probeOf = [](pid_t parent) -> pid_t {
        // Walks the numeric entries of /proc and reads each stat line, "pid (comm) state ppid
        // ...". Returns the pid of a tavrel-probe whose parent is the given pid, or 0 when there
        // is none.
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::string stat;
            try {
                stat = tavrel::test::ReadFile(e.path().string() + "/stat");
            } catch (const std::exception&) {
                continue; // ended meanwhile
            }
            // The last ')' ends the command name, which may itself hold parentheses, so state and
            // ppid are parsed after it.
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos || stat.find("(tavrel-probe)") == std::string::npos)
                continue;
            int ppid = 0;
            char state = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
                ppid == parent)
                return static_cast<pid_t>(std::stol(name));
        }
        return 0;
    };
    pid_t probe = 0;
    // Polls every 50 ms, up to 200 tries or 10 seconds, until the probe appears.
    for (int i = 0; i < 200 && probe == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        probe = probeOf(scan);
    }
    ASSERT_NE(probe, 0) << "the scan started no probe";
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // into the stuck file
    ::kill(scan, SIGKILL);
    // SIGKILL gives the scan no chance to clean up; waitpid reaps it.
    int status = 0;
    ::waitpid(scan, &status, 0);
    // Gone, or a zombie waiting for whoever inherited it.
    bool ended = false;
    // Up to 100 tries of 50 ms, 5 seconds in all. The probe counts as ended when its stat cannot
    // be read, when its state two characters after the ')' is Z, or when the pid now belongs to
    // another program.
    for (int i = 0; i < 100 && !ended; ++i) {
        std::string stat;
        try {
            stat = tavrel::test::ReadFile("/proc/" + std::to_string(probe) + "/stat");
        } catch (const std::exception&) {
        }
        const std::size_t close = stat.rfind(')');
        ended = stat.empty() || close == std::string::npos || stat[close + 2] == 'Z' ||
                stat.find("(tavrel-probe)") == std::string::npos;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended) << "the probe " << probe << " outlived the killed scan";
    // A probe that outlived the scan is killed so it does not linger after the test.
    if (!ended)
        ::kill(probe, SIGKILL);
}
