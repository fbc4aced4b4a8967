// Checksums at scan time, verify and diff against a folder, the rescan that keeps the disc, and
// the scan's exclusions.

#include "acquisition/DiscCompare.h"
#include "acquisition/FileHasher.h"
#include "acquisition/Scanner.h"
#include "catalogue/ChecksumFile.h"
#include "catalogue/ContentFile.h"
#include "catalogue/Logo.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrel;
using tavrel::test::TempDir;

namespace {

// Gives the same volume answer and scan root for any drive letter; tests change query fields,
// chiefly Serial, between scans to make the next scan meet a known disc or a new one.
struct FakeDrives : ScanDrives {
    VolumeQuery query;
    ScanRoot root;
    VolumeQuery Query(char) override { return query; }
    ScanRoot Root(char) override { return root; }
};

// Every answer the scan asks for is a field the test sets beforehand, and the question text,
// change list and log lines are kept for the test to check afterwards.
struct FakeUi : ScanUi {
    bool checksums = true;
    ChecksumAlgorithm algorithm = ChecksumAlgorithm::Xxh3_128;
    std::vector<std::string> exclude;
    bool archives = false;
    bool rescanAnswer = true;
    bool dryRun = false;
    bool cancel = false;
    std::string question;
    std::optional<ContentChanges> changes;
    std::vector<std::string> logs;
    bool AskRescan(const std::string& text) override {
        question = text;
        return rescanAnswer;
    }
    // Stores the change list, then answers through AskRescan, so the rescan test can check both
    // the summary in the question and the counts.
    bool AskRescanWithChanges(const std::string&, const std::string&, const std::string& text,
                              const ContentChanges& c) override {
        changes = c;
        return AskRescan(text);
    }
    void ShowChanges(const ContentChanges& c) override { changes = c; }
    bool DryRun() override { return dryRun; }
    // Names every new disc "Disc" and accepts it, so a scan never stops at the new-disc dialog.
    bool EditNewDisc(NewDiscFields& f) override {
        f.Name = "Disc";
        return true;
    }
    void ShowWarning(const std::string&, const std::string&) override {}
    void Log(const std::string& text, int, bool) override { logs.push_back(text); }
    bool ScanArchives() override { return archives; }
    bool ScanChecksums() override { return checksums; }
    ChecksumAlgorithm ChecksumAlgorithmToUse() override { return algorithm; }
    std::vector<std::string> ScanExclude() override { return exclude; }
    bool CancelRequested() override { return cancel; }
};

// The catalogue lives in one temporary folder and the scanned volume in another, so the test can
// list the catalogue folder's files without volume content mixed in.
struct Fixture {
    TempDir catalogueDir;
    TempDir volume;
    std::unique_ptr<TCDCBase> base = std::make_unique<TCDCBase>(catalogueDir / "base.cdb");
    FakeDrives drives;
    FakeUi ui;

