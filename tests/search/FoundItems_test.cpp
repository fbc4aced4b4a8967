/*
 * Tests FoundItems, the table of search hits, and FoundSortState, which tracks the sort column and
 * direction. The checks cover column texts, images, thousand grouping, sorting by each column and
 * direction, tie-breaking by the other columns, and dense ranks. A small Fixture pins exact texts
 * and orders. ManyRows builds thousands of rows over six discs and checks Sort against a stable
 * sort built on FoundItems::Compare, for byte and case-folded collation. Each test builds its own
 * rows, so no sort carries over between tests.
 */
#include "catalogue/Base.h"
#include "search/FoundItems.h"

#include <gtest/gtest.h>
#include <numeric>
#include <random>

namespace tavrel {
namespace {

// One disc named "Alpha" whose tree records are numbered beside each builder call. Rows are added
// as record 5, the disc's own hit, then 6 and 7, so no sort starts from an already sorted list.
struct Fixture {
    TCDCBase base{""};
    std::shared_ptr<TCDCDisc> disc;
    std::shared_ptr<DiscContent> content;
    FoundItems items;

    Fixture() {
        disc = std::make_shared<TCDCDisc>(1, &base);
        disc->Name = "Alpha";
        disc->Size = 1;
        disc->SetCategory(3);
        DiscContentBuilder b;
        b.BeginFolder("Music", 0, "");   // 1
        b.BeginFolder("Rock", 0, "");    // 3
        b.AddFile("ten.mp3", 10, 0, ""); // 5
        b.EndFolder();
        b.EndFolder();
        b.AddFile("nine.mp3", 9, 0, "");           // 6
        b.AddFile("big.iso", 5000000000LL, 0, ""); // 7
        content = b.Finish();
        // A row is built from disc, content, disc index, disc-hit flag and record. The disc hit
        // has no content and kNoRec as its record.
        items.Add({disc, content, 0, false, 5});
        items.Add({disc, nullptr, 0, true, kNoRec});
        items.Add({disc, content, 0, false, 6});
        items.Add({disc, content, 0, false, 7});
    }
};

TEST(FoundItems, ColumnTexts) {
    Fixture f;
    EXPECT_EQ(f.items.Text(0, kColDisc), "Alpha");
    EXPECT_EQ(f.items.Text(0, kColName), "ten.mp3");
    EXPECT_EQ(f.items.Text(0, kColPath), "Music/Rock/");
    EXPECT_EQ(f.items.Text(2, kColPath), "");
    // 5000000000 does not fit in 32 bits, and its text is grouped in threes with commas.
    EXPECT_EQ(f.items.Text(3, kColSize), "5,000,000,000");
    EXPECT_EQ(f.items.Text(1, kColName), "");
    EXPECT_EQ(f.items.Text(1, kColPath), "Music");
    EXPECT_EQ(f.items.ImageIndex(1), kImageDisc);
    EXPECT_EQ(f.items.ImageIndex(0), kImageDocument);
    // The separator is an argument, and the sign stays in front of the groups. 999 has no group to
    // split.
    EXPECT_EQ(FormatThousands(-1234567, "."), "-1.234.567");
    EXPECT_EQ(FormatThousands(999, ","), "999");
}

// Disc rows have an empty name text, so they get a marker to stay visible in the order lists.
std::vector<std::string> Names(const FoundItems& items) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < items.size(); ++i)
        v.push_back(items[i].IsDisc ? "<disc>" : items.Text(i, kColName));
    return v;
}

// Ascending by size gives 9, 10, then 5000000000, with the disc hit after every file. Descending
// reverses the whole list, so the disc hit comes first.
TEST(FoundItems, SizeSortsNumbersAndPutsDiscHitsLast) {
    Fixture f;
    FoundSortState s;
    s.ColumnClick(kColSize);
    f.items.Sort(s);
    EXPECT_EQ(Names(f.items),
              (std::vector<std::string>{"nine.mp3", "ten.mp3", "big.iso", "<disc>"}));
    s.ColumnClick(kColSize); // twice: descending
    EXPECT_EQ(s.Direction(), -1);
    f.items.Sort(s);
    EXPECT_EQ(Names(f.items),
              (std::vector<std::string>{"<disc>", "big.iso", "ten.mp3", "nine.mp3"}));
}

