// `tavrel-cli mount` for real: the mounted folders against `tavrel-cli tree --json`, read with
// find, stat and du; reads that fail; extended attributes; hostile names; catalogue changes.

#include "catalogue/DosTime.h"
#include "desktop/CatalogueFolders.h"
#include "desktop/ShelfFixture.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace tavrel {
namespace {

// One entry as find reports it: its type letter ('f' or 'd', '?' until parsed), its size, and its
// modification time in whole seconds.
struct Seen {
    char Type = '?';
    std::int64_t Size = 0;
    std::int64_t Time = 0;
};

// The listing of `find DIR -mindepth 1 -printf '%P\0%y %s %T@\0'`, by relative path.
std::map<std::string, Seen> FindAll(const std::string& dir) {
    // Each entry is two NUL-ended fields: the path relative to dir, then "type size time". NUL is
    // the one byte a path cannot hold, so hostile names split correctly.
    auto r = test::Run({"/usr/bin/find", dir, "-mindepth", "1", "-printf", "%P\\0%y %s %T@\\0"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, Seen> all;
    std::size_t pos = 0;
    while (pos < r.out.size()) {
        std::size_t a = r.out.find('\0', pos);
        std::size_t b = r.out.find('\0', a + 1);
        std::string path = r.out.substr(pos, a - pos);
        std::istringstream in(r.out.substr(a + 1, b - a - 1));
        Seen s;
        double time = 0;
        in >> s.Type >> s.Size >> time;
        // %T@ prints seconds with a fraction, which the cast truncates to compare with catalogue
        // times.
        s.Time = static_cast<std::int64_t>(time);
        all[path] = s;
        // pos moves past the second NUL to the next entry's path.
        pos = b + 1;
    }
    return all;
}

// What the mount should show for a disc's entries, from tree --json; adds up the file sizes.
void Expect(const nlohmann::json& entries, const std::string& prefix,
            std::map<std::string, Seen>& out, std::int64_t& fileBytes, bool top) {
    // At a disc's top level the info file's name is taken first. A catalogued entry with the same
    // name therefore gets " (2)".
    std::set<std::string> taken;
    if (top)
        taken.insert(std::string(kDiscInfoName));
    for (const auto& e : entries) {
        std::string name = SafeFileName(e["Name"].get<std::string>());
        // The first of equal names keeps it, and each later one gets " (n)" counting up from 2.
        // For example, dup, dup gives "dup", "dup (2)".
        for (int n = 2; !taken.insert(name).second; ++n)
            name = SafeFileName(e["Name"].get<std::string>()) + " (" + std::to_string(n) + ")";
        Seen s;
        // A time that cannot be converted is expected to show as 0.
        s.Time = UnixFromDosDateTime(e["Time"].get<std::uint32_t>()).value_or(0);
        // An entry with "Entries" is a folder. It has size 0, is not added to fileBytes, and its
        // children are expected under its own path without the top-level reservation.
        if (e.contains("Entries")) {
            s.Type = 'd';
            Expect(e["Entries"], prefix + name + "/", out, fileBytes, false);
        } else {
            s.Type = 'f';
            s.Size = e["Size"].get<std::int64_t>();
            fileBytes += s.Size;
        }
        out[prefix + name] = s;
    }
}

// Each test gets a fresh shelf catalogue and an empty mount point in a separate temporary folder.
// Tests skip where FUSE is absent.
class Mount : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/dev/fuse", F_OK) != 0)
            GTEST_SKIP() << "/dev/fuse is missing: FUSE file systems cannot be mounted here";
        catalogue = data / "base.cdb";
        test::WriteShelfCatalogue(catalogue);
        mnt = points.Path() + "m";
        ::mkdir(mnt.c_str(), 0700);
    }

    void TearDown() override {
        // Unmounts only when MountIt succeeded, because a failed assert there returns before
        // mounted is set.
        if (mounted)
            test::Run({"/usr/bin/fusermount3", "-u", mnt});
    }

    void MountIt() {
        auto r = test::Cli({"--catalogue", catalogue, "mount", mnt});
        ASSERT_EQ(r.status, 0) << r.err;
        mounted = true;
    }

    // A failed read is returned as "<errno N>", so a missing attribute can be compared as text,
    // for example against ENODATA.
    std::string Xattr(const std::string& path, const char* name) {
        char buf[4096];
        ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
        return n < 0 ? "<errno " + std::to_string(errno) + ">" : std::string(buf, n);
    }

    test::TempDir data;
    test::TempDir points;
    std::string catalogue;
    std::string mnt;
    bool mounted = false;
};

TEST_F(Mount, FindStatAndDuAgreeWithTheTree) {
    MountIt();
    auto info = nlohmann::json::parse(test::Cli({"--catalogue", catalogue, "info", "--json"}).out);
    std::map<std::string, Seen> expected;
    std::map<std::string, std::int64_t> discBytes;
    int index = 0;
    for (const auto& disc : info["Discs"]) {
        // Disc folders are named "<Number> <Name>" and mapped through SafeFileName like any entry.
        std::string folder = SafeFileName(std::to_string(disc["Number"].get<int>()) + " " +
                                          disc["Name"].get<std::string>());
        auto tree =
            test::Cli({"--catalogue", catalogue, "tree", std::to_string(index++), "--json"});
        // A disc whose tree fails is shown as a folder marked "(unavailable)" that holds only the
        // info file.
        if (tree.status != 0)
            folder += " (unavailable)";
        expected[folder] = {'d', 0, 0};
        expected[folder + "/" + std::string(kDiscInfoName)] = {'f', 0, 0};
        std::int64_t bytes = 0;
        if (tree.status == 0)
            Expect(nlohmann::json::parse(tree.out)["Entries"], folder + "/", expected, bytes, true);
        discBytes[folder] = bytes;
    }
    ASSERT_EQ(index, 3);
    EXPECT_TRUE(expected.count("3 Broken (unavailable)"));

    auto seen = FindAll(mnt);
    // Equal counts plus every expected path present means find shows exactly the expected set.
    ASSERT_EQ(seen.size(), expected.size());
    for (const auto& [path, want] : expected) {
        ASSERT_TRUE(seen.count(path)) << path;
        const Seen& got = seen[path];
        EXPECT_EQ(got.Type, want.Type) << path;
        // The info file is generated, so only its type is checked.
        if (path.find(kDiscInfoName) != std::string::npos)
            continue;
        if (want.Type == 'f') {
            EXPECT_EQ(got.Size, want.Size) << path;
        }
        // Paths without '/' are disc folders, whose times are not compared.
        if (path.find('/') != std::string::npos) {
            EXPECT_EQ(got.Time, want.Time) << path;
        }
    }

    // 6000000000 is past 32 bits. The file appears at full size, regular, and read-only for
    // everyone (444).
    auto st = test::Run({"/usr/bin/stat", "-c", "%s %F %a", mnt + "/1 Holiday 2009/video.mkv"});
    EXPECT_EQ(st.out, "6000000000 regular file 444\n");

    for (const auto& [folder, bytes] : discBytes) {
        std::string info = test::ReadFile(mnt + "/" + folder + "/" + std::string(kDiscInfoName));
        auto du = test::Run({"/usr/bin/du", "-s", "--apparent-size", "-B1", mnt + "/" + folder});
        // Folders add nothing to du's apparent size, so a disc folder totals its catalogued file
        // sizes plus its info file's length.
        EXPECT_EQ(std::stoll(du.out), bytes + static_cast<std::int64_t>(info.size())) << folder;
    }
}

TEST_F(Mount, ReadsFailCleanlyAndAttributesTellWhereTheDiscIs) {
    MountIt();
    std::string disc = mnt + "/1 Holiday 2009";
    int fd = ::open((disc + "/Music/Live/concert.flac").c_str(), O_RDONLY);
    // Catalogued files have no data to read. The open fails with ENODATA, checked immediately so
    // no other call overwrites errno.
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, ENODATA);
    if (fd >= 0)
        ::close(fd);
    auto cat = test::Run({"/usr/bin/cat", disc + "/sunset.jpg"});
    EXPECT_NE(cat.status, 0);
    EXPECT_TRUE(cat.out.empty());
    // Creating a file in the mount is refused.
    EXPECT_EQ(::open((disc + "/new").c_str(), O_WRONLY | O_CREAT, 0644), -1);