    // A 1 MiB volume labelled VOL with serial 0x1234, rooted at the volume folder. A scan with
    // this serial after the first is treated as the same disc and asks to rescan; changing Serial
    // first gives a new disc instead.
    Fixture() {
        drives.query.SizeKnown = true;
        drives.query.TotalBytes = 1 << 20;
        drives.query.InfoKnown = true;
        drives.query.Label = "VOL";
        drives.query.Serial = 0x1234;
        drives.root = {ScanRoot::Kind::Folder, volume.Path()};
    }
    // Scans drive 'd' into a fresh disc numbered by NewDiscNumber. In these tests it returns the
    // disc's index: 0 for the first disc or a rescan of it, 1 for a second disc, and -1 after a
    // dry run, a "No" or a cancel.
    int ScanNew() {
        auto disc = std::make_shared<TCDCDisc>(base->NewDiscNumber(), base.get());
        return Scan(disc, 'd', drives, ui);
    }
};

// Sets access and modification time to t whole seconds, so a rewritten file can keep its old time.
void SetTime(const std::string& path, time_t t) {
    std::array<timespec, 2> times{timespec{t, 0}, timespec{t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0);
}

// One DescribeChange line per item, in the order of Items; callers sort it when only the set of
// lines matters.
std::vector<std::string> Lines(const ContentChanges& c) {
    std::vector<std::string> out;
    for (const auto& x : c.Items)
        out.push_back(DescribeChange(x));
    return out;
}

// A file whose first bytes are "BAD!" reads up to byte 4096, then fails with EIO.
ssize_t FailingRead(int fd, void* buffer, std::size_t size, off_t offset) {
    // The file's first four bytes are read again on each call, so any file starting "BAD!" fails,
    // whatever the caller asks for. Example: for a 10004-byte file, a read at offset 0 gets at
    // most 4096 bytes, and the next read, at 4096, fails with EIO, so the failure is reported at
    // byte 4096.
    char head[4] = {};
    if (::pread(fd, head, 4, 0) == 4 && std::memcmp(head, "BAD!", 4) == 0) {
        if (offset >= 4096) {
            errno = EIO;
            return -1;
        }
        // Trims a read that starts below 4096 so it never passes that byte.
        size = std::min<std::size_t>(size, static_cast<std::size_t>(4096 - offset));
    }
    return ::pread(fd, buffer, size, offset);
}

// Installs the read hook for one scope and removes it on destruction, so a failed assertion that
// leaves the test early does not leave later tests reading through FailingRead.
struct HookGuard {
    explicit HookGuard(HashReadFn fn) { SetHashReadForTesting(fn); }
    ~HookGuard() { SetHashReadForTesting(nullptr); }
};

} // namespace

TEST(Checksums, DigestsOfKnownBytes) {
    // SHA-256 of "abc" (FIPS 180-2), and XXH3-128 of nothing (the library's own test value).
    FileHasher sha(ChecksumAlgorithm::Sha256);
    sha.Begin();
    sha.Update("abc", 3);
    EXPECT_EQ(DigestHex(sha.Finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    FileHasher xxh(ChecksumAlgorithm::Xxh3_128);
    xxh.Begin();
    EXPECT_EQ(DigestHex(xxh.Finish()), "99aa06d3014798d86001c324468d497f");

    // A file larger than one read gives the digest of its bytes in one piece.
    TempDir dir;
    // Two full reads plus 17 bytes means HashFd makes two whole reads and one short one. The i *
    // 131 + 7 pattern keeps the blocks from being alike.
    std::string bytes(FileHasher::kReadBytes * 2 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + 7);
    test::WriteFile(dir / "f", bytes);
    UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY));
    HashResult r = sha.HashFd(fd.get());
    ASSERT_TRUE(r.Ok);
    // On success Offset holds the count of bytes read, here the whole file.
    EXPECT_EQ(r.Offset, static_cast<std::int64_t>(bytes.size()));
    // Begin starts the hasher over, so the same object can make the one-piece digest to compare
    // against.
    sha.Begin();
    sha.Update(bytes.data(), bytes.size());
    EXPECT_EQ(r.Digest, sha.Finish());
}

TEST(Checksums, ScanWritesOneEntryPerFileInStoredOrder) {
    Fixture f;
    std::filesystem::create_directories(f.volume / "sub/deeper");
    test::WriteFile(f.volume / "a.txt", "alpha");
    test::WriteFile(f.volume / "sub/b.txt", "beta");
    test::WriteFile(f.volume / "sub/deeper/c.txt", "");
    // A link that points nowhere; it is expected to get a checksum entry marked NotHashed, not a
    // failure.
    ASSERT_EQ(::symlink("/nowhere", (f.volume / "link").c_str()), 0);
    // The hook goes in before the scan, so bad.bin fails while the checksums are made.
    HookGuard hook(&FailingRead);
    std::string bad = "BAD!" + std::string(10000, 'x');
    test::WriteFile(f.volume / "sub/bad.bin", bad);

    ASSERT_EQ(f.ScanNew(), 0);
    TCDCDisc& d = f.base->Disc(0);
    EXPECT_EQ(d.UnreadableFiles, 1) << "the scan goes on past an unreadable file";
    // The checksum file sits beside the catalogue and is named by the disc's number, 1 for the
    // first disc.
    ASSERT_TRUE(FileExists(f.catalogueDir / "Disc1.cdh"));
    std::string reason;
    auto sums = LoadDiscChecksums(d, &reason);
    ASSERT_TRUE(sums) << reason;
    const DiscContent& tree = d.Tree();
    FileHasher hasher(ChecksumAlgorithm::Xxh3_128);
    // Counts only records that are neither heads nor folders, in record order. Checksum entries
    // are indexed by that same count, which is the stored order this test checks.
    std::size_t file = 0;
    for (RecIndex i = 1; i < tree.Records.size(); ++i) {
        const TCDCFileRec& r = tree.Rec(i);
        if (r.IsHead() || r.IsFolder())
            continue;
        std::string name(tree.Name(r));
        SCOPED_TRACE(name);
        if (name == "link") {
            EXPECT_EQ(sums->StatusOf(file), DiscChecksums::NotHashed);
        } else if (name == "bad.bin") {
            ASSERT_EQ(sums->StatusOf(file), DiscChecksums::Unreadable);
            EXPECT_EQ(sums->FailureOf(file)->Error, EIO);
            EXPECT_EQ(sums->FailureOf(file)->Offset, 4096);
        } else {
            std::string content = test::ReadFile(f.volume / (PathOf(tree, r.Parent) + name));
            hasher.Begin();
            hasher.Update(content.data(), content.size());
            EXPECT_EQ(sums->Digest(file), hasher.Finish());
        }
        ++file;
    }
    // After the walk, the number of files seen must equal the entries in the checksum file, so
    // there is exactly one entry per file.
    EXPECT_EQ(file, sums->Count());
    bool logged = false;
    for (const auto& l : f.ui.logs)
        logged |= l.find("Cannot read the file") != std::string::npos &&
                  l.find("bad.bin") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(Checksums, VerifyAndDiffNameEachChange) {
    Fixture f;
    std::filesystem::create_directories(f.volume / "docs");
    test::WriteFile(f.volume / "docs/same-size.txt", "original");
    test::WriteFile(f.volume / "docs/cut.bin", std::string(5000, 'c'));
    test::WriteFile(f.volume / "gone.txt", "bye");
    test::WriteFile(f.volume / "keep.txt", "keep");
    test::WriteFile(f.volume / "BAD!.bin", "BAD!" + std::string(9000, 'b'));
    std::filesystem::create_directories(f.volume / "olddir/x");
    test::WriteFile(f.volume / "olddir/x/y.txt", "y");
    ASSERT_EQ(f.ScanNew(), 0);
    TCDCDisc& d = f.base->Disc(0);

    FreshScanOptions options;
    // An untouched copy: nothing differs.
    VerifyReport same = VerifyDisc(d, f.drives.root, options);
    EXPECT_TRUE(same.HadChecksums);
    EXPECT_TRUE(same.Changes.ChecksumsCompared);
    EXPECT_TRUE(same.Changes.Same()) << testing::PrintToString(Lines(same.Changes));

    // Keeps the old time so the rewrite below can restore it.
    struct stat st {};
    ::stat((f.volume / "docs/same-size.txt").c_str(), &st);
    // "0riginal" has the same eight bytes' length as "original"; with the time restored too, only
    // the checksum can tell the file changed.
    test::WriteFile(f.volume / "docs/same-size.txt", "0riginal"); // same size and time
    SetTime(f.volume / "docs/same-size.txt", st.st_mtime);
    ASSERT_EQ(::truncate((f.volume / "docs/cut.bin").c_str(), 100), 0);
    // A fixed time that differs from the scan's, so the change line shows both size and time.
    SetTime(f.volume / "docs/cut.bin", 1'600'000'000);
    std::filesystem::remove(f.volume / "gone.txt");
    std::filesystem::remove_all(f.volume / "olddir");
    test::WriteFile(f.volume / "new.txt", "hello");
    std::filesystem::remove(f.volume / "keep.txt");
    std::filesystem::create_directories(f.volume / "keep.txt"); // a file replaced by a folder
    // Installed only after the scan, so BAD!.bin has a whole checksum stored and fails only now,
    // while it is verified.
    HookGuard hook(&FailingRead);

    VerifyReport r = VerifyDisc(d, f.drives.root, options);
    std::vector<std::string> lines = Lines(r.Changes);
    // Sorted because the test checks which lines appear, not their order.
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 7u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "added       new.txt");
    EXPECT_EQ(lines[1].rfind("changed     docs/cut.bin (size 5000 -> 100, time ", 0), 0u);
    EXPECT_EQ(lines[2], "changed     docs/same-size.txt (checksum)");
    EXPECT_EQ(lines[3], "changed     keep.txt (now a folder)");
    EXPECT_EQ(lines[4], "missing     gone.txt");
    EXPECT_EQ(lines[5], "missing     olddir/") << "a folder once, not what it held";
    EXPECT_EQ(lines[6], "unreadable  BAD!.bin: Input/output error at byte 4096");
    EXPECT_EQ(r.Changes.Added, 1);
    // Removed counts gone.txt and olddir as one each; Changed counts cut.bin, same-size.txt and
    // keep.txt.
    EXPECT_EQ(r.Changes.Removed, 2);
    EXPECT_EQ(r.Changes.Changed, 3);
    EXPECT_EQ(r.Changes.Unreadable, 1);

    // Without checksums only names, sizes and times count, and the report says so.
    VerifyReport plain = VerifyDisc(d, f.drives.root, options, false);
    EXPECT_FALSE(plain.Changes.ChecksumsCompared);
    EXPECT_EQ(plain.Changes.Changed, 2) << testing::PrintToString(Lines(plain.Changes));
    EXPECT_EQ(plain.Changes.Unreadable, 0);
    EXPECT_NE(plain.Changes.Summary().find("compared by name, size and time"), std::string::npos);
}

TEST(Checksums, DamagedOrForeignChecksumFileMeansNoChecksums) {
    Fixture f;
    test::WriteFile(f.volume / "a", "1");
    ASSERT_EQ(f.ScanNew(), 0);
    // A new serial makes the next scan a second disc, index 1, with its own Disc2.cdh.
    f.drives.query.Serial = 0x999;
    test::WriteFile(f.volume / "b", "22");
    ASSERT_EQ(f.ScanNew(), 1);
    TCDCDisc& d = f.base->Disc(0);
    const std::string cdh = f.catalogueDir / "Disc1.cdh";
    const std::string good = test::ReadFile(cdh);
    ASSERT_TRUE(LoadDiscChecksums(d));

    std::string reason;
    std::string flipped = good;
    // Flips one bit in the middle byte, so the file's length and header stay as they were and only
    // its check can find the damage.
    flipped[flipped.size() / 2] ^= 0x40;
    test::WriteFile(cdh, flipped);
    EXPECT_FALSE(LoadDiscChecksums(d, &reason));
    EXPECT_NE(reason.find("check does not match"), std::string::npos) << reason;

    // Disc 2's file in disc 1's place.
    std::filesystem::copy_file(f.catalogueDir / "Disc2.cdh", cdh,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_FALSE(LoadDiscChecksums(d, &reason));
    EXPECT_NE(reason.find("number 2"), std::string::npos) << reason;

    std::filesystem::remove(cdh);
    EXPECT_FALSE(LoadDiscChecksums(d, &reason));
    // Verify goes on without them.
    VerifyReport r = VerifyDisc(d, f.drives.root, {});
    EXPECT_FALSE(r.HadChecksums);
    EXPECT_EQ(r.Changes.Added, 1) << "b was not on disc 1";
    // And the catalogue still opens with the disc in it.
    test::WriteFile(cdh, "garbage");
    EXPECT_EQ(TCDCBase::Create(f.catalogueDir / "base.cdb")->Count(), 2);
}

TEST(Checksums, RescanKeepsNumberAndFieldsAndReplacesInPlace) {
    Fixture f;
    test::WriteFile(f.volume / "a", "1");
    test::WriteFile(f.volume / "b", "2");
    ASSERT_EQ(f.ScanNew(), 0);
    // A second disc, so the test can check that the rescan leaves its files alone.
    f.drives.query.Serial = 0x77;
    ASSERT_EQ(f.ScanNew(), 1);
    TCDCDisc& first = f.base->Disc(0);
    first.Holder = "Bob";
    first.SubCategory = "Sub";
    first.ReturnDate = 45000.5;
    first.Category = 0x00030004;
    RgbImage img;
    img.Width = 4;
    img.Height = 2;
    img.Pixels.assign(4 * 2 * 3, 77);
    // A small 4 by 2 picture with every byte 77, encoded to JPEG and kept as the disc's logo.
    const std::string logo = EncodeJpeg(img);
    first.Logo = logo;
    // Writes the edited fields to the disc's file before the snapshot, so the dry run and the "No"
    // answer below can be checked for writing nothing.
    first.RewriteHeader();
    const std::string before = test::ReadFile(f.catalogueDir / "Disc1.cdc");

    // The first disc's serial again, so the scan is a rescan of disc 1; the new label should
    // replace the old one.
    f.drives.query.Serial = 0x1234;
    f.drives.query.Label = "RELABEL";
    test::WriteFile(f.volume / "c", "3");
    std::filesystem::remove(f.volume / "b");

    // A dry run lists the changes and writes nothing.
    f.ui.dryRun = true;
    // A dry run returns -1 and hands the change list to ShowChanges: c added and b missing.
    EXPECT_EQ(f.ScanNew(), -1);
    ASSERT_TRUE(f.ui.changes);
    EXPECT_EQ(f.ui.changes->Added, 1);
    EXPECT_EQ(f.ui.changes->Removed, 1);
    EXPECT_EQ(test::ReadFile(f.catalogueDir / "Disc1.cdc"), before);

    // "No": nothing changes either; the question carries the summary.
    f.ui.dryRun = false;
    f.ui.changes.reset();
    f.ui.rescanAnswer = false;
    EXPECT_EQ(f.ScanNew(), -1);
    EXPECT_NE(f.ui.question.find("1 added, 1 missing, 0 changed"), std::string::npos)
        << f.ui.question;
    EXPECT_EQ(test::ReadFile(f.catalogueDir / "Disc1.cdc"), before);

    f.ui.rescanAnswer = true;
    // Accepted, the rescan returns index 0 and keeps the disc's place, number and hand-entered
    // fields.
    EXPECT_EQ(f.ScanNew(), 0);
    const TCDCDisc& again = f.base->Disc(0);
    EXPECT_EQ(again.Number, 1) << "the number on the sleeve still holds";
    EXPECT_EQ(again.Holder, "Bob");
    EXPECT_EQ(again.SubCategory, "Sub");
    EXPECT_EQ(again.ReturnDate, 45000.5);
    EXPECT_EQ(again.Category, 0x00030004u);
    EXPECT_EQ(again.VolumeLabel, "RELABEL");
    std::set<std::string> files;
    // The only .cdc files are Disc1 and Disc2, so the rescan left no second content file behind
    // for disc 1.
    for (const auto& e : std::filesystem::directory_iterator(f.catalogueDir.Path()))
        files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"base.cdb", "base.cdb.lock", "Disc1.cdc", "Disc1.cdh",
                                            "Disc2.cdc", "Disc2.cdh"}))
        << "no orphan content file";

