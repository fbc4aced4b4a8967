// Where the pattern is looked for (names and comments, names only, comments only) and the date
// range (a picture's taken date from its details, else the stored time): the date rules, and the
// three walks (the fast tree walk, the plain one and the walk over a content file's bytes) giving
// the same hits for every case.

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/DosTime.h"
#include "catalogue/Generator.h"
#include "search/ByteWalk.h"
#include "search/SearchEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

std::uint32_t Dos(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return PackDosDateTime({y, mo, d, h, mi, s});
}

DateKey Key(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return DateKeyOf(y, mo, d, h, mi, s);
}

TEST(DateKeys, ParseDatesWithOptionalTimes) {
    EXPECT_EQ(ParseDateKey("2004-01-01"), Key(2004, 1, 1));
    EXPECT_EQ(ParseDateKey("2004-02-29 13:30"), Key(2004, 2, 29, 13, 30));
    EXPECT_EQ(ParseDateKey("2004-02-29T13:30:59"), Key(2004, 2, 29, 13, 30, 59));
    EXPECT_EQ(ParseDateKey("0001-01-01"), Key(1, 1, 1));
    for (const char* bad : {"",
                            "2004",
                            "2004-1-01",
                            "2004-01-1",
                            "04-01-01",
                            "2004/01/01",
                            "2004-13-01",
                            "2004-00-10",
                            "2003-02-29",
                            "2004-04-31",
                            "0000-01-01",
                            "2004-01-01 24:00",
                            "2004-01-01 12:60",
                            "2004-01-01 12:00:60",
                            "2004-01-01 1:00",
                            "2004-01-01 12",
                            "2004-01-01 12:00:",
                            "2004-01-01x12:00",
                            "2004-01-01 12:00 ",
                            " 2004-01-01",
                            "2004-01-01 12:00:00.5",
                            "+004-01-01",
                            "2004-01-0a"})
        EXPECT_FALSE(ParseDateKey(bad)) << bad;
    // The keys are ordered as the moments.
    EXPECT_LT(Key(2004, 12, 31, 23, 59, 59), Key(2005, 1, 1));
    EXPECT_LT(Key(2004, 1, 31, 23, 59, 59), Key(2004, 2, 1));
    EXPECT_LT(Key(999, 12, 31), Key(1000, 1, 1));
}

TEST(DateKeys, AnEntryIsDatedByItsTakenDateElseItsStoredTime) {
    const std::uint32_t stored = Dos(2010, 5, 6, 7, 8, 10);
    const DateKey storedKey = Key(2010, 5, 6, 7, 8, 10);
    struct Case {
        std::string_view comment;
        std::optional<DateKey> want;
    } cases[] = {
        {"", storedKey},
        {"taken 2004-07-02 09:15:31", Key(2004, 7, 2, 9, 15, 31)},
        {"taken 2004-07-02 09:15:31 \xC2\xB7 Canon EOS 300D \xC2\xB7 3072\xC3\x97"
         "2048",
         Key(2004, 7, 2, 9, 15, 31)},
        {"taken 1975-03-04 00:00:00 \xC2\xB7 scanned", Key(1975, 3, 4)}, // before DOS times
        {"Holiday pictures\ntaken 2004-03-03 03:03:03 \xC2\xB7 Epson", Key(2004, 3, 3, 3, 3, 3)},
        {"Holiday pictures\r\ntaken 2004-03-03 03:03:03\r\nmore", Key(2004, 3, 3, 3, 3, 3)},
        // Free texts that only look like it.
        {"taken by me on the beach", storedKey},
        {"taken 2005-01-01 00:00:00 by Anna", storedKey},
        {"Photo taken 2004-07-02 09:15:31", storedKey},
        {"Taken 2004-07-02 09:15:31", storedKey},
        {"taken 2004-07-02 09:15", storedKey},
        {"taken  2004-07-02 09:15:31", storedKey},
        {"taken 2004-07-02T09:15:31", storedKey},
        {"taken 2004-02-30 10:00:00 \xC2\xB7 Nikon", storedKey},
        {"taken 0000-00-00 00:00:00", storedKey},
        {"taken 2004-07-02 09:15:31\xC2\xB7 x", storedKey},
        {"Artist \xE2\x80\x93 Title \xC2\xB7 Album (2004) \xC2\xB7 3:45", storedKey},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryDate(stored, c.comment), c.want) << c.comment;
    // A stored time that is no date: 0 (entered without one), month 0 or 13, hour 24.
    for (std::uint32_t none : {0u, Dos(2004, 1, 1) & ~(0x0Fu << 21),
                               (Dos(2004, 1, 1) | (13u << 21)), Dos(2004, 1, 1) | (24u << 11)})
        EXPECT_FALSE(EntryDate(none, "")) << none;
    // ... unless the comment dates the entry.
    EXPECT_EQ(EntryDate(0, "taken 2004-07-02 09:15:31"), Key(2004, 7, 2, 9, 15, 31));
    // Stored seconds are even: 23:59:58 is the last of a day.
    EXPECT_EQ(EntryDate(Dos(2003, 12, 31, 23, 59, 59), ""), Key(2003, 12, 31, 23, 59, 58));
}

