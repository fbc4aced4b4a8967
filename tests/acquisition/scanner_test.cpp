#include "acquisition/Scanner.h"
#include "catalogue/ContentFile.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <array>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrel;
using tavrel::test::Bytes;
using tavrel::test::TempDir;

namespace {

struct FakeDrives : ScanDrives {
    VolumeQuery query;
    ScanRoot root;
    int rootCalls = 0;
    VolumeQuery Query(char) override { return query; }
    ScanRoot Root(char) override {
        ++rootCalls;
        return root;
    }
};

struct FakeUi : ScanUi {
    bool rescanAnswer = true;
    bool dialogAnswer = true;
    std::string question, warning, warningCaption, infoLine, dialogName;
    std::vector<std::string> captions;
    std::vector<std::string> logs;
    NewDiscFields typed;
    bool AskRescan(const std::string& text) override {
        question = text;
        return rescanAnswer;
    }
    bool EditNewDisc(NewDiscFields& f) override {
        infoLine = f.InfoLine;
        dialogName = f.Name;
        if (!typed.Name.empty())
            f.Name = typed.Name;
        f.Author = typed.Author;
        f.Description = typed.Description;
        f.Category = typed.Category;
        f.MediaTypeIndex = typed.MediaTypeIndex;
        return dialogAnswer;
    }
    void ShowWarning(const std::string& caption, const std::string& text) override {
        warningCaption = caption;
        warning = text;
    }
    void Log(const std::string& text, int, bool) override { logs.push_back(text); }
    void ProgressUpdate(const std::string& caption, int, const std::string&,
                        std::int32_t) override {
        captions.push_back(caption);
    }
};

std::size_t FilesIn(const std::string& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

// The entries a folder walk must produce, computed here from the listing and lstat, in the
// order readdir gives them.
void ExpectedEntries(const std::string& dir, Bytes& b) {
    DIR* d = ::opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        ::lstat((dir + "/" + name).c_str(), &st);
        std::uint32_t t = DosDateTimeFromUnix(st.st_mtime);
        if (S_ISDIR(st.st_mode)) {
            b.U16(static_cast<std::uint16_t>(name.size() | 0x8000)).Raw(name).U32(t).Str("");
            ExpectedEntries(dir + "/" + name, b);
            b.U16(0xFFFF);
        } else {
            b.U16(static_cast<std::uint16_t>(name.size())).Raw(name).I64(st.st_size).U32(t).Str("");
        }
    }
    ::closedir(d);
}

struct ScanFixture {
    TempDir catalogueDir;
    TempDir volume;
    std::unique_ptr<TCDCBase> base = std::make_unique<TCDCBase>(catalogueDir / "base.cdb");
    FakeDrives drives;
    FakeUi ui;

    ScanFixture() {
        drives.query.SizeKnown = true;
        drives.query.TotalBytes = 1000;
        drives.query.InfoKnown = true;
        drives.query.Label = std::string("MYDISC\0junk", 11);
        drives.query.Serial = 0x0A1B00C2;
        drives.query.FileSystem = "CDFS";
        drives.root = {ScanRoot::Kind::Folder, volume.Path()};
    }
    int ScanNew(char letter = 'd') {
        auto disc = std::make_shared<TCDCDisc>(base->NewDiscNumber(), base.get());
        return Scan(disc, letter, drives, ui);
    }
};

} // namespace