// The default is column 0, ascending. A repeated click flips the direction. Clicking another
// column returns the previous column, and each column keeps its own direction: path starts
// ascending, and returning to size restores its descending state, which the indicator image shows.
TEST(FoundSortState, EachColumnKeepsItsDirection) {
    FoundSortState s;
    EXPECT_EQ(s.Column(), 0);
    EXPECT_EQ(s.Direction(), 1);
    s.ColumnClick(kColSize);
    s.ColumnClick(kColSize);
    EXPECT_EQ(s.Direction(), -1);
    EXPECT_EQ(s.ColumnClick(kColPath), kColSize);
    EXPECT_EQ(s.Direction(), 1);
    s.ColumnClick(kColSize);
    EXPECT_EQ(s.Direction(), -1);
    EXPECT_EQ(s.IndicatorImage(), kImageSortDescending);
}

// Rows equal in the sort column read in folder, then name order (a disc's hits are not left in
// the order the disc stored them).
TEST(FoundItems, EqualRowsAreOrderedByTheOtherColumns) {
    Fixture f;
    FoundSortState s; // by disc: all equal, then by folder ("" < "Music" < "Music/Rock/")
    f.items.Sort(s);
    // All rows share one disc, so folders decide: "" holds big.iso and nine.mp3 (names ascending),
    // "Music" holds the disc hit, and "Music/Rock/" holds ten.mp3.
    EXPECT_EQ(Names(f.items),
              (std::vector<std::string>{"big.iso", "nine.mp3", "<disc>", "ten.mp3"}));
    // Only the sort column is reversed. Ties on disc are still broken by folder and name
    // ascending, so the order is unchanged.
    s.ColumnClick(kColDisc); // descending by disc: the folders and names still ascending
    f.items.Sort(s);
    EXPECT_EQ(Names(f.items),
              (std::vector<std::string>{"big.iso", "nine.mp3", "<disc>", "ten.mp3"}));
    s.ColumnClick(kColPath);
    f.items.Sort(s); // "" < "Music" < "Music/Rock/", then by name
    EXPECT_EQ(Names(f.items),
              (std::vector<std::string>{"big.iso", "nine.mp3", "<disc>", "ten.mp3"}));
}

// Texts that differ only in case compare equal: rows with them must keep their order.
int CaseFoldCollate(std::string_view a, std::string_view b) {
    // Only ASCII A–Z are folded, by adding 32. Every other byte is compared as it stands.
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return fold(a[i]) < fold(b[i]) ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter sorts first: "ab" against "aB c" is -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Discs whose names differ only in case or not at all, files of equal names in several folders,
// equal and far-apart sizes (over 4 GB, spread over every byte of the key), disc hits among the
// content hits, in an order unlike any sorted one.
struct ManyRows {
    TCDCBase base{""};
    std::vector<std::shared_ptr<TCDCDisc>> discs;
    FoundItems items;

    ManyRows() {
        // "Alpha"/"alpha" differ only in case and "beta" appears twice, so distinct discs can tie
        // on the disc column.
        const char* const discNames[] = {"beta", "Alpha", "alpha", "beta", "Ärger", "zulu"};
        const char* const names[] = {"a.mp3", "A.mp3", "b.mp3", "a.mp3", "Zed", "zed", "", "é.mp3"};
        const std::int64_t sizes[] = {0, 1, 255, 256, 65536, 5000000000LL, 1, 0x0102030405060708LL};
        // A fixed seed gives the same rows on every construction, so each test case starts from an
        // identical unsorted list.
        std::mt19937 random(7);
        for (int d = 0; d < 6; ++d) {
            auto disc = std::make_shared<TCDCDisc>(d + 1, &base);
            disc->Name = discNames[d];
            // Disc sizes alternate between 1000 and 999.
            disc->Size = 1000 - d % 2;
            disc->SetCategory(static_cast<std::uint32_t>(d % 3));
            DiscContentBuilder b;
            std::vector<RecIndex> files;
            // "Music" and "music" differ only in case. Each folder gets 40 files plus one file in
            // a nested "Deep".
            for (const char* folder : {"Music", "music", "Docs"}) {
                b.BeginFolder(folder, 0, "");
                for (int f = 0; f < 40; ++f)
                    files.push_back(b.AddFile(names[random() % 8], sizes[random() % 8], 0, ""));
                b.BeginFolder("Deep", 0, "");
                files.push_back(b.AddFile(names[random() % 8], sizes[random() % 8], 0, ""));
                b.EndFolder();
                b.EndFolder();
            }
            // 300 top-level names are drawn from n0 to n399, so many names repeat within a disc.
            for (int f = 0; f < 300; ++f)
                files.push_back(
                    b.AddFile("n" + std::to_string(random() % 400), random() % 100000, 0, ""));
            std::shared_ptr<DiscContent> content = b.Finish();
            // Hits come grouped by disc, in the tree's order, the disc's own hit first.
            if (d % 2 == 0)
                items.Add({disc, nullptr, d, true, kNoRec});
            for (RecIndex file : files)
                items.Add({disc, content, d, false, file});
            discs.push_back(disc);
        }
    }
};

// What a row is, to compare orders.
std::vector<std::pair<const void*, RecIndex>> Identities(const FoundItems& items) {
    std::vector<std::pair<const void*, RecIndex>> v;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const recFoundItem& r = items[i];
        v.emplace_back(r.IsDisc ? static_cast<const void*>(r.Disc.get())
                                : static_cast<const void*>(r.Content.get()),
                       r.Node);
    }
    return v;
}

