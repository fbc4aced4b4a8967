// The recompression step and the compressed content-file form it writes.

#include "catalogue/CatalogueCommands.h"
#include "catalogue/Generator.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using test::TempDir;

// Two generated discs with the given number of entries each, opened as a catalogue from the
// generated base.cdb.
struct Fixture {
    TempDir dir;
    std::unique_ptr<TCDCBase> base;
    explicit Fixture(std::int64_t entries = 500) {
        GenerateCatalogue(dir / "cat", {2, entries, 3});
        base = TCDCBase::Create(dir / "cat/base.cdb");
    }
    TCDCDisc& Disc(int i) { return base->Disc(i); }
};

// The whole tree as text, for comparing two loads.
std::string TreeText(const DiscContent& c) {
    std::string s;
    // The loop starts at index 1, skipping the record at index 0, and also skips folder heads, so
    // only real entries appear. Each entry becomes one line: parent path, name, size, time and
    // comment.
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.IsHead())
            continue;
        s += PathOf(c, r.Parent);
        s += c.Name(r);
        s += " " + std::to_string(r.Size) + " " + std::to_string(r.Time) + " ";
        s += c.Comment(r);
        s += "\n";
    }
    return s;
}

TEST(Recompression, LargePlainFileIsRewrittenCompressedWithTheSameContent) {
    Fixture f;
    TCDCDisc& d = f.Disc(0);
    std::string path = d.ContentFile();
    std::string plain = test::ReadFile(path);
    d.EnsureContent();
    std::string tree = TreeText(d.Tree());

    // A limit of 1 KB, low enough for a 500-entry file to qualify.
    RecompressStepResult r = RecompressDisc(d, true, 1);
    ASSERT_TRUE(r.Success);
    std::string packed = test::ReadFile(path);
    // The rewritten file starts with the compressed form's four-byte marker.
    EXPECT_EQ(packed.substr(0, 4), std::string("\x28\xB5\x2F\xFD", 4));
    // SavedBytes is exactly the plain size minus the packed size.
    EXPECT_EQ(r.SavedBytes, static_cast<std::int64_t>(plain.size() - packed.size()));
    EXPECT_EQ(PlainContentBytes(packed, path), plain);
    EXPECT_TRUE(d.Compressed);

    // Both a header read (as when the catalogue is opened) and a full read give what they gave.
    auto reread = TCDCBase::Create(f.base->Filename);
    ASSERT_EQ(reread->Count(), 2);
    TCDCDisc& e = reread->Disc(0);
    EXPECT_EQ(e.Name, d.Name);
    e.EnsureContent();
    EXPECT_EQ(TreeText(e.Tree()), tree);
    EXPECT_EQ(e.Size, d.Size);

    // A compressed file is not touched again.
    RecompressStepResult again = RecompressDisc(d, true, 1);
    EXPECT_FALSE(again.Success);
    EXPECT_EQ(again.SavedBytes, 0);
    EXPECT_EQ(test::ReadFile(path), packed);
}

TEST(Recompression, LimitAndSwitchDecideWhichFilesAreRewritten) {
    Fixture f;
    std::string path = f.Disc(0).ContentFile();
    std::int64_t size = static_cast<std::int64_t>(FileSize(path));
    // The file size must not be a whole number of kilobytes, so that size/1024 KB is strictly
    // below it and size/1024 + 1 strictly above it. For example, a 5000-byte file gives limits of
    // 4 KB (rewritten) and 5 KB (kept).
    ASSERT_NE(size % 1024, 0) << "the limit cases below need a size that is not whole kilobytes";
    struct Case {
        const char* what;
        bool compress;
        std::int64_t limitKB;
        bool rewritten;
    } cases[] = {
        {"switch off", false, 1, false},
        {"larger than the limit", true, size / 1024, true},
        {"smaller than the limit", true, size / 1024 + 1, false},
        {"limit far above", true, 100000, false},
        {"limit zero", true, 0, true},
    };
    std::string plain = test::ReadFile(path);
    for (const Case& c : cases) {
        // The plain bytes and the flag are restored before every case, so each case starts from an
        // uncompressed disc.
        test::WriteFile(path, plain);
        f.Disc(0).Compressed = false;
        RecompressStepResult r = RecompressDisc(f.Disc(0), c.compress, c.limitKB);
        EXPECT_EQ(r.Success, c.rewritten) << c.what;
        EXPECT_EQ(IsCompressedContent(test::ReadFile(path)), c.rewritten) << c.what;
    }
}

