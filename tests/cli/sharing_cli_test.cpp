// Several tavrel-cli processes changing one catalogue at once: scans, edits, deletes and an
// import, repeated. The catalogue must end with exactly the discs each command reported, and
// every content file must be a listed disc's.

#include "support/TestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using tavrel::test::Cli;
using tavrel::test::CommandResult;
using tavrel::test::TempDir;
using Json = nlohmann::json;

namespace {

const std::string kHcf = std::string(TAVREL_TEST_DATA) + "/import/cdcat-latin2.hcf";

// The names in "Disc INDEX (number N): NAME, COUNT entries" lines.
std::vector<std::string> ReportedNames(const std::string& out) {
    std::vector<std::string> names;
    static const std::regex line(R"(Disc \d+ \(number \d+\): (.*), \d+ entries)");
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line))
            names.push_back(m[1]);
    }
    return names;
}

} // namespace

TEST(CliSharing, ParallelWritersEndWithExactlyTheDiscsTheyReported) {
    TempDir dir, vols;
    const std::string cat = dir / "base.cdb";
    ASSERT_EQ(Cli({"--catalogue", cat, "new"}).status, 0);
    std::multiset<std::string> expected;

    for (int round = 0; round < 2; ++round) {
        std::vector<std::vector<std::string>> commands;
        for (int i = 0; i < 6; ++i) {
            const std::string name = "scan" + std::to_string(round) + std::to_string(i);
            std::filesystem::create_directories(vols / (name + "/sub"));
            tavrel::test::WriteFile(vols / (name + "/sub/file.txt"), name);
            commands.push_back({"--catalogue", cat, "scan", vols / name, "--name", name});
        }
        commands.push_back({"--catalogue", cat, "import", kHcf});
        if (round > 0) {
            commands.push_back({"--catalogue", cat, "delete", "1"});
            commands.push_back({"--catalogue", cat, "edit", "0", "--holder", "Ann"});
            commands.push_back({"--catalogue", cat, "edit", "2", "--description", "changed"});
        }
        std::vector<CommandResult> results(commands.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < commands.size(); ++i)
            threads.emplace_back([&, i] { results[i] = Cli(commands[i]); });
        for (auto& t : threads)
            t.join();

        for (std::size_t i = 0; i < commands.size(); ++i) {
            const std::string& verb = commands[i][2];
            const CommandResult& r = results[i];
            if (verb == "scan" || verb == "import") {
                ASSERT_EQ(r.status, 0) << verb << ": " << r.err;
                for (const std::string& n : ReportedNames(r.out))
                    expected.insert(n);
            } else if (verb == "delete") {
                ASSERT_EQ(r.status, 0) << r.err;
                std::smatch m;
                ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(Disc 1 \((.*)\) deleted)")))
                    << r.out;
                auto it = expected.find(m[1]);
                ASSERT_NE(it, expected.end()) << m[1];
                expected.erase(it);
            } else {
                // An edit may meet its disc deleted meanwhile; it never reports a false success.
                EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
            }
        }
    }

    Json info = Json::parse(Cli({"--catalogue", cat, "info", "--json"}).out);
    std::multiset<std::string> listed;
    std::set<std::string> files;
    for (const Json& d : info["Discs"]) {
        EXPECT_FALSE(d.contains("Unavailable")) << d.dump();
        listed.insert(d["Name"].get<std::string>());
        files.insert("Disc" + std::to_string(d["Number"].get<int>()) + ".cdc");
    }
    EXPECT_EQ(listed, expected);
    std::set<std::string> onDisk;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        const std::string n = e.path().filename().string();
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".cdc") == 0)
            onDisk.insert(n);
        EXPECT_EQ(n.find(".tmp-"), std::string::npos) << "a temporary file was left: " << n;
    }
    EXPECT_EQ(onDisk, files) << "every content file is a listed disc's";
    EXPECT_EQ(Cli({"--catalogue", cat, "open-check", cat}).status, 0);
}

