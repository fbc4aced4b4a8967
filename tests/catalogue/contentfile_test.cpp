// Content files built by hand from the layout table, read through the store.

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/Logo.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

using namespace tavrel;
using tavrel::test::Bytes;
using tavrel::test::TempDir;

namespace {

// Fields 1-17 of a version-2 file with the given lending block.
Bytes Header(int number = 1, std::uint32_t serial = 0xABCD1234, std::string_view holder = "",
             std::string_view sub = "", std::int64_t size = 700) {
    Bytes b;
    b.Raw("CDC").I32(0).U8(2);
    // Lending length L = holder length + sub-category length + 12. The default empty strings give
    // 12, and "Bob" with "Sub" gives 18.
    b.I32(static_cast<std::int32_t>(holder.size() + sub.size() + 12));
    b.Str(holder).F64(NoReturnDate()).Str(sub);
    b.Str("My disc").Str("Desc").Str("LABEL").Str("Ann");
    b.U32(3).I64(size).U32(serial).I32(1).I32(number).U32(0x2E8F0000);
    return b;
}

// A folder entry: the name length with the top bit set marks a folder, followed by the name, a
// 32-bit time and an empty comment. No size is written.
std::string Folder(std::string_view name, std::uint32_t time = 0) {
    return Bytes()
        .U16(static_cast<std::uint16_t>(name.size() | 0x8000))
        .Raw(name)
        .U32(time)
        .Str("");
}
// A file entry: the plain name length, the name, a 64-bit size, the time and an empty comment.
std::string File(std::string_view name, std::int64_t size, std::uint32_t time = 0) {
    return Bytes()
        .U16(static_cast<std::uint16_t>(name.size()))
        .Raw(name)
        .I64(size)
        .U32(time)
        .Str("");
}
// kEndFolder closes the current folder and kEnd closes the whole entry list; each is a two-byte
// tag.
const std::string kEndFolder("\xFF\xFF", 2);
const std::string kEnd("\x00\x00", 2);

// A catalogue with no discs, plus disc 1 pointing into it. Write replaces that disc's content
// file.
struct Fixture {
    TempDir dir;
    TCDCBase base{dir / "base.cdb"};
    // Declared after base, so the pointer handed to the disc refers to a base that is already
    // constructed.
    std::shared_ptr<TCDCDisc> disc = std::make_shared<TCDCDisc>(1, &base);

    void Write(const std::string& bytes) { test::WriteFile(dir / "Disc1.cdc", bytes); }
};

// A 4 by 2 image of one shade, encoded as JPEG, so different shades give different logo bytes.
std::string TinyJpeg(std::uint8_t shade) {
    RgbImage img;
    img.Width = 4;
    img.Height = 2;
    img.Pixels.assign(4 * 2 * 3, shade);
    return EncodeJpeg(img);
}

} // namespace

// A file holding only the end tag loads with an empty root list and a total size of 0.
TEST(ContentFile, DiscWithNoFiles) {
    Fixture f;
    f.Write(Header().str() + kEnd);
    f.disc->LoadContent(false);
    EXPECT_TRUE(f.disc->ContentLoaded);
    EXPECT_EQ(f.disc->Tree().Rec(DiscContent::Root).Next, kNoRec);
    EXPECT_EQ(f.disc->Size, 0);
    EXPECT_EQ(f.disc->Name, "My disc");
    EXPECT_EQ(f.disc->CheckValue, ~1u ^ 0xABCD1234u);
}