TEST(Scanner, FolderWalkWritesEveryEntryAsMet) {
    ScanFixture f;
    std::filesystem::create_directories(f.volume / "Music/Rock");
    std::filesystem::create_directories(f.volume / "empty");
    test::WriteFile(f.volume / "Music/Rock/song.mp3", std::string(10, 'x'));
    test::WriteFile(f.volume / "Music/cover.jpg", std::string(20, 'x'));
    test::WriteFile(f.volume / "back\\slash", "1");
    test::WriteFile(f.volume / std::string("caf\xE9.txt"), "abc"); // not UTF-8
    ASSERT_EQ(::symlink("/nonexistent/target", (f.volume / "link").c_str()), 0);
    ::utimensat(AT_FDCWD, (f.volume / "back\\slash").c_str(),
                std::array<timespec, 2>{timespec{0, 0}, timespec{0, 0}}.data(),
                AT_SYMLINK_NOFOLLOW); // 1970: clamped to 1980

    f.ui.typed.Name = "Typed name";
    int index = f.ScanNew();
    ASSERT_EQ(index, 0);
    EXPECT_EQ(f.ui.dialogName, "MYDISC") << "the label, cut at its first NUL";
    TCDCDisc& d = f.base->Disc(0);
    EXPECT_EQ(d.Name, "Typed name");
    EXPECT_EQ(d.VolumeLabel, "MYDISC");
    EXPECT_EQ(d.VolumeSerial, 0x0A1B00C2u);
    EXPECT_TRUE(d.ContentLoaded);
    EXPECT_EQ(d.Size, 10 + 20 + 1 + 3 + static_cast<std::int64_t>(strlen("/nonexistent/target")));
    EXPECT_EQ(f.ui.infoLine, "Disc capacity - 1,000 bytes/0 Mbytes\rVolume S/N -  A1B-  C2\r"
                             "File system - CDFS");

    Bytes expected;
    ExpectedEntries(f.volume.Path(), expected);
    expected.U16(0);
    std::string file = test::ReadFile(f.catalogueDir / "Disc1.cdc");
    ASSERT_GT(file.size(), expected.str().size());
    EXPECT_EQ(file.substr(file.size() - expected.str().size()), expected.str());
    EXPECT_EQ(TCDCBase::Create(f.catalogueDir / "base.cdb")->Count(), 1)
        << "the catalogue file was written";
}

TEST(Scanner, ProgressEvery256Files) {
    ScanFixture f;
    for (int i = 0; i < 255; ++i)
        test::WriteFile(f.volume / ("f" + std::to_string(i)), "");
    f.ScanNew();
    EXPECT_TRUE(f.ui.captions.empty()) << "255 files show no progress";

    ScanFixture g;
    for (int i = 0; i < 513; ++i)
        test::WriteFile(g.volume / ("f" + std::to_string(i)), "");
    g.ScanNew();
    EXPECT_EQ(g.ui.captions,
              (std::vector<std::string>{"Scaning disc in drive d:  (256 files processed)",
                                        "Scaning disc in drive d:  (512 files processed)"}));
}

TEST(Scanner, RescanKeepsTheDescriptionAndPosition) {
    ScanFixture f;
    test::WriteFile(f.volume / "a", "1");
    f.ui.typed = {"First", "", "Ann", "About it", 2, 5, 0, false};
    ASSERT_EQ(f.ScanNew(), 0);
    f.drives.query.Serial = 0x99;
    f.ui.typed.Name = "Other";
    ASSERT_EQ(f.ScanNew(), 1);
    TCDCDisc& first = f.base->Disc(0);
    first.Holder = "Bob";
    first.SubCategory = "sub";
    first.Category = 0x00070005;

    f.drives.query.Serial = 0x0A1B00C2;
    f.drives.query.Label = "NEWLABEL";
    f.ui.rescanAnswer = false;
    EXPECT_EQ(f.ScanNew(), -1);
    EXPECT_EQ(FilesIn(f.catalogueDir.Path()), 3u) << "base.cdb and two content files";
    EXPECT_NE(f.ui.question.find(" Name: NEWLABEL\r Serial number:  A1B-  C2\r"), std::string::npos)
        << f.ui.question;

    f.ui.rescanAnswer = true;
    EXPECT_EQ(f.ScanNew(), 0);
    TCDCDisc& again = f.base->Disc(0);
    EXPECT_EQ(again.Number, 3);
    EXPECT_EQ(again.Name, "First");
    EXPECT_EQ(again.Author, "Ann");
    EXPECT_EQ(again.Description, "About it");
    EXPECT_EQ(again.Category, 5u) << "only the low 16 bits are carried over";
    EXPECT_EQ(again.Holder, "Bob");
    EXPECT_EQ(again.SubCategory, "") << "the sub-category is reset";
    EXPECT_EQ(again.VolumeLabel, "NEWLABEL");
    EXPECT_TRUE(FileExists(f.catalogueDir / "Disc1.cdc")) << "the old content file stays";
}

