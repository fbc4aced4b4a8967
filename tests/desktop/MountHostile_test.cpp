// `tavrel-cli mount` for real against unlucky and hostile input: the signals that end it, names
// at and past NAME_MAX, thousands of alike names in one folder, sizes at the ends of 64 bits, and
// mount points that would make the file system read the catalogue through itself.

#include "catalogue/DosTime.h"
#include "desktop/CatalogueFolders.h"
#include "desktop/ShelfFixture.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// Whether a file system is mounted at path, from /proc/self/mounts: never touches the mount
// itself (which may hang when it is the fault under test).
bool IsMounted(const std::string& path) {
    std::ifstream in("/proc/self/mounts");
    std::string device, point, rest;
    while (in >> device >> point && std::getline(in, rest))
        if (point == path)
            return true;
    return false;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The names `find DIR -mindepth 1 -maxdepth 1` lists, through timeout(1): a hang is a failure.
std::vector<std::string> ListNames(const std::string& dir, int seconds) {
    auto r = test::Run({"/usr/bin/timeout", std::to_string(seconds), "/usr/bin/find", dir,
                        "-mindepth", "1", "-maxdepth", "1", "-printf", "%f\\0"});
    EXPECT_EQ(r.status, 0) << "find " << dir << ": " << r.err;
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < r.out.size()) {
        std::size_t end = r.out.find('\0', pos);
        names.push_back(r.out.substr(pos, end - pos));
        pos = end + 1;
    }
    return names;
}

class MountHostile : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/dev/fuse", F_OK) != 0)
            GTEST_SKIP() << "/dev/fuse is missing: FUSE file systems cannot be mounted here";
        folder = data / "shelf";
        ::mkdir(folder.c_str(), 0700);
        catalogue = folder + "/base.cdb";
        test::WriteShelfCatalogue(catalogue);
        mnt = points.Path() + "m";
        ::mkdir(mnt.c_str(), 0700);
    }

    void TearDown() override {
        for (const auto& point : {mnt, folder, folder + "/inside", data.Path() + "shelf-link",
                                  data.Path().substr(0, data.Path().size() - 1)})
            if (IsMounted(point))
                test::Run({"/usr/bin/fusermount3", "-u", "-z", point});
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    void MountIt() {
        auto r = test::Cli({"--catalogue", catalogue, "mount", mnt});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(IsMounted(mnt));
    }

    // tavrel-cli mount --foreground in a child process of its own; ignoreInterrupt starts it
    // with SIGINT ignored, as a shell starts a background job.
    void StartForeground(bool ignoreInterrupt) {
        std::string home = data.Path() + "home";
        ::mkdir(home.c_str(), 0700);
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (ignoreInterrupt)
                ::signal(SIGINT, SIG_IGN);
            ::setenv("HOME", home.c_str(), 1);
            const char* argv[] = {TAVREL_CLI, "--catalogue", catalogue.c_str(),
                                  "mount",    mnt.c_str(),   "--foreground",
                                  nullptr};
            ::execv(TAVREL_CLI, const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ASSERT_TRUE(WaitFor([&] { return IsMounted(mnt); }, 10s)) << "never mounted";
    }

    // The child's exit status once it ended; -1 when it is still running after bound.
    int WaitChild(std::chrono::milliseconds bound) {
        int status = 0;
        bool ended = WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, bound);
        if (!ended)
            return -1;
        child = 0;
        return status;
    }

    test::TempDir data;
    test::TempDir points;
    std::string folder;
    std::string catalogue;
    std::string mnt;
    pid_t child = 0;
};

TEST_F(MountHostile, EndSignalsUnmountAndEndTheProcess) {
    struct Case {
        int Signal;
        bool IgnoredAtStart;
        bool FolderOpen; // a program keeps a folder of the mount open
    };
    const Case cases[] = {
        {SIGTERM, false, false}, {SIGINT, false, false}, {SIGHUP, false, false},
        {SIGINT, true, false},   {SIGTERM, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::strsignal(c.Signal) + std::string(c.IgnoredAtStart ? " (was ignored)" : "") +
                     (c.FolderOpen ? " (folder open)" : ""));
        StartForeground(c.IgnoredAtStart);
        ASSERT_FALSE(ListNames(mnt, 10).empty());
        int open = -1;
        if (c.FolderOpen)
            open = ::open((mnt + "/1 Holiday 2009/Music").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::kill(child, c.Signal), 0);
        int status = WaitChild(5s);
        EXPECT_NE(status, -1) << "the process stayed";
        if (status != -1) {
            EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal: " << status;
        }
        EXPECT_FALSE(IsMounted(mnt)) << "the mount stayed";
        if (open >= 0)
            ::close(open);
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            child = 0;
        }
        if (IsMounted(mnt))
            test::Run({"/usr/bin/fusermount3", "-u", "-z", mnt});
    }
}