TEST(DateKeys, RangesIncludeTheirStartAndExcludeTheirEnd) {
    DateRange r;
    EXPECT_FALSE(r.Active());
    EXPECT_TRUE(r.Contains(Dos(2004, 1, 1), ""));
    r.From = Key(2004, 1, 1);
    r.Until = Key(2005, 1, 1);
    EXPECT_TRUE(r.Active());
    EXPECT_TRUE(r.Contains(Dos(2004, 1, 1), ""));
    EXPECT_TRUE(r.Contains(Dos(2004, 12, 31, 23, 59, 58), ""));
    EXPECT_FALSE(r.Contains(Dos(2005, 1, 1), ""));
    EXPECT_FALSE(r.Contains(Dos(2003, 12, 31, 23, 59, 58), ""));
    EXPECT_TRUE(r.Contains(Dos(2010, 1, 1), "taken 2004-12-31 23:59:59"));
    EXPECT_FALSE(r.Contains(Dos(2004, 6, 1), "taken 2005-01-01 00:00:00"));
    EXPECT_FALSE(r.Contains(0, ""));
    DateRange open;
    open.Until = Key(2000, 1, 1);
    EXPECT_FALSE(open.Contains(0, "")) << "no date is outside a range open at one end";
}

// The photos disc: folders and files with details, free texts and stored times.
//   1  folder "2004 holiday"  2004-07-01 10:00          (head 2)
//   3    beach.jpg   stored 2010, taken 2004-07-02 09:15:31 · Canon EOS 300D
//   4    night.jpg   stored 2004-07-03, taken 2004-12-31 23:59:59
//   5    notes.txt   stored 2003-12-31 23:59:58, "taken by me on the beach"
//   6    odd.jpg     stored 2004-06-01, "taken 2004-02-30 ..." (no such day)
//   7    anna.jpg    stored 2006-01-01, "taken 2004-05-05 00:00:00 by Anna" (a free text)
//   8  folder "music"  2005-01-01 00:00                 (head 9)
//  10    song.mp3    stored 2004-01-01 00:00, audio details
//  11    untimed.wav stored 0
//  12  scan.jpg      stored 2011, "Holiday pictures" then a details line
//  13  canon.txt     stored 2004-05-05, no comment
//  14  folder "pics.zip" (an archive, its marker no comment) 2004-08-08   (head 15)
//  16    inner.jpg   stored 2004-08-08, taken 2004-08-01 12:00:00
void WritePhotoEntries(ContentEntryWriter& e) {
    e.BeginFolder("2004 holiday", Dos(2004, 7, 1, 10));
    e.File("beach.jpg", 3000000, Dos(2010, 1, 1),
           "taken 2004-07-02 09:15:31 \xC2\xB7 Canon EOS 300D \xC2\xB7 3072\xC3\x97"
           "2048");
    e.File("night.jpg", 2000000, Dos(2004, 7, 3), "taken 2004-12-31 23:59:59");
    e.File("notes.txt", 10, Dos(2003, 12, 31, 23, 59, 58), "taken by me on the beach");
    e.File("odd.jpg", 500, Dos(2004, 6, 1), "taken 2004-02-30 10:00:00 \xC2\xB7 Nikon");
    e.File("anna.jpg", 700, Dos(2006, 1, 1), "taken 2004-05-05 00:00:00 by Anna");
    e.EndFolder();
    e.BeginFolder("music", Dos(2005, 1, 1));
    e.File("song.mp3", 4000000, Dos(2004, 1, 1),
           "Artist \xE2\x80\x93 Title \xC2\xB7 Album (2004) \xC2\xB7 track 1 \xC2\xB7 3:45 "
           "\xC2\xB7 192 kbit/s");
    e.File("untimed.wav", 100, 0);
    e.EndFolder();
    e.File("scan.jpg", 900, Dos(2011, 2, 2),
           "Holiday pictures\ntaken 2004-03-03 03:03:03 \xC2\xB7 Epson");
    e.File("canon.txt", 20, Dos(2004, 5, 5));
    e.BeginFolder("pics.zip", Dos(2004, 8, 8), ArchiveComment(1234));
    e.File("inner.jpg", 2000, Dos(2004, 8, 8), "taken 2004-08-01 12:00:00");
    e.EndFolder();
}

