// The import and export-list verbs, as a user runs them.

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using tavrel::test::Cli;
using tavrel::test::TempDir;
using Json = nlohmann::json;

namespace {

const std::string kHcf = std::string(TAVREL_TEST_DATA) + "/import/cdcat-latin2.hcf";

TEST(ImportCli, DryRunThenImportThenTreeAndList) {
    TempDir dir;
    std::string cat = dir / "base.cdb";
    auto dry = Cli({"--catalogue", cat, "import", kHcf, "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "Disc 0 (number 1): Holiday photos, 5 entries\n"
                       "Disc 1 (number 2): Backup 2, 1 entries\n");
    EXPECT_FALSE(tavrel::test::Run({"test", "-e", cat}).status == 0);

    auto r = Cli({"--catalogue", cat, "import", kHcf});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dry.out);
    // An empty folder followed by a file: the tree is valid JSON.
    Json tree = Json::parse(Cli({"--catalogue", cat, "tree", "0", "--json"}).out);
    ASSERT_EQ(tree["Entries"].size(), 2u);
    EXPECT_EQ(tree["Entries"][0]["Entries"][2]["Name"], "empty");
    EXPECT_EQ(tree["Entries"][1]["Name"], "readme.txt");

    auto again = Cli({"--catalogue", cat, "import", kHcf});
    EXPECT_NE(again.out.find("Disc 2 (number 3): Holiday photos"), std::string::npos);

    auto list = Cli({"--catalogue", cat, "export-list", "-", "--format", "jsonl"});
    EXPECT_EQ(list.status, 0) << list.err;
    std::size_t lines = 0;
    for (std::size_t pos = 0; pos < list.out.size(); ++lines) {
        std::size_t end = list.out.find('\n', pos);
        Json row = Json::parse(list.out.substr(pos, end - pos));
        EXPECT_TRUE(row.contains("disc_number") && row.contains("date_time"));
        pos = end + 1;
    }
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
    EXPECT_EQ(Cli({"--catalogue", cat, "import", bad, "--format", "zip"}).status, 2);
}

} // namespace
