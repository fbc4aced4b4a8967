// The command-line front end's store verbs, through the real executable.

#include "catalogue/Base.h"
#include "catalogue/Logo.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using namespace tavrel;
using tavrel::test::Cli;
using tavrel::test::TempDir;
using Json = nlohmann::json;

namespace {

// Builds one catalogue in a temporary folder with a single disc, number 1. Its header and content
// file are written directly rather than made by a scan, so each test below knows every stored
// value it checks.
struct CatalogueFixture {
    TempDir dir;
    std::string file = dir / "base.cdb";

    CatalogueFixture() {
        TCDCBase base(file);
        auto a = std::make_shared<TCDCDisc>(1, &base);
        a->Name = "caf\xE9"; // Windows-1252, not UTF-8
        a->Holder = "Anna";
        a->ReturnDate = 45351.0;
        a->Category = 0x80010003;
        a->VolumeSerial = 0x0A1B00C2;
        a->Size = 5000000000LL;
        // The check value is computed from the fields set above, so it must follow them. The info
        // test expects ~1 ^ VolumeSerial, here ~1u ^ 0x0A1B00C2.
        a->UpdateCheckValue();
        std::string bytes;
        FieldWriter w(bytes);
        // The content file starts with the disc header, then ContentEntryWriter appends the entry
        // list to the same byte string.
        WriteContentPrologue(w, a->Header());
        ContentEntryWriter e(bytes);
        // Folder Music holds song.mp3 of 2^32 + 7 bytes, a size beyond 32 bits. The 3-byte readme
        // sits at the top after EndFolder, so the tree totals 2^32 + 10.
        e.BeginFolder("Music", 0x2E8F0000);
        e.File("song.mp3", 4294967296LL + 7, 1);
        e.EndFolder();
        e.File("readme", 3, 2);
        e.End();
        WriteContentFile(a->ContentFile(), bytes, false);
        // The disc joins the catalogue only after its content file exists.
        base.AddDisc(a);
    }
};

} // namespace