TEST(ContentFile, EmptyFolderHasAHeadAndNothingElse) {
    Fixture f;
    f.Write(Header().str() + Folder("A") + kEndFolder + kEnd);
    f.disc->LoadContent(false);
    const DiscContent& c = f.disc->Tree();
    RecIndex a = c.Rec(DiscContent::Root).Next;
    ASSERT_NE(a, kNoRec);
    EXPECT_EQ(c.Name(a), "A");
    ASSERT_TRUE(c.Rec(a).IsFolder());
    // A folder's child is a head record named with a backslash that points back to the folder. In
    // an empty folder nothing follows the head.
    RecIndex head = c.Rec(a).Child;
    EXPECT_TRUE(c.Rec(head).IsHead());
    EXPECT_EQ(c.Name(head), "\\");
    EXPECT_EQ(c.Rec(head).Parent, a);
    EXPECT_EQ(c.Rec(head).Next, kNoRec);
    EXPECT_EQ(c.Rec(a).Size, 0);
    EXPECT_EQ(c.Rec(a).Next, kNoRec);
}

TEST(ContentFile, FolderSizesAreTheSumsOfTheFilesBelow) {
    Fixture f;
    // outer/ { inner/ { a 10, b 20 } }, then a 4 GB + 1 file at the top.
    f.Write(Header().str() + Folder("outer") + Folder("inner") + File("a", 10) + File("b", 20) +
            kEndFolder + kEndFolder + File("big.iso", 4294967297LL) + kEnd);
    f.disc->LoadContent(false);
    const DiscContent& c = f.disc->Tree();
    RecIndex outer = c.Rec(DiscContent::Root).Next;
    // Outer's Child is its head record, so the head's Next is the first real entry, inner.
    RecIndex inner = c.Rec(c.Rec(outer).Child).Next;
    EXPECT_EQ(c.Rec(outer).Size, 30);
    EXPECT_EQ(c.Rec(inner).Size, 30);
    // The disc size includes the 4 GB + 1 file, which does not fit in 32 bits: 30 + 4294967297.
    EXPECT_EQ(f.disc->Size, 30 + 4294967297LL);
    // Starting from inner's head, the first Next is a and the second is b.
    RecIndex b = c.Rec(c.Rec(c.Rec(inner).Child).Next).Next;
    EXPECT_EQ(c.Name(b), "b");
    EXPECT_EQ(c.Rec(b).Parent, inner);
    // PathOf gives the folder path with a trailing slash, and an empty string for no record.
    EXPECT_EQ(PathOf(c, c.Rec(b).Parent), "outer/inner/");
    EXPECT_EQ(PathOf(c, kNoRec), "");
    EXPECT_EQ(c.Name(c.Rec(outer).Next), "big.iso");
}

TEST(ContentFile, VersionOneAndZeroLendingLength) {
    Fixture f;
    Bytes v1;
    // A version 1 header: no sub-category string follows the return date.
    v1.Raw("CDC").I32(0).U8(1).I32(5 + 12 - 2).Str("Bob").F64(45000.0);
    v1.Str("n").Str("").Str("").Str("").U32(0).I64(0).U32(7).I32(0).I32(1).U32(0);
    f.Write(v1.str() + kEnd);
    // Set beforehand to show that a version 1 load leaves the sub-category as it was.
    f.disc->SubCategory = "kept?";
    f.disc->LoadContent(true);
    EXPECT_EQ(f.disc->Version, 1);
    EXPECT_EQ(f.disc->Holder, "Bob");
    EXPECT_EQ(f.disc->ReturnDate, 45000.0);
    EXPECT_EQ(f.disc->SubCategory, "kept?") << "version 1 carries no sub-category";

    Bytes l0;
    // A lending length of 0 means no holder, date or sub-category follow, so the values already on
    // the disc are kept and no return date is set.
    l0.Raw("CDC").I32(0).U8(2).I32(0);
    l0.Str("n").Str("").Str("").Str("").U32(0).I64(0).U32(7).I32(0).I32(1).U32(0);
    f.Write(l0.str() + kEnd);
    auto fresh = std::make_shared<TCDCDisc>(1, &f.base);
    fresh->Holder = "Carol";
    fresh->LoadContent(true);
    EXPECT_EQ(fresh->Holder, "Carol") << "L = 0 keeps the lending fields";
    EXPECT_FALSE(fresh->HasReturnDate());
}

