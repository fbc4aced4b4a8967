/*
 * Checks that the duplicates, redundant and stats verbs print what FindDuplicates and
 * ComputeStatistics return for the same catalogue, including the disc skipped for a damaged
 * content file. Bad options must be refused, and each verb must give valid JSON on an empty
 * catalogue.
 */
#include "catalogue/Base.h"
#include "catalogue/Generator.h"
#include "search/Duplicates.h"
#include "search/Statistics.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrel {
namespace {

// A generated catalogue whose third disc's content file is cut short: the verbs name it as
// skipped and report the rest, as the core does.
TEST(ShelfVerbs, DuplicatesRedundantAndStatsAgreeWithTheCore) {
    test::TempDir dir;
    GeneratorOptions o;
    o.discs = 4;
    o.entriesPerDisc = 2000;
    GenerateCatalogue(dir.Path(), o);
    const std::string damaged = dir / "Disc3.cdc";
    // Cutting the file to half its size damages Disc3.cdc, the disc at index 2.
    std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) / 2);
    const std::string cat = dir / "base.cdb";

    auto base = TCDCBase::Create(cat);
    ASSERT_EQ(base->Count(), 4);
    DuplicateOptions dopt;
    dopt.MinSize = 2;
    // The core result the command line must match, for the same minimum size.
    const DuplicateResult core = FindDuplicates(*base, dopt);
    ASSERT_FALSE(core.Groups.empty());

    auto r = test::Cli({"--catalogue", cat, "duplicates", "--min-size", "2", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["Groups"].size(), core.Groups.size());
    EXPECT_EQ(j["WastedBytes"].get<std::int64_t>(), core.WastedBytes);
    ASSERT_EQ(j["Skipped"].size(), 1u);
    // The skipped disc is reported by index, in the JSON and on stderr.
    EXPECT_EQ(j["Skipped"][0]["DiscIndex"].get<int>(), 2);
    EXPECT_NE(r.err.find("skipped disc 2"), std::string::npos);
    // Groups must come in falling Wasted order, starting from the largest possible value.
    std::int64_t last = INT64_MAX;
    for (const auto& g : j["Groups"]) {
        EXPECT_GE(g["Size"].get<std::int64_t>(), 2);
        EXPECT_GE(g["Discs"].get<int>(), 2);
        EXPECT_LE(g["Wasted"].get<std::int64_t>(), last);
        last = g["Wasted"].get<std::int64_t>();
        EXPECT_EQ(g["Items"].size(), g["Copies"].get<std::size_t>());
    }

    r = test::Cli({"--catalogue", cat, "redundant", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    j = nlohmann::json::parse(r.out);
    // Three entries for the four discs.
    EXPECT_EQ(j["Discs"].size(), 3u);

    StatisticsOptions sopt;
    const CatalogueStatistics stats = ComputeStatistics(*base, sopt);
    r = test::Cli({"--catalogue", cat, "stats", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    j = nlohmann::json::parse(r.out);
    // Discs counts all four, the skipped one included. Files and Bytes must equal the core's
    // totals.
    EXPECT_EQ(j["Discs"].get<int>(), 4);
    EXPECT_EQ(j["Files"].get<std::int64_t>(), stats.Files);
    EXPECT_EQ(j["Bytes"].get<std::int64_t>(), stats.Bytes);
    EXPECT_EQ(j["Types"].size(), stats.Types.size());
    EXPECT_EQ(j["Largest"].size(), 20u);
    EXPECT_EQ(j["Skipped"].size(), 1u);

    // A single disc, in text form.
    r = test::Cli({"--catalogue", cat, "stats", "--disc", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Discs: 1 "), std::string::npos);

    // An unknown key, a negative size, --disc with --category and category 10 are usage errors
    // (2). A disc index past the four is a run failure (1).
    EXPECT_EQ(test::Cli({"--catalogue", cat, "duplicates", "--key", "colour"}).status, 2);
    EXPECT_EQ(test::Cli({"--catalogue", cat, "duplicates", "--min-size", "-1"}).status, 2);
    EXPECT_EQ(test::Cli({"--catalogue", cat, "stats", "--disc", "0", "--category", "1"}).status, 2);
    EXPECT_EQ(test::Cli({"--catalogue", cat, "stats", "--category", "10"}).status, 2);
    EXPECT_EQ(test::Cli({"--catalogue", cat, "stats", "--disc", "9"}).status, 1);
}

TEST(ShelfVerbs, EmptyCatalogue) {
    test::TempDir dir;
    const std::string cat = dir / "base.cdb";
    // new creates the empty catalogue.
    ASSERT_EQ(test::Cli({"--catalogue", cat, "new"}).status, 0);
    for (const char* verb : {"duplicates", "redundant", "stats"}) {
        auto r = test::Cli({"--catalogue", cat, verb, "--json"});
        EXPECT_EQ(r.status, 0) << verb << r.err;
        // Only valid JSON is required, whatever its contents.
        EXPECT_NO_THROW({ [[maybe_unused]] auto j = nlohmann::json::parse(r.out); }) << verb;
    }
}

} // namespace
} // namespace tavrel
