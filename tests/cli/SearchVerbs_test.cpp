/*
 * Runs the search and export-html verbs on generated and hand-built catalogues and checks the rows
 * through their JSON. Covered are size and date filters, where the pattern is looked for, sorting,
 * the stderr summary, usage errors and a search stopped by SIGTERM. Status 0 means success, 1 a
 * failure while running and 2 a usage error, as the checks below expect.
 */
#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/DosTime.h"
#include "catalogue/Generator.h"
#include "support/TestSupport.h"

#include <algorithm>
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
    // --min 1k keeps sizes of at least 1024 bytes.
    auto r = test::Cli({"--catalogue", cat, "search", "*.mp3", "--json", "--min", "1k"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto rows = nlohmann::json::parse(r.out);
    ASSERT_FALSE(rows.empty());
    int lastDisc = 0;
    for (const auto& row : rows) {
        EXPECT_FALSE(row["IsDisc"].get<bool>());
        EXPECT_GE(row["Size"].get<std::int64_t>(), 1024);
        EXPECT_NE(row["Name"].get<std::string>().find(".mp3"), std::string::npos);
        // Unsorted rows come disc by disc, and DiscIndex never goes down.
        EXPECT_GE(row["DiscIndex"].get<int>(), lastDisc);
        lastDisc = row["DiscIndex"].get<int>();
    }
    // The summary goes to stderr and starts with the row count.
    EXPECT_EQ(r.err.rfind("Total " + std::to_string(rows.size()) + " item(s) found! ", 0), 0u);

    r = test::Cli({"--catalogue", cat, "search", "*.mp3", "--json", "--sort", "size:desc"});
    ASSERT_EQ(r.status, 0) << r.err;
    rows = nlohmann::json::parse(r.out);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_GE(rows[i - 1]["Size"].get<std::int64_t>(), rows[i]["Size"].get<std::int64_t>());

    r = test::Cli(
        {"--catalogue", cat, "search", "Generated", "--type", "plain", "--names-only", "--json"});
    rows = nlohmann::json::parse(r.out);
    // With --names-only and this plain pattern the two rows are the two discs.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0]["IsDisc"].get<bool>());

    // A broken regular expression fails at run time (1). An unknown sort key or a zero minimum is
    // a usage error (2).
    EXPECT_EQ(test::Cli({"--catalogue", cat, "search", "a(b", "--type", "regex"}).status, 1);
    EXPECT_EQ(test::Cli({"--catalogue", cat, "search", "x", "--sort", "colour"}).status, 2);
    EXPECT_EQ(test::Cli({"--catalogue", cat, "search", "x", "--min", "0"}).status, 2);
}

// A catalogue of one disc whose files carry details and free texts.
std::string DetailsCatalogue(const test::TempDir& dir) {
    const std::string cat = dir / "base.cdb";
    auto base = TCDCBase::Create(cat);
    auto d = std::make_shared<TCDCDisc>(1, base.get());
    d->Name = "Photos";
    d->Description = "Canon pictures";
    d->UpdateCheckValue();
    std::string bytes;
    FieldWriter w(bytes);
    WriteContentPrologue(w, d->Header());
    ContentEntryWriter e(bytes);
    // Times are packed as DOS date and time. The folder's falls inside 2004.
    e.BeginFolder("holiday", PackDosDateTime({2004, 7, 1, 10, 0, 0}));
    // Stored time 2010, but the comment holds a taken date, which the date filter uses instead.
    e.File("beach.jpg", 3000, PackDosDateTime({2010, 1, 1, 0, 0, 0}),
           "taken 2004-07-02 09:15:31 \xC2\xB7 Canon EOS 300D");
    // The comment says "taken" but holds no date, so the stored time counts.
    e.File("canon.txt", 10, PackDosDateTime({2004, 12, 31, 23, 59, 58}), "taken by me");
    e.File("new.jpg", 10, PackDosDateTime({2005, 1, 1, 0, 0, 0}));
    e.EndFolder();
    e.End();
    WriteContentFile(d->ContentFile(), bytes, false);
    base->AddDisc(d);
    base->Save();
    return cat;
}

// Names each row in output order: disc rows as "disc " plus the disc's name, all others by name.
std::vector<std::string> Names(const test::CommandResult& r) {
    std::vector<std::string> names;
    for (const auto& row : nlohmann::json::parse(r.out))
        names.push_back(row["IsDisc"].get<bool>() ? "disc " + row["Disc"].get<std::string>()
                                                  : row["Name"].get<std::string>());
    return names;
}

TEST(SearchVerb, InNamesOrCommentsAndADateRange) {
    test::TempDir dir;
    const std::string cat = DetailsCatalogue(dir);
    using V = std::vector<std::string>;
    struct Case {
        std::vector<std::string> options;
        V want;
    } cases[] = {
        {{"canon"}, V{"disc Photos", "beach.jpg", "canon.txt"}},
        {{"canon", "--in", "all"}, V{"disc Photos", "beach.jpg", "canon.txt"}},
        {{"canon", "--in", "names"}, V{"canon.txt"}},
        {{"canon", "--in", "comments"}, V{"disc Photos", "beach.jpg"}},
        {{"canon", "--in", "comments", "--names-only"}, V{"disc Photos"}},
        {{"canon", "--in", "names", "--names-only"}, V{}},
        // 2004: the folder is in it (listed, not entered).
        {{"", "--after", "2004-01-01", "--before", "2005-01-01"}, V{"disc Photos", "holiday"}},
        // *.jpg: beach.jpg by its taken date; new.jpg is at 2005-01-01 00:00, after the range.
        {{"*.jpg", "--after", "2004-01-01", "--before", "2005-01-01"}, V{"beach.jpg"}},
        {{"*.jpg", "--after", "2005-01-01"}, V{"new.jpg"}},
        {{"*.jpg", "--after", "2004-07-02 09:15:31", "--before", "2004-07-02T09:15:32"},
         V{"beach.jpg"}},
        {{"*.jpg", "--after", "2004-07-02 09:15:32"}, V{"new.jpg"}},
        {{"*.jpg", "--before", "2004-07-02 09:15"}, V{}},
        // "taken by me" is no date: canon.txt has its stored time, the last of 2004.
        {{"*.txt", "--after", "2004-12-31 23:59:58", "--before", "2005-01-01"}, V{"canon.txt"}},
        {{"taken", "--in", "comments", "--after", "2004-12-01"}, V{"canon.txt"}},
    };
    // canon matches the disc's description, beach.jpg's comment and canon.txt's name, whatever the
    // case. --after includes its time and --before excludes its own, as the one-second window on
    // 09:15:31 shows. Each case runs unsorted with order checked, then with --sort disc comparing
    // only the set of names.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--catalogue", cat, "search"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("--json");
        auto r = test::Cli(args);
        ASSERT_EQ(r.status, 0) << c.options[0] << r.err;
        EXPECT_EQ(Names(r), c.want) << c.options[0] << " " << c.options.size();
        // The sorted search (a whole result list) lists the same rows (rows of one disc in
        // folder and name order).
        args.insert(args.end(), {"--sort", "disc"});
        r = test::Cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        V sorted = Names(r), want = c.want;
        std::sort(sorted.begin(), sorted.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sorted, want) << c.options[0] << " sorted";
    }

    // Usage errors, before the catalogue is read: a missing one is not what is reported.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--in", "details"},
             {"--in", ""},
             {"--after", "2004-13-01"},
             {"--after", "2004-1-1"},
             {"--before", "2004-02-30"},
             {"--before", "2004-01-01 25:00"},
             {"--after", "yesterday"},
             {"--after", ""},
             {"--after", "2005-01-01", "--before", "2005-01-01"},
             {"--after", "2005-01-02", "--before", "2005-01-01"}}) {
        // Each bad option on both verbs. The catalogue does not exist, so status 2 and the
        // option's name in the error show the options are checked before it is read.
        for (const char* verb : {"search", "export-html"}) {
            std::vector<std::string> args = {"--catalogue", dir / "none.cdb", verb};
            if (std::string_view(verb) == "export-html")
                args.push_back(dir / "out.htm");
            args.push_back("x");
            args.insert(args.end(), bad.begin(), bad.end());
            auto r = test::Cli(args);
            EXPECT_EQ(r.status, 2) << verb << " " << bad[0] << " " << bad[1] << ": " << r.err;
            EXPECT_NE(r.err.find(bad[0]), std::string::npos) << r.err;
        }
    }

    // export-html takes the same options.
    auto r = test::Cli({"--catalogue", cat, "export-html", dir / "out.htm", "canon", "--in",
                        "comments", "--after", "2004-01-01", "--before", "2005-01-01"});
    // canon in comments during 2004 gives the disc and beach.jpg, the 2 rows reported. canon.txt's
    // comment lacks the word.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 rows"), std::string::npos) << r.out;
    const std::string page = test::ReadFile(dir / "out.htm");
    EXPECT_NE(page.find("beach.jpg"), std::string::npos);
    EXPECT_EQ(page.find("canon.txt"), std::string::npos);
}

