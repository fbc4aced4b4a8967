// The import and export-list verbs, as a user runs them.

#include "support/TestSupport.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

using tavrel::test::Cli;
using tavrel::test::TempDir;
using Json = nlohmann::json;

namespace {

const std::string kHcf = std::string(TAVREL_TEST_DATA) + "/import/cdcat-latin2.hcf";

TEST(ImportCli, DryRunThenImportThenTreeAndList) {
    TempDir dir;
    std::string cat = dir / "base.cdb";
    // --dry-run reports what would be added; test -e failing shows no catalogue file was created.
    auto dry = Cli({"--catalogue", cat, "import", kHcf, "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "Disc 0 (number 1): Holiday photos, 5 entries\n"
                       "Disc 1 (number 2): Backup 2, 1 entries\n");
    EXPECT_FALSE(tavrel::test::Run({"test", "-e", cat}).status == 0);

    auto r = Cli({"--catalogue", cat, "import", kHcf});
    EXPECT_EQ(r.status, 0) << r.err;
    // The real import prints the same lines.
    EXPECT_EQ(r.out, dry.out);
    // An empty folder followed by a file: the tree is valid JSON.
    Json tree = Json::parse(Cli({"--catalogue", cat, "tree", "0", "--json"}).out);
    ASSERT_EQ(tree["Entries"].size(), 2u);
    // The first entry's third child is the empty folder the comment above means.
    EXPECT_EQ(tree["Entries"][0]["Entries"][2]["Name"], "empty");
    EXPECT_EQ(tree["Entries"][1]["Name"], "readme.txt");

    // Importing the same file again appends its discs, so the first lands at index 2, number 3.
    auto again = Cli({"--catalogue", cat, "import", kHcf});
    EXPECT_NE(again.out.find("Disc 2 (number 3): Holiday photos"), std::string::npos);

    // "-" sends the list to stdout, and jsonl gives one JSON object per line.
    auto list = Cli({"--catalogue", cat, "export-list", "-", "--format", "jsonl"});
    EXPECT_EQ(list.status, 0) << list.err;
    std::size_t lines = 0;
    for (std::size_t pos = 0; pos < list.out.size(); ++lines) {
        std::size_t end = list.out.find('\n', pos);
        Json row = Json::parse(list.out.substr(pos, end - pos));
        EXPECT_TRUE(row.contains("disc_number") && row.contains("date_time"));
        pos = end + 1;
    }
    // Two imports of 5 + 1 entries make 12 rows.
    EXPECT_EQ(lines, 12u);
}

TEST(ImportCli, ADamagedFileAddsNothingAndNamesThePosition) {
    TempDir dir;
    std::string cat = dir / "base.cdb";
    std::string bad = dir / "bad.xml";
    tavrel::test::WriteFile(bad, "<catalog>\n<media name=\"a\"/>\n<media name=\"b\">\n"
                                 "<file name=\"x\" size=\"1 Qb\"/></media></catalog>");
    auto r = Cli({"--catalogue", cat, "import", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.xml: line 4, column 1: invalid size \"1 Qb\""), std::string::npos)
        << r.err;
    EXPECT_FALSE(tavrel::test::Run({"test", "-e", dir / "Disc1.cdc"}).status == 0);
    // An unknown --format is a usage error, status 2.
    EXPECT_EQ(Cli({"--catalogue", cat, "import", bad, "--format", "zip"}).status, 2);
}

} // namespace

namespace {

// A catalogue of three generated discs in dir.
std::string ThreeDiscs(const TempDir& dir) {
    std::string cat = dir / "base.cdb";
    // generate writes 3 discs of 20 entries into the folder; the caller relies on the catalogue
    // being named base.cdb.
    auto r = Cli({"generate", dir.Path(), "--discs", "3", "--entries", "20"});
    EXPECT_EQ(r.status, 0) << r.err;
    return cat;
}

} // namespace

// No export writes over a file the catalogue owns: the catalogue, its lock, a disc's content,
// checksum or thumbnail file (by name, by a link to it, by another path), nor a file named
// like one.
TEST(ImportCli, ExportsNeverWriteOverTheCatalogueOrItsOwnFiles) {
    // Every file in dir is read into own before any export runs, so any change or new file shows
    // afterwards.
    TempDir dir, other;
    std::string cat = ThreeDiscs(dir);
    // Every file the catalogue owns, with a checksum and a thumbnail file beside disc 1.
    tavrel::test::WriteFile(dir / "Disc1.cdh", "checksums");
    tavrel::test::WriteFile(dir / "Disc1.cdt", "thumbnails");
    tavrel::test::WriteFile(cat + ".lock", "");
    // link.csv leads to an existing checksum file. dangling.htm leads to Disc5.cdt, which does not
    // exist with only three discs.
    ASSERT_EQ(::symlink((dir / "Disc1.cdh").c_str(), (other / "link.csv").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "Disc5.cdt").c_str(), (other / "dangling.htm").c_str()), 0);
    std::map<std::string, std::string> own;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        own[e.path().string()] = tavrel::test::ReadFile(e.path().string());
    // Targets include the catalogue's files by name, through sub/.. and with other letter case.
    // Others are names shaped like its content, checksum, thumbnail, lock or temporary files in
    // another folder.
    const std::vector<std::string> targets = {
        cat,
        cat + ".lock",
        dir / "Disc2.cdc",
        dir / "sub/../Disc2.cdc",
        dir / "Disc1.cdh",
        dir / "Disc1.cdt",
        dir / "disc9.CDC",
        other / "DISC7.cdh",
        other / "Disc7.cdt",
        other / "base.cdb.lock",
        other / ".Disc3.cdc.tmp-1-0",
        other / ".base.cdb.tmp-1-0",
        other / "link.csv",
        other / "dangling.htm",
    };
    // Each of the three export verbs must fail with 1 for each target and leave every owned file
    // byte for byte.
    for (const std::string& target : targets) {
        for (const std::vector<std::string>& verb : std::vector<std::vector<std::string>>{
                 {"export-list", target}, {"export-html", target, "*"}, {"export-site", target}}) {
            std::vector<std::string> args{"--catalogue", cat};
            args.insert(args.end(), verb.begin(), verb.end());
            auto r = Cli(args);
            EXPECT_EQ(r.status, 1) << verb[0] << " " << target << ": " << r.err;
            for (const auto& [path, bytes] : own)
                EXPECT_EQ(tavrel::test::ReadFile(path), bytes) << verb[0] << " " << target;
        }
    }
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(std::filesystem::exists(dir / "Disc5.cdt"));
    // No new file appeared in the catalogue folder.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_TRUE(own.count(e.path().string())) << e.path();
    EXPECT_EQ(Cli({"--catalogue", cat, "info"}).status, 0);
    // A target unlike any owned name succeeds.
    EXPECT_EQ(Cli({"--catalogue", cat, "export-site", other / "site.html"}).status, 0);
}

