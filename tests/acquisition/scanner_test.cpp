/*
 * Tests of the disc scan from end to end, and of its archive and 7z readers. FakeDrives answers
 * the volume query and the root to walk. FakeUi records what the scan shows and asks, and answers
 * with choices the test sets. ScanFixture joins both to a fresh catalogue in a temporary folder,
 * so each ScanNew runs one whole Scan and adds or replaces one disc. Tests then check the disc
 * stored in the base, the tail bytes of its content file Disc<N>.cdc, or the files left in the
 * catalogue folder. The archive tests call ScanFolder or ScanArchive directly with WalkOptions
 * bounds and a log sink, and skip when xorriso, bsdtar or python3 is not installed.
 */
#include "acquisition/Scanner.h"
#include "acquisition/SevenZipHeader.h"
#include "catalogue/ContentFile.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tavrel;
using tavrel::test::Bytes;
using tavrel::test::TempDir;

namespace {

// A drive layer that gives the same query and root for every drive letter. rootCalls counts the
// calls to Root, so a test can show that no drive was walked.
struct FakeDrives : ScanDrives {
    VolumeQuery query;
    ScanRoot root;
    int rootCalls = 0;
    VolumeQuery Query(char) override { return query; }
    // Each call is counted before the fixed root is returned, whatever letter is asked for.
    ScanRoot Root(char) override {
        ++rootCalls;
        return root;
    }
};

// A user interface that keeps the last question, warning, info line and proposed name, and every
// progress caption and log line. It answers from the fields the test sets: rescanAnswer,
// dialogAnswer and typed for the dialogs, archives and cancel for the scan's polls.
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
    // The proposed name and info line are recorded before anything is overwritten. The name is
    // replaced only when the test typed one, so an empty typed.Name keeps the proposed name, for
    // example the label. Author, description, category and media index are always replaced by the
    // typed values.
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
    // Both are read by the scan through ScanArchives and CancelRequested, and both start off
    // false, so a plain scan lists no archive members and is never cancelled.
    bool archives = false;
    bool cancel = false;
    bool ScanArchives() override { return archives; }
    bool CancelRequested() override { return cancel; }
};

// Files in the folder, the catalogue's lock file left out (it stays, empty, by design).
std::size_t FilesIn(const std::string& dir) {
    // Each entry adds 1 unless it is the lock file, so a catalogue folder holding only its lock
    // counts 0.
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        n += e.path().filename() != "base.cdb.lock";
    return n;
}

// The entries a folder walk must produce, computed here from the listing and lstat, in the
// order readdir gives them.
void ExpectedEntries(const std::string& dir, Bytes& b) {
    // opendir and readdir are used rather than std::filesystem, so the entries come in readdir's
    // order, the order in which the scan writes them. The byte comparison with the content file
    // depends on that.
    DIR* d = ::opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        ::lstat((dir + "/" + name).c_str(), &st);
        // Times go through the same DOS conversion the scan uses, so a 1970 time is clamped in the
        // same way on both sides.
        std::uint32_t t = DosDateTimeFromUnix(st.st_mtime);
        if (S_ISDIR(st.st_mode)) {
            // A folder record is the name's length with bit 15 set, then the name, the DOS time
            // and an empty string. Its children follow, and 0xFFFF closes the folder. For "Music"
            // the length word is 5 | 0x8000 = 0x8005.
            b.U16(static_cast<std::uint16_t>(name.size() | 0x8000)).Raw(name).U32(t).Str("");
            ExpectedEntries(dir + "/" + name, b);
            b.U16(0xFFFF);
        } else {
            // A file record has a plain length word, the name, a 64-bit size from lstat, the time
            // and an empty string. A symbolic link counts at its own size, the length of its
            // target.
            b.U16(static_cast<std::uint16_t>(name.size())).Raw(name).I64(st.st_size).U32(t).Str("");
        }
    }
    ::closedir(d);
}

// One fixture per scan scenario. The two temporary folders are declared before base, so the
// catalogue path exists when the base is built from it. Tests change drives.query, drives.root and
// ui fields between calls to ScanNew.
struct ScanFixture {
    TempDir catalogueDir;
    TempDir volume;
    std::unique_ptr<TCDCBase> base = std::make_unique<TCDCBase>(catalogueDir / "base.cdb");
    FakeDrives drives;
    FakeUi ui;

    ScanFixture() {
        // The drive reports a 1000-byte CDFS volume, with a known size and known volume
        // information, and it is walked as a folder.
        drives.query.SizeKnown = true;
        drives.query.TotalBytes = 1000;
        drives.query.InfoKnown = true;
        // The 11-byte label carries an embedded NUL with bytes after it, to check that the scan
        // cuts it at the first NUL.
        drives.query.Label = std::string("MYDISC\0junk", 11);
        drives.query.Serial = 0x0A1B00C2;
        drives.query.FileSystem = "CDFS";
        drives.root = {ScanRoot::Kind::Folder, volume.Path()};
    }
    // Each call makes a disc numbered by the base and runs one Scan. It returns the disc's index
    // in the base, or -1 when the scan stops. Letter 0 asks for a disc entered by hand.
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
    // A backslash inside a name and a byte that is not UTF-8 must be stored unchanged. The
    // expected bytes are built from the same raw names.
    test::WriteFile(f.volume / "back\\slash", "1");
    test::WriteFile(f.volume / std::string("caf\xE9.txt"), "abc"); // not UTF-8
    // A dangling link is stored as a file whose size is the length of its target. It is never
    // followed.
    ASSERT_EQ(::symlink("/nonexistent/target", (f.volume / "link").c_str()), 0);
    ::utimensat(AT_FDCWD, (f.volume / "back\\slash").c_str(),
                std::array<timespec, 2>{timespec{0, 0}, timespec{0, 0}}.data(),
                AT_SYMLINK_NOFOLLOW); // 1970: clamped to 1980