TEST(CliSharing, AWriterWaitsForTheLockThenGivesUp) {
    TempDir dir;
    const std::string cat = dir / "base.cdb";
    ASSERT_EQ(Cli({"--catalogue", cat, "new"}).status, 0);
    // flock(1) holds the lock for four seconds, as another writer would.
    std::thread holder([&] { tavrel::test::Run({"/usr/bin/flock", cat + ".lock", "sleep", "4"}); });
    for (int i = 0; i < 200; ++i) { // until it holds it
        int fd = ::open((cat + ".lock").c_str(), O_RDONLY);
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0)
            ::close(fd);
        if (held)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CommandResult r = Cli({"--catalogue", cat, "--wait", "1", "new"});
    holder.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("waiting for another program"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("did not finish within 1 seconds"), std::string::npos) << r.err;
    EXPECT_EQ(Cli({"--catalogue", cat, "--wait", "1", "new"}).status, 0);
}

// A lock file made a symbolic link: every writer refuses (status 1, nothing written) rather than
// going on unlocked, and the link's target is left alone. Four at once, as a script would run
// them.
TEST(CliSharing, ALockFileThatIsALinkRefusesEveryWriter) {
    TempDir dir, vols;
    const std::string cat = dir / "base.cdb";
    ASSERT_EQ(Cli({"--catalogue", cat, "new"}).status, 0);
    const std::string before = tavrel::test::ReadFile(cat);
    tavrel::test::WriteFile(dir / "target", "not a lock");
    std::filesystem::remove(cat + ".lock");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (cat + ".lock").c_str()), 0);
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "v" + std::to_string(i);
        std::filesystem::create_directories(vols / name);
        tavrel::test::WriteFile(vols / (name + "/file.txt"), name);
        commands.push_back({"--catalogue", cat, "scan", vols / name, "--name", name});
    }
    commands.push_back({"--catalogue", cat, "import", kHcf});
    std::vector<CommandResult> results(commands.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < commands.size(); ++i)
        threads.emplace_back([&, i] { results[i] = Cli(commands[i]); });
    for (auto& t : threads)
        t.join();
    for (const CommandResult& r : results) {
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
        EXPECT_TRUE(ReportedNames(r.out).empty()) << r.out;
    }
    EXPECT_EQ(tavrel::test::ReadFile(cat), before);
    EXPECT_EQ(tavrel::test::ReadFile(dir / "target"), "not a lock");
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        const std::string n = e.path().filename().string();
        EXPECT_TRUE(n == "base.cdb" || n == "base.cdb.lock" || n == "target") << n;
    }
}