TEST(Recompression, DamagedOrMissingFileIsReportedAndLeftAlone) {
    Fixture f;
    std::string path = f.Disc(0).ContentFile();
    std::string plain = test::ReadFile(path);
    std::vector<std::string> damaged = {
        "XYZ" + plain.substr(3),            // wrong signature
        plain.substr(0, plain.size() - 50), // cut short inside the entries
    };
    for (const std::string& bytes : damaged) {
        test::WriteFile(path, bytes);
        // A damaged file throws and stays byte for byte as it was, so a failed step never replaces
        // the file.
        EXPECT_THROW(RecompressDisc(f.Disc(0), true, 0), Error);
        EXPECT_EQ(test::ReadFile(path), bytes);
    }
    ::unlink(path.c_str());
    EXPECT_THROW(RecompressDisc(f.Disc(0), true, 0), Error);
}

TEST(Recompression, HeaderRewriteKeepsTheCompressedForm) {
    Fixture f;
    TCDCDisc& d = f.Disc(1);
    d.EnsureContent();
    std::string tree = TreeText(d.Tree());
    // A limit of 0 rewrites the disc whatever its size.
    ASSERT_TRUE(RecompressDisc(d, true, 0).Success);
    d.Name = "New name";
    d.Holder = "Anna";
    d.RewriteHeader();
    EXPECT_TRUE(IsCompressedContent(test::ReadFile(d.ContentFile())));
    // A fresh disc object reads from disk, so the checks see what the header rewrite wrote, not
    // the edited fields in memory.
    TCDCDisc e(d.Number, f.base.get());
    e.LoadContent(false);
    EXPECT_EQ(e.Name, "New name");
    EXPECT_EQ(e.Holder, "Anna");
    EXPECT_TRUE(e.Compressed);
    EXPECT_EQ(TreeText(e.Tree()), tree);
}

TEST(Recompression, SmallFileFromTheLayoutTableStaysReadable) {
    // A plain file from the layout table: an empty folder "A" at the top level, no logo.
    TempDir dir;
    TCDCBase base(dir / "base.cdb");
    test::Bytes b;
    b.Raw("CDC").I32(0).U8(2).I32(12).Str("").F64(0).Str("");
    b.Str("Name").Str("Desc").Str("LABEL").Str("Me").U32(1).I64(0).U32(0x1234).I32(0).I32(1).U32(0);
    // The folder entry sets the top bit of its name length, then come the end-folder tag and the
    // end tag.
    b.U16(0x8001).Raw("A").U32(0).Str("").U16(0xFFFF).U16(0);
    test::WriteFile(dir / "Disc1.cdc", b.str());
    TCDCDisc d(1, &base);
    // A file that would not shrink stays as it is; either way it reads as the table says.
    RecompressStepResult r = RecompressDisc(d, true, 0);
    std::string now = test::ReadFile(dir / "Disc1.cdc");
    EXPECT_EQ(IsCompressedContent(now), r.Success);
    if (!r.Success) {
        EXPECT_EQ(now, b.str());
    }
    d.LoadContent(false);
    EXPECT_EQ(d.Name, "Name");
    ASSERT_EQ(d.Tree().EntryCount(), 1u);
    EXPECT_EQ(d.Tree().Name(1), "A");
    EXPECT_TRUE(d.Tree().Rec(1).IsFolder());
}

} // namespace
} // namespace tavrel