    f.ui.typed.Name = "Typed name";
    // The default letter 'd' walks the temporary volume as a folder, through FakeDrives.
    int index = f.ScanNew();
    ASSERT_EQ(index, 0);
    // The dialog shows the label cut at its NUL, while the disc's name is what the user typed.
    EXPECT_EQ(f.ui.dialogName, "MYDISC") << "the label, cut at its first NUL";
    TCDCDisc& d = f.base->Disc(0);
    EXPECT_EQ(d.Name, "Typed name");
    EXPECT_EQ(d.VolumeLabel, "MYDISC");
    EXPECT_EQ(d.VolumeSerial, 0x0A1B00C2u);
    EXPECT_TRUE(d.ContentLoaded);
    // The disc size sums the file sizes: 10 + 20 + 1 + 3, plus the 19-byte link target, makes 53.
    // Folders add nothing.
    EXPECT_EQ(d.Size, 10 + 20 + 1 + 3 + static_cast<std::int64_t>(strlen("/nonexistent/target")));
    // 1000 bytes shows as 0 Mbytes. The serial 0x0A1B00C2 shows as its two 16-bit halves in hex,
    // each right-aligned in four places: " A1B" and "  C2".
    EXPECT_EQ(f.ui.infoLine, "Disc capacity - 1,000 bytes/0 Mbytes\rVolume S/N -  A1B-  C2\r"
                             "File system - CDFS");

    Bytes expected;
    ExpectedEntries(f.volume.Path(), expected);
    // A zero length word ends the root's entries, and it is the last thing in the content file.
    expected.U16(0);
    std::string file = test::ReadFile(f.catalogueDir / "Disc1.cdc");
    ASSERT_GT(file.size(), expected.str().size());
    // Only the tail is compared, because the content file starts with a header that this test does
    // not rebuild.
    EXPECT_EQ(file.substr(file.size() - expected.str().size()), expected.str());
    // A base opened fresh from disk sees the disc, which shows the catalogue file itself was
    // saved.
    EXPECT_EQ(TCDCBase::Create(f.catalogueDir / "base.cdb")->Count(), 1)
        << "the catalogue file was written";
}

TEST(Scanner, ProgressEvery256Files) {
    ScanFixture f;
    // One caption is shown per 256 files met. So 255 files show none, and 513 show two, at 256 and
    // 512; the 513th file does not reach 768.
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
    // typed fills NewDiscFields in the order of its declaration. Name, Author and Description are
    // the fields checked after the rescan.
    f.ui.typed = {"First", "", "Ann", "About it", 2, 5, 0, false};
    ASSERT_EQ(f.ScanNew(), 0);
    // A different serial makes the second scan a new disc, index 1, with its own content file.
    f.drives.query.Serial = 0x99;
    f.ui.typed.Name = "Other";
    ASSERT_EQ(f.ScanNew(), 1);
    TCDCDisc& first = f.base->Disc(0);
    // Fields that the fake dialog never sets are changed on the stored disc directly, to show that
    // a rescan keeps them as well.
    first.Holder = "Bob";
    first.SubCategory = "sub";
    first.Category = 0x00070005;

    // With the first disc's serial again, the scan finds that disc in the catalogue and asks
    // whether to rescan. Answering no returns -1 and leaves the files as they were.
    f.drives.query.Serial = 0x0A1B00C2;
    f.drives.query.Label = "NEWLABEL";
    f.ui.rescanAnswer = false;
    EXPECT_EQ(f.ScanNew(), -1);
    EXPECT_EQ(FilesIn(f.catalogueDir.Path()), 3u) << "base.cdb and two content files";
    // The disc's name in the catalogue, the volume's new label beside it.
    EXPECT_NE(f.ui.question.find(" Name: First (NEWLABEL)\r Serial number:  A1B-  C2\r"),
              std::string::npos)
        << f.ui.question;

    f.ui.rescanAnswer = true;
    // Answering yes rescans into index 0. The disc keeps its number and every user field and takes
    // the new label, and its content file is rewritten in place, so the count stays at 3.
    EXPECT_EQ(f.ScanNew(), 0);
    TCDCDisc& again = f.base->Disc(0);
    EXPECT_EQ(again.Number, 1) << "a rescan keeps the disc's number";
    EXPECT_EQ(again.Name, "First");
    EXPECT_EQ(again.Author, "Ann");
    EXPECT_EQ(again.Description, "About it");
    EXPECT_EQ(again.Category, 0x00070005u) << "every field the user entered is kept";
    EXPECT_EQ(again.Holder, "Bob");
    EXPECT_EQ(again.SubCategory, "sub");
    EXPECT_EQ(again.VolumeLabel, "NEWLABEL");
    EXPECT_EQ(FilesIn(f.catalogueDir.Path()), 3u) << "replaced in place: no orphan content file";
}

