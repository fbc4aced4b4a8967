// Catalogue files built by hand from the layout table.

#include "catalogue/Base.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tavrel;
using tavrel::test::Bytes;
using tavrel::test::TempDir;

namespace {

// The eight media type names a new catalogue starts with, stored as one string with CRLF after
// each name.
const std::string kDefaultMedia =
    "Generic CD-ROM\r\nGeneric CD-R\r\nGeneric CD-RW\r\nGeneric DVD-ROM\r\nGeneric DVD-R\r\n"
    "Generic DVD-RW\r\nGeneric DVD+R\r\nGeneric DVD+RW\r\n";

// A minimal content file for disc `number` with the serial, holder and author given.
void WriteDisc(const TempDir& dir, int number, std::uint32_t serial, std::string_view name,
               std::string_view holder = "", std::string_view author = "") {
    // Only name, holder, author, serial and number vary between calls; the file is written as
    // Disc<number>.cdc in the given folder.
    Bytes b;
    b.Raw("CDC").I32(0).U8(2).I32(static_cast<std::int32_t>(holder.size() + 12));
    b.Str(holder).F64(NoReturnDate()).Str("");
    b.Str(name).Str("").Str("").Str(author).U32(0).I64(0).U32(serial).I32(0).I32(number).U32(0);
    b.U16(0);
    test::WriteFile(dir / ("Disc" + std::to_string(number) + ".cdc"), b);
}

// The check value a catalogue stores per disc: the bitwise complement of the disc number XORed
// with the volume serial, the same value UpdateCheckValue computes further below.
std::uint32_t Check(int number, std::uint32_t serial) {
    return ~static_cast<std::uint32_t>(number) ^ serial;
}

// Catalogue header up to the disc count: signature, a zero extra-header length, another int, name,
// author, description and the count; callers then add a number and check-value pair per disc, the
// media string and, optionally, the categories string.
Bytes Prologue(int count) {
    Bytes b;
    b.Raw("CDB").I32(0).I32(0).Str("Name").Str("Author").Str("Descr").I32(count);
    return b;
}

} // namespace

TEST(CatalogueFile, NewCatalogueBytes) {
    TempDir dir;
    TCDCBase base(dir / "base.cdb");
    EXPECT_EQ(base.Count(), 0);
    ASSERT_EQ(base.MediaType.size(), 8u);
    // Saving an empty catalogue writes the header, the default media list and an empty categories
    // string.
    base.Save();
    std::string expected = Bytes()
                               .Raw("CDB")
                               .I32(0)
                               .I32(0)
                               .Str("")
                               .Str("")
                               .Str("")
                               .I32(0)
                               .Str(kDefaultMedia)
                               .Str("")
                               .str();
    EXPECT_EQ(test::ReadFile(dir / "base.cdb"), expected);
}

