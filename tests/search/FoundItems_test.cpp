#include "catalogue/Base.h"
#include "search/FoundItems.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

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
    EXPECT_EQ(f.items.Text(3, kColSize), "5,000,000,000");
    EXPECT_EQ(f.items.Text(1, kColName), "");
    EXPECT_EQ(f.items.Text(1, kColPath), "Music");
    EXPECT_EQ(f.items.ImageIndex(1), kImageDisc);
    EXPECT_EQ(f.items.ImageIndex(0), kImageDocument);
    EXPECT_EQ(FormatThousands(-1234567, "."), "-1.234.567");
    EXPECT_EQ(FormatThousands(999, ","), "999");
}

std::vector<std::string> Names(const FoundItems& items) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < items.size(); ++i)
        v.push_back(items[i].IsDisc ? "<disc>" : items.Text(i, kColName));
    return v;
}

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

TEST(FoundItems, EqualRowsKeepTheirOrder) {
    Fixture f;
    FoundSortState s; // by disc: all equal
    f.items.Sort(s);
    EXPECT_EQ(Names(f.items),
              (std::vector<std::string>{"ten.mp3", "<disc>", "nine.mp3", "big.iso"}));
    s.ColumnClick(kColPath);
    f.items.Sort(s); // "" < "Music" < "Music/Rock/"
    EXPECT_EQ(Names(f.items),
              (std::vector<std::string>{"nine.mp3", "big.iso", "<disc>", "ten.mp3"}));
}

} // namespace
} // namespace tavrel