TEST(ContentFile, ExtraHeaderBytesAreSkipped) {
    Fixture f;
    std::string h = Header().str();
    // The header's first 7 bytes (signature and a zero extra length) are replaced by an extra
    // length of 3 and the 3 bytes "xyz", placed before the version byte.
    std::string withExtra = "CDC" + std::string("\x03\x00\x00\x00", 4) + "xyz" + h.substr(7);
    f.Write(withExtra + kEnd);
    f.disc->LoadContent(true);
    EXPECT_EQ(f.disc->Name, "My disc");
    EXPECT_EQ(f.disc->VolumeSerial, 0xABCD1234u);
    // A full load of the same file skips the extra bytes just as the header-only load did.
    f.disc->LoadContent(false);
    EXPECT_TRUE(f.disc->ContentLoaded);
}

TEST(ContentFile, WriterProducesTheLendingLength) {
    // The writer's output begins with the lending length, not the signature. For holder "Alice"
    // and no sub-category that length is 17.
    TCDCDisc d(4, nullptr);
    d.Holder = "Alice";
    std::string out;
    FieldWriter w(out);
    WriteContentHeader(w, d.Header());
    EXPECT_EQ(out.substr(0, 4), std::string("\x11\x00\x00\x00", 4)) << "5 + 0 + 12 = 17";
}

TEST(ContentFile, RewriteHeaderKeepsEntriesAndReplacesTheLogo) {
    Fixture f;
    std::string entries = Folder("docs") + File("x.txt", 5) + kEndFolder + kEnd;
    std::string oldLogo = TinyJpeg(10);
    // The logo follows the end tag as a 32-bit length and then the JPEG bytes.
    f.Write(Header().str() + entries +
            Bytes().I32(static_cast<std::int32_t>(oldLogo.size())).str() + oldLogo);
    f.disc->LoadContent(false);
    EXPECT_EQ(f.disc->Logo, oldLogo);

    f.disc->Name = "Renamed";
    // Clearing the logo and rewriting drops the logo block, so the file ends with the unchanged
    // entry bytes.
    f.disc->Logo.clear();
    f.disc->RewriteHeader();
    std::string bytes = test::ReadFile(f.dir / "Disc1.cdc");
    EXPECT_EQ(bytes.substr(bytes.size() - entries.size()), entries) << "ends with the end tag";

    // A new disc object reads the rewritten file back from disk.
    auto again = std::make_shared<TCDCDisc>(1, &f.base);
    again->LoadContent(false);
    EXPECT_EQ(again->Name, "Renamed");
    EXPECT_TRUE(again->Logo.empty());
    // The size 5 comes from the single file x.txt inside docs.
    EXPECT_EQ(again->Size, 5);

    std::string newLogo = TinyJpeg(200);
    again->Logo = newLogo;
    again->RewriteHeader();
    auto third = std::make_shared<TCDCDisc>(1, &f.base);
    third->LoadContent(false);
    EXPECT_EQ(third->Logo, newLogo);
    // Two entries, the docs folder and x.txt; the folder's head is not counted.
    EXPECT_EQ(third->Tree().EntryCount(), 2u);
}

TEST(ContentFile, CompressedFormReadsLikeThePlainOne) {
    Fixture f;
    std::string plain = Header().str() + Folder("d") + File("a", 1) + kEndFolder + kEnd;
    // Passing true stores the plain bytes in the compressed form.
    WriteContentFile(f.dir / "Disc1.cdc", plain, true);
    EXPECT_TRUE(IsCompressedContent(test::ReadFile(f.dir / "Disc1.cdc")));
    f.disc->LoadContent(true);
    EXPECT_EQ(f.disc->Name, "My disc");
    f.disc->LoadContent(false);
    EXPECT_TRUE(f.disc->Compressed);
    EXPECT_EQ(f.disc->Tree().EntryCount(), 2u);
    f.disc->Description = "changed";
    f.disc->RewriteHeader();
    EXPECT_TRUE(IsCompressedContent(test::ReadFile(f.dir / "Disc1.cdc")))
        << "a header rewrite keeps the compressed form";
}

