// One catalogue, several writers: every change is read-change-write under the catalogue's lock,
// so a program holding an old picture of the catalogue never drops what another one added, and
// a disc whose content file cannot be read for a moment is kept.

#include "catalogue/Base.h"
#include "catalogue/CatalogueCommands.h"
#include "catalogue/ContentFile.h"
#include "catalogue/FieldStream.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrel;
using tavrel::test::TempDir;

namespace {

// A disc scanned the way the scanner writes it: the content file pending, published by AddDisc.
// number 0: the catalogue's next free number, as a scan takes it when it starts.
int AddScannedDisc(TCDCBase& base, const std::string& name, std::uint32_t serial,
                   std::int32_t number = 0) {
    auto disc = std::make_shared<TCDCDisc>(number ? number : base.NewDiscNumber(), &base);
    disc->Name = name;
    disc->VolumeSerial = serial;
    disc->UpdateCheckValue();
    AtomicFileWriter writer(disc->ContentFile());
    std::string bytes;
    FieldWriter w(bytes);
    WriteContentPrologue(w, disc->Header());
    PendingDiscFiles pending;
    pending.Content = &writer;
    pending.NumberOffset = bytes.size() - 8;
    ContentEntryWriter entries(bytes);
    entries.File(name + ".txt", 3, 0);
    entries.End();
    writer.Write(bytes);
    return base.AddDisc(disc, &pending);
}

std::set<std::string> Names(const TCDCBase& base) {
    std::set<std::string> names;
    for (const auto& d : base.Discs)
        names.insert(d->Name);
    return names;
}

std::set<std::string> ContentFilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".cdc") == 0)
            names.insert(n);
    }
    return names;
}

// Reads the catalogue afresh, as another program would.
std::unique_ptr<TCDCBase> Reopen(const std::string& file) {
    return TCDCBase::Create(file);
}

} // namespace

TEST(CatalogueSharing, TwoProgramsAddingKeepBothDiscsAndNumbersStayUnique) {
    TempDir dir;
    const std::string file = dir / "base.cdb";
    auto a = Reopen(file);
    auto b = Reopen(file); // both read the empty catalogue: both would pick number 1
    a->SaveReplacing();

    // b chose number 1 when its scan started, before a published its disc 1; b's picture of the
    // catalogue is old, and its disc must not drop "one".
    AddScannedDisc(*a, "one", 1);
    AddScannedDisc(*b, "two", 2, 1);
    AddScannedDisc(*a, "three", 3, 2);

    auto fresh = Reopen(file);
    EXPECT_EQ(Names(*fresh), (std::set<std::string>{"one", "two", "three"}));
    std::set<std::int32_t> numbers;
    for (const auto& d : fresh->Discs) {
        EXPECT_TRUE(d->Unavailable.empty()) << d->Name;
        numbers.insert(d->Number);
        // The header of a renumbered file names its new number: the disc reads whole.
        d->EnsureContent();
        EXPECT_EQ(d->Tree().EntryCount(), 1u) << d->Name;
    }
    EXPECT_EQ(numbers.size(), 3u);
    EXPECT_EQ(ContentFilesIn(dir.Path()),
              (std::set<std::string>{"Disc1.cdc", "Disc2.cdc", "Disc3.cdc"}));
}

TEST(CatalogueSharing, ChangesOfAStaleProgramApplyToWhatIsOnDisk) {
    TempDir dir;
    const std::string file = dir / "base.cdb";
    auto a = Reopen(file);
    a->SaveReplacing();
    AddScannedDisc(*a, "one", 1);
    AddScannedDisc(*a, "two", 2);
    auto b = Reopen(file);

    // a deletes "one" and adds a sub-category; b, not knowing, saves and adds a media type.
    a->DeleteDisc(a->Disc(0), true);
    a->Update([&] { a->CategoriesFull.Add("03Live"); });
    b->Update([&] { b->MediaType.push_back("Blu-ray"); });
    EXPECT_EQ(Names(*b), (std::set<std::string>{"two"})) << "b follows the delete";

    auto fresh = Reopen(file);
    EXPECT_EQ(Names(*fresh), (std::set<std::string>{"two"}));
    EXPECT_TRUE(fresh->CategoriesFull.Contains("03Live"));
    EXPECT_EQ(fresh->MediaType.back(), "Blu-ray");
    EXPECT_FALSE(FileExists(dir / "Disc1.cdc"));

    // Deleting a disc that is gone already is no error and deletes nothing else.
    auto c = Reopen(file);
    auto stale = c->DiscPtr(0);
    EXPECT_TRUE(a->DeleteDisc(a->Disc(0), true));
    EXPECT_FALSE(c->DeleteDisc(*stale, true));
    EXPECT_EQ(Reopen(file)->Count(), 0);
}

