// The thumbnail file Disc<N>.cdt: golden bytes from the layout table, damaged and foreign files,
// one picture at a time from the mapped file, and what delete and repair do with it.

#include "catalogue/Base.h"
#include "catalogue/CatalogueCommands.h"
#include "catalogue/ChecksumFile.h"
#include "catalogue/Generator.h"
#include "catalogue/ThumbnailFile.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>
#include <xxhash.h>

using namespace tavrel;
using tavrel::test::Bytes;
using tavrel::test::TempDir;

namespace {

// XXH3 64-bit hash of the whole string. The same function fills each picture's check and the index
// check in the hand-built bytes below, so the reader must use it too.
std::uint64_t X64(std::string_view s) {
    return XXH3_64bits(s.data(), s.size());
}

// Writes a 64-bit value as two 32-bit halves, low half first, so 64-bit fields follow whatever
// byte order Bytes::U32 writes.
Bytes& U64(Bytes& b, std::uint64_t v) {
    return b.U32(static_cast<std::uint32_t>(v)).U32(static_cast<std::uint32_t>(v >> 32));
}

// Two pictures of different sizes. The layout puts B directly after A, so A's size sets B's
// offset.
const std::string kJpegA = "\xFF\xD8\xFF\xE0 picture A \xFF\xD9";
const std::string kJpegB = "\xFF\xD8 B \xFF\xD9";

// Written by hand from the layout: disc 7, thumbnails of files 2 and 9.
std::string Golden() {
    Bytes b;
    // Header: the four signature bytes, a 1 and a 0 as single bytes, a 16-bit zero and disc number
    // 7 as a signed 32-bit value. With the 8-byte stamp and the 4-byte count it comes to 24 bytes.
    b.Raw("CDT\x1A").U8(1).U8(0).U16(0).I32(7);
    U64(b, 0x0123456789ABCDEFull);
    b.U32(2);
    // Pictures start after the 24-byte header, two 24-byte index entries (file, size, offset,
    // check) and the 8-byte index check: 24 + 48 + 8 = 80.
    const std::uint64_t first = 24 + 2 * 24 + 8;
    b.U32(2).U32(static_cast<std::uint32_t>(kJpegA.size()));
    U64(b, first);
    U64(b, X64(kJpegA));
    b.U32(9).U32(static_cast<std::uint32_t>(kJpegB.size()));
    U64(b, first + kJpegA.size());
    U64(b, X64(kJpegB));
    std::string s = b.str();
    Bytes check;
    // The index check covers header and index only. The pictures carry their own checks inside the
    // index.
    U64(check, X64(s));
    return s + check.str() + kJpegA + kJpegB;
}

DiscThumbnails GoldenThumbnails() {
    DiscThumbnails t;
    t.Number = 7;
    t.Stamp = 0x0123456789ABCDEFull;
    t.Add(2, kJpegA);
    t.Add(9, kJpegB);
    return t;
}

// A small generated catalogue, its first disc's content loaded.
struct Catalogue {
    TempDir dir;
    std::unique_ptr<TCDCBase> base;
    Catalogue() {
        GenerateCatalogue(dir.Path(), {2, 40, 5});
        base = TCDCBase::Create(dir / "base.cdb");
        base->Disc(0).EnsureContent();
    }
    TCDCDisc& Disc() { return base->Disc(0); }
    // A thumbnail file for the disc's current tree, with pictures of its first and last files.
    std::string WriteThumbnails() {
        DiscThumbnails t;
        t.Number = Disc().Number;
        // The stamp comes from the loaded tree, so the loader accepts this file only for this very
        // tree.
        t.Stamp = EntriesStamp(Disc().Tree());
        t.Add(0, kJpegA);
        // File positions count files only, from 0, so the last one is FilePositionCount - 1.
        t.Add(static_cast<std::uint32_t>(FilePositionCount(Disc().Tree()) - 1), kJpegB);
        const std::string path = ThumbnailFileBeside(Disc().ContentFile());
        test::WriteFile(path, SerializeThumbnails(t));
        return path;
    }
};

} // namespace