TEST(ContentFile, WrongSignatureNamesTheDisc) {
    Fixture f;
    // With the signature replaced by CDB, the error names the disc by its current name and quotes
    // the bad signature.
    f.Write("CDB" + Header().str().substr(3) + kEnd);
    f.disc->Name = "Holiday";
    try {
        f.disc->LoadContent(false);
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Holiday:TCDCDisc - Incorrect signature - CDB");
    }
}

// Damaged files: every kind raises FormatError, and the disc keeps what it had.
TEST(ContentFile, DamagedFilesAreRefusedWithoutChangingTheDisc) {
    std::string h = Header().str();
    Bytes negL;
    // A lending length of -1, followed by the rest of a normal header.
    negL.Raw("CDC").I32(0).U8(2).I32(-1);
    Bytes negExtra;
    // An extra header length of -5 right after the signature.
    negExtra.Raw("CDC").I32(-5);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"negative L", negL.str() + h.substr(12)},
        {"negative extra header", negExtra.str()},
        {"end tag inside a folder", h + Folder("a") + kEnd},
        {"folder end at the top", h + kEndFolder + kEnd},
        {"name past the end", h + Bytes().U16(300).Raw("abc").str()},
        {"negative file size", h + File("a", -1) + kEnd},
        {"sizes overflow", h + File("a", INT64_MAX) + File("b", 1) + kEnd},
        {"no end tag", h + File("a", 1)},
        {"logo length cut", h + kEnd + "\x01\x00"},
        {"undecodable logo", h + kEnd + Bytes().I32(4).str() + "junk"},
    };
    // Each case starts from a good disc with one 9-byte file, then loads damaged bytes. The failed
    // load must leave that old tree and size in place.
    for (const auto& c : cases) {
        Fixture f;
        f.Write(Header().str() + File("good", 9) + kEnd);
        f.disc->LoadContent(false);
        f.Write(c.bytes);
        EXPECT_THROW(f.disc->LoadContent(false), Error) << c.what;
        EXPECT_EQ(f.disc->Tree().EntryCount(), 1u) << c.what << ": the old tree stays";
        EXPECT_EQ(f.disc->Size, 9) << c.what;
    }
}

// Every prefix of a complete file, from 0 bytes up to one byte short, must either read or throw
// Error. Any other exception, or a crash, fails the test.
TEST(ContentFile, EveryCutOfAFileFailsCleanly) {
    std::string logo = TinyJpeg(1);
    std::string whole = Header(1, 5, "Bob", "Sub").str() + Folder("f") + File("a", 3) + kEndFolder +
                        File("b", 4) + kEnd +
                        Bytes().I32(static_cast<std::int32_t>(logo.size())).str() + logo;
    TempDir dir;
    for (std::size_t n = 0; n < whole.size(); ++n) {
        test::WriteFile(dir / "Disc1.cdc", whole.substr(0, n));
        // A disc with no catalogue, so the file path is passed in directly.
        TCDCDisc d(1, nullptr);
        try {
            d.LoadContent(false, dir / "Disc1.cdc");
            // Only a cut right after the end tag, or inside the logo data, can still read.
        } catch (const Error&) {
        }
    }
}

TEST(ContentFile, DeepNestingLoadsWithoutRecursion) {
    // 200000 nested folders: a reader that recursed once per level would need that many stack
    // frames.
    const int depth = 200000;
    std::string bytes = Header().str();
    std::string folder = Folder("d");
    // Each level adds one folder entry and one two-byte end-folder tag.
    bytes.reserve(bytes.size() + depth * (folder.size() + 2) + 16);
    for (int i = 0; i < depth; ++i)
        bytes += folder;
    bytes += File("leaf", 42);
    for (int i = 0; i < depth; ++i)
        bytes += kEndFolder;
    bytes += kEnd;
    TempDir dir;
    test::WriteFile(dir / "Disc1.cdc", bytes);
    TCDCDisc d(1, nullptr);
    d.LoadContent(false, dir / "Disc1.cdc");
    EXPECT_EQ(d.Size, 42);
    // The 200000 folders plus the leaf file give 200001 entries.
    EXPECT_EQ(d.Tree().EntryCount(), static_cast<std::size_t>(depth + 1));

    // And the writer gives back the same entries.
    std::string entries;
    WriteEntries(entries, d.Tree());
    // Writing the tree back gives exactly the bytes after the header, end tags included.
    EXPECT_EQ(entries, bytes.substr(Header().str().size()));
}