// A content file with a terabyte's sparse tail is refused at once by every command that reads
// whole discs: no page of the tail is touched (the bound only catches a walk through it).
TEST(ImportCli, AContentFileWithASparseTailIsRefusedAtOnce) {
    TempDir dir;
    std::string cat = ThreeDiscs(dir);
    // Extends Disc2.cdc to 2^40 bytes; where the file system refuses, the test skips.
    if (::truncate((dir / "Disc2.cdc").c_str(), std::int64_t{1} << 40) != 0)
        GTEST_SKIP() << "no sparse files here";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"stats"},
                                               {"search", "*", "--sort", "size"},
                                               {"export-html", dir / "out.htm", "*"},
                                               {"export-list", dir / "out.csv"},
                                               {"export-site", dir / "site.html"},
                                               {"duplicates"}}) {
        std::vector<std::string> argv{"--catalogue", cat};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto start = std::chrono::steady_clock::now();
        auto r = Cli(argv);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // 20 seconds is far below the time needed to read a terabyte. A status of at most 1 means
        // success or a reported failure, never a usage error.
        EXPECT_LT(seconds, 20) << args[0];
        EXPECT_LE(r.status, 1) << args[0] << ": " << r.err;
    }
}

TEST(ImportCli, ExportListSkipsAndNamesAnUnreadableDisc) {
    TempDir dir;
    std::string cat = ThreeDiscs(dir);
    std::string bytes = tavrel::test::ReadFile(dir / "Disc2.cdc");
    // The header stays (the disc is listed), the entries are cut.
    tavrel::test::WriteFile(dir / "Disc2.cdc", bytes.substr(0, bytes.size() - 10));
    auto r = Cli({"--catalogue", cat, "export-list", dir / "out.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Disc index 1 is disc number 2. CSV rows start after a CRLF with the disc number, so rows for
    // 1 and 3 exist and none for 2.
    EXPECT_NE(r.err.find("skipped disc 1 ("), std::string::npos) << r.err;
    std::string csv = tavrel::test::ReadFile(dir / "out.csv");
    EXPECT_NE(csv.find("\r\n1,"), std::string::npos);
    EXPECT_NE(csv.find("\r\n3,"), std::string::npos);
    EXPECT_EQ(csv.find("\r\n2,"), std::string::npos);
}

TEST(ImportCli, RecompressFailsWhenNoDiscCanBeWritten) {
    TempDir dir;
    std::string cat = dir / "c/base.cdb";
    ASSERT_EQ(Cli({"generate", dir / "c", "--discs", "2", "--entries", "3000"}).status, 0);
    // A 0555 folder forbids creating files in it, so no disc can be rewritten there. setpriv drops
    // the capabilities that would let root ignore the mode.
    ASSERT_EQ(::chmod((dir / "c").c_str(), 0555), 0);
    // As root, modes only bind without the override capabilities.
    auto r = tavrel::test::Run({"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search",
                                TAVREL_CLI, "--catalogue", cat, "recompress", "--limit", "0"});
    ::chmod((dir / "c").c_str(), 0755);
    // The mode was restored before these checks, so TempDir can remove the folder whatever they
    // find.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("2 discs could not be recompressed"), std::string::npos) << r.err;
}

TEST(ImportCli, MaxDiscsDryRunFifoAndRenamedNames) {
    TempDir dir;
    std::string cat = dir / "base.cdb";
    std::string three = dir / "three.xml";
    tavrel::test::WriteFile(three, "<catalog><media name=\"a\"><file name=\"x/y\"/></media>"
                                   "<media name=\"b\"/><media name=\"c\"/></catalog>");
    // --max-discs 2 against a file of 3 discs fails with 1, both as a dry run and for real, and
    // writes no content file.
    auto dry = Cli({"--catalogue", cat, "import", three, "--dry-run", "--max-discs", "2"});
    EXPECT_EQ(dry.status, 1);
    EXPECT_NE(dry.err.find("the file holds 3 discs, more than 2"), std::string::npos) << dry.err;
    auto refused = Cli({"--catalogue", cat, "import", three, "--max-discs", "2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("more than 2 discs"), std::string::npos) << refused.err;
    EXPECT_FALSE(tavrel::test::Run({"test", "-e", dir / "Disc1.cdc"}).status == 0);

    // Without the limit the name x/y is stored as x_y, and stderr counts the names that held a
    // slash.
    auto r = Cli({"--catalogue", cat, "import", three});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("1 names held \"/\""), std::string::npos) << r.err;
    auto tree = Json::parse(Cli({"--catalogue", cat, "tree", "0", "--json"}).out);
    EXPECT_EQ(tree["Entries"][0]["Name"], "x_y");

    std::string fifo = dir / "in.fifo";
    // A FIFO given as the import file is refused for each format as not a regular file, rather
    // than read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* format : {"hcf", "csv"}) {
        auto f = Cli({"--catalogue", cat, "import", fifo, "--format", format});
        EXPECT_EQ(f.status, 1) << format;
        EXPECT_NE(f.err.find("not a regular file"), std::string::npos) << f.err;
    }
}