TEST(ThumbnailFile, GoldenBytesReadAndWriteBack) {
    const std::string golden = Golden();
    // Serialization is compared byte for byte with the hand-built layout before parsing.
    EXPECT_EQ(SerializeThumbnails(GoldenThumbnails()), golden);
    const DiscThumbnails t = ParseThumbnails(golden, "Disc7.cdt");
    EXPECT_EQ(t.Number, 7);
    EXPECT_EQ(t.Stamp, 0x0123456789ABCDEFull);
    ASSERT_EQ(t.Count(), 2u);
    EXPECT_EQ(t.Find(2), kJpegA);
    EXPECT_EQ(t.Find(9), kJpegB);
    // A number between the two stored ones has no picture: empty string, no error.
    EXPECT_TRUE(t.Find(3).empty());

    // The same from the mapped file, one picture at a time.
    TempDir dir;
    test::WriteFile(dir / "Disc7.cdt", golden);
    // The mapped reader reads a picture from the file only when asked for it.
    ThumbnailFile file(dir / "Disc7.cdt");
    EXPECT_EQ(file.Number(), 7);
    EXPECT_EQ(file.Count(), 2u);
    // FileAt goes by index order: entry 1 is file 9.
    EXPECT_EQ(file.FileAt(1), 9u);
    EXPECT_EQ(file.Find(9), kJpegB);
    EXPECT_EQ(file.Find(2), kJpegA);
    // Numbers around, between and far above the stored 2 and 9, up to the largest 32-bit value,
    // all miss.
    for (std::uint32_t none : {0u, 1u, 3u, 8u, 10u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(file.Has(none)) << none;
        EXPECT_TRUE(file.Find(none).empty()) << none;
    }

    // No thumbnails at all is a file too.
    DiscThumbnails empty;
    // No entries at all: header, count 0 and index check, which must still parse.
    empty.Number = 3;
    EXPECT_EQ(ParseThumbnails(SerializeThumbnails(empty), "x.cdt").Count(), 0u);
}

TEST(ThumbnailFile, DamagedBytesAreRefusedNeverMisread) {
    const std::string golden = Golden();
    // Every proper prefix, the empty string included, is refused rather than read as a shorter
    // file.
    for (std::size_t n = 0; n < golden.size(); ++n)
        EXPECT_THROW(ParseThumbnails(golden.substr(0, n), "x.cdt"), FormatError) << n;
    // One byte after the last picture is refused too, so the pictures must end exactly at the end
    // of the file.
    EXPECT_THROW(ParseThumbnails(golden + "x", "x.cdt"), FormatError);
    for (std::size_t i = 0; i < golden.size(); ++i) {
        std::string bad = golden;
        // A flipped bit anywhere, pictures included, must be caught. The index check catches
        // header and index, and each picture's own check catches the picture, so the parser
        // verifies all of them.
        bad[i] = static_cast<char>(bad[i] ^ 0x10);
        EXPECT_THROW(ParseThumbnails(bad, "x.cdt"), FormatError) << i;
    }

    // The mapped reader: a damaged header or index refuses the file; a damaged picture is that
    // one file's "no thumbnail", the other picture still reads.
    TempDir dir;
    const std::string path = dir / "Disc7.cdt";
    // Bytes before the pictures: header, index and index check, 80 in the golden file.
    const std::size_t pictures = golden.size() - kJpegA.size() - kJpegB.size();
    for (std::size_t i = 0; i < pictures; ++i) {
        std::string bad = golden;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        test::WriteFile(path, bad);
        EXPECT_THROW(ThumbnailFile{path}, FormatError) << i;
    }
    std::string bad = golden;
    // Byte 3 of picture A. The index and its check are left intact.
    bad[pictures + 3] ^= 0x01;
    test::WriteFile(path, bad);
    ThumbnailFile file(path);
    EXPECT_TRUE(file.Has(2));
    // The entry is still listed, so Has is true, but its damaged picture reads as empty.
    EXPECT_TRUE(file.Find(2).empty());
    EXPECT_EQ(file.Find(9), kJpegB);
    try {
        ParseThumbnails(bad, "Disc7.cdt");
        ADD_FAILURE();
    } catch (const FormatError& e) {
        // Unlike the mapped reader, the parser refuses the whole file and names the offset where
        // the damaged picture starts, 80 here.
        EXPECT_EQ(std::string(e.what()), "Disc7.cdt: a thumbnail's check does not match at byte " +
                                             std::to_string(pictures));
    }
}

TEST(ThumbnailFile, CraftedIndexesAreRefused) {
    // Each with a correct index check, so only the rule itself refuses it.
    auto make = [](std::uint32_t count, std::vector<std::array<std::uint64_t, 3>> entries,
                   std::string data) {
        // Disc 1 and stamp 5. Only the index rules are under test.
        Bytes b;
        b.Raw("CDT\x1A").U8(1).U8(0).U16(0).I32(1);
        U64(b, 5);
        b.U32(count);
        for (const auto& e : entries) {
            b.U32(static_cast<std::uint32_t>(e[0])).U32(static_cast<std::uint32_t>(e[1]));
            U64(b, e[2]);
            // Each entry's check covers the first size bytes of data, so an entry whose picture
            // starts the data keeps a matching check.
            U64(b, X64(data.substr(0, e[1])));
        }
        std::string s = b.str();
        Bytes check;
        U64(check, X64(s));
        return s + check.str() + data;
    };
    // Start of pictures with one index entry: 24 + 24 + 8 = 56.
    const std::uint64_t one = 24 + 24 + 8;
    // And with two entries: 24 + 48 + 8 = 80.
    const std::uint64_t two = 24 + 48 + 8;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"count beyond the file", make(1000000, {}, "")},
        {"empty picture", make(1, {{{0, 0, one}}}, "")},
        {"picture over 64 KiB", make(1, {{{0, 65537, one}}}, std::string(65537, 'j'))},
        {"same position twice", make(2, {{{4, 1, two}}, {{4, 1, two + 1}}}, "ab")},
        {"positions going down", make(2, {{{5, 1, two}}, {{4, 1, two + 1}}}, "ab")},
        {"a gap before a picture", make(1, {{{0, 1, one + 1}}}, "xa")},
        {"pictures overlapping", make(2, {{{1, 2, two}}, {{2, 1, two + 1}}}, "ab")},
        {"offset past the end", make(1, {{{0, 1, 1ull << 40}}}, "a")},
        {"size past the end", make(1, {{{0, 9, one}}}, "a")},
    };
    for (const Case& c : cases)
        EXPECT_THROW(ParseThumbnails(c.bytes, "x.cdt"), FormatError) << c.what;
    // 65536 bytes passes where 65537 failed, so the size limit includes 64 KiB itself.
    EXPECT_NO_THROW(ParseThumbnails(make(1, {{{0, 65536, one}}}, std::string(65536, 'j')), "x"));

    // What a scan gathers, as it comes: sorted, the unusable left out.
    const DiscThumbnails collected =
        CollectThumbnails({{9, "nine"},
                           {2, "two"},
                           {5, ""},
                           {7, std::string(kMaxThumbnailBytes + 1, 'x')},
                           {2, "second two"},
                           {0, "zero"}});
    // Three of the six survive: the empty and the oversized pictures are dropped, and only the
    // first of the two for file 2 is kept.
    ASSERT_EQ(collected.Count(), 3u);
    // Sorted by file number: 0 comes first although it was given last.
    EXPECT_EQ(collected.Entries()[0].File, 0u);
    EXPECT_EQ(collected.Find(2), "two");
    EXPECT_EQ(collected.Find(9), "nine");

    DiscThumbnails t;
    t.Add(3, "a");
    // Unlike CollectThumbnails, Add throws on a repeated file, an empty picture or an oversized
    // one.
    EXPECT_THROW(t.Add(3, "b"), Error);
    EXPECT_THROW(t.Add(4, ""), Error);
    EXPECT_THROW(t.Add(4, std::string(kMaxThumbnailBytes + 1, 'x')), Error);
}