class PhotoDisc : public ::testing::Test {
protected:
    void SetUp() override {
        base = std::make_unique<TCDCBase>(dir / "base.cdb");
        auto d = std::make_shared<TCDCDisc>(1, base.get());
        d->Name = "Photos";
        d->UpdateCheckValue();
        FieldWriter w(bytes);
        WriteContentPrologue(w, d->Header());
        ContentEntryWriter e(bytes);
        WritePhotoEntries(e);
        e.End();
        tree = ParseContentBytes(bytes, "photos.cdc", false, "Photos").Content;
        ASSERT_EQ(tree->Records.size(), 17u);
        ASSERT_EQ(tree->Name(16), "inner.jpg");
    }

    // The hits of the three walks, which must agree; the names of the fast walk's.
    std::vector<std::string> Hits(ExprType type, const char* pattern, const EntryFilter& f) {
        NameMatcher m(type, pattern);
        std::vector<RecIndex> fast, plain;
        SearchDiscContent(*tree, m, f, fast);
        SearchDiscContentPlain(*tree, m, f, plain);
        EXPECT_EQ(fast, plain) << pattern;
        BytesHits fromBytes;
        SearchContentBytes(bytes, "photos.cdc", "Photos", m, f, fromBytes);
        std::vector<std::string> names, byteNames;
        for (RecIndex i : fast)
            names.emplace_back(tree->Name(i));
        for (const BytesHit& h : fromBytes.Hits)
            byteNames.emplace_back(h.Name);
        EXPECT_EQ(byteNames, names) << pattern;
        return names;
    }

    test::TempDir dir;
    std::unique_ptr<TCDCBase> base;
    std::string bytes;
    std::shared_ptr<DiscContent> tree;
};

using Names = std::vector<std::string>;

EntryFilter In(SearchIn in, DateKey from = kNoDateFrom, DateKey until = kNoDateUntil,
               SizeLimits limits = {}) {
    EntryFilter f(limits);
    f.In = in;
    f.Dates.From = from;
    f.Dates.Until = until;
    return f;
}

