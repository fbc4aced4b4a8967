// A disc's thumbnail file through the verbs a user runs: export-html --thumbnails, copy-to,
// recompress, import and delete.

#include "catalogue/Base.h"
#include "catalogue/ChecksumFile.h"
#include "catalogue/ThumbnailFile.h"
#include "export/HtmlExport.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using tavrel::test::Cli;
using tavrel::test::TempDir;
namespace fs = std::filesystem;
using namespace tavrel;

namespace {

// Not a picture a decoder would take, but the export and the file carry bytes as they are.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01", 16) +
                          std::string(300, '\x7F') + "\xFF\xD9";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Writes the thumbnail file of the disc at index in the catalogue: a picture for each file
// whose name ends in ".jpg".
void WriteThumbnails(const std::string& catalogue, int index) {
    auto base = TCDCBase::Create(catalogue);
    TCDCDisc& disc = base->Disc(index);
    disc.EnsureContent();
    DiscThumbnails t;
    t.Number = disc.Number;
    t.Stamp = EntriesStamp(disc.Tree());
    std::uint32_t position = 0;
    for (const TCDCFileRec& r : disc.Tree().Records) {
        if (r.IsHead() || r.IsFolder())
            continue;
        const std::string_view name = disc.Tree().Name(r);
        if (name.size() > 4 && name.substr(name.size() - 4) == ".jpg")
            t.Add(position, kJpeg);
        ++position;
    }
    ASSERT_GT(t.Count(), 0u);
    tavrel::test::WriteFile(ThumbnailFileBeside(disc.ContentFile()), SerializeThumbnails(t));
}

bool LoadsThumbnails(const std::string& catalogue, int index) {
    auto base = TCDCBase::Create(catalogue);
    TCDCDisc& disc = base->Disc(index);
    disc.EnsureContent();
    std::string reason;
    const bool ok = LoadDiscThumbnails(disc, &reason).has_value();
    EXPECT_TRUE(ok || !reason.empty());
    return ok;
}

} // namespace

TEST(ThumbnailsCli, TheFileGoesWithItsDiscAndIntoTheExport) {
    TempDir cat, work, out;
    const std::string file = cat / "base.cdb";
    fs::create_directories(work / "a/photos");
    fs::create_directories(work / "b");
    tavrel::test::WriteFile(work / "a/photos/beach.jpg", "b");
    tavrel::test::WriteFile(work / "a/notes.txt", std::string(300000, 'n'));
    tavrel::test::WriteFile(work / "b/other.jpg", "o");
    ASSERT_EQ(Cli({"--catalogue", file, "scan", work / "a", "--name", "A"}).status, 0);
    ASSERT_EQ(Cli({"--catalogue", file, "scan", work / "b", "--name", "B"}).status, 0);
    WriteThumbnails(file, 0);
    ASSERT_TRUE(LoadsThumbnails(file, 0));

    // The export carries the picture inline only when asked, and only beside the file that has
    // one (disc B has no thumbnail file).
    auto r = Cli({"--catalogue", file, "export-html", out / "plain.htm", "*.jpg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Has(tavrel::test::ReadFile(out / "plain.htm"), "data:image"));
    r = Cli({"--catalogue", file, "export-html", out / "pictures.htm", "*.jpg", "--thumbnails"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = tavrel::test::ReadFile(out / "pictures.htm");
    const std::string img = "<img class=\"thumbnail\" src=\"data:image/jpeg;base64," +
                            Base64(kJpeg) + "\" alt=\"\"> beach.jpg";
    EXPECT_TRUE(Has(page, img)) << page;
    EXPECT_EQ(page.find("data:image"), page.rfind("data:image")) << "other.jpg has none";
    EXPECT_TRUE(Has(page, "other.jpg"));

    // Recompressing rewrites the content file, not its entries: the thumbnails still apply.
    r = Cli({"--catalogue", file, "recompress", "--limit", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(LoadsThumbnails(file, 0));

    // copy-to takes the file along and removes a stale one of another disc at the target.
    tavrel::test::WriteFile(out / "Disc2.cdt", "stale");
    r = Cli({"--catalogue", file, "copy-to", out / "copy.cdb"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tavrel::test::ReadFile(out / "Disc1.cdt"), tavrel::test::ReadFile(cat / "Disc1.cdt"));
    EXPECT_FALSE(fs::exists(out / "Disc2.cdt"));
    EXPECT_TRUE(LoadsThumbnails(out / "copy.cdb", 0));

    // An import writes a disc without thumbnails: one left at its number goes.
    tavrel::test::WriteFile(cat / "Disc3.cdt", "left by an earlier disc 3");
    r = Cli({"--catalogue", file, "import",
             std::string(TAVREL_TEST_DATA) + "/import/cdcat-latin2.hcf"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(cat / "Disc3.cdc"));
    EXPECT_FALSE(fs::exists(cat / "Disc3.cdt"));

    // Delete takes the disc's file away and leaves the others.
    tavrel::test::WriteFile(cat / "Disc2.cdt", "disc 2's");
    ASSERT_EQ(Cli({"--catalogue", file, "delete", "0"}).status, 0);
    EXPECT_FALSE(fs::exists(cat / "Disc1.cdt"));
    EXPECT_TRUE(fs::exists(cat / "Disc2.cdt"));

    // A damaged file is no error of the disc: its tree still lists, the export still runs.
    tavrel::test::WriteFile(out / "Disc1.cdt", "CDT\x1A damaged");
    EXPECT_EQ(Cli({"--catalogue", out / "copy.cdb", "tree", "0"}).status, 0);
    r = Cli({"--catalogue", out / "copy.cdb", "export-html", out / "again.htm", "*.jpg",
             "--thumbnails"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Has(tavrel::test::ReadFile(out / "again.htm"), "data:image"));
}

TEST(ThumbnailsCli, Base64OfKnownBytes) {
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
    for (const auto& [in, want] : cases)
        EXPECT_EQ(Base64(in), want) << in;
    EXPECT_EQ(Base64(std::string("\xFF\xFE\x00", 3)), "//4A");
}