    // Read back from disk: the fields and the logo are in the new content file.
    auto reopened = TCDCBase::Create(f.catalogueDir / "base.cdb");
    ASSERT_EQ(reopened->Count(), 2);
    TCDCDisc& back = reopened->Disc(0);
    // Loads the content file, where the test expects Holder, SubCategory and the logo to be read
    // from after reopening.
    back.EnsureContent();
    EXPECT_EQ(back.Holder, "Bob");
    EXPECT_EQ(back.SubCategory, "Sub");
    EXPECT_EQ(back.Logo, logo);
    // Two entries: a kept and c added; b is gone.
    EXPECT_EQ(back.Tree().EntryCount(), 2u);
    EXPECT_TRUE(LoadDiscChecksums(back));

    // A rescan without checksums takes the old checksum file away.
    f.ui.checksums = false;
    EXPECT_EQ(f.ScanNew(), 0);
    EXPECT_FALSE(FileExists(f.catalogueDir / "Disc1.cdh"));
}

// 300 files give the scan room to see the cancel before it finishes; CancelRequested answers yes
// from the start.
TEST(Checksums, CancelledScanLeavesNeitherFile) {
    Fixture f;
    for (int i = 0; i < 300; ++i)
        test::WriteFile(f.volume / ("f" + std::to_string(i)), "x");
    f.ui.cancel = true;
    EXPECT_EQ(f.ScanNew(), -1);
    // The catalogue folder stays empty, with no content file, checksum file or base file written.
    EXPECT_TRUE(std::filesystem::is_empty(f.catalogueDir.Path()));
}