TEST(CatalogueFile, ReadsDiscsAndKeepsThoseThatDoNotReadAsUnavailable) {
    TempDir dir;
    WriteDisc(dir, 1, 0x11111111, "one", "Anna", "Pub");
    WriteDisc(dir, 2, 0x22222222, "two", "ANNA", "pub");
    WriteDisc(dir, 3, 0x33333333, "three", "Bob");
    Bytes b = Prologue(4);
    b.I32(1).U32(Check(1, 0x11111111));
    // Flipping the lowest bit breaks the match with disc 2's serial, so the disc is listed but
    // marked unavailable.
    b.I32(2).U32(Check(2, 0x22222222) ^ 1); // wrong check value: unavailable
    b.I32(3).U32(Check(3, 0x33333333));
    b.I32(9).U32(Check(9, 0)); // content file missing: unavailable
    // Media are split on CRLF, a lone LF and a trailing CR, with duplicates kept; categories come
    // back sorted, with "01ALPHA" dropped as a case-insensitive duplicate of "01Alpha".
    b.Str("Media A\r\nMedia B\nMedia A\r").Str("05zeta\r\n01Alpha\r\n01ALPHA\r\n00beta\r\n");
    test::WriteFile(dir / "base.cdb", b);

    std::vector<int> progress;
    auto base = TCDCBase::Create(
        dir / "base.cdb", [&](std::int32_t p, const std::string&) { progress.push_back(p); });
    ASSERT_EQ(base->Count(), 4);
    EXPECT_EQ(base->Disc(0).Name, "one");
    // The unavailable disc keeps its place and number, and its name carries the reason.
    EXPECT_EQ(base->Disc(1).Unavailable, "its content file belongs to another disc");
    EXPECT_EQ(base->Disc(1).Name, "Disc 2 (unavailable: its content file belongs to another disc)");
    EXPECT_EQ(base->Disc(1).CheckValue, Check(2, 0x22222222) ^ 1) << "kept as stored";
    EXPECT_EQ(base->Disc(2).Name, "three");
    EXPECT_EQ(base->Disc(2).Index, 2);
    EXPECT_NE(base->Disc(3).Unavailable.find("Disc9.cdc"), std::string::npos)
        << base->Disc(3).Unavailable;
    // One progress report per listed disc, as a percentage of four: 25, 50, 75, 100.
    EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(base->Holders, (std::vector<std::string>{"Anna", "Bob"}))
        << "case-insensitive, first form kept";
    EXPECT_EQ(base->Publishers, (std::vector<std::string>{"Pub"}));
    EXPECT_EQ(base->MediaType, (std::vector<std::string>{"Media A", "Media B", "Media A"}));
    EXPECT_EQ(base->CategoriesFull.Items(),
              (std::vector<std::string>{"00beta", "01Alpha", "05zeta"}));
    EXPECT_EQ(base->BaseName, "Name");
    EXPECT_EQ(base->BaseDescription, "Descr");

    // The next save writes every disc back as it was listed; only a delete removes one.
    const std::string before = test::ReadFile(dir / "base.cdb");
    base->Save();
    auto again = TCDCBase::Create(dir / "base.cdb");
    EXPECT_EQ(again->Count(), 4);
    // Matching first 60 bytes show the header and disc list written back unchanged, unavailable
    // discs included.
    EXPECT_EQ(test::ReadFile(dir / "base.cdb").substr(0, 60), before.substr(0, 60));
}

TEST(CatalogueFile, OldFilesAndExtraHeaderBytes) {
    TempDir dir;
    // Extra header length 4 with four bytes, no disc, no sub-category String.
    Bytes b;
    // After "CDB" comes the extra-header length 4 and its four bytes, then the usual fields; the
    // file ends after the media string, with no categories string.
    b.Raw("CDB").I32(4).Raw("wxyz").I32(0).Str("").Str("").Str("").I32(0).Str("Only\r\n");
    test::WriteFile(dir / "base.cdb", b);
    auto base = TCDCBase::Create(dir / "base.cdb");
    EXPECT_EQ(base->MediaType, (std::vector<std::string>{"Only"}));
    EXPECT_TRUE(base->CategoriesFull.empty());
    // Saving drops the extra bytes, writes the length as zero and appends an empty categories
    // string.
    base->Save();
    std::string saved = test::ReadFile(dir / "base.cdb");
    EXPECT_EQ(saved, Bytes()
                         .Raw("CDB")
                         .I32(0)
                         .I32(0)
                         .Str("")
                         .Str("")
                         .Str("")
                         .I32(0)
                         .Str("Only\r\n")
                         .Str("")
                         .str());

    base->MediaType.clear();
    base->Save();
    EXPECT_TRUE(TCDCBase::Create(dir / "base.cdb")->MediaType.empty())
        << "an empty list stays empty, not the defaults";
}

TEST(CatalogueFile, SignatureErrorKeepsItsText) {
    TempDir dir;
    WriteDisc(dir, 1, 1, "x");
    // A content file copied over the catalogue starts with "CDC", which the error text quotes.
    test::WriteFile(dir / "base.cdb", test::ReadFile(dir / "Disc1.cdc"));
    try {
        TCDCBase::Create(dir / "base.cdb");
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), ":TCDCBase - Incorrect signature - CDC");
    }
}