TEST(CatalogueSharing, AnEditOfADiscAnotherProgramDeletedIsRefused) {
    TempDir dir;
    const std::string file = dir / "base.cdb";
    auto a = Reopen(file);
    a->SaveReplacing();
    AddScannedDisc(*a, "one", 1);
    auto b = Reopen(file);
    a->DeleteDisc(a->Disc(0), true);
    const TCDCDisc& gone = b->Disc(0);
    EXPECT_THROW(b->UpdateDisc(gone, [](TCDCDisc& d) { d.Holder = "Ann"; }), DiscGoneError);
    EXPECT_FALSE(FileExists(dir / "Disc1.cdc")) << "no content file written for a deleted disc";

    // Added again from what b holds, with the edit.
    TCDCDisc edited(gone);
    edited.Holder = "Ann";
    b->AddDiscAgain(edited);
    auto fresh = Reopen(file);
    ASSERT_EQ(fresh->Count(), 1);
    EXPECT_EQ(fresh->Disc(0).Holder, "Ann");
    EXPECT_EQ(fresh->Disc(0).Name, "one");
}

TEST(CatalogueSharing, ADiscWhoseContentFileCannotBeReadIsKeptAndWrittenBack) {
    TempDir dir;
    const std::string file = dir / "base.cdb";
    auto a = Reopen(file);
    a->SaveReplacing();
    AddScannedDisc(*a, "one", 1);
    AddScannedDisc(*a, "two", 2);
    const std::uint32_t check = a->Disc(0).CheckValue;

    // For a moment the content file is something else (a FIFO; a share's hiccup in life).
    std::filesystem::rename(dir / "Disc1.cdc", dir / "kept");
    ASSERT_EQ(::mkfifo((dir / "Disc1.cdc").c_str(), 0600), 0);
    auto b = Reopen(file);
    ASSERT_EQ(b->Count(), 2);
    EXPECT_FALSE(b->Disc(0).Unavailable.empty());
    EXPECT_NE(b->Disc(0).Name.find("unavailable"), std::string::npos) << b->Disc(0).Name;
    EXPECT_THROW(b->Disc(0).EnsureContent(), Error);
    EXPECT_THROW(b->Disc(0).RewriteHeader(), Error);
    AddScannedDisc(*b, "three", 3); // a save while the file is away

    std::filesystem::remove(dir / "Disc1.cdc");
    std::filesystem::rename(dir / "kept", dir / "Disc1.cdc");
    auto fresh = Reopen(file);
    EXPECT_EQ(Names(*fresh), (std::set<std::string>{"one", "two", "three"}));
    EXPECT_EQ(fresh->Disc(0).CheckValue, check);
    // b sees the file come back at its next look.
    EXPECT_TRUE(b->Refresh());
    EXPECT_EQ(b->Disc(0).Name, "one");
    EXPECT_TRUE(b->Disc(0).Unavailable.empty());
}