TEST_F(MountHostile, SizesAtTheEndsOf64BitsSaturate) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string Name;
        std::int64_t Size;
        std::int64_t ShownSize;
        std::int64_t Blocks;
    };
    const std::vector<Case> cases = {
        {"max", max, max, max / 512 + 1},
        {"max-511", max - 511, max - 511, max / 512},
        {"zero", 0, 0, 0},
        {"one", 1, 1, 1},
        {"block", 512, 512, 1},
        {"block+1", 513, 513, 2},
    };
    {
        auto base = TCDCBase::Create(catalogue);
        test::AddFixtureDisc(
            *base, "Sizes", [](TCDCDisc&) {},
            [&](ContentEntryWriter& e) {
                // In an archive: the reader refuses sizes that add up past 64 bits elsewhere.
                auto t = DosDateTimeFromUnix(test::kFixtureTime);
                e.BeginFolder("big.zip", t, ArchiveComment(1));
                for (const Case& c : cases)
                    e.File(c.Name, c.Size, t);
                e.EndFolder();
            });
    }
    MountIt();
    auto discs = ListNames(mnt, 10);
    ASSERT_TRUE(std::find(discs.begin(), discs.end(), "4 Sizes") != discs.end())
        << ::testing::PrintToString(discs);
    for (const Case& c : cases) {
        struct stat st {};
        ASSERT_EQ(::stat((mnt + "/4 Sizes/big.zip/" + c.Name).c_str(), &st), 0) << c.Name;
        EXPECT_EQ(st.st_size, c.ShownSize) << c.Name;
        EXPECT_EQ(static_cast<std::int64_t>(st.st_blocks), c.Blocks) << c.Name;
    }
    auto du = test::Run({"/usr/bin/du", "-s", "-B1", mnt + "/4 Sizes"});
    EXPECT_EQ(du.status, 0) << du.err;
}

TEST_F(MountHostile, NamesUpToNameMaxAreWholeAndLongerOnesCut) {
    const std::string e = "\xC3\xA9"; // "é", two bytes
    auto x = [](std::size_t n) { return std::string(n, 'x'); };
    const std::string cut = "\xE2\x80\xA6"; // "…"
    struct Case {
        std::string Catalogued;
        std::string Shown;
    };
    const std::vector<Case> cases = {
        {x(250), x(250)},
        {x(254) + "a", x(254) + "a"},
        {x(253) + e, x(253) + e},
        {x(256) + "b", x(252) + cut},
        {x(251) + e + x(10), x(251) + cut},      // "é" would straddle byte 252: left out whole
        {x(252) + "d" + x(10), x(251) + " (2)"}, // cut alike with x(256) + "b"
        {x(250) + "|" + x(4), x(250) + "|" + x(4)},
        {x(250) + "|" + x(4), x(250) + "| (2)"}, // a second one: cut for the number
    };
    {
        auto base = TCDCBase::Create(catalogue);
        test::AddFixtureDisc(
            *base, "Long", [](TCDCDisc&) {},
            [&](ContentEntryWriter& w) {
                for (const Case& c : cases)
                    w.File(c.Catalogued, 1, DosDateTimeFromUnix(test::kFixtureTime));
            });
    }
    MountIt();
    auto listed = ListNames(mnt + "/4 Long", 10);
    std::set<std::string> seen(listed.begin(), listed.end());
    EXPECT_EQ(seen.size(), listed.size()) << "a name listed twice";
    for (const Case& c : cases) {
        EXPECT_LE(c.Shown.size(), 255u);
        EXPECT_TRUE(seen.count(c.Shown)) << c.Shown.size() << " bytes: " << c.Shown;
        struct stat st {};
        EXPECT_EQ(::stat((mnt + "/4 Long/" + c.Shown).c_str(), &st), 0) << c.Shown;
    }
    for (const auto& name : listed)
        EXPECT_LE(name.size(), 255u) << name;
}