TEST(Checksums, ExclusionsSkipNamesAndAnEmptyListKeepsEverything) {
    Fixture f;
    f.ui.checksums = false;
    std::filesystem::create_directories(f.volume / "$Recycle.Bin/S-1-5");
    test::WriteFile(f.volume / "$Recycle.Bin/S-1-5/x", "1");
    std::filesystem::create_directories(f.volume / ".Trash-1000/files");
    test::WriteFile(f.volume / "Thumbs.db", "t");
    test::WriteFile(f.volume / "photo.jpg", "p");
    test::WriteFile(f.volume / "notes.tmp", "n");

    f.ui.exclude = DefaultScanExclude();
    f.ui.exclude.push_back("*.tmp");
    ASSERT_EQ(f.ScanNew(), 0);
    const TCDCDisc& d = f.base->Disc(0);
    EXPECT_EQ(d.Tree().EntryCount(), 1u) << "only photo.jpg";
    // The five top-level entries lose four: $Recycle.Bin, .Trash-1000, Thumbs.db and notes.tmp.
    // Each excluded folder counts once, not with what it holds.
    EXPECT_EQ(d.Excluded, 4);

    f.ui.exclude.clear();
    f.drives.query.Serial = 0x4321;
    ASSERT_EQ(f.ScanNew(), 1);
    // Every entry counts with nothing excluded: three in $Recycle.Bin's branch, two in
    // .Trash-1000's, and Thumbs.db, photo.jpg and notes.tmp.
    EXPECT_EQ(f.base->Disc(1).Tree().EntryCount(), 8u) << "an empty list skips nothing";
    EXPECT_EQ(f.base->Disc(1).Excluded, 0);
}

// Two files of only zero bytes, 1024 and 20480 long, scanned with archive reading turned on.
TEST(Checksums, ZeroFilledFileIsNoArchive) {
    Fixture f;
    f.ui.archives = true;
    test::WriteFile(f.volume / "zeros.bin", std::string(1024, '\0'));
    test::WriteFile(f.volume / "big-zeros.img", std::string(20480, '\0'));
    ASSERT_EQ(f.ScanNew(), 0);
    const DiscContent& tree = f.base->Disc(0).Tree();
    ASSERT_EQ(tree.EntryCount(), 2u);
    for (RecIndex i = 1; i < tree.Records.size(); ++i) {
        if (!tree.Rec(i).IsHead()) {
            // Neither file became a folder, so the archive probe left both as plain files.
            EXPECT_FALSE(tree.Rec(i).IsFolder()) << tree.Name(i);
        }
    }
    // The total is 1024 + 20480 = 21504, the two files' full sizes.
    EXPECT_EQ(f.base->Disc(0).Tree().TotalSize(), 1024 + 20480);
    auto sums = LoadDiscChecksums(f.base->Disc(0));
    ASSERT_TRUE(sums);
    EXPECT_EQ(sums->HashedCount(), 2u) << "plain files are hashed after the archive probe";
}