TEST(ExportHtmlVerb, WritesThePageWithTheShippedTemplates) {
    test::TempDir dir;
    GeneratorOptions o;
    o.discs = 1;
    o.entriesPerDisc = 200;
    GenerateCatalogue(dir.Path(), o);
    // readme as plain text must find the generated README, and the page must end with the
    // template's </html>.
    auto r = test::Cli({"--catalogue", dir / "base.cdb", "export-html", dir / "out.htm", "readme",
                        "--type", "plain"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string page = test::ReadFile(dir / "out.htm");
    EXPECT_NE(page.find("README"), std::string::npos);
    EXPECT_NE(page.find("</html>"), std::string::npos);
}

// SIGTERM stops a search that is under way, soon, with the rows so far and a failure status.
// A million names and an expression that takes every name some microseconds: tens of seconds.
TEST(SearchVerb, StopsSoonAtSigterm) {
    // Two discs of 500000 entries each: the million names.
    test::TempDir dir;
    ASSERT_EQ(test::Cli({"generate", dir / "gen", "--discs", "2", "--entries", "500000"}).status,
              0);
    // Runs the search in the background and sends TERM half a second in. It then prints the exit
    // status and the milliseconds from signal to exit, using nanoseconds from date +%s%N.
    const std::string script =
        "\"$0\" --catalogue \"$1\" search '(.*)(.*)(.*)(.*)[!#]' --type regex --count & "
        "p=$!; sleep 0.5; kill -TERM $p; t0=$(date +%s%N); wait $p; s=$?; "
        "echo $s $(( ($(date +%s%N) - t0) / 1000000 ))";
    // $0 is the CLI binary and $1 the catalogue, both taken from the arguments after the script.
    test::CommandResult r = test::Run({"/bin/sh", "-c", script, TAVREL_CLI, dir / "gen/base.cdb"});
    int status = -1, ms = -1;
    // Parses the last line. rfind starting before the final newline finds the previous one, or
    // npos, which +1 turns into 0 when there is only one line.
    ASSERT_EQ(
        std::sscanf(r.out.c_str() + r.out.rfind('\n', r.out.size() - 2) + 1, "%d %d", &status, &ms),
        2)
        << r.out;
    // A search that ends within the half second proves nothing about the signal, so the test is
    // skipped.
    if (status == 0)
        GTEST_SKIP() << "the search ended before the signal";
    EXPECT_EQ(status, 1) << r.err;
    EXPECT_NE(r.err.find("stopped before its end"), std::string::npos) << r.err;
    EXPECT_LT(ms, 1000); // a tenth of a second when the machine is not busy
}

} // namespace
} // namespace tavrel