namespace {

// One zstd frame of the bytes, with or without the plain size in its header.
std::string ZstdFrame(std::string_view plain, bool statesSize) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    // With contentSizeFlag at 0 the frame header omits the plain size, so a reader cannot learn it
    // before decompressing.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, statesSize ? 1 : 0);
    // ZSTD_compressBound is the largest output possible for this input, so one compress call
    // always has room.
    std::string out(ZSTD_compressBound(plain.size()), '\0');
    std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), plain.data(), plain.size());
    ZSTD_freeCCtx(cctx);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

} // namespace

// A few kilobytes that expand to tens of megabytes are no content file: refused as damaged
// before the program spends gigabytes, whether the frame states its size or not.
TEST(ContentFile, CompressedFilesExpandingBeyondBeliefAreRefused) {
    std::string plain = Header().str() + kEnd;
    plain.resize(32u << 20, '\0'); // zeros after the end tag: packs far better than 64:1
    for (bool statesSize : {false, true}) {
        Fixture f;
        std::string frame = ZstdFrame(plain, statesSize);
        // The frame must pack better than the refused ratio; for 32 MB of plain bytes it has to be
        // under 512 KB.
        ASSERT_LT(frame.size() * 64, plain.size());
        f.Write(frame);
        try {
            ReadContentFile(f.dir / "Disc1.cdc", false, "d");
            FAIL() << "statesSize " << statesSize;
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("times its size"), std::string::npos) << e.what();
        }
        // Only a full read is refused; a header-only read of the same frame still succeeds.
        EXPECT_EQ(ReadContentFile(f.dir / "Disc1.cdc", true, "d").Header.Name, "My disc")
            << "the header needs only the first bytes";
    }
    // A real disc's file packs a few times and reads whole.
    Fixture ok;
    std::string entries;
    // 3000 files with varied names, sizes and times, so the entries pack only moderately and stay
    // inside the allowed ratio.
    for (int i = 0; i < 3000; ++i)
        entries += File("file" + std::to_string(i * 7919 % 10007) + ".dat", i * 4099, i * 37);
    ok.Write(ZstdFrame(Header().str() + entries + kEnd, false));
    // One record more than the 3000 files.
    EXPECT_EQ(ReadContentFile(ok.dir / "Disc1.cdc", false, "d").Content->Records.size(), 3001u);
}

// An extra header length past the plain bytes is refused before anything more is decompressed;
// one that fits is skipped as in a plain file.
TEST(ContentFile, CompressedExtraHeaderLengthIsChecked) {
    const std::string h = Header().str();
    // Builds a header whose extra length field says extra, writes at most pad filler bytes, and
    // pads the result with zeros to at least pad bytes. With 0x7FFFFFF0 and 100000, the stated
    // length runs far past the data that exists.
    auto withExtra = [&](std::uint32_t extra, std::size_t pad) {
        std::string b = "CDC" + Bytes().U32(extra).str();
        b += std::string(std::min<std::size_t>(pad, extra), 'x') + h.substr(7) + kEnd;
        b.resize(std::max(b.size(), pad), '\0');
        return b;
    };
    for (bool statesSize : {false, true}) {
        Fixture f;
        f.Write(ZstdFrame(withExtra(0x7FFFFFF0u, 100000), statesSize));
        EXPECT_THROW(ReadContentFile(f.dir / "Disc1.cdc", true, "d"), FormatError);
        EXPECT_THROW(ReadContentFile(f.dir / "Disc1.cdc", false, "d"), FormatError);

        // 5000 extra bytes backed by 5000 filler bytes fit, so both the header read and the full
        // read succeed.
        f.Write(ZstdFrame(withExtra(5000, 5000), statesSize));
        ContentFileData d = ReadContentFile(f.dir / "Disc1.cdc", true, "d");
        EXPECT_EQ(d.Header.Name, "My disc");
        EXPECT_TRUE(d.Compressed);
        EXPECT_EQ(ReadContentFile(f.dir / "Disc1.cdc", false, "d").Header.Name, "My disc");
    }
    // The same oversized length in a plain file is refused as well.
    Fixture plain;
    plain.Write(withExtra(0x7FFFFFF0u, 100000));
    EXPECT_THROW(ReadContentFile(plain.dir / "Disc1.cdc", true, "d"), FormatError);
}