    EXPECT_EQ(Xattr(disc + "/sunset.jpg", "user.tavrel.location"),
              "Disc 1 'Holiday 2009', lent to Ann until 2026-12-24");
    // The disc folder carries the same location text as its files.
    EXPECT_EQ(Xattr(disc, "user.tavrel.location"),
              "Disc 1 'Holiday 2009', lent to Ann until 2026-12-24");
    EXPECT_EQ(Xattr(disc + "/sunset.jpg", "user.xdg.comment"), "sunset at the pier");
    EXPECT_EQ(Xattr(disc + "/photos.zip", "user.tavrel.archive-size"), "1000000");
    // A file with no comment has no such attribute, and reading it gives ENODATA.
    EXPECT_EQ(Xattr(disc + "/video.mkv", "user.xdg.comment"),
              "<errno " + std::to_string(ENODATA) + ">");
    EXPECT_EQ(test::ReadFile(disc + "/.disc-info.txt"),
              "Disc 1 'Holiday 2009', lent to Ann until 2026-12-24\nVolume label: HOLIDAY\n\n"
              "Summer at the sea\nwith the camera\n");
    // The info file of an unavailable disc still reads.
    EXPECT_EQ(test::Run({"/usr/bin/cat", mnt + "/3 Broken (unavailable)/.disc-info.txt"}).status,
              0);
}