// A content file that is a symbolic link (into another catalogue) is never adopted, and no
// edit ever writes through a link in a content file's place: the other catalogue keeps its disc.
TEST(CliSharing, ContentFilesThatAreLinksAreNeverAdoptedNorWrittenThrough) {
    TempDir a, b, c;
    ASSERT_EQ(Cli({"generate", a.Path(), "--discs", "1", "--entries", "5"}).status, 0);
    ASSERT_EQ(Cli({"generate", b.Path(), "--discs", "2", "--entries", "5"}).status, 0);
    const std::string cat = a / "base.cdb";
    const std::string theirs = tavrel::test::ReadFile(b / "Disc2.cdc");
    ASSERT_EQ(::symlink((b / "Disc2.cdc").c_str(), (a / "Disc2.cdc").c_str()), 0);
    // A foreign file in a content file's name is named, never quoted.
    tavrel::test::WriteFile(a / "Disc3.cdc", "root:x:0:0:root:/root:/bin/bash\n");
    CommandResult r = Cli({"--catalogue", cat, "repair", "--adopt"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Disc3.cdc: not a content file"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("roo"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Adopted"), std::string::npos) << r.out;
    Json info = Json::parse(Cli({"--catalogue", cat, "info", "--json"}).out);
    EXPECT_EQ(info["Discs"].size(), 1u);
    r = Cli({"--catalogue", cat, "repair", "--remove"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::is_symlink(a / "Disc2.cdc"));
    EXPECT_EQ(tavrel::test::ReadFile(b / "Disc2.cdc"), theirs);

    // A disc of this catalogue whose content file was made a link: an edit replaces the link.
    std::filesystem::copy_file(a / "Disc1.cdc", c / "Disc1.cdc");
    const std::string copy = tavrel::test::ReadFile(c / "Disc1.cdc");
    std::filesystem::remove(a / "Disc1.cdc");
    ASSERT_EQ(::symlink((c / "Disc1.cdc").c_str(), (a / "Disc1.cdc").c_str()), 0);
    r = Cli({"--catalogue", cat, "edit", "0", "--description", "changed here"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tavrel::test::ReadFile(c / "Disc1.cdc"), copy);
    EXPECT_FALSE(std::filesystem::is_symlink(a / "Disc1.cdc"));
    EXPECT_EQ(tavrel::test::ReadFile(b / "Disc2.cdc"), theirs);
}

TEST(CliSharing, AnInterruptedImportLeavesNothing) {
    TempDir dir;
    const std::string cat = dir / "base.cdb";
    ASSERT_EQ(Cli({"--catalogue", cat, "new"}).status, 0);
    // Many discs in one hcf file: SIGTERM arrives while their content files are being written.
    std::string hcf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog name=\"big\">\n";
    for (int i = 0; i < 3000; ++i)
        hcf += "<media name=\"m" + std::to_string(i) +
               "\" number=\"1\"><file name=\"a.txt\" size=\"1\"/></media>\n";
    hcf += "</catalog>\n";
    tavrel::test::WriteFile(dir / "big.hcf", hcf);
    // Signalled twice at once, as timeout(1) does (the process, then its process group): one
    // request, which stops the import at its next disc.
    const std::string script = "\"$0\" --catalogue \"$1\" import \"$2\" & p=$!; sleep 0.3; "
                               "kill -TERM $p; sleep 0.1; kill -TERM $p; wait $p";
    CommandResult r =
        tavrel::test::Run({"/bin/sh", "-c", script, TAVREL_CLI, cat, dir / "big.hcf"});
    if (r.status == 0)
        GTEST_SKIP() << "the import finished before the signal";
    EXPECT_EQ(Json::parse(Cli({"--catalogue", cat, "info", "--json"}).out)["Discs"].size(), 0u);
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        const std::string n = e.path().filename().string();
        EXPECT_TRUE(n == "base.cdb" || n == "base.cdb.lock" || n == "big.hcf") << n;
    }
}

// A catalogue folder that cannot be looked into is an error, never an empty catalogue. (Root
// enters any folder, so a path through a file stands for one without search permission: both
// fail the look at base.cdb with an error other than "does not exist".)
TEST(CliSharing, ACatalogueThatCannotBeLookedAtIsAnError) {
    TempDir dir;
    tavrel::test::WriteFile(dir / "file", "x");
    for (const char* verb : {"info", "export-list", "stats"}) {
        std::vector<std::string> args{"--catalogue", dir / "file/base.cdb", verb};
        if (std::string(verb) == "export-list")
            args.push_back(dir / "out.csv");
        CommandResult r = Cli(args);
        EXPECT_EQ(r.status, 1) << verb << ": " << r.out;
        EXPECT_NE(r.err.find("Cannot open the catalogue"), std::string::npos) << r.err;
    }
    if (::geteuid() != 0) {
        std::filesystem::create_directory(dir / "closed");
        ASSERT_EQ(Cli({"--catalogue", dir / "closed/base.cdb", "new"}).status, 0);
        ::chmod((dir / "closed").c_str(), 0600);
        EXPECT_EQ(Cli({"--catalogue", dir / "closed/base.cdb", "info"}).status, 1);
        ::chmod((dir / "closed").c_str(), 0700);
    }
}
