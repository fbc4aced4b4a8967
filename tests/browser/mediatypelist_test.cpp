// Taking an edited media type list over into the catalogue: positions follow their entries,
// used entries cannot go, and the discs' content files follow.
#include "acquisition/Scanner.h"
#include "browser/MediaTypeList.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tavrel;
using tavrel::test::TempDir;

namespace {

// Answers the scanner's prompts without a user. It declines rescans, fills a new disc with the
// preset name and media type index, and drops warnings and log lines.
class ManualUi : public ScanUi {
public:
    int mediaType = 0;
    std::string name;
    bool AskRescan(const std::string&) override { return false; }
    bool EditNewDisc(NewDiscFields& f) override {
        f.Name = name;
        f.MediaTypeIndex = mediaType;
        return true;
    }
    void ShowWarning(const std::string&, const std::string&) override {}
    void Log(const std::string&, int, bool) override {}
};

// No drive can be queried or opened, so discs added through Scan take their fields from ManualUi
// alone.
class NoDrives : public ScanDrives {
public:
    VolumeQuery Query(char) override { return {}; }
    ScanRoot Root(char) override { throw Error("no drive"); }
};

struct Fixture {
    TempDir dir;
    // The catalogue file sits in the temporary folder, so TCDCBase::Create can reopen it to check
    // what ApplyMediaTypes saved.
    std::unique_ptr<TCDCBase> base = std::make_unique<TCDCBase>(dir / "base.cdb");
    void AddManual(const std::string& name, int mediaType) {
        ManualUi ui;
        ui.name = name;
        ui.mediaType = mediaType;
        NoDrives drives;
        auto disc = std::make_shared<TCDCDisc>(base->NewDiscNumber(), base.get());
        // A negative result from Scan fails the test; the disc number comes from the base before
        // scanning.
        ASSERT_GE(Scan(disc, 0, drives, ui), 0);
    }
};

std::vector<MediaTypeEntry> Without(std::vector<MediaTypeEntry> entries,
                                    std::vector<int> positions) {
    // Erasing from the highest position down keeps the lower positions valid, so positions must be
    // given in ascending order.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        entries.erase(entries.begin() + *it);
    return entries;
}

} // namespace

TEST(MediaTypeList, DeletingUnusedEntriesRenumbersTheDiscsAboveAndTheirFiles) {
    Fixture f;
    f.AddManual("low", 1);  // below the deleted entries
    f.AddManual("high", 6); // above them
    f.AddManual("none", -1);
    // Removes entries 2 and 3 and appends a "Blu-ray" entry whose second field is -1.
    auto entries = Without(MediaTypeEntries(*f.base), {2, 3});
    entries.push_back({"Blu-ray", -1});
    ApplyMediaTypes(*f.base, entries);
    // The list had eight entries: two are removed and one is added, giving seven.
    EXPECT_EQ(f.base->MediaType.size(), 7u);
    EXPECT_EQ(f.base->Discs[0]->MediaTypeIndex, 1);
    // The disc that used 6 moves down by the two removed entries, to 4.
    EXPECT_EQ(f.base->Discs[1]->MediaTypeIndex, 4);
    EXPECT_EQ(f.base->Discs[2]->MediaTypeIndex, -1);
    // Reopening from disk checks that the renumbered list and disc indexes were saved.
    auto again = TCDCBase::Create(f.dir / "base.cdb");
    ASSERT_EQ(again->Count(), 3);
    EXPECT_EQ(again->MediaType, f.base->MediaType);
    // The entry formerly at 6 is now at 4.
    EXPECT_EQ(again->MediaType[4], "Generic DVD+R");
    EXPECT_EQ(again->Discs[1]->MediaTypeIndex, 4);
    EXPECT_EQ(again->Discs[2]->MediaTypeIndex, -1);
}

TEST(MediaTypeList, UsedEntryCannotGoAndNothingChanges) {
    Fixture f;
    f.AddManual("uses 3", 3);
    const auto before = f.base->MediaType;
    // Position 3 is used by a disc, so applying the list throws.
    EXPECT_THROW(ApplyMediaTypes(*f.base, Without(MediaTypeEntries(*f.base), {3})), Error);
    // After the error, both the list and the disc's index are as before.
    EXPECT_EQ(f.base->MediaType, before);
    EXPECT_EQ(f.base->Discs[0]->MediaTypeIndex, 3);
    ASSERT_EQ(DiscsUsingMediaType(*f.base, 3).size(), 1u);
    EXPECT_EQ(DiscsUsingMediaType(*f.base, 3)[0]->Name, "uses 3");
    EXPECT_TRUE(DiscsUsingMediaType(*f.base, -1).empty());
}

TEST(MediaTypeList, RenamedAndReorderedEntriesKeepTheirDiscs) {
    Fixture f;
    f.AddManual("a", 0);
    f.AddManual("b", 7);
    auto entries = MediaTypeEntries(*f.base);
    entries[0].Text = "CD-ROM pressed";
    // The renamed entry moves to 7 and entry 7 moves to 0, so each disc follows its entry.
    std::swap(entries[0], entries[7]);
    ApplyMediaTypes(*f.base, entries);
    EXPECT_EQ(f.base->Discs[0]->MediaTypeIndex, 7);
    EXPECT_EQ(f.base->MediaType[7], "CD-ROM pressed");
    EXPECT_EQ(f.base->Discs[1]->MediaTypeIndex, 0);
    EXPECT_EQ(TCDCBase::Create(f.dir / "base.cdb")->Discs[0]->MediaTypeIndex, 7);
}

TEST(MediaTypeList, ADiscWhoseFileIsGoneIsNamedAfterTheListIsSaved) {
    Fixture f;
    f.AddManual("lost", 5);
    // The disc's content file is deleted, so renumbering it cannot update that file.
    std::filesystem::remove(f.base->Discs[0]->ContentFile());
    try {
        // Removing entry 0 shifts the disc from 5 to 4, and the error message names the disc
        // "lost".
        ApplyMediaTypes(*f.base, Without(MediaTypeEntries(*f.base), {0}));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("lost"), std::string::npos);
    }
    // The error comes after the new list and index were applied: seven entries remain and the disc
    // already holds 4.
    EXPECT_EQ(f.base->MediaType.size(), 7u);
    EXPECT_EQ(f.base->Discs[0]->MediaTypeIndex, 4);
}