TEST(CliStore, InfoJsonShowsTheCatalogueAsRead) {
    CatalogueFixture f;
    auto r = Cli({"--catalogue", f.file, "info", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    Json j = Json::parse(r.out);
    EXPECT_EQ(j["Filename"], f.file);
    EXPECT_EQ(j["MediaType"].size(), 8u);
    ASSERT_EQ(j["Discs"].size(), 1u);
    const Json& d = j["Discs"][0];
    // The stored byte 0xE9 comes back as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(d["Name"], "caf\xC3\xA9") << "shown decoded as Windows-1252";
    EXPECT_EQ(d["Category"], 0x80010003u);
    EXPECT_EQ(d["ReturnDate"], 45351.0);
    EXPECT_EQ(d["Size"], 5000000000LL) << "the header's size, before a full load";
    // The serial text prints each 16-bit half as hex padded to four places: 0x0A1B gives " A1B"
    // and 0x00C2 gives "  C2".
    EXPECT_EQ(d["SerialText"], " A1B-  C2");
    EXPECT_EQ(d["CheckValue"], ~1u ^ 0x0A1B00C2u);
    EXPECT_EQ(j["Holders"], Json::array({"Anna"}));
}

TEST(CliStore, TreeJsonNestsFolders) {
    CatalogueFixture f;
    auto r = Cli({"--catalogue", f.file, "tree", "0", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    Json j = Json::parse(r.out);
    // 4294967296 + 7 for song.mp3, plus 3 for readme.
    EXPECT_EQ(j["Size"], 4294967296LL + 10);
    EXPECT_EQ(j["LogoBytes"], 0);
    ASSERT_EQ(j["Entries"].size(), 2u);
    EXPECT_EQ(j["Entries"][0]["Name"], "Music");
    EXPECT_EQ(j["Entries"][0]["Size"], 4294967296LL + 7);
    EXPECT_EQ(j["Entries"][0]["Entries"][0]["Name"], "song.mp3");
    EXPECT_FALSE(j["Entries"][1].contains("Entries")) << "files have no Entries";
}

TEST(CliStore, EditRewritesTheHeaderOnly) {
    CatalogueFixture f;
    // Snapshot of the catalogue file, compared after the edit to show that edit writes elsewhere.
    std::string catalogueBefore = test::ReadFile(f.file);
    TempDir pic;
    RgbImage img;
    img.Width = img.Height = 2;
    // A 2 by 2 RGB picture takes 2 * 2 * 3 = 12 bytes, all set to mid-grey 128.
    img.Pixels.assign(12, 128);
    test::WriteFile(pic / "logo.jpg", EncodeJpeg(img));
    // An empty holder clears it, and "none" as the return date leaves ReturnDate null in the JSON
    // below.
    auto r = Cli({"--catalogue", f.file, "edit", "0", "--name", "New name", "--holder", "",
                  "--return-date", "none", "--category", "7", "--subcategory", "Rock", "--logo",
                  pic / "logo.jpg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFile(f.file), catalogueBefore) << "the catalogue file is not written";
    Json j = Json::parse(Cli({"--catalogue", f.file, "info", "--json"}).out);
    const Json& d = j["Discs"][0];
    EXPECT_EQ(d["Name"], "New name");
    EXPECT_EQ(d["Holder"], "");
    EXPECT_TRUE(d["ReturnDate"].is_null());
    // Starting from 0x80010003 with category 7: bit 31 goes, 0x0001 in bits 16-30 stays and the
    // low part becomes 7, giving 0x00010007.
    EXPECT_EQ(d["Category"], 0x00010007u) << "SetCategory keeps bits 16-30, clears bit 31";
    EXPECT_EQ(d["SubCategory"], "Rock");
    Json t = Json::parse(Cli({"--catalogue", f.file, "tree", "0", "--json"}).out);
    EXPECT_GT(t["LogoBytes"].get<int>(), 0);
    EXPECT_EQ(t["Entries"].size(), 2u) << "the entries survive";
}

TEST(CliStore, NewWritesTheEmptyCatalogue) {
    TempDir dir;
    // The sub folder does not exist yet; new makes it as well as the file.
    auto r = Cli({"--catalogue", dir / "sub/base.cdb", "new"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto base = TCDCBase::Create(dir / "sub/base.cdb");
    EXPECT_EQ(base->Count(), 0);
    EXPECT_EQ(base->MediaType, TCDCBase::DefaultMediaTypes());
}

// Status 2 marks a command line the CLI rejects; status 1 marks a command that was understood but
// failed.
TEST(CliStore, ExitStatusTellsUsageFromFailure) {
    CatalogueFixture f;
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--catalogue", f.file, "tree", "5"}, 1},
        {{"--catalogue", f.file, "tree"}, 2},
        {{"--catalogue", f.file, "tree", "x"}, 2},
        {{"--catalogue", f.file, "info", "--bogus"}, 2},
        {{"--catalogue", f.file, "nosuchverb"}, 2},
        {{"--catalogue", f.dir / "Disc1.cdc", "info"}, 1},
        {{"--catalogue", f.file, "edit", "0", "--category", "12"}, 2},
    };
    // The fixture holds only disc 0, so tree 5 fails with 1, and a content file given as the
    // catalogue cannot be opened, also 1. A missing or non-numeric index, an unknown option or
    // verb, and category 12 all give 2.
    for (const auto& c : cases) {
        auto r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
        if (c.status == 1) {
            // rfind from position 0 returns 0 only when the message starts with the program's
            // prefix.
            EXPECT_EQ(r.err.rfind("tavrel-cli: ", 0), 0u) << r.err;
        }
    }
}

TEST(CliStore, DamagedFilesNeverCrashTheReader) {
    CatalogueFixture f;
    std::string content = test::ReadFile(f.dir / "Disc1.cdc");
    // Cuts the content file to every length that is a multiple of 3, from empty up to just short
    // of whole, and rewrites it each time.
    for (std::size_t n = 0; n < content.size(); n += 3) {
        test::WriteFile(f.dir / "Disc1.cdc", content.substr(0, n));
        auto r = Cli({"--catalogue", f.file, "info", "--json"});
        EXPECT_EQ(r.status, 0) << "a damaged content file makes its disc unavailable: " << r.err;
    }
}

// copy-to onto the open catalogue's own files fails and changes nothing.
TEST(CliStore, CopyToRefusesTheCataloguesOwnFiles) {
    CatalogueFixture f;
    TempDir other;
    const std::string disc = test::ReadFile(f.dir / "Disc1.cdc");
    const std::string base = test::ReadFile(f.file);
    // The catalogue's own content file and base file are refused. So are Disc1.cdc and Disc9.cdc
    // in an unrelated folder, names shaped like a disc's content file.
    for (const std::string& target :
         {f.dir / "Disc1.cdc", f.file, other / "Disc1.cdc", other / "Disc9.cdc"}) {
        auto r = Cli({"--catalogue", f.file, "copy-to", target, "--yes"});
        EXPECT_EQ(r.status, 1) << target << ": " << r.out;
        EXPECT_EQ(test::ReadFile(f.dir / "Disc1.cdc"), disc) << target;
        EXPECT_EQ(test::ReadFile(f.file), base) << target;
    }
    // A target with another name is accepted, here without --yes.
    EXPECT_EQ(Cli({"--catalogue", f.file, "copy-to", other / "copy.cdb"}).status, 0);
}

// A FIFO in a file's place is an unreadable file: the commands answer instead of hanging.
TEST(CliStore, FifoInPlaceOfAFileNeverHangs) {
    CatalogueFixture f;
    // The content file is replaced by a FIFO, which blocks a plain open for reading until a writer
    // appears.
    std::filesystem::remove(f.dir / "Disc1.cdc");
    ASSERT_EQ(::mkfifo((f.dir / "Disc1.cdc").c_str(), 0600), 0);
    auto r = Cli({"--catalogue", f.file, "info", "--json"});
    EXPECT_EQ(r.status, 0) << "the disc whose file cannot be read is unavailable: " << r.err;
    // info still lists the disc, but tree needs its entries and fails with 1.
    EXPECT_EQ(Cli({"--catalogue", f.file, "tree", "0"}).status, 1);

    TempDir fifoDir;
    // A FIFO as the catalogue file itself is refused with its own message.
    ASSERT_EQ(::mkfifo((fifoDir / "base.cdb").c_str(), 0600), 0);
    r = Cli({"--catalogue", fifoDir / "base.cdb", "info"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}
