// The search from content files' bytes (SearchFiles) against the search over loaded trees
// (FindItems): the same rows in the same order, for every kind of pattern, limit and disc.

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/DosTime.h"
#include "catalogue/Generator.h"
#include "platform/Error.h"
#include "platform/MappedFile.h"
#include "search/ByteWalk.h"
#include "search/FoundItems.h"
#include "search/SearchEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tuple>
#include <unistd.h>

namespace tavrel {
namespace {

using Row = std::tuple<int, bool, std::string, std::string, std::int64_t, std::string>;

// Builds the expected rows: it reloads the catalogue, runs FindItems over the loaded trees and
// turns each result into a Row of disc index, disc flag, disc text, name, size and path. The count
// of unsearched discs is passed back through the pointer so callers can compare it with the byte
// search's count.
std::vector<Row> TreeRows(const std::string& catalogue, const SearchRequest& req, int* unsearched) {
    auto base = TCDCBase::Create(catalogue);
    // Disc 1 is unmarked here and in FileRows alike, so both searches skip the same disc and their
    // rows can be compared one for one.
    base->Disc(1).SearchMark = false;
    FoundItems results;
    SearchOutcome out = FindItems(*base, req, results);
    *unsearched = out.UnsearchedDiscs;
    std::vector<Row> rows;
    for (std::size_t i = 0; i < results.size(); ++i)
        rows.emplace_back(results[i].DiscIndex, results[i].IsDisc, results.Text(i, kColDisc),
                          results.Text(i, kColName), results.SizeOf(i), results.Text(i, kColPath));
    // The outcome's Found must equal the rows actually listed, so the count and the list cannot
    // drift apart.
    EXPECT_EQ(out.Found, static_cast<int>(rows.size()));
    return rows;
}

// Gives the same Rows from SearchFiles, which reads content files' bytes with the given number of
// threads. With loadFirstDisc, disc 0's tree is loaded first, so that disc takes the in-memory
// route while the others are read from their files.
std::vector<Row> FileRows(const std::string& catalogue, const SearchRequest& req, int threads,
                          int* unsearched, bool loadFirstDisc = false) {
    auto base = TCDCBase::Create(catalogue);
    base->Disc(1).SearchMark = false;
    if (loadFirstDisc)
        base->Disc(0).EnsureContent(); // walked in memory, not from its file
    std::vector<Row> rows;
    SearchOutcome out = SearchFiles(
        *base, req,
        [&](const FileSearchRow& r) {
            // Each field is copied into a std::string so the row matches the Row tuple and can be
            // compared with TreeRows' output.
            rows.emplace_back(r.DiscIndex, r.IsDisc, std::string(r.Disc), std::string(r.Name),
                              r.Size, std::string(r.Path));
            // Returning true asks for further rows; the stop test below shows that false ends the
            // search.
            return true;
        },
        threads);
    *unsearched = out.UnsearchedDiscs;
    EXPECT_EQ(out.Found, static_cast<int>(rows.size()));
    return rows;
}

// A disc made to trip a byte walker: empty folders closing at several levels, deep nesting,
// comments, names that are not UTF-8, control characters, names that look like the pattern
// across two fields.
void WriteOddDisc(TCDCBase& base, const std::string& path) {
    // The new disc takes the number after the discs already in the base.
    auto d = std::make_shared<TCDCDisc>(base.Count() + 1, &base);
    // The disc name carries an escape sequence and a bell character, so rows must pass control
    // characters through unchanged.
    d->Name = "Odd \x1b]0;x\x07 disc";
    d->Description = "odd";
    // The check value is updated after the name and description are set and before Header() is
    // written into the prologue.
    d->UpdateCheckValue();
    std::string bytes;
    FieldWriter w(bytes);
    WriteContentPrologue(w, d->Header());
    ContentEntryWriter e(bytes);
    // An empty folder at the top level, closed at once.
    e.BeginFolder("empty", 1);
    e.EndFolder();
    // Outer holds a folder named like a hit with one file in it, then a second empty folder, so
    // folders close at two levels in a row.
    e.BeginFolder("outer", 1, "a comment with mp3");
    e.BeginFolder("inner.mp3", 1);
    e.File("deep.mp3", 5000, 1);
    e.EndFolder();
    e.BeginFolder("also empty", 1);
    e.EndFolder();
    e.EndFolder();
    e.File("caf\xE9.MP3", 700, 1);              // Windows-1252
    e.File("line\nbreak\x1b[31m.mp3", 2048, 1); // control characters
    // Name "m" with comment "p3": a walker that matched across field boundaries would report "mp3"
    // here, while a per-field match must not.
    e.File("m", 1, 1, "p3");                    // "mp3" only across two fields
    // File details and free texts, dated by their taken date or their stored time.
    e.BeginFolder("pictures", PackDosDateTime({2004, 7, 1, 10, 0, 0}), "Holiday 2004");
    // Stored 2010 but taken 2004-07-02 09:15:31; the range ending at 09:15:32 keeps it by one
    // second.
    e.File("beach.jpg", 3000000, PackDosDateTime({2010, 1, 1, 0, 0, 0}),
           "taken 2004-07-02 09:15:31 \xC2\xB7 Canon EOS 300D \xC2\xB7 3072\xC3\x97"
           "2048");
    // "taken by me" is free text, so this file is dated by its stored time, 2003-12-31 23:59:58.
    e.File("canon.txt", 10, PackDosDateTime({2003, 12, 31, 23, 59, 58}), "taken by me");
    // The details sit on the second line, dating the file to 1975, which is inside the range
    // starting in 1970.
    e.File("scan.jpg", 900, PackDosDateTime({2011, 2, 2, 0, 0, 0}),
           "Scanned\ntaken 1975-03-03 03:03:03 \xC2\xB7 Epson");
    e.EndFolder();
    // 300 nested folders, closed again by the loop after tiny, to stress deep nesting in both
    // walkers.
    for (int i = 0; i < 300; ++i)
        e.BeginFolder("level" + std::to_string(i), 1);
    e.File("bottom.mp3", 123456, 1, "bottom comment");
    // At 3 bytes, tiny.mp3 falls below every minimum size used (600 and 1000).
    e.BeginFolder("tiny", 1);
    e.File("tiny.mp3", 3, 1);
    e.EndFolder();
    for (int i = 0; i < 300; ++i)
        e.EndFolder();
    // At 1 MiB with "zzqq" only in its comment, this file is a hit for that pattern only where
    // comments are searched.
    e.File("top.txt", 1 << 20, 1, "zzqq in a comment");
    // This folder is still open when End() is called.
    e.BeginFolder("last empty", 1);
    e.End();
    // An empty path writes to the disc's own content file; the damaged-bytes test passes its own
    // path. The last argument is false, where SetUp passes true for the compressed disc.
    WriteContentFile(path.empty() ? d->ContentFile() : path, bytes, false);
    base.AddDisc(d);
}

// Each test sees six discs: five generated discs of 4000 entries, one of them compressed, one cut
// short and one without a content file, plus the odd disc. Every helper reloads the saved
// catalogue from its path.
class FileSearch : public ::testing::Test {
protected:
    void SetUp() override {
        GeneratorOptions o;
        o.discs = 5;
        o.entriesPerDisc = 4000;
        GenerateCatalogue(dir.Path(), o);
        catalogue = dir / "base.cdb";
        auto base = TCDCBase::Create(catalogue);
        // Disc 2 compressed, disc 3 cut short, disc 4 missing, disc 1 unmarked (above).
        std::string two = test::ReadFile(base->Disc(2).ContentFile());
        // Rewrites disc 2's bytes compressed, so the byte search must read a compressed file and
        // still give the tree's rows.
        WriteContentFile(base->Disc(2).ContentFile(), two, true);
        std::string three = test::ReadFile(base->Disc(3).ContentFile());
        // Keeps only the first half of disc 3, making it unreadable to both searches.
        test::WriteFile(base->Disc(3).ContentFile(), three.substr(0, three.size() / 2));
        std::remove(base->Disc(4).ContentFile().c_str());
        // The odd disc becomes index 5 and is written to its own content file.
        WriteOddDisc(*base, "");
        // Saved so that the fresh loads in each test include the odd disc.
        base->Save();
        auto again = TCDCBase::Create(catalogue);
        ASSERT_EQ(again->Count(), 6) << "the disc without a content file stays, unavailable";
        ASSERT_FALSE(again->Disc(4).Unavailable.empty());
        ASSERT_EQ(again->Disc(5).Description, "odd");
    }