TEST(Scanner, ManualDiscTouchesNoDrive) {
    ScanFixture f;
    f.ui.typed.Name = "By hand";
    EXPECT_EQ(f.ScanNew(0), 0);
    EXPECT_EQ(f.drives.rootCalls, 0);
    TCDCDisc& d = f.base->Disc(0);
    EXPECT_EQ(d.VolumeLabel, "By hand");
    EXPECT_EQ(d.VolumeSerial, 0u);
    EXPECT_EQ(d.Size, 0);
    EXPECT_EQ(d.Tree().EntryCount(), 0u);
    EXPECT_EQ(
        f.ui.infoLine,
        "Disc capacity - 0 bytes/0 Mbytes\rVolume S/N -    0-   0\rFile system - CDFS (manual)");
}

TEST(Scanner, NothingIsLeftWhenTheScanStops) {
    // No medium: warning, -1, no file.
    ScanFixture f;
    f.drives.query = {};
    f.drives.query.ErrorCode = 21;
    f.drives.query.ErrorText = "The device is not ready.";
    EXPECT_EQ(f.ScanNew(), -1);
    EXPECT_EQ(f.ui.warningCaption, "Error");
    EXPECT_EQ(f.ui.warning, "Trying process disc in \"D\" drive. Please, check that disc is "
                            "inserted!\rSystem Error.  Code: 21.\r\nThe device is not ready.");
    EXPECT_EQ(FilesIn(f.catalogueDir.Path()), 0u);

    // The dialog cancelled.
    ScanFixture g;
    g.ui.dialogAnswer = false;
    EXPECT_EQ(g.ScanNew(), -1);
    EXPECT_EQ(FilesIn(g.catalogueDir.Path()), 0u);

    // The catalogue cannot be written: the content file is taken back.
    ScanFixture h;
    std::filesystem::create_directories(h.catalogueDir / "base.cdb");
    test::WriteFile(h.volume / "a", "1");
    EXPECT_THROW(h.ScanNew(), Error);
    EXPECT_EQ(h.base->Count(), 0);
    EXPECT_EQ(FilesIn(h.catalogueDir.Path()), 1u) << "only the folder named base.cdb";

    // The volume cannot be walked at all: an unreadable image.
    ScanFixture i;
    test::WriteFile(i.volume / "bad.iso", "not an image");
    i.drives.root = {ScanRoot::Kind::Image, i.volume / "bad.iso"};
    EXPECT_THROW(i.ScanNew(), Error);
    EXPECT_EQ(FilesIn(i.catalogueDir.Path()), 0u);
}

TEST(Scanner, IsoImageInDirectoryOrder) {
    if (::access("/usr/bin/xorriso", X_OK) != 0)
        GTEST_SKIP() << "xorriso is not installed";
    ScanFixture f;
    TempDir tree;
    std::filesystem::create_directories(tree / "Docs/Deep/Er");
    std::filesystem::create_directories(tree / "Empty");
    test::WriteFile(tree / "Docs/readme.txt", std::string(100, 'r'));
    test::WriteFile(tree / "Docs/Deep/Er/x.bin", std::string(5000, 'x'));
    test::WriteFile(tree / "b.txt", "bb");
    test::WriteFile(tree / "A long Joliet name.text", "j");
    auto r = test::Run({"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-V", "TESTVOL",
                        "-o", f.volume / "t.iso", tree.Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    f.drives.root = {ScanRoot::Kind::Image, f.volume / "t.iso"};
    ASSERT_EQ(f.ScanNew(), 0);
    const DiscContent& c = f.base->Disc(0).Tree();
    std::vector<std::string> paths;
    for (RecIndex i = 1; i < c.Records.size(); ++i)
        if (!c.Rec(i).IsHead())
            paths.push_back(PathOf(c, c.Rec(i).Parent) + std::string(c.Name(i)));
    // Joliet directory records are ordered by UCS-2 code: upper case before lower case.
    EXPECT_EQ(paths, (std::vector<std::string>{"A long Joliet name.text", "Docs", "Docs/Deep",
                                               "Docs/Deep/Er", "Docs/Deep/Er/x.bin",
                                               "Docs/readme.txt", "Empty", "b.txt"}));
    EXPECT_EQ(f.base->Disc(0).Size, 100 + 5000 + 2 + 1);
}