// A FIFO in a content file's place (mkfifo Disc1.cdc) is an unreadable file, not a hang.
TEST(ContentFile, FifoInPlaceOfTheFileIsRefused) {
    Fixture f;
    // The pipe takes the content file's name; all three reads must throw rather than block waiting
    // for a writer.
    ASSERT_EQ(::mkfifo((f.dir / "Disc1.cdc").c_str(), 0600), 0);
    EXPECT_THROW(ReadContentFile(f.dir / "Disc1.cdc", true, "d"), Error);
    EXPECT_THROW(ReadContentFile(f.dir / "Disc1.cdc", false, "d"), Error);
    EXPECT_THROW(f.disc->LoadContent(true), Error);
}

TEST(ContentFile, ArchiveFoldersCountAtTheirOwnSize) {
    // Like Folder, but with a chosen comment, which is where the archive marker goes.
    auto folder = [](std::string_view name, std::string_view comment) {
        return Bytes()
            .U16(static_cast<std::uint16_t>(name.size() | 0x8000))
            .Raw(name)
            .U32(0)
            .Str(comment)
            .str();
    };
    // Only the exact marker and a decimal size that fits counts; anything else is a comment.
    struct Case {
        std::string comment;
        std::int64_t total;
        bool archive;
    };
    const std::string m = "\x1A"
                          "archive:";
    // A valid marker makes the folder count at its stated size (1000, 0 or INT64_MAX). A size that
    // overflows, has trailing text, is missing or is negative, or a comment without the leading
    // marker byte, leaves an ordinary folder sized by its members, 10 + 20 = 30.
    for (const Case& k :
         {Case{m + "1000", 1000, true}, Case{m + "0", 0, true},
          Case{m + "9223372036854775807", 9223372036854775807LL, true},
          Case{m + "9223372036854775808", 30, false}, Case{m + "12x", 30, false},
          Case{m, 30, false}, Case{"archive:1000", 30, false}, Case{m + "-5", 30, false}}) {
        Fixture f;
        f.Write(Header().str() + folder("photos.zip", k.comment) + Folder("2009") + File("a", 10) +
                File("b", 20) + kEndFolder + kEndFolder + kEnd);
        f.disc->LoadContent(false);
        const DiscContent& c = f.disc->Tree();
        RecIndex zip = c.Rec(DiscContent::Root).Next;
        EXPECT_EQ(c.Rec(zip).Size, k.total) << k.comment;
        EXPECT_EQ(f.disc->Size, k.total) << k.comment;
        EXPECT_EQ(IsArchiveFolder(c, c.Rec(zip)), k.archive) << k.comment;
        // The zip's Child is its head, and the head's Next is the folder 2009, which keeps its
        // members' total of 30.
        EXPECT_EQ(c.Rec(c.Rec(c.Rec(zip).Child).Next).Size, 30) << "members keep their sizes";
    }
    // Two archives whose stated sizes overflow the disc total: a damaged file.
    Fixture f;
    // Two archives that each state INT64_MAX overflow the disc total, so the load throws.
    const std::string big = m + "9223372036854775807";
    f.Write(Header().str() + folder("a.zip", big) + kEndFolder + folder("b.zip", big) + kEndFolder +
            kEnd);
    EXPECT_THROW(f.disc->LoadContent(false), FormatError);
}