TEST_F(PhotoDisc, NamesOnlyAndCommentsOnly) {
    const auto all = SearchIn::NamesAndComments, names = SearchIn::Names,
               comments = SearchIn::Comments;
    struct Case {
        SearchIn in;
        ExprType type;
        const char* pattern;
        Names want;
    } cases[] = {
        {all, ExprType::Plain, "canon", {"beach.jpg", "canon.txt"}},
        {names, ExprType::Plain, "canon", {"canon.txt"}},
        {comments, ExprType::Plain, "canon", {"beach.jpg"}},
        {comments, ExprType::Wildcard, "*canon*", {"beach.jpg"}},
        {comments,
         ExprType::Regex,
         "^taken \\d{4}-",
         {"beach.jpg", "night.jpg", "odd.jpg", "anna.jpg", "inner.jpg"}},
        // The empty pattern: every entry with a comment (an archive's marker is none, and the
        // folders without one are entered); names only: the top level.
        {comments,
         ExprType::Plain,
         "",
         {"beach.jpg", "night.jpg", "notes.txt", "odd.jpg", "anna.jpg", "song.mp3", "scan.jpg",
          "inner.jpg"}},
        {comments,
         ExprType::Wildcard,
         "*",
         {"beach.jpg", "night.jpg", "notes.txt", "odd.jpg", "anna.jpg", "song.mp3", "scan.jpg",
          "inner.jpg"}},
        {names,
         ExprType::Plain,
         "",
         {"2004 holiday", "music", "scan.jpg", "canon.txt", "pics.zip"}},
        {all, ExprType::Plain, "", {"2004 holiday", "music", "scan.jpg", "canon.txt", "pics.zip"}},
        // A regular expression that matches the empty text matches no missing comment.
        {comments, ExprType::Regex, "^$", {}},
        {all, ExprType::Regex, "^$", {"2004 holiday", "music", "canon.txt", "pics.zip"}},
        {names, ExprType::Plain, "archive", {}},
        {comments, ExprType::Plain, "archive", {}},
        {comments, ExprType::Plain, "kbit", {"song.mp3"}},
        {names, ExprType::Plain, "holiday", {"2004 holiday"}},
        {comments, ExprType::Plain, "holiday", {"scan.jpg"}},
        {comments, ExprType::Plain, "\xC2\xB7", {"beach.jpg", "odd.jpg", "song.mp3", "scan.jpg"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hits(c.type, c.pattern, In(c.in)), c.want)
            << c.pattern << " in " << static_cast<int>(c.in);
}

TEST_F(PhotoDisc, DateRangeByTakenDateElseStoredTime) {
    const auto all = SearchIn::NamesAndComments;
    const DateKey y2004 = Key(2004, 1, 1), y2005 = Key(2005, 1, 1);
    struct Case {
        EntryFilter filter;
        const char* pattern;
        Names want;
    } cases[] = {
        // 2004: the holiday folder is in it (a hit, not entered); "music" (2005-01-01 00:00) is
        // not, but is entered; song.mp3 is at the start; scan.jpg's second line dates it.
        {In(all, y2004, y2005),
         "",
         {"2004 holiday", "song.mp3", "scan.jpg", "canon.txt", "pics.zip"}},
        // The folder is no hit for *.jpg: inside, beach.jpg by its taken date, night.jpg at the
        // last second of 2004, odd.jpg by its stored time (no 30 February), not anna.jpg (a free
        // text: stored 2006).
        {In(all, y2004, y2005),
         "*.jpg",
         {"beach.jpg", "night.jpg", "odd.jpg", "scan.jpg", "inner.jpg"}},
        {In(all, Key(2004, 12, 31, 23, 59, 59)), "*.jpg", {"night.jpg", "anna.jpg"}},
        {In(all, kNoDateFrom, Key(2004, 12, 31, 23, 59, 59)),
         "*.jpg",
         {"beach.jpg", "odd.jpg", "scan.jpg", "inner.jpg"}},
        // notes.txt: "taken by me" is no date; its stored 2003-12-31 23:59:58 is.
        {In(all, kNoDateFrom, y2004), "*.txt", {"notes.txt"}},
        {In(all, Key(2003, 12, 31, 23, 59, 58), Key(2003, 12, 31, 23, 59, 59)), "*", {"notes.txt"}},
        // untimed.wav has no date: outside every range.
        {In(all, kNoDateFrom, Key(2100, 1, 1)), "*.wav", {}},
        {In(all), "*.wav", {"untimed.wav"}},
        // Details only, 2004, "Canon" or "Epson".
        {In(SearchIn::Comments, y2004, y2005), "canon|epson", {"beach.jpg", "scan.jpg"}},
        {In(SearchIn::Comments, y2005), "taken", {"anna.jpg"}},
        // With a minimum size: the holiday folder and "music" are large enough, out of the range
        // and entered; song.mp3 is too early; the archive too small to be entered.
        {In(all, Key(2004, 7, 2), y2005, {1000000, kNoMaxSize}), "", {"beach.jpg", "night.jpg"}},
    };
    for (const auto& c : cases) {
        const ExprType type =
            std::string_view(c.pattern) == "canon|epson" ? ExprType::Regex : ExprType::Wildcard;
        EXPECT_EQ(Hits(type, c.pattern, c.filter), c.want)
            << c.pattern << " from " << c.filter.Dates.From << " until " << c.filter.Dates.Until;
    }
}

TEST(DiscMatches, FollowsWhereThePatternIsLookedFor) {
    NameMatcher m(ExprType::Plain, "holiday");
    NameMatcher::Scratch s(m);
    EXPECT_TRUE(DiscMatches(m, s, SearchIn::NamesAndComments, "Holiday 2004", ""));
    EXPECT_TRUE(DiscMatches(m, s, SearchIn::NamesAndComments, "Disc 1", "holiday pictures"));
    EXPECT_TRUE(DiscMatches(m, s, SearchIn::Names, "Holiday 2004", "x"));
    EXPECT_FALSE(DiscMatches(m, s, SearchIn::Names, "Disc 1", "holiday pictures"));
    EXPECT_TRUE(DiscMatches(m, s, SearchIn::Comments, "Disc 1", "holiday pictures"));
    EXPECT_FALSE(DiscMatches(m, s, SearchIn::Comments, "Holiday 2004", "x"));
    NameMatcher any(ExprType::Plain, "");
    NameMatcher::Scratch t(any);
    EXPECT_FALSE(DiscMatches(any, t, SearchIn::Comments, "Disc", ""));
    EXPECT_TRUE(DiscMatches(any, t, SearchIn::NamesAndComments, "Disc", ""));
}

// An independent reading of the filtered walk: recursion over the lists.
void Reference(const DiscContent& c, RecIndex head, const NameMatcher& m, const EntryFilter& f,
               std::vector<RecIndex>& out) {
    for (RecIndex i = c.Rec(head).Next; i != kNoRec; i = c.Rec(i).Next) {
        const TCDCFileRec& r = c.Rec(i);
        if (f.Limits.TooSmall(r.Size))
            continue;
        const std::string_view comment = IsArchiveFolder(c, r) ? "" : c.Comment(r);
        bool text = false;
        if (f.In != SearchIn::Comments && m.Match(c.Name(r)))
            text = true;
        else if (f.In == SearchIn::Comments
                     ? !comment.empty() && m.Match(comment)
                     : f.In == SearchIn::NamesAndComments && m.Match(comment))
            text = true;
        const auto date = EntryDate(r.Time, comment);
        const bool dated =
            !f.Dates.Active() || (date && *date >= f.Dates.From && *date < f.Dates.Until);
        if (!f.Limits.TooLarge(r.Size) && text && dated) {
            out.push_back(i);
            continue;
        }
        if (r.IsFolder())
            Reference(c, r.Child, m, f, out);
    }
}

TEST(FilteredWalk, AgreesWithARecursiveWalkOnAGeneratedCatalogue) {
    test::TempDir dir;
    GeneratorOptions o;
    o.discs = 1;
    o.entriesPerDisc = 20000;
    GenerateCatalogue(dir.Path(), o);
    auto base = TCDCBase::Create(dir / "base.cdb");
    base->Disc(0).EnsureContent();
    const DiscContent& c = base->Disc(0).Tree();
    const std::string bytes = test::ReadFile(base->Disc(0).ContentFile());
    const NameMatcher matchers[] = {
        NameMatcher(ExprType::Wildcard, "*.mp3"), NameMatcher(ExprType::Plain, ""),
        NameMatcher(ExprType::Regex, "^cd[12]$"), NameMatcher(ExprType::Plain, "photos")};
    const EntryFilter filters[] = {
        In(SearchIn::Names),
        In(SearchIn::Comments),
        In(SearchIn::NamesAndComments, Key(2000, 1, 1), Key(2010, 1, 1)),
        In(SearchIn::Names, Key(2015, 6, 1, 12)),
        In(SearchIn::NamesAndComments, kNoDateFrom, Key(1999, 3, 1), {1 << 20, kNoMaxSize}),
    };
    for (const NameMatcher& m : matchers) {
        for (const EntryFilter& f : filters) {
            std::vector<RecIndex> want, fast;
            Reference(c, DiscContent::Root, m, f, want);
            SearchDiscContent(c, m, f, fast);
            EXPECT_EQ(fast, want) << m.Pattern() << " in " << static_cast<int>(f.In);
            BytesHits hits;
            SearchContentBytes(bytes, "d.cdc", "d", m, f, hits);
            EXPECT_EQ(hits.Hits.size(), want.size()) << m.Pattern();
            if (f.In != SearchIn::Comments && f.Dates.Active() && m.Pattern().empty()) {
                EXPECT_GT(want.size(), 0u) << "the range holds entries of the generated disc";
            }
        }
    }
}

} // namespace
} // namespace tavrel