TEST(Scanner, ManualDiscTouchesNoDrive) {
    ScanFixture f;
    f.ui.typed.Name = "By hand";
    // Letter 0 never asks the drives for a root. The typed name also becomes the label, and the
    // serial, size and tree stay empty.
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
    // An empty query that carries an error code and the system's text, both of which the warning
    // repeats after the fixed request to insert a disc.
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
    // A cancelled dialog stops the scan before anything is written.
    g.ui.dialogAnswer = false;
    EXPECT_EQ(g.ScanNew(), -1);
    EXPECT_EQ(FilesIn(g.catalogueDir.Path()), 0u);

    // The catalogue cannot be written: the content file is taken back.
    ScanFixture h;
    // A folder named base.cdb makes the catalogue impossible to save. The scan throws, and the
    // content file it had written is removed, leaving only that folder.
    std::filesystem::create_directories(h.catalogueDir / "base.cdb");
    test::WriteFile(h.volume / "a", "1");
    EXPECT_THROW(h.ScanNew(), Error);
    EXPECT_EQ(h.base->Count(), 0);
    EXPECT_EQ(FilesIn(h.catalogueDir.Path()), 1u) << "only the folder named base.cdb";

    // The volume cannot be walked at all: an unreadable image.
    ScanFixture i;
    test::WriteFile(i.volume / "bad.iso", "not an image");
    // A root of kind Image that points at a file which is not an image. The walk fails, the scan
    // throws, and nothing is kept.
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
    // The image carries both Joliet and Rock Ridge trees under the volume name TESTVOL. The order
    // checked below is that of the Joliet records.
    auto r = test::Run({"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-V", "TESTVOL",
                        "-o", f.volume / "t.iso", tree.Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    f.drives.root = {ScanRoot::Kind::Image, f.volume / "t.iso"};
    ASSERT_EQ(f.ScanNew(), 0);
    const DiscContent& c = f.base->Disc(0).Tree();
    std::vector<std::string> paths;
    // The paths are kept in record order and not sorted, so the comparison also checks the order
    // in which the scan met the entries.
    for (RecIndex i = 1; i < c.Records.size(); ++i)
        if (!c.Rec(i).IsHead())
            paths.push_back(PathOf(c, c.Rec(i).Parent) + std::string(c.Name(i)));
    // Joliet directory records are ordered by UCS-2 code: upper case before lower case.
    EXPECT_EQ(paths, (std::vector<std::string>{"A long Joliet name.text", "Docs", "Docs/Deep",
                                               "Docs/Deep/Er", "Docs/Deep/Er/x.bin",
                                               "Docs/readme.txt", "Empty", "b.txt"}));
    // The disc size counts files only: 100 + 5000 + 2 + 1 = 5103.
    EXPECT_EQ(f.base->Disc(0).Size, 100 + 5000 + 2 + 1);
}

namespace {

// The entries of a content file's field 18 as "path/" (folders) and "path size" (files), with
// the folders' comments where they have one.
std::vector<std::string> Listed(const DiscContent& c) {
    // Unlike the readers' listing, a folder line here carries the folder's size, the sum of what
    // lies under it, and the lines stay in record order. Callers sort them where the order does
    // not matter.
    std::vector<std::string> out;
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.IsHead())
            continue;
        std::string line =
            PathOf(c, r.Parent == kNoRec ? kNoRec : r.Parent) + std::string(c.Name(r));
        if (r.IsFolder())
            line += "/ " + std::to_string(r.Size);
        else
            line += " " + std::to_string(r.Size);
        out.push_back(line);
    }
    return out;
}

// As root, file modes bind while it lives (the effective DAC override capabilities are
// dropped, and given back at the end).
class ModesBind {
public:
    // The process's capability sets are read first. If that fails, nothing is dropped and the
    // destructor does nothing.
    ModesBind() {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Only the two effective bits are cleared, while the permitted set stays as it is, so the
        // destructor can raise them again from saved_.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~ModesBind() {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }

private:
    // Version-3 capability calls take two data structs, one for each 32 capability bits. Pid 0
    // names the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

bool Python() {
    return ::access("/usr/bin/python3", X_OK) == 0;
}

// The zip is built with Python's zipfile, and every member gets the same fixed timestamp. Names
// and data are placed inside single quotes in the script, so they must hold no quote. A name
// ending in "/" becomes a folder entry.
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& m) {
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    for (const auto& [name, data] : m)
        script += "z.writestr(zipfile.ZipInfo('" + name + "',(2009,5,6,7,8,10)),'" + data + "')\n";
    script += "z.close()\n";
    auto r = test::Run({"/usr/bin/python3", "-c", script, path});
    ASSERT_EQ(r.status, 0) << r.err;
}

} // namespace

TEST(Scanner, DeepFoldersAreWalkedWithFewOpenFiles) {
    ScanFixture f;
    // 300 levels under a limit of 64 open files: every level is stored, and a second folder at
    // each level makes the walk reopen folders it had closed.
    std::string dir = f.volume.Path();
    for (int i = 0; i < 300; ++i) {
        dir += "/d";
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        // Each level holds a "d" to go deeper and an empty "z" beside it. The walk therefore has
        // to come back to folders it left, with few descriptors to spare.
        ASSERT_EQ(::mkdir((dir + "/z").c_str(), 0755), 0);
    }
    test::WriteFile(dir + "/bottom.txt", "xyz");
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    // 64 descriptors are far fewer than 300 levels, so the walk cannot keep one folder open per
    // level.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    int index = f.ScanNew();
    ::setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_EQ(index, 0);
    const DiscContent& c = f.base->Disc(0).Tree();
    // 300 "d" folders, 300 "z" folders and bottom.txt make 601 entries.
    EXPECT_EQ(c.EntryCount(), 601u);
    EXPECT_EQ(f.base->Disc(0).UnreadableFolders, 0);
    EXPECT_EQ(c.TotalSize(), 3);
    Bytes expected;
    ExpectedEntries(f.volume.Path(), expected);
    expected.U16(0);
    std::string file = test::ReadFile(f.catalogueDir / "Disc1.cdc");
    EXPECT_EQ(file.substr(file.size() - expected.str().size()), expected.str());
}

TEST(Scanner, UnreadableFoldersAreCountedAndAnUnreadableRootFails) {
    ScanFixture f;
    std::filesystem::create_directories(f.volume / "open/shut");
    std::filesystem::create_directories(f.volume / "closed");
    test::WriteFile(f.volume / "open/shut/a", "1");
    test::WriteFile(f.volume / "open/b", "22");
    ::chmod((f.volume / "open/shut").c_str(), 0);
    ::chmod((f.volume / "closed").c_str(), 0);
    // When running as root, modes would not bind. Dropping the override capabilities makes them
    // bind until the end of the test.
    ModesBind binding;
    // If "closed" still opens, modes do not bind here. The test then restores the mode that the
    // later cleanup would restore, and skips.
    DIR* probe = ::opendir((f.volume / "closed").c_str());
    if (probe) {
        ::closedir(probe);
        ::chmod((f.volume / "open/shut").c_str(), 0755);
        GTEST_SKIP() << "folder modes do not bind here";
    }
    ASSERT_EQ(f.ScanNew(), 0);
    const TCDCDisc& d = f.base->Disc(0);
    // shut and closed count once each. Their contents are not listed, so the tree holds only b's 2
    // bytes.
    EXPECT_EQ(d.UnreadableFolders, 2);
    EXPECT_EQ(d.Tree().TotalSize(), 2);
    ASSERT_FALSE(f.ui.logs.empty());
    EXPECT_NE(f.ui.logs.back().find("2 folders could not be read"), std::string::npos);

    // The root itself: a failed scan, nothing added.
    ScanFixture g;
    test::WriteFile(g.volume / "a", "1");
    ::chmod(g.volume.Path().c_str(), 0);
    EXPECT_THROW(g.ScanNew(), Error);
    ::chmod(g.volume.Path().c_str(), 0755);
    EXPECT_EQ(g.base->Count(), 0);
    EXPECT_EQ(FilesIn(g.catalogueDir.Path()), 0u);
    ::chmod((f.volume / "open/shut").c_str(), 0755);
    ::chmod((f.volume / "closed").c_str(), 0755);
}

TEST(Scanner, ArchivesBecomeFoldersOfTheirMembers) {
    if (!Python())
        GTEST_SKIP() << "python3 is not installed";
    ScanFixture f;
    std::filesystem::create_directories(f.volume / "backup");
    MakeZip(f.volume / "backup/photos.zip",
            {{"2009/a.jpg", "aaaa"}, {"2009/", ""}, {"top.txt", "tt"}, {"x/y/z.txt", "zzzzz"}});
    // Not an archive, whatever its name says; and an archive named like anything else.
    test::WriteFile(f.volume / "fake.zip", "PK but no archive at all");
    // A copy under a name that is not an archive name, so that detection by content is shown.
    std::filesystem::copy_file(f.volume / "backup/photos.zip", f.volume / "data.bin");
    const std::int64_t zipSize = static_cast<std::int64_t>(FileSize(f.volume / "data.bin"));

    // The first scan, with archives off, gives the plain tree, kept to compare byte for byte at
    // the end.
    f.ui.archives = false;
    ASSERT_EQ(f.ScanNew(), 0);
    std::string plain = test::ReadFile(f.catalogueDir / "Disc1.cdc");
    f.ui.archives = true;
    f.drives.query.Serial = 7;
    ASSERT_EQ(f.ScanNew(), 1);
    const DiscContent& c = f.base->Disc(1).Tree();
    auto lines = Listed(c);
    std::sort(lines.begin(), lines.end());
    const std::string z = std::to_string(zipSize);
    // An archive's folder takes the archive file's size, not the sum of its members. Folders
    // inside it sum their members: x/ and x/y/ hold 5, and 2009/ holds 4.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "backup/ " + z, "backup/photos.zip/ " + z, "backup/photos.zip/2009/ 4",
                         "backup/photos.zip/2009/a.jpg 4", "backup/photos.zip/top.txt 2",
                         "backup/photos.zip/x/ 5", "backup/photos.zip/x/y/ 5",
                         "backup/photos.zip/x/y/z.txt 5", "data.bin/ " + z, "data.bin/2009/ 4",
                         "data.bin/2009/a.jpg 4", "data.bin/top.txt 2", "data.bin/x/ 5",
                         "data.bin/x/y/ 5", "data.bin/x/y/z.txt 5", "fake.zip 24"}));
    EXPECT_EQ(c.TotalSize(), 2 * zipSize + 24) << "archives count at their own size";
    EXPECT_EQ(f.base->Disc(1).Size, 2 * zipSize + 24);

    // The stored file reads back to the same tree, and the archive's folder is marked.
    auto back = ReadContentFile(f.catalogueDir / "Disc2.cdc", false, "x");
    EXPECT_EQ(Listed(*back.Content), Listed(c));
    // Two folders are marked as archives, photos.zip and data.bin. fake.zip stays a plain file.
    std::int64_t marked = 0;
    for (RecIndex i = 1; i < c.Records.size(); ++i)
        if (IsArchiveFolder(c, c.Rec(i)))
            ++marked;
    EXPECT_EQ(marked, 2);

    // Without the setting, today's tree byte for byte.
    f.ui.archives = false;
    f.ui.rescanAnswer = true;
    // Going back to the first disc's serial, with rescan answered yes, rewrites Disc1.cdc. Since
    // archives are off again, it must match the plain bytes.
    f.drives.query.Serial = 0x0A1B00C2;
    ASSERT_EQ(f.ScanNew(), 0);
    // The rescan keeps the disc's number: the same file, byte for byte.
    EXPECT_EQ(test::ReadFile(f.catalogueDir / "Disc1.cdc"), plain)
        << "the entries are today's, byte for byte";
}