TEST_F(Mount, HostileNamesStayInsideTheirFolder) {
    MountIt();
    // The disc's name contains "/" and "..". It appears as one folder, with the slashes mapped to
    // "∕".
    const std::string disc = "2 ..\xE2\x88\x95"
                             "evil\xE2\x88\x95..";
    std::set<std::string> names;
    auto seen = FindAll(mnt + "/" + disc);
    for (const auto& [path, s] : seen)
        names.insert(path);
    std::set<std::string> want = {
        "\xE2\x80\xA5", // ".."
        "\xE2\x80\xA4", // "."
        "a\xE2\x88\x95"
        "b",                               // "a/b"
        "ctl\xE2\x90\x81\xE2\x90\x9B[31m", // control pictures
        "caf\xC3\xA9",                     // Windows-1252 decoded
        "dup",
        "dup (2)", //
        ".disc-info.txt",
        ".disc-info.txt (2)",      // the catalogue's own entry comes second
        "..\xE2\x88\x95..",        // "../.." as a folder
        "..\xE2\x88\x95../passwd", //
    };
    EXPECT_EQ(names, want);
    // Every name is one path component inside the mount.
    char real[PATH_MAX];
    for (const auto& name : names) {
        ASSERT_NE(::realpath((mnt + "/" + disc + "/" + name).c_str(), real), nullptr) << name;
        // rfind at 0 is a prefix test: each resolved path must lie within the disc folder.
        EXPECT_EQ(std::string(real).rfind(mnt + "/" + disc + "/", 0), 0u) << real;
    }
    struct stat st {};
    // This reaches the catalogued file inside the folder named "..∕..", whose size is 19 from the
    // fixture, and not a file of the host.
    ASSERT_EQ(::stat((mnt + "/" + disc + "/..\xE2\x88\x95../passwd").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 19);
}

TEST_F(Mount, FollowsTheCatalogueAndSurvivesADamagedOne) {
    MountIt();
    {
        auto base = TCDCBase::Create(catalogue);
        test::AddFixtureDisc(
            *base, "Added later", [](TCDCDisc&) {},
            [](ContentEntryWriter& e) {
                e.File("new.txt", 42, DosDateTimeFromUnix(test::kFixtureTime));
            });
    }
    struct stat st {};
    bool appeared = false;
    // The mount picks up the added fourth disc within 50 tries of 100 ms.
    for (int i = 0; i < 50 && !appeared; ++i) {
        appeared = ::stat((mnt + "/4 Added later/new.txt").c_str(), &st) == 0;
        if (!appeared)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(appeared);
    EXPECT_EQ(st.st_size, 42);

    // A damaged catalogue put in place: the mount keeps what it showed.
    std::string good = test::ReadFile(catalogue);
    test::WriteFile(data / "next", good.substr(0, 20));
    // The damaged bytes are written beside the catalogue and renamed into place, so the mount only
    // ever sees a whole file.
    ASSERT_EQ(::rename((data / "next").c_str(), catalogue.c_str()), 0);
    // This allows the mount time to notice the swap before checking that it kept the last good
    // listing, disc 4 included.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    auto seen = FindAll(mnt);
    EXPECT_TRUE(seen.count("4 Added later/new.txt"));
    EXPECT_TRUE(seen.count("1 Holiday 2009/Music/Live/concert.flac"));
}

TEST_F(Mount, ADamagedCatalogueMountsNothing) {
    std::string good = test::ReadFile(catalogue);
    // 20 bytes of the catalogue are not a readable catalogue. Mount must exit with 1 and name the
    // file.
    test::WriteFile(catalogue, good.substr(0, 20));
    auto r = test::Cli({"--catalogue", catalogue, "mount", mnt});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("base.cdb"), std::string::npos) << r.err;
    struct stat inside {
    }, above{};
    ASSERT_EQ(::stat(mnt.c_str(), &inside), 0);
    ASSERT_EQ(::stat(points.Path().c_str(), &above), 0);
    // The same device as the parent folder means no file system was mounted at mnt.
    EXPECT_EQ(inside.st_dev, above.st_dev); // no file system there
    // A malformed --discs value is a usage error, status 2.
    EXPECT_EQ(test::Cli({"--catalogue", catalogue, "mount", mnt, "--discs", "x"}).status, 2);
}

TEST(SafeFileName, MapsWhatCannotBeOneComponent) {
    // Names that cannot be a single path component are mapped: "." and ".." to dot leaders, "" to
    // "_", "/" to a lookalike slash, and control bytes to control pictures or a replacement
    // character. A lone 0xE9 byte is read as Windows-1252, while valid UTF-8 such as "…" is kept.
    const std::pair<std::string, std::string> cases[] = {
        {".", "\xE2\x80\xA4"},
        {"..", "\xE2\x80\xA5"},
        {"...", "..."},
        {"", "_"},
        {"a/b", "a\xE2\x88\x95"
                "b"},
        {std::string("n\0l", 3), "n\xE2\x90\x80l"},
        {"tab\there", "tab\xE2\x90\x89here"},
        {"del\x7F", "del\xE2\x90\xA1"},
        {"c1\xC2\x9B", "c1\xEF\xBF\xBD"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\xE2\x82\xAC ok", "\xE2\x82\xAC ok"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SafeFileName(in), out) << in;
}

} // namespace
} // namespace tavrel