TEST(ThumbnailFile, MissingDamagedOrForeignFileMeansNoThumbnails) {
    Catalogue c;
    TCDCDisc& d = c.Disc();
    std::string reason;
    // With no file beside the content file there is no value, and the reason says why.
    EXPECT_FALSE(LoadDiscThumbnails(d, &reason));
    EXPECT_EQ(reason, "the disc has no thumbnails");

    const std::string path = c.WriteThumbnails();
    EXPECT_EQ(ThumbnailFileBeside(d.ContentFile()), ThumbnailFileName(d.Number, c.dir.Path()));
    std::optional<ThumbnailFile> t = LoadDiscThumbnails(d, &reason);
    ASSERT_TRUE(t) << reason;
    EXPECT_EQ(t->Find(0), kJpegA);
    EXPECT_EQ(t->Find(static_cast<std::uint32_t>(FilePositionCount(d.Tree()) - 1)), kJpegB);
    // Back to records: the tree's first and last file records (folders and heads between).
    RecIndex firstFile = kNoRec;
    // Keeps the first and last records that are neither heads nor folders: file positions 0 and
    // FilePositionCount - 1.
    RecIndex lastFile = kNoRec;
    for (RecIndex i = 0; i < d.Tree().Records.size(); ++i) {
        if (d.Tree().Rec(i).IsHead() || d.Tree().Rec(i).IsFolder())
            continue;
        firstFile = firstFile == kNoRec ? i : firstFile;
        lastFile = i;
    }
    ASSERT_LT(firstFile, lastFile);
    // ThumbnailRecords maps each stored file position back to its record index, in order.
    EXPECT_EQ(ThumbnailRecords(d.Tree(), *t), (std::vector<RecIndex>{firstFile, lastFile}));

    const std::string good = test::ReadFile(path);
    // Dropping the last byte cuts picture B short. The loader refuses the file and says so in the
    // reason.
    std::string cut = good.substr(0, good.size() - 1);
    test::WriteFile(path, cut);
    EXPECT_FALSE(LoadDiscThumbnails(d, &reason));
    EXPECT_NE(reason.find("cut short"), std::string::npos) << reason;

    // Another disc's, another tree's, and one whose positions run past the tree.
    auto foreign = [&](std::int32_t number, std::uint64_t stamp, std::uint32_t file) {
        // Overwrites the same path with one picture for the given disc number, stamp and position,
        // then tries to load it.
        DiscThumbnails other;
        other.Number = number;
        other.Stamp = stamp;
        other.Add(file, kJpegA);
        test::WriteFile(path, SerializeThumbnails(other));
        return LoadDiscThumbnails(d, &reason);
    };
    const std::uint64_t stamp = EntriesStamp(d.Tree());
    const auto files = static_cast<std::uint32_t>(FilePositionCount(d.Tree()));
    // A wrong disc number is refused even with the matching stamp.
    EXPECT_FALSE(foreign(d.Number + 1, stamp, 0));
    EXPECT_NE(reason.find("belongs to disc number"), std::string::npos) << reason;
    EXPECT_FALSE(foreign(d.Number, stamp + 1, 0));
    EXPECT_NE(reason.find("another scan"), std::string::npos) << reason;
    // Position files is one past the last file. files - 1, the last file, is accepted.
    EXPECT_FALSE(foreign(d.Number, stamp, files));
    EXPECT_TRUE(foreign(d.Number, stamp, files - 1));

    // Unreadable contents also give no value, not an exception.
    test::WriteFile(path, "garbage");
    EXPECT_FALSE(LoadDiscThumbnails(d, &reason));
    // The disc itself is untouched by any of it.
    EXPECT_EQ(TCDCBase::Create(c.dir / "base.cdb")->Count(), 2);
}