TEST(Scanner, BadArchivesNeverStopTheScan) {
    if (!Python())
        GTEST_SKIP() << "python3 is not installed";
    ScanFixture f;
    MakeZip(f.volume / "good.zip", {{"a", "1"}, {"b", "2"}});
    std::string good = test::ReadFile(f.volume / "good.zip");
    // Half of a valid zip, and later two thirds of a gzipped tar, are damaged at different points
    // in their data.
    test::WriteFile(f.volume / "cut.zip", good.substr(0, good.size() / 2));
    auto r =
        test::Run({"/usr/bin/python3", "-c",
                   "import tarfile,io,sys\n"
                   "t=tarfile.open(sys.argv[1],'w:gz')\n"
                   "for i in range(40):\n"
                   "  d=bytes(3000)\n"
                   "  ti=tarfile.TarInfo('m%d'%i); ti.size=len(d); t.addfile(ti,io.BytesIO(d))\n"
                   "t.close()\n",
                   f.volume / "many.tar.gz"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string tgz = test::ReadFile(f.volume / "many.tar.gz");
    test::WriteFile(f.volume / "cut.tar.gz", tgz.substr(0, tgz.size() * 2 / 3));
    f.ui.archives = true;
    ASSERT_EQ(f.ScanNew(), 0);
    const DiscContent& c = f.base->Disc(0).Tree();
    std::map<std::string, std::size_t> members;
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& rec = c.Rec(i);
        // Files are counted by the name of their parent. Top-level files, whose parent is kNoRec,
        // are left out.
        if (!rec.IsHead() && rec.Parent != kNoRec && !rec.IsFolder())
            ++members[std::string(c.Name(rec.Parent))];
    }
    EXPECT_EQ(members["good.zip"], 2u);
    EXPECT_EQ(members["many.tar.gz"], 40u);
    // The cut tar still lists the members read before the damage, fewer than 40, and the scan goes
    // on.
    EXPECT_LT(members["cut.tar.gz"], 40u);
    int damaged = 0;
    for (const auto& line : f.ui.logs)
        damaged += line.find("is damaged") != std::string::npos;
    EXPECT_GE(damaged, 1);
    // The total is the four archive files at their own sizes, whole or cut: good.size() +
    // good.size() / 2 + tgz.size() + tgz.size() * 2 / 3.
    EXPECT_EQ(c.TotalSize(), static_cast<std::int64_t>(good.size() + good.size() / 2 + tgz.size() +
                                                       tgz.size() * 2 / 3));
}

TEST(Scanner, ArchiveLimitsAndCancel) {
    if (!Python())
        GTEST_SKIP() << "python3 is not installed";
    TempDir vol;
    MakeZip(vol / "a.zip", {{"1", ""}, {"2", ""}, {"3", ""}, {"4", ""}, {"5", ""}});
    std::string buffer;
    ContentEntryWriter out(buffer);
    WalkCounters counters;
    std::vector<std::string> logs;
    WalkOptions options;
    options.Archives = true;
    // With five members and a cap of 3, three are counted and a single log line names the cap.
    options.MaxMembersPerArchive = 3;
    options.Log = [&](const std::string& l) { logs.push_back(l); };
    ScanFolder(vol.Path(), out, counters, {}, options);
    EXPECT_EQ(counters.FileCount, 3);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("more than 3 members"), std::string::npos) << logs[0];

    // KeepGoing answering false makes the walk throw ScanCancelled instead of returning.
    options.KeepGoing = [] { return false; };
    WalkCounters again;
    std::string b2;
    ContentEntryWriter out2(b2);
    EXPECT_THROW(ScanFolder(vol.Path(), out2, again, {}, options), ScanCancelled);
}