TEST(ContentFile, MemberSizesAnArchiveClaimsNeverDamageTheFile) {
    // Members of one archive claiming more than 64 bits hold together: the file stays readable,
    // the archive counts at its own size.
    Fixture f;
    const std::string big = std::to_string(9223372036854775807LL);
    // a.zip states 77 while its members x, y and z each claim INT64_MAX. With the plain 3-byte
    // file the disc total is 77 + 3 = 80.
    f.Write(Header().str() +
            Bytes()
                .U16(static_cast<std::uint16_t>(5 | 0x8000))
                .Raw("a.zip")
                .U32(0)
                .Str("\x1A"
                     "archive:77")
                .str() +
            Folder("sub") + File("x", 9223372036854775807LL) + File("y", 9223372036854775807LL) +
            kEndFolder + File("z", 9223372036854775807LL) + kEndFolder + File("plain", 3) + kEnd);
    ASSERT_NO_THROW(f.disc->LoadContent(false));
    EXPECT_EQ(f.disc->Size, 80);
}

TEST(ContentFile, FolderTotalsInsideAnArchiveStopAtTheLargestSize) {
    // Before: sub's total wrapped to a negative size, and so did the archive's other totals.
    std::string bytes = Header().str() +
                        Bytes()
                            .U16(static_cast<std::uint16_t>(5 | 0x8000))
                            .Raw("a.zip")
                            .U32(0)
                            .Str("\x1A"
                                 "archive:77")
                            .str() +
                        Folder("sub") + File("x", 4000000000000000000LL) +
                        File("y", 4000000000000000000LL) + File("z", 4000000000000000000LL) +
                        kEndFolder + kEndFolder + kEnd;
    // ParseContentBytes reads the plain bytes in memory, with no file involved.
    auto content = ParseContentBytes(bytes, "t", false, "t").Content;
    for (RecIndex i = 1; i < content->Records.size(); ++i)
        EXPECT_GE(content->Rec(i).Size, 0) << content->Name(i);
    // Record 1 is a.zip, the first entry. Its Child is the head, and the head's Next is sub.
    RecIndex sub = content->Rec(content->Rec(1).Child).Next;
    ASSERT_EQ(content->Name(sub), "sub");
    // Three files of 4e18 sum past INT64_MAX, so sub's total stops at INT64_MAX instead of turning
    // negative.
    EXPECT_EQ(content->Rec(sub).Size, INT64_MAX);
    // The disc total counts the archive at its stated 77, whatever its members claim.
    EXPECT_EQ(content->TotalSize(), 77);
}

TEST(ContentFile, AFileLargerThanAnyContentFileIsRefusedBeforeItIsRead) {
    // A valid disc followed by a sparse tail of a terabyte.
    Fixture f;
    f.Write(Header().str() + File("a", 1) + kEnd);
    // truncate extends the file to 2^40 bytes without writing data. Where the file system refuses
    // that, the test is skipped.
    if (::truncate((f.dir / "Disc1.cdc").c_str(), std::int64_t{1} << 40) != 0)
        GTEST_SKIP() << "no sparse files here";
    try {
        ReadContentFile(f.dir / "Disc1.cdc", false, "d");
        ADD_FAILURE() << "read";
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("more than a content file holds"), std::string::npos)
            << e.what();
    }
    EXPECT_THROW(f.disc->LoadContent(false), Error);
    // The walks that map a content file refuse it too, before any page is touched.
    EXPECT_THROW(ContentBytes{f.dir / "Disc1.cdc"}, Error);
    // The header alone still reads (the catalogue lists the disc).
    EXPECT_EQ(ReadContentFile(f.dir / "Disc1.cdc", true, "d").Header.Name, "My disc");
}
