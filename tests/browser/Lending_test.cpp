/*
 * Tests the lending view. It checks the overdue rule, which compares only the calendar day of a
 * return date against today, and the lending list built from a catalogue's discs. It also checks
 * when the overdue notice shows, and the lending texts taken from a loaded language file. MakeDisc
 * appends each disc to the base, so BuildLendingList sees discs in the order they were added.
 * IsoDate is passed as the date formatter, so expected texts are fixed strings.
 */
#include "browser/Lending.h"
#include "localisation/Language.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The disc is appended to base.Discs as well as returned; an empty holder marks a disc that is not
// lent.
std::shared_ptr<TCDCDisc> MakeDisc(TCDCBase& base, int number, const std::string& name,
                                   const std::string& holder, double returnDate) {
    auto disc = std::make_shared<TCDCDisc>(number, &base);
    disc->Name = name;
    disc->Holder = holder;
    disc->ReturnDate = returnDate;
    base.Discs.push_back(disc);
    return disc;
}

std::string IsoDate(int y, int m, int d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

TEST(Lending, OverdueOnlyWhenTheDayIsBeforeToday) {
    // Dates are day counts held as doubles, with the fraction giving the time of day.
    const double today = DaysFromCivil(2024, 3, 15);
    struct {
        double returnDate;
        bool overdue;
    } cases[] = {
        {NoReturnDate(), false},
        {today, false},                             // due today
        {today + 0.99, false},                      // later today
        {today - 1, true},                          // yesterday
        {today - 1 + 0.99, true},                   // yesterday evening
        {today + 1, false},                         // tomorrow
        {DaysFromCivil(1899, 12, 29) + 0.25, true}, // before the epoch, with a time of day
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOverdue(c.returnDate, today), c.overdue) << c.returnDate;
    // The time of day of "today" does not move the boundary.
    EXPECT_FALSE(IsOverdue(today, today + 0.9));
    // today - 0.5 + 0.4 is today - 0.1, which falls on yesterday, so it is overdue though only a
    // tenth of a day earlier.
    EXPECT_TRUE(IsOverdue(today - 0.5 + 0.4, today + 0.9));
}

TEST(Lending, ListHoldsLentDiscsInCatalogueOrder) {
    TCDCBase base{std::string()};
    const double today = DaysFromCivil(2024, 3, 15);
    // Its return date is past, but with no holder it is left out of the list.
    MakeDisc(base, 1, "Not lent, with a date", "", today - 10);
    MakeDisc(base, 2, "Lent, no date", "Ann", NoReturnDate());
    MakeDisc(base, 3, "Lent, due today", "Bob", today + 0.5);
    MakeDisc(base, 4, "Lent, overdue", "Cid", DaysFromCivil(2024, 3, 14));

    const LendingList list = BuildLendingList(base, today);
    ASSERT_EQ(list.Rows.size(), 3u);
    EXPECT_EQ(list.Rows[0].Name, "Lent, no date");
    EXPECT_EQ(list.Rows[1].Holder, "Bob");
    // Rows keep a pointer to the catalogue's own disc, not a copy of its fields.
    EXPECT_EQ(list.Rows[2].Disc.get(), base.Discs[3].get());
    EXPECT_FALSE(list.Rows[0].Overdue);
    EXPECT_FALSE(list.Rows[1].Overdue);
    EXPECT_TRUE(list.Rows[2].Overdue);
    EXPECT_TRUE(list.AnyOverdue);

    // A disc with no return date shows "N/A" instead of a formatted date.
    EXPECT_EQ(LendingTimeText(list.Rows[0], IsoDate), "N/A");
    // Due at today + 0.5, the formatter is given only the day, 2024-03-15.
    EXPECT_EQ(LendingTimeText(list.Rows[1], IsoDate), "2024-03-15");
    EXPECT_EQ(LendingTimeText(list.Rows[2], IsoDate), "2024-03-14");
}

TEST(Lending, NoticeOnlyForOverdueDiscsAndNotFromTheButton) {
    TCDCBase base{std::string()};
    const double today = DaysFromCivil(2024, 3, 15);
    MakeDisc(base, 1, "A", "Ann", today);
    LendingList list = BuildLendingList(base, today);
    // The only disc is due today, which is not overdue, so no notice shows.
    EXPECT_FALSE(ShowOverdueNotice(list, false));
    MakeDisc(base, 2, "B", "Bob", today - 1);
    list = BuildLendingList(base, today);
    EXPECT_TRUE(ShowOverdueNotice(list, false));
    // When the list is opened from the button, the notice is suppressed even though a disc is
    // overdue.
    EXPECT_FALSE(ShowOverdueNotice(list, true));
    EXPECT_TRUE(BuildLendingList(TCDCBase{std::string()}, today).Rows.empty());
}

TEST(Lending, TextsComeFromTheLanguage) {
    test::TempDir dir;
    // Both texts live under [Messages], with keys expired and lend_total.
    test::WriteFile(dir / "interface.lang",
                    "[Messages]\nexpired=Expired!\nlend_total=%d discs are lent\n");
    LoadLanguageFile(dir / "interface.lang");
    LendingRow row;
    row.Overdue = true;
    EXPECT_EQ(LendingNoteText(row), "Expired!");
    row.Overdue = false;
    // The note is empty for a row that is not overdue.
    EXPECT_EQ(LendingNoteText(row), "");
    EXPECT_EQ(LendingTotalText(2), "2 discs are lent");

    // A translation whose format does not fit the count still gives a line.
    test::WriteFile(dir / "interface.lang", "[Messages]\nlend_total=%s lent\n");
    LoadLanguageFile(dir / "interface.lang");
    // "%s" does not fit an integer count, so the translated text is returned unformatted.
    EXPECT_EQ(LendingTotalText(2), "%s lent");
    // Unloading keeps this language from leaking into later tests.
    UnloadLanguage();
}

} // namespace
} // namespace tavrel