TEST(Scanner, ArchivesInsideAnImage) {
    if (::access("/usr/bin/xorriso", X_OK) != 0 || !Python())
        GTEST_SKIP() << "xorriso or python3 is not installed";
    ScanFixture f;
    TempDir tree, out;
    std::filesystem::create_directories(tree / "backup");
    MakeZip(tree / "backup/photos.zip", {{"2009/a.jpg", "aaaa"}, {"b.txt", "bb"}});
    test::WriteFile(tree / "plain.txt", "not an archive");
    auto r = test::Run(
        {"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", out / "a.iso", tree.Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::int64_t zipSize = static_cast<std::int64_t>(FileSize(tree / "backup/photos.zip"));
    f.drives.root = {ScanRoot::Kind::Image, out / "a.iso"};
    f.ui.archives = true;
    ASSERT_EQ(f.ScanNew(), 0);
    auto lines = Listed(f.base->Disc(0).Tree());
    const std::string z = std::to_string(zipSize);
    // The zip inside a Joliet image is opened as it is in a folder, and the plain text file stays
    // a file of 14 bytes.
    EXPECT_EQ(lines, (std::vector<std::string>{"backup/ " + z, "backup/photos.zip/ " + z,
                                               "backup/photos.zip/2009/ 4",
                                               "backup/photos.zip/2009/a.jpg 4",
                                               "backup/photos.zip/b.txt 2", "plain.txt 14"}));
}

// A 7z member of an image is looked at before it is opened, as a 7z file is: the hostile one stays
// a plain file, a real one is listed.
TEST(Scanner, SevenZipMembersOfAnImageAreLookedAtFirst) {
    if (::access("/usr/bin/xorriso", X_OK) != 0 || ::access("/usr/bin/bsdtar", X_OK) != 0 ||
        !Python())
        GTEST_SKIP() << "xorriso, bsdtar or python3 is not installed";
    ScanFixture f;
    TempDir tree, work, out;
    // The script writes its 7z files into work, and only packed.7z is copied into the image.
    // real.7z is packed by bsdtar from two small files.
    ASSERT_EQ(
        test::Run({"/usr/bin/python3", TAVREL_TEST_DATA "/hostile_7z.py", work.Path()}).status, 0);
    std::filesystem::copy_file(work / "packed.7z", tree / "packed.7z");
    std::filesystem::create_directories(work / "in");
    test::WriteFile(work / "in/a.txt", "aaaa");
    test::WriteFile(work / "in/b.txt", "bb");
    ASSERT_EQ(test::Run({"/usr/bin/bsdtar", "--format", "7zip", "-cf", tree / "real.7z", "-C",
                         work / "in", "a.txt", "b.txt"})
                  .status,
              0);
    auto r = test::Run(
        {"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", out / "a.iso", tree.Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    f.drives.root = {ScanRoot::Kind::Image, out / "a.iso"};
    f.ui.archives = true;
    ASSERT_EQ(f.ScanNew(), 0);
    const std::string packed = std::to_string(FileSize(tree / "packed.7z"));
    const std::string real = std::to_string(FileSize(tree / "real.7z"));
    EXPECT_EQ(Listed(f.base->Disc(0).Tree()),
              (std::vector<std::string>{"packed.7z " + packed, "real.7z/ " + real,
                                        "real.7z/a.txt 4", "real.7z/b.txt 2"}));
    // The log line names the member by its path inside the image, with the count its header
    // declares.
    bool said = false;
    for (const std::string& l : f.ui.logs)
        said = said ||
               l.find("\"/packed.7z\": its header declares 100000000 entries") != std::string::npos;
    EXPECT_TRUE(said) << ::testing::PrintToString(f.ui.logs);
}

namespace {

// Lists one archive file as a scan does; the logs and the entries read back.
struct ListedArchive {
    std::vector<std::string> logs;
    WalkCounters counters;
    std::shared_ptr<DiscContent> content;
};

// Builds a content file in memory around one ScanArchive call on the whole file, at offset 0 under
// "/", and parses it back. Archives and Log are always set here, so callers pass only bounds.
ListedArchive ListArchive(const std::string& path, WalkOptions options) {
    ListedArchive out;
    options.Archives = true;
    options.Log = [&](const std::string& l) { out.logs.push_back(l); };
    std::string bytes;
    FieldWriter fw(bytes);
    WriteContentPrologue(fw, ContentHeader{});
    ContentEntryWriter w(bytes);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Each archive used with this helper is taken as an archive, even when some of its members are
    // dropped or cut.
    EXPECT_TRUE(ScanArchive(fd.get(), "a", static_cast<std::int64_t>(FileSize(path)), 0, "/", w,
                            out.counters, {}, options));
    w.End();
    out.content = ParseContentBytes(bytes, "t", false, "t").Content;
    return out;
}

bool Logged(const ListedArchive& a, const std::string& text) {
    for (const auto& l : a.logs)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(Scanner, HostileArchiveMembersAreBoundedAndLogged) {
    if (!Python())
        GTEST_SKIP() << "python3 is not installed";
    TempDir vol;
    // A member 5,000 folders deep and one with a 40,000-byte name among ordinary ones; and a
    // member claiming 4x10^18 bytes (its header only: the archive ends there).
    auto r = test::Run({"/usr/bin/python3", "-c",
                        "import tarfile,io,sys\n"
                        "t=tarfile.open(sys.argv[1],'w:gz',format=tarfile.PAX_FORMAT)\n"
                        "def add(name,size=1):\n"
                        "  ti=tarfile.TarInfo(name); ti.size=size\n"
                        "  t.addfile(ti,io.BytesIO(bytes(size)))\n"
                        "add('ok1'); add('a/'*5000+'deep'); add('ok2'); add('n'*40000)\n"
                        "t.close()\n"
                        "t=tarfile.open(sys.argv[2],'w',format=tarfile.PAX_FORMAT)\n"
                        "add('ok')\n"
                        "for i in range(1):\n"
                        "  ti=tarfile.TarInfo('d/huge%d'%i); ti.size=4*10**18\n"
                        "  t.fileobj.write(ti.tobuf(tarfile.PAX_FORMAT))\n",
                        vol / "deep.tar.gz", vol / "huge.tar"});
    ASSERT_EQ(r.status, 0) << r.err;

    // Default bounds drop the member 5,000 folders deep and the one with a 40,000-byte name, with
    // a log line each. ok1 and ok2 stay.
    ListedArchive deep = ListArchive(vol / "deep.tar.gz", {});
    EXPECT_TRUE(Logged(deep, "nested more than 1000 folders deep"))
        << ::testing::PrintToString(deep.logs);
    EXPECT_TRUE(Logged(deep, "names longer than 32766 bytes"))
        << ::testing::PrintToString(deep.logs);
    EXPECT_EQ(deep.counters.FileCount, 2); // ok1 and ok2

    ListedArchive huge = ListArchive(vol / "huge.tar", {});
    EXPECT_TRUE(Logged(huge, "members claim more than")) << ::testing::PrintToString(huge.logs);
    const DiscContent& c = *huge.content;
    // The most a member of that archive may claim: 2^20 times its size, at least 1 GiB.
    const std::int64_t cap = std::max<std::int64_t>(
        std::int64_t{1} << 30, static_cast<std::int64_t>(FileSize(vol / "huge.tar")) << 20);
    int bigMembers = 0;
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& rec = c.Rec(i);
        if (rec.IsHead())
            continue;
        EXPECT_GE(rec.Size, 0) << c.Name(rec);
        EXPECT_LE(rec.Size, cap) << c.Name(rec);
        // Exactly one file sits at the cap: the member that claims 4x10^18 bytes, clamped to it.
        bigMembers += !rec.IsFolder() && rec.Size == cap;
    }
    EXPECT_EQ(bigMembers, 1);

    // A tree that outgrows its memory bound stops growing, with a log line.
    WalkOptions small;
    // The depth and path bounds are raised far past the deep member, so only the 1 MiB bound on
    // the tree's memory can stop it.
    small.MaxMemberDepth = 100000;
    small.MaxMemberPathBytes = 1 << 20;
    small.MaxArchiveTreeBytes = 1 << 20;
    ListedArchive bounded = ListArchive(vol / "deep.tar.gz", small);
    EXPECT_TRUE(Logged(bounded, "MiB of memory")) << ::testing::PrintToString(bounded.logs);
}

TEST(Scanner, AnArchiveThatUnpacksToMuchStopsKeepingTheMembersRead) {
    if (!Python())
        GTEST_SKIP() << "python3 is not installed";
    TempDir vol;
    // 64 MiB of zeros (64 KiB packed) stand between the first member and the second (a bzip2
    // bomb packs far better still; gzip keeps the test quick).
    auto r = test::Run({"/usr/bin/python3", "-c",
                        "import tarfile,io,sys\n"
                        "t=tarfile.open(sys.argv[1],'w:gz')\n"
                        "for name,size in (('first',64<<20),('second',1)):\n"
                        "  ti=tarfile.TarInfo(name); ti.size=size\n"
                        "  t.addfile(ti,io.BytesIO(bytes(size)))\n"
                        "t.close()\n",
                        vol / "bomb.tar.gz"});
    ASSERT_EQ(r.status, 0) << r.err;
    WalkOptions options;
    // 4 MiB is far below the 64 MiB that lie before the second member, so reading stops after the
    // first member.
    options.MaxArchiveUnpackedBytes = 4 << 20;
    ListedArchive bomb = ListArchive(vol / "bomb.tar.gz", options);
    EXPECT_EQ(bomb.counters.FileCount, 1);
    EXPECT_TRUE(Logged(bomb, "MiB unpacked to reach the next member"))
        << ::testing::PrintToString(bomb.logs);
    // Within the bound both members are read.
    options.MaxArchiveUnpackedBytes = 256 << 20;
    EXPECT_EQ(ListArchive(vol / "bomb.tar.gz", options).counters.FileCount, 2);
}

// 7z headers that declare 10^8 entries or streams in a few bytes (tests/data/hostile_7z.py): left
// to libarchive, each costs gigabytes (packed.7z: minutes and ~9 GB). None is opened; the scan
// records the file and says why.
TEST(Scanner, SevenZipHeadersDeclaringMoreThanTheyHoldAreNotOpened) {
    if (!Python())
        GTEST_SKIP() << "python3 is not installed";
    TempDir vol;
    auto r = test::Run({"/usr/bin/python3", TAVREL_TEST_DATA "/hostile_7z.py", vol.Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each case pairs a file that the script wrote with the text that its single log line must
    // hold.
    const struct {
        const char* file;
        const char* said;
    } cases[] = {
        {"plain.7z", "declares 100000000 entries, more than 1000000"},
        {"streams.7z", "declares 100000000 streams, more than 1000000"},
        {"packed.7z", "declares 100000000 entries, more than 1000000"},
        {"sfx.exe", "declares 100000000 entries, more than 1000000"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> logs;
        WalkOptions options;
        options.Archives = true;
        options.Log = [&](const std::string& l) { logs.push_back(l); };
        std::string bytes;
        ContentEntryWriter w(bytes);
        WalkCounters counters;
        UniqueFd fd(::open((vol / c.file).c_str(), O_RDONLY | O_CLOEXEC));
        // ScanArchive returns false and writes no entry, so the scan keeps the file as a plain
        // file, as the image test above shows.
        EXPECT_FALSE(ScanArchive(fd.get(), c.file,
                                 static_cast<std::int64_t>(FileSize(vol / c.file)), 0, "/", w,
                                 counters, {}, options))
            << c.file;
        ASSERT_EQ(logs.size(), 1u) << c.file;
        EXPECT_NE(logs[0].find(c.said), std::string::npos) << logs[0];
        EXPECT_NE(logs[0].find("it is not opened"), std::string::npos) << logs[0];
        EXPECT_TRUE(bytes.empty()) << c.file;
    }
}

// The check reads real headers to the end of what it needs: every packing bsdtar gives a header
// (plain; LZMA, LZMA2) is read as far as its count of entries, which a low bound then refuses;
// under the scan's bound each archive is listed whole.
TEST(Scanner, SevenZipArchivesAsToolsWriteThemAreListed) {
    if (::access("/usr/bin/bsdtar", X_OK) != 0)
        GTEST_SKIP() << "bsdtar is not installed";
    TempDir tree, vol;
    for (int i = 0; i < 30; ++i)
        test::WriteFile(tree / ("f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
    for (const char* method : {"store", "deflate", "bzip2", "lzma1", "lzma2", "ppmd"}) {
        const std::string path = vol / (std::string(method) + ".7z");
        auto r = test::Run({"/usr/bin/bsdtar", "--format", "7zip", "--options",
                            std::string("7zip:compression=") + method, "-cf", path, "-C",
                            tree.Path(), "."});
        ASSERT_EQ(r.status, 0) << r.err;
        // The file is read afresh on each call, and what lies at the offset is copied. A read at
        // or past the end returns 0.
        const ArchiveReadAt read = [&](std::uint64_t at, unsigned char* data, std::size_t n) {
            const std::string all = test::ReadFile(path);
            if (at >= all.size())
                return std::size_t{0};
            const std::size_t take = std::min<std::size_t>(n, all.size() - at);
            std::memcpy(data, all.data() + at, take);
            return take;
        };
        ASSERT_EQ(FindSevenZipStart(read, FileSize(path)), 0) << method;
        // With a bound of 10, the header of 30 files is read as far as its count and refused. With
        // 1000 the text is empty, which means no risk.
        EXPECT_NE(SevenZipHeaderRisk(read, 0, 10).find("declares 3"), std::string::npos)
            << method << ": " << SevenZipHeaderRisk(read, 0, 10);
        EXPECT_EQ(SevenZipHeaderRisk(read, 0, 1000), "") << method;
        ListedArchive listed = ListArchive(path, {});
        EXPECT_EQ(listed.counters.FileCount, 30) << method;
        EXPECT_TRUE(listed.logs.empty()) << method << ": " << listed.logs[0];
    }
}

TEST(Scanner, ASevenZipInsideCompressedDataIsNotOpened) {
    if (!Python())
        GTEST_SKIP() << "python3 is not installed";
    TempDir vol;
    // A 7z start header whose next header lies past the data, gzip-compressed.
    auto r = test::Run({"/usr/bin/python3", "-c",
                        "import gzip,struct,sys\n"
                        "h=b'7z\\xbc\\xaf\\x27\\x1c\\x00\\x04'+struct.pack('<IQQI',0,1000,64,0)\n"
                        "open(sys.argv[1],'wb').write(gzip.compress(h+bytes(2000)))\n",
                        vol / "x.7z.gz"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> logs;
    WalkOptions options;
    options.Archives = true;
    options.Log = [&](const std::string& l) { logs.push_back(l); };
    std::string bytes;
    ContentEntryWriter w(bytes);
    WalkCounters counters;
    UniqueFd fd(::open((vol / "x.7z.gz").c_str(), O_RDONLY | O_CLOEXEC));
    // The gzip holds a 7z start header. ScanArchive returns false, with exactly one log line and
    // no entries.
    EXPECT_FALSE(ScanArchive(fd.get(), "x.7z.gz", 100, 0, "/", w, counters, {}, options));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("a 7z archive inside compressed data is not opened"), std::string::npos)
        << logs[0];
    EXPECT_TRUE(bytes.empty());
}