TEST_F(MountHostile, ThousandsOfAlikeNamesListInLinearTime) {
    // Names alike once cut (their first 252 bytes) and names alike as they are, and names that
    // already look like a renamed one: every one listed once, and the mount still answers.
    constexpr int kAlike = 20000;
    {
        auto base = TCDCBase::Create(catalogue);
        test::AddFixtureDisc(
            *base, "Alike", [](TCDCDisc&) {},
            [&](ContentEntryWriter& w) {
                auto t = DosDateTimeFromUnix(test::kFixtureTime);
                w.File("same (3)", 1, t);
                for (int i = 0; i < kAlike; ++i)
                    w.File(std::string(260, 'a') + std::to_string(i), 1, t);
                for (int i = 0; i < kAlike; ++i)
                    w.File("same", 1, t);
            });
    }
    MountIt();
    auto start = std::chrono::steady_clock::now();
    auto listed = ListNames(mnt + "/4 Alike", 120); // quadratic renaming took minutes
    auto took = std::chrono::steady_clock::now() - start;
    std::set<std::string> seen(listed.begin(), listed.end());
    EXPECT_EQ(listed.size(), std::size_t(2 * kAlike + 2)); // with .disc-info.txt
    EXPECT_EQ(seen.size(), listed.size());
    EXPECT_TRUE(seen.count("same (3)"));
    EXPECT_TRUE(seen.count("same (" + std::to_string(kAlike + 1) + ")"));
    EXPECT_FALSE(seen.count("same (" + std::to_string(kAlike + 2) + ")"));
    EXPECT_TRUE(seen.count(std::string(252, 'a') + "\xE2\x80\xA6"));
    for (const auto& name : listed)
        ASSERT_LE(name.size(), 255u) << name;
    EXPECT_LT(took, 60s); // a bound that catches the hang (445 s before), not a timing
    // The rest of the mount answers.
    EXPECT_FALSE(ListNames(mnt + "/1 Holiday 2009", 10).empty());
}

TEST_F(MountHostile, RefusesAMountPointThatHoldsOrIsInTheCatalogue) {
    std::string inside = folder + "/inside";
    ::mkdir(inside.c_str(), 0700);
    std::string link = data.Path() + "shelf-link";
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    std::string above = data.Path().substr(0, data.Path().size() - 1);
    const std::string cases[] = {folder, folder + "/", inside, link, above, folder + "/../shelf"};
    for (const auto& point : cases) {
        auto r = test::Run(
            {"/usr/bin/timeout", "20", TAVREL_CLI, "--catalogue", catalogue, "mount", point});
        EXPECT_EQ(r.status, 1) << point << ": " << r.err;
        EXPECT_NE(r.err.find("catalogue"), std::string::npos) << r.err;
        EXPECT_FALSE(IsMounted(point.back() == '/' ? point.substr(0, point.size() - 1) : point))
            << point;
        for (const auto& p : {folder, inside, link, above})
            if (IsMounted(p))
                test::Run({"/usr/bin/fusermount3", "-u", "-z", p});
    }
    // A folder beside the catalogue's is fine.
    MountIt();
}

TEST(SafeFileName, KeepsNamesUpToNameMaxWhole) {
    const std::string cut = "\xE2\x80\xA6";
    std::string longName(300, 'x');
    longName[251] = '\xC3'; // "é" across byte 252: dropped whole
    longName[252] = '\xA9';
    const std::pair<std::string, std::string> cases[] = {
        {std::string(240, 'x'), std::string(240, 'x')},
        {std::string(250, 'x'), std::string(250, 'x')},
        {std::string(255, 'x'), std::string(255, 'x')},
        {std::string(256, 'x'), std::string(252, 'x') + cut},
        {longName, std::string(251, 'x') + cut},
        // 86 "/" are 258 bytes of "∕": too long once mapped, cut at a character
        {std::string(86, '/'),
         [] {
             std::string s;
             for (int i = 0; i < 84; ++i)
                 s += "\xE2\x88\x95";
             return s + "\xE2\x80\xA6";
         }()},
    };
    for (const auto& [in, out] : cases) {
        std::string got = SafeFileName(in);
        EXPECT_EQ(got, out) << in.size() << " bytes";
        EXPECT_LE(got.size(), 255u);
    }
}

} // namespace
} // namespace tavrel
