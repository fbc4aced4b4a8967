// Archives read as folders of their members: every name kept, as bsdtar lists it.

#include "acquisition/Scanner.h"
#include "platform/Files.h"
#include "readers_support.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The members bsdtar lists (in UTF-8), as "path/" and "path size", sorted; "./" left out.
std::vector<std::string> BsdtarPaths(const std::string& archive) {
    CommandResult r = RunUtf8({"/usr/bin/bsdtar", "-tvf", archive});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // "drwxr-xr-x  0 0 0  0 Dec 14 16:24 ./Übung/": mode, links, owner, group, size,
        // three date fields, then the name.
        std::istringstream fields(line);
        std::string mode, links, owner, group, size, d1, d2, d3, name;
        fields >> mode >> links >> owner >> group >> size >> d1 >> d2 >> d3;
        std::getline(fields, name);
        name.erase(0, name.find_first_not_of(' '));
        if (name.rfind("./", 0) == 0)
            name.erase(0, 2);
        if (name.empty() || name == ".")
            continue;
        if (mode[0] == 'd')
            out.push_back(name.back() == '/' ? name : name + "/");
        else
            out.push_back(name + " " + size);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> ScannedMembers(const std::string& archive, std::vector<std::string>& log,
                                        const WalkOptions& base = {}) {
    return WalkedPaths([&](ContentEntryWriter& out) {
        const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        UniqueFd owned(fd);
        WalkCounters counters;
        WalkOptions options = base;
        options.Archives = true;
        options.Log = [&](const std::string& line) { log.push_back(line); };
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(archive));
        ASSERT_TRUE(ScanArchive(fd, "a", size, 0, "/", out, counters, {}, options));
    });
}

} // namespace

// The scan runs in the "C" locale (the test program never sets one), as tavrel-cli does: names
// beyond ASCII are had in UTF-8 all the same, in every format that stores them so.
TEST(ArchiveMembers, NamesBeyondAsciiAreKeptInEveryFormat) {
    if (!Have("/usr/bin/bsdtar"))
        GTEST_SKIP() << "bsdtar is not installed";
    TempDir dir;
    MakeNamesBeyondAscii(dir / "src");
    const std::vector<std::vector<std::string>> makers = {
        {"--format", "zip"},   {"--format", "7zip"}, {"-z", "--format", "pax"},
        {"--format", "ustar"}, {"--format", "cpio"}, {"-J", "--format", "gnutar"}};
    int n = 0;
    for (const auto& how : makers) {
        const std::string archive = dir / ("a" + std::to_string(n++));
        std::vector<std::string> argv{"/usr/bin/bsdtar", "-cf", archive};
        argv.insert(argv.end(), how.begin(), how.end());
        argv.insert(argv.end(), {"-C", dir / "src", "."});
        CommandResult made = RunUtf8(argv);
        ASSERT_EQ(made.status, 0) << made.err;
        std::vector<std::string> log;
        const std::vector<std::string> members = ScannedMembers(archive, log);
        std::vector<std::string> expected;
        for (const std::string& p : BsdtarPaths(archive))
            expected.push_back("a/" + p);
        expected.insert(expected.begin(), "a/");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(members, expected) << how.back();
        EXPECT_NE(std::find(members.begin(), members.end(), "a/Übung/größe.txt 7"), members.end())
            << how.back();
        EXPECT_TRUE(log.empty()) << how.back() << ": " << (log.empty() ? "" : log[0]);
    }
}

// A zip written by a tool that stores names in a legacy code page, without the UTF-8 flag: the
// name is kept by its bytes, as the loader keeps any name.
TEST(ArchiveMembers, NamesThatAreNoUtf8AreKeptByTheirBytes) {
    if (!Have("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    const std::string zip = dir / "cp437.zip";
    // Python writes a name that is not ASCII with the UTF-8 flag; this writes the header by hand
    // with the bytes of "Übung.txt" in code page 437 (0x9A for Ü) and no flag.
    CommandResult r = test::Run({"/usr/bin/python3", "-c",
                                 "import zipfile,sys\n"
                                 "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                 "i=zipfile.ZipInfo('Xbung.txt',(2009,5,6,7,8,10))\n"
                                 "z.writestr(i,'abc')\n"
                                 "z.close()\n"
                                 "b=open(sys.argv[1],'rb').read().replace(b'Xbung',b'\\x9abung')\n"
                                 "open(sys.argv[1],'wb').write(b)\n",
                                 zip});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> log;
    const std::vector<std::string> members = ScannedMembers(zip, log);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[1], std::string("a/\x9a") + "bung.txt 3");
}

// A 166-byte xar whose table of contents marks a file twice as the original of its hard links:
// libarchive's list of originals then points at itself, and reading the first header never
// returns, asking for no data. The bound holds all the same: the scan goes on past it, keeps the
// file, says so, and reads the archive beside it.
TEST(ArchiveMembers, ALinkLoopedXarIsStoppedAtTheTimeBound) {
    if (!Have("/usr/bin/python3") || !Have("/usr/bin/bsdtar"))
        GTEST_SKIP() << "python3 or bsdtar is not installed";
    TempDir dir;
    const std::string volume = dir / "volume";
    std::filesystem::create_directories(volume);
    CommandResult made = test::Run(
        {"/usr/bin/python3", "-c",
         "import struct,zlib,sys\n"
         "toc=b'<?xml version=\"1.0\" encoding=\"UTF-8\"?><xar><toc>'\\\n"
         "  b'<file id=\"1\"><name>a</name><type link=\"original\">file</type>'\\\n"
         "  b'<type link=\"original\">file</type></file>'\\\n"
         "  b'<file id=\"2\"><name>b</name><type link=\"1\">hardlink</type></file></toc></xar>'\n"
         "z=zlib.compress(toc)\n"
         "open(sys.argv[1],'wb').write(b'xar!'+struct.pack('>HHQQI',28,1,len(z),len(toc),0)+z)\n",
         volume + "/loop.xar"});
    ASSERT_EQ(made.status, 0) << made.err;
    MakeNamesBeyondAscii(dir / "src");
    ASSERT_EQ(RunUtf8({"/usr/bin/bsdtar", "--format", "zip", "-cf", volume + "/b.zip", "-C",
                       dir / "src", "."})
                  .status,
              0);
    std::vector<std::string> log;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> paths = WalkedPaths([&](ContentEntryWriter& out) {
        WalkCounters counters;
        WalkOptions options;
        options.Archives = true;
        options.MaxArchiveSeconds = 1;
        options.Log = [&](const std::string& line) { log.push_back(line); };
        ScanFolder(volume, out, counters, {}, options);
    });
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              20.0);
    EXPECT_NE(
        std::find(paths.begin(), paths.end(),
                  "loop.xar " + std::to_string(std::filesystem::file_size(volume + "/loop.xar"))),
        paths.end())
        << ::testing::PrintToString(paths);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "b.zip/Übung/größe.txt 7"), paths.end());
    ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "Archive \"" + volume +
                          "/loop.xar\": reading took longer than the limit before its first "
                          "member; it is recorded as a file");
}