TEST(CatalogueSharing, AHeldLockMakesAChangeWaitThenGiveUp) {
    TempDir dir;
    const std::string file = dir / "base.cdb";
    auto a = Reopen(file);
    a->SaveReplacing();
    const std::string before = test::ReadFile(file);

    int fd = ::open(CatalogueLock::LockFileName(file).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    a->LockOptions.WaitSeconds = 1.3;
    std::vector<bool> told;
    a->LockOptions.Waiting = [&](bool waiting) { told.push_back(waiting); };
    EXPECT_THROW(AddScannedDisc(*a, "one", 1), Error);
    EXPECT_EQ(told, (std::vector<bool>{true, false})) << "the wait is told, and its end";
    EXPECT_EQ(test::ReadFile(file), before);
    EXPECT_EQ(ContentFilesIn(dir.Path()).size(), 0u) << "nothing of the disc is left";
    ::close(fd);

    AddScannedDisc(*a, "one", 1);
    EXPECT_EQ(Reopen(file)->Count(), 1);
}

TEST(CatalogueSharing, AKilledHolderLeavesNoStaleLock) {
    TempDir dir;
    const std::string file = dir / "base.cdb";
    auto a = Reopen(file);
    a->SaveReplacing();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        CatalogueLock lock(file, {});
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    a->LockOptions.WaitSeconds = 0;
    AddScannedDisc(*a, "one", 1);
    EXPECT_EQ(Reopen(file)->Count(), 1);
    ::close(ready[0]);
    ::close(ready[1]);
}

// Anything in the lock's place that cannot be locked refuses the change: writers going on
// without the lock would lose each other's discs. A link's target is never touched.
TEST(CatalogueSharing, ALockFileThatCannotBeLockedRefusesTheChange) {
    struct Case {
        const char* what;
        std::function<void(const std::string& lock, const std::string& elsewhere)> make;
    };
    const std::vector<Case> cases = {
        {"a link to a file",
         [](const std::string& lock, const std::string& elsewhere) {
             test::WriteFile(elsewhere, "someone else's file");
             ASSERT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
         }},
        {"a dangling link",
         [](const std::string& lock, const std::string& elsewhere) {
             ASSERT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
         }},
        {"a link to a folder",
         [](const std::string& lock, const std::string& elsewhere) {
             std::filesystem::create_directory(elsewhere);
             ASSERT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
         }},
        {"a folder", [](const std::string& lock,
                        const std::string&) { std::filesystem::create_directory(lock); }},
        {"a fifo", [](const std::string& lock,
                      const std::string&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir / "base.cdb";
        auto a = Reopen(file);
        a->SaveReplacing();
        const std::string before = test::ReadFile(file);
        const std::string lock = CatalogueLock::LockFileName(file);
        std::filesystem::remove(lock);
        c.make(lock, dir / "elsewhere");
        const bool target = std::filesystem::is_regular_file(dir / "elsewhere");
        int warnings = 0;
        a->LockOptions.Warn = [&](const std::string&) { ++warnings; };
        EXPECT_THROW(AddScannedDisc(*a, "one", 1), Error);
        EXPECT_EQ(test::ReadFile(file), before) << "nothing was changed";
        EXPECT_EQ(ContentFilesIn(dir.Path()).size(), 0u);
        EXPECT_EQ(warnings, 0);
        if (target) {
            EXPECT_EQ(test::ReadFile(dir / "elsewhere"), "someone else's file");
        }
    }
}

TEST(CatalogueSharing, OrphansAreListedAdoptedOrRemoved) {
    TempDir dir;
    const std::string file = dir / "base.cdb";
    auto a = Reopen(file);
    a->SaveReplacing();
    AddScannedDisc(*a, "one", 1);
    AddScannedDisc(*a, "two", 2);
    // Another program's content file that made it in place without its catalogue.
    auto b = Reopen(file);
    b->Discs.erase(b->Discs.begin() + 1);
    b->SaveReplacing();
    test::WriteFile(dir / ".Disc7.cdc.tmp-4000000-0", "left by a killed import");
    const std::string old = dir / ".Disc8.cdc.tmp-1-0";
    test::WriteFile(old, "x");
    struct timespec times[2] = {{0, 0}, {0, 0}};
    ::utimensat(AT_FDCWD, old.c_str(), times, 0); // older than a day

    auto c = Reopen(file);
    OrphanFiles orphans = FindOrphans(*c);
    EXPECT_EQ(orphans.ContentFiles, (std::vector<std::string>{dir / "Disc2.cdc"}));
    // pid 4000000 runs no process; pid 1 does, but its file is older than a day.
    EXPECT_EQ(orphans.TempFiles, (std::vector<std::string>{dir / ".Disc7.cdc.tmp-4000000-0", old}));

    RepairResult r = RepairCatalogue(*c, false);
    EXPECT_EQ(r.Adopted, (std::vector<std::string>{dir / "Disc2.cdc"}));
    EXPECT_EQ(Names(*Reopen(file)), (std::set<std::string>{"one", "two"}));
    EXPECT_FALSE(FileExists(dir / ".Disc7.cdc.tmp-4000000-0"));

    Reopen(file)->DeleteDisc(*Reopen(file)->DiscPtr(1), false);
    auto d = Reopen(file);
    r = RepairCatalogue(*d, true);
    EXPECT_EQ(r.Removed, (std::vector<std::string>{dir / "Disc2.cdc"}));
    EXPECT_FALSE(FileExists(dir / "Disc2.cdc"));
}