// The order FoundItems::Compare gives with a plain stable sort.
std::vector<std::pair<const void*, RecIndex>>
ReferenceOrder(const FoundItems& items, const FoundSortState& state, const CollateFn& collate) {
    // Sorting indexes rather than rows leaves the items untouched, so Compare keeps reading the
    // original positions.
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Multiplying by Direction reverses only the primary column. The tie-breakers below stay
        // ascending.
        const int c = items.Compare(a, b, state.Column(), collate) * state.Direction();
        // Size ties are not broken by other columns. stable_sort leaves them in their current
        // order.
        if (c != 0 || state.Column() == kColSize)
            return c < 0;
        // Ties of a text column: by disc, folder and name, ascending.
        for (const int tie : {kColDisc, kColPath, kColName}) {
            if (tie == state.Column())
                continue;
            if (const int t = items.Compare(a, b, tie, collate); t != 0)
                return t < 0;
        }
        // Rows equal on all three text columns keep their current relative order.
        return false;
    });
    const auto all = Identities(items);
    std::vector<std::pair<const void*, RecIndex>> v;
    for (std::size_t i : order)
        v.push_back(all[i]);
    return v;
}

TEST(FoundItems, SortOrdersAsCompareForEveryColumnAndDirection) {
    struct Collation {
        const char* name;
        CollateFn collate;
    };
    const Collation collations[] = {{"bytes", ByteCollate}, {"case-folded", CaseFoldCollate}};
    for (const Collation& c : collations) {
        for (int column = 0; column < kFoundColumnCount; ++column) {
            for (bool descending : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " column " + std::to_string(column) +
                             (descending ? " descending" : " ascending"));
                ManyRows rows;
                FoundSortState state;
                // Each case starts from fresh ManyRows, so the first sort always begins from the
                // built order.
                state.Set(column, descending);
                const auto expected = ReferenceOrder(rows.items, state, c.collate);
                rows.items.Sort(state, c.collate);
                EXPECT_EQ(Identities(rows.items), expected);
                // Sorting sorted rows again changes nothing; another column's order starts from
                // this one.
                rows.items.Sort(state, c.collate);
                EXPECT_EQ(Identities(rows.items), expected);
                FoundSortState next;
                // The next sort uses the following column with the opposite direction. Its
                // expected order is computed from the rows as they now stand, because size ties
                // keep that order.
                next.Set((column + 1) % kFoundColumnCount, !descending);
                const auto expectedNext = ReferenceOrder(rows.items, next, c.collate);
                rows.items.Sort(next, c.collate);
                EXPECT_EQ(Identities(rows.items), expectedNext);
            }
        }
    }
}

TEST(FoundItems, RanksGiveEqualTextsOneRank) {
    // Ranks are dense and start at 0, and equal texts share one. By bytes: "" 0, "A" 1, "B" 2, "a"
    // 3, "b" 4, since upper-case bytes are lower. Case-folded: "" 0, A/a 1, b/B 2. Empty input
    // gives no ranks.
    const std::vector<std::string_view> texts{"b", "A", "a", "", "B", "a"};
    EXPECT_EQ(RanksBy(texts, ByteCollate), (std::vector<std::uint32_t>{4, 1, 3, 0, 2, 3}));
    EXPECT_EQ(RanksBy(texts, CaseFoldCollate), (std::vector<std::uint32_t>{2, 1, 1, 0, 2, 1}));
    EXPECT_TRUE(RanksBy({}, ByteCollate).empty());
}

} // namespace
} // namespace tavrel