TEST(ThumbnailFile, DeleteAndRepairTakeItWithTheDisc) {
    Catalogue c;
    const std::string path = c.WriteThumbnails();
    const std::int32_t number = c.Disc().Number;
    const std::string content = c.Disc().ContentFile();

    // An orphan content file (no disc lists it) with its thumbnails, and a thumbnail write that
    // was killed.
    const std::string killed = c.dir / ("." + BaseNameOf(path) + ".tmp-4000000-0");
    test::WriteFile(killed, "half");
    // With false the disc leaves the catalogue but its files stay, as the next line checks.
    c.base->DeleteDisc(c.Disc(), false);
    ASSERT_TRUE(FileExists(path));
    auto reopened = TCDCBase::Create(c.dir / "base.cdb");
    // A freshly opened catalogue finds the unlisted content file and the temporary file. The
    // thumbnail file is not among the orphans.
    const OrphanFiles orphans = FindOrphans(*reopened);
    EXPECT_EQ(orphans.ContentFiles, std::vector<std::string>{content});
    EXPECT_EQ(orphans.TempFiles, std::vector<std::string>{killed});
    const RepairResult removed = RepairCatalogue(*reopened, true);
    // Repair removes the temporary file, then the content file, then the thumbnail file beside it,
    // in that order.
    EXPECT_EQ(removed.Removed, (std::vector<std::string>{killed, content, path}));
    EXPECT_FALSE(FileExists(path));

    // Deleting a disc deletes its thumbnails; another disc's stay.
    Catalogue again;
    const std::string first = again.WriteThumbnails();
    TCDCDisc& second = again.base->Disc(1);
    second.EnsureContent();
    const std::string secondPath = ThumbnailFileBeside(second.ContentFile());
    test::WriteFile(secondPath, "kept");
    // The second catalogue is generated the same way, so its first disc has the same number as in
    // the first part.
    ASSERT_EQ(number, again.Disc().Number);
    // With true the disc's thumbnail file goes too. Disc 1's file stays, whatever its bytes.
    EXPECT_TRUE(again.base->DeleteDisc(again.Disc(), true));
    EXPECT_FALSE(FileExists(first));
    EXPECT_TRUE(FileExists(secondPath));
}
