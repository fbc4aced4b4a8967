#include "catalogue/Generator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrel {
namespace {

TEST(SearchVerb, JsonRowsSortAndSummary) {
    test::TempDir dir;
    GeneratorOptions o;
    o.discs = 2;
    o.entriesPerDisc = 500;
    GenerateCatalogue(dir.Path(), o);
    std::string cat = dir / "base.cdb";
    auto r = test::Cli({"--catalogue", cat, "search", "*.mp3", "--json", "--min", "1k"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto rows = nlohmann::json::parse(r.out);
    ASSERT_FALSE(rows.empty());
    int lastDisc = 0;
    for (const auto& row : rows) {
        EXPECT_FALSE(row["IsDisc"].get<bool>());
        EXPECT_GE(row["Size"].get<std::int64_t>(), 1024);
        EXPECT_NE(row["Name"].get<std::string>().find(".mp3"), std::string::npos);
        EXPECT_GE(row["DiscIndex"].get<int>(), lastDisc);
        lastDisc = row["DiscIndex"].get<int>();
    }
    EXPECT_EQ(r.err.rfind("Total " + std::to_string(rows.size()) + " item(s) found! ", 0), 0u);

    r = test::Cli({"--catalogue", cat, "search", "*.mp3", "--json", "--sort", "size:desc"});
    ASSERT_EQ(r.status, 0) << r.err;
    rows = nlohmann::json::parse(r.out);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_GE(rows[i - 1]["Size"].get<std::int64_t>(), rows[i]["Size"].get<std::int64_t>());

    r = test::Cli(
        {"--catalogue", cat, "search", "Generated", "--type", "plain", "--names-only", "--json"});
    rows = nlohmann::json::parse(r.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0]["IsDisc"].get<bool>());

    EXPECT_EQ(test::Cli({"--catalogue", cat, "search", "a(b", "--type", "regex"}).status, 1);
    EXPECT_EQ(test::Cli({"--catalogue", cat, "search", "x", "--sort", "colour"}).status, 2);
    EXPECT_EQ(test::Cli({"--catalogue", cat, "search", "x", "--min", "0"}).status, 2);
}

TEST(ExportHtmlVerb, WritesThePageWithTheShippedTemplates) {
    test::TempDir dir;
    GeneratorOptions o;
    o.discs = 1;
    o.entriesPerDisc = 200;
    GenerateCatalogue(dir.Path(), o);
    auto r = test::Cli({"--catalogue", dir / "base.cdb", "export-html", dir / "out.htm", "readme",
                        "--type", "plain"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string page = test::ReadFile(dir / "out.htm");
    EXPECT_NE(page.find("README"), std::string::npos);
    EXPECT_NE(page.find("</html>"), std::string::npos);
}

} // namespace
} // namespace tavrel