TEST(CatalogueFile, DamagedFilesFailWithoutChangingTheCatalogue) {
    TempDir dir;
    WriteDisc(dir, 1, 7, "one");
    Bytes good = Prologue(1);
    good.I32(1).U32(Check(1, 7)).Str(kDefaultMedia).Str("03sub\r\n");
    const std::string whole = good.str();
    test::WriteFile(dir / "base.cdb", whole);
    auto base = TCDCBase::Create(dir / "base.cdb");
    ASSERT_EQ(base->Count(), 1);

    // Cut at every byte: Load either reads (a cut after the media types) or fails and leaves
    // the catalogue as it was.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        // Each cut starts from a good load, so a failed load is checked against the full catalogue
        // and not against what the previous cut left.
        test::WriteFile(dir / "base.cdb", whole);
        base->Load();
        test::WriteFile(dir / "base.cdb", whole.substr(0, n));
        try {
            base->Load();
        } catch (const FormatError& e) {
            // From three bytes on, with the whole signature present, the error text must name the
            // file.
            if (n >= 3) {
                EXPECT_NE(std::string(e.what()).find("base.cdb"), std::string::npos) << e.what();
            }
            EXPECT_EQ(base->Count(), 1) << "cut at " << n;
            EXPECT_EQ(base->BaseName, "Name");
            EXPECT_EQ(base->CategoriesFull.size(), 1u);
        }
    }
    // An impossible disc count fails before anything is read.
    Bytes huge = Prologue(0x7FFFFFFF);
    test::WriteFile(dir / "base.cdb", huge);
    EXPECT_THROW(TCDCBase::Create(dir / "base.cdb"), FormatError);
}

TEST(CatalogueModel, SmallOperations) {
    TempDir dir;
    TCDCBase base(dir / "base.cdb");
    EXPECT_EQ(TCDCBase::ContentFileName(7, "/data/"), "/data/Disc7.cdc");
    EXPECT_EQ(base.BaseFolder, dir.Path());

    TCDCDisc d(5, &base);
    d.VolumeSerial = 0x12345678;
    d.UpdateCheckValue();
    // ~5 is 0xFFFFFFFA; XOR 0x12345678 gives 0xEDCBA982.
    EXPECT_EQ(d.CheckValue, 0xEDCBA982u);
    d.Category = 0xFFFFFFFF;
    d.SetCategory(2);
    // From 0xFFFFFFFF, SetCategory(2) replaces the low 16 bits with 2 and clears the top bit,
    // keeping bits 16 to 30.
    EXPECT_EQ(d.Category, 0x7FFF0002u);
    EXPECT_EQ(d.GetCategory(), 2);

    for (int i = 0; i < 3; ++i) {
        auto disc = std::make_shared<TCDCDisc>(i + 1, &base);
        disc->Name = "d" + std::to_string(i);
        base.AddDisc(disc);
    }
    // The content file of disc number 2, which sits at index 1.
    test::WriteFile(base.ContentFileName(2, base.BaseFolder), "x");
    // Removing index 1 with true deletes that content file and moves the last disc down to index
    // 1.
    base.RemoveDisc(1, true);
    EXPECT_EQ(base.Count(), 2);
    EXPECT_EQ(base.Disc(1).Name, "d2");
    EXPECT_EQ(base.Disc(1).Index, 1);
    EXPECT_FALSE(FileExists(base.ContentFileName(2, base.BaseFolder)));
    // Index 2 is past the end after the removal, so Disc throws.
    EXPECT_THROW(base.Disc(2), Error);

    // The number rule: the smallest n above Count with no content file.
    test::WriteFile(base.ContentFileName(3, base.BaseFolder), "x");
    test::WriteFile(base.ContentFileName(4, base.BaseFolder), "x");
    // Count is 2 and Disc3.cdc and Disc4.cdc exist, so 5 is the first free number.
    EXPECT_EQ(base.NewDiscNumber(), 5);

    // Search marks: the hook runs unless marks are locked.
    int calls = 0;
    CheckMarkHook = [&](TCDCDisc&, bool) { ++calls; };
    // Marks are unlocked here, so this call is the one the hook counts.
    base.Disc(0).SetSearchMark(false);
    base.LockMarks();
    // While marks are locked the hook is skipped, yet the mark is still set.
    base.Disc(0).SetSearchMark(true);
    base.UnlockMarks();
    CheckMarkHook = nullptr;
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(base.Disc(0).SearchMark);
}

TEST(CatalogueModel, SaveFailureLeavesTheOldFile) {
    TempDir dir;
    TCDCBase base(dir / "base.cdb");
    base.Save();
    std::string before = test::ReadFile(dir / "base.cdb");
    base.BaseName = std::string(70000, 'x');
    // A 70000-character name makes the save fail, and the file on disk keeps its earlier bytes.
    EXPECT_THROW(base.Save(), Error);
    EXPECT_EQ(test::ReadFile(dir / "base.cdb"), before);
    auto disc = std::make_shared<TCDCDisc>(1, &base);
    // With the long name still set, AddDisc fails too and leaves the list empty.
    EXPECT_THROW(base.AddDisc(disc), Error);
    EXPECT_EQ(base.Count(), 0) << "a disc whose save failed is not in the list";
}