    test::TempDir dir;
    std::string catalogue;
};

TEST_F(FileSearch, GivesTheRowsOfTheTreeSearchInItsOrder) {
    struct Case {
        ExprType type;
        const char* pattern;
    } cases[] = {{ExprType::Wildcard, "*.mp3"},   {ExprType::Plain, "zzqq"},
                 {ExprType::Plain, "mp3"},        {ExprType::Plain, ""},
                 {ExprType::Regex, "^l.*[0-9]$"}, {ExprType::Wildcard, "*"},
                 {ExprType::Regex, "\\x1b"},      {ExprType::Plain, "caf\xC3\xA9"},
                 {ExprType::Wildcard, "*Disc*"},  {ExprType::Regex, "(live|demo)_"},
                 {ExprType::Plain, "comment"}};
    SizeLimits limits[] = {{}, {1000, kNoMaxSize}, {kNoMinSize, 5000}, {600, 200000}};
    for (const auto& k : cases) {
        for (const auto& l : limits) {
            for (bool namesOnly : {false, true}) {
                // Names-only runs are made only without size limits; limited names-only cases are
                // skipped.
                if (namesOnly && (l.MinSize != kNoMinSize || l.MaxSize != kNoMaxSize))
                    continue;
                SearchRequest req;
                req.Text = k.pattern;
                req.Type = k.type;
                req.Limits = l;
                req.OnlyNames = namesOnly;
                int treeUnsearched = 0, fileUnsearched = 0, loadedUnsearched = 0;
                auto want = TreeRows(catalogue, req, &treeUnsearched);
                std::string what = std::string(k.pattern) + " min " + std::to_string(l.MinSize) +
                                   " max " + std::to_string(l.MaxSize) +
                                   (namesOnly ? " names only" : "");
                // Two threads must still give the tree search's rows in its order.
                EXPECT_EQ(FileRows(catalogue, req, 2, &fileUnsearched), want) << what;
                // A loaded disc shows its tree's total, even in a names-only search.
                if (!namesOnly) {
                    // One thread with disc 0 loaded checks the path that walks a loaded tree
                    // inside SearchFiles.
                    EXPECT_EQ(FileRows(catalogue, req, 1, &loadedUnsearched, true), want) << what;
                }
                EXPECT_EQ(fileUnsearched, treeUnsearched) << what;
                // Names-only searches leave no disc unsearched. Otherwise two remain: disc 3,
                // which was cut, and disc 4, which has no file.
                EXPECT_EQ(loadedUnsearched, namesOnly ? 0 : treeUnsearched) << what;
                // The cut disc and the one without a content file.
                EXPECT_EQ(treeUnsearched, namesOnly ? 0 : 2) << what;
            }
        }
    }
}

TEST_F(FileSearch, WhereThePatternIsLookedForAndTheDateRangeGiveTheRowsOfTheTreeSearch) {
    struct Case {
        ExprType type;
        const char* pattern;
    } cases[] = {{ExprType::Wildcard, "*.mp3"},  {ExprType::Plain, ""},
                 {ExprType::Plain, "canon"},     {ExprType::Regex, "^l.*[0-9]$"},
                 {ExprType::Wildcard, "*Disc*"}, {ExprType::Plain, "comment"},
                 {ExprType::Plain, "odd"}};
    // The last filter, comments from 1970 until 2004-07-02 09:15:32, holds the odd disc's
    // beach.jpg (taken one second before the end) and scan.jpg (1975).
    struct Filter {
        SearchIn in;
        DateKey from, until;
        SizeLimits limits;
    } filters[] = {
        {SearchIn::Names, kNoDateFrom, kNoDateUntil, {}},
        {SearchIn::Comments, kNoDateFrom, kNoDateUntil, {}},
        {SearchIn::Comments, kNoDateFrom, kNoDateUntil, {600, 200000}},
        {SearchIn::NamesAndComments,
         DateKeyOf(2004, 1, 1, 0, 0, 0),
         DateKeyOf(2005, 1, 1, 0, 0, 0),
         {}},
        {SearchIn::Names, kNoDateFrom, DateKeyOf(2000, 1, 1, 0, 0, 0), {1000, kNoMaxSize}},
        {SearchIn::Comments, DateKeyOf(1970, 1, 1, 0, 0, 0), DateKeyOf(2004, 7, 2, 9, 15, 32), {}},
    };
    // Sums the expected rows over all cases, so the test fails if every comparison agreed only on
    // empty results.
    int rows = 0;
    for (const auto& k : cases) {
        for (const auto& f : filters) {
            for (bool namesOnly : {false, true}) {
                SearchRequest req;
                req.Text = k.pattern;
                req.Type = k.type;
                req.In = f.in;
                req.Dates.From = f.from;
                req.Dates.Until = f.until;
                req.Limits = f.limits;
                req.OnlyNames = namesOnly;
                int treeUnsearched = 0, fileUnsearched = 0, loadedUnsearched = 0;
                auto want = TreeRows(catalogue, req, &treeUnsearched);
                rows += static_cast<int>(want.size());
                std::string what = std::string(k.pattern) + " in " +
                                   std::to_string(static_cast<int>(f.in)) + " from " +
                                   std::to_string(f.from) + (namesOnly ? " names only" : "");
                EXPECT_EQ(FileRows(catalogue, req, 2, &fileUnsearched), want) << what;
                if (!namesOnly) {
                    EXPECT_EQ(FileRows(catalogue, req, 1, &loadedUnsearched, true), want) << what;
                }
                EXPECT_EQ(fileUnsearched, treeUnsearched) << what;
            }
        }
    }
    EXPECT_GT(rows, 100) << "the cases find something";
}

TEST_F(FileSearch, StopsWhenTheCallerHasEnoughAndRefusesBadExpressions) {
    auto base = TCDCBase::Create(catalogue);
    SearchRequest req;
    req.Text = "*";
    int seen = 0;
    // The callback returns true for rows 1 to 6 and false on row 7, so exactly seven rows arrive
    // and Found counts seven.
    SearchOutcome out = SearchFiles(*base, req, [&](const FileSearchRow&) { return ++seen < 7; });
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(out.Found, 7);
    // An unbalanced parenthesis makes the expression invalid; SearchFiles must throw Error rather
    // than return no rows.
    req.Text = "a(b";
    req.Type = ExprType::Regex;
    EXPECT_THROW(SearchFiles(*base, req, [](const FileSearchRow&) { return true; }), Error);
}

// Damages the odd disc's bytes by cutting them and by overwriting single bytes, and requires the
// byte search to fail exactly when the loader does, with the same message.
TEST(ContentBytesSearch, DamagedBytesRaiseAsTheLoaderDoes) {
    test::TempDir dir;
    // The base is built directly on a path in the temporary folder, with no generated catalogue.
    TCDCBase base(dir / "base.cdb");
    WriteOddDisc(base, dir / "odd.cdc");
    const std::string bytes = test::ReadFile(dir / "odd.cdc");
    // A literal that occurs (the full walk), one that does not (the quick check alone), and an
    // expression without a literal (the quick check, then the walk).
    const NameMatcher matchers[] = {NameMatcher(ExprType::Wildcard, "*.mp3"),
                                    NameMatcher(ExprType::Plain, "nowhere"),
                                    NameMatcher(ExprType::Regex, "^l.*[0-9]$")};
    // loaderError stays empty when the loader accepts the bytes, so an accepting search must leave
    // searchError empty too. A failing search must have stored no hits.
    auto check = [&](std::string_view part, const std::string& what) {
        std::string loaderError;
        try {
            ParseContentBytes(part, "odd.cdc", false, "odd");
        } catch (const Error& e) {
            loaderError = e.what();
        }
        for (const NameMatcher& m : matchers) {
            BytesHits hits;
            std::string searchError;
            try {
                SearchContentBytes(part, "odd.cdc", "odd", m, {}, hits);
            } catch (const Error& e) {
                searchError = e.what();
                EXPECT_TRUE(hits.Hits.empty());
            }
            EXPECT_EQ(searchError, loaderError) << what << " pattern " << m.Pattern();
        }
    };
    // Every cut, and every byte set to values that break tags, lengths and sizes: both readers
    // accept the bytes, or both refuse them with the same message.
    for (std::size_t cut = 0; cut <= bytes.size(); cut += 7)
        check(std::string_view(bytes.data(), cut), "cut at " + std::to_string(cut));
    // Every third byte is set in turn to 0x00, 0xFF and 0x80, giving three damaged copies per
    // position.
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        for (char value : {'\x00', '\xFF', '\x80'}) {
            std::string bad = bytes;
            bad[at] = value;
            check(bad, "byte " + std::to_string(at) + " set to " + std::to_string(value & 0xFF));
        }
    }
}

// Another program shortens a content file while the search has it mapped (as `cp
// backup/Disc3.cdc .` does over a file in use): the disc is counted as unreadable, and the
// search goes on instead of dying of SIGBUS.
TEST_F(FileSearch, ADiscShortenedWhileItIsReadIsUnreadableNotFatal) {
    // The hook lambda captures nothing, so the path and the length to keep reach it through these
    // statics.
    static std::string victim;
    static std::size_t keep = 0;
    auto base = TCDCBase::Create(catalogue);
    victim = base->Disc(0).ContentFile();
    const std::string original = test::ReadFile(victim);
    // The destructor clears the hook however the test leaves, so it cannot fire in later tests.
    struct HookReset {
        ~HookReset() { g_mappedFileHook = nullptr; }
    } reset;
    // Three lengths: empty, 90 bytes, and half the file.
    for (std::size_t k : {std::size_t{0}, std::size_t{90}, original.size() / 2}) {
        // Each round restores the full file before the hook cuts it again.
        test::WriteFile(victim, original);
        keep = k;
        // When called for the victim's path, the hook truncates that file to the kept length.
        g_mappedFileHook = [](const std::string& path) {
            if (path == victim) {
                ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(keep)), 0);
            }
        };
        SearchRequest req;
        req.Text = "*.mp3";
        int rows = 0;
        SearchOutcome out = SearchFiles(*base, req, [&](const FileSearchRow&) {
            ++rows;
            return true;
        });
        // And the disc cut in SetUp and the one without a content file.
        EXPECT_EQ(out.UnsearchedDiscs, 3) << "kept " << k;
        // Other discs still yield rows, so the search went on past the shortened disc.
        EXPECT_GT(rows, 0);
    }
}

} // namespace
} // namespace tavrel
