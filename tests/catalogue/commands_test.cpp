// The catalogue commands: New, Open, delete a disc, the recompression loop, and their verbs.

#include "catalogue/CatalogueCommands.h"
#include "catalogue/Generator.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Generates a catalogue with the given disc and entry counts in a subfolder of the temp dir and
// returns the path of its base.cdb file. The start value goes straight to the generator, and a
// distinct sub name lets one test hold two catalogues side by side.
std::string MakeCatalogue(const TempDir& dir, int discs, std::int64_t entries,
                          const std::string& sub = "cat", std::uint64_t start = 7) {
    std::string folder = dir / sub;
    GenerateCatalogue(folder, {discs, entries, start});
    return folder + "/base.cdb";
}

// Only names of the form Disc, optional digits, .cdc count as content files, in any letter case. A
// prefix, an extra suffix or a .cdb extension does not count, and a null file leaves the folder
// empty.
TEST(CatalogueCommands, FolderCheckForContentFiles) {
    struct Case {
        const char* file;
        bool found;
    } cases[] = {
        {nullptr, false},       {"Disc1.cdc", true},      {"disc12.CDC", true}, {"Disc.cdc", true},
        {"MyDisc1.cdc", false}, {"Disc1.cdc.bak", false}, {"Disc1.cdb", false}, {"base.cdb", false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder, so one case's file cannot make the next case pass.
        TempDir dir;
        if (c.file)
            test::WriteFile(dir / c.file, "x");
        EXPECT_EQ(FolderHoldsContentFiles(dir.Path()), c.found) << (c.file ? c.file : "(empty)");
    }
}

TEST(CatalogueCommands, NewInAFolderWithContentFilesKeepsThemAndNumbersAfterThem) {
    TempDir dir;
    test::WriteFile(dir / "Disc1.cdc", "old");
    test::WriteFile(dir / "Disc2.cdc", "old");
    test::WriteFile(dir / "base.cdb", "an old catalogue file");
    CatalogueSession session;
    ASSERT_TRUE(FolderHoldsContentFiles(dir.Path()));
    NewCatalogueOutcome r = CreateNewCatalogue(session, dir / "base.cdb");
    ASSERT_TRUE(r.Created);
    EXPECT_EQ(session.Base().Count(), 0);
    EXPECT_EQ(session.Base().MediaType, TCDCBase::DefaultMediaTypes());
    EXPECT_EQ(test::ReadFile(dir / "Disc1.cdc"), "old");
    EXPECT_EQ(test::ReadFile(dir / "Disc2.cdc"), "old");
    // Disc1 and Disc2 are still on disk, so the first new disc gets number 3 rather than 1.
    EXPECT_EQ(session.Base().NewDiscNumber(), 3);
    // What was saved is the empty catalogue.
    EXPECT_EQ(test::ReadFile(dir / "base.cdb"), session.Base().Serialize());
}

TEST(CatalogueCommands, NewOverAFileThatCannotBeDeletedKeepsTheOpenCatalogue) {
    TempDir dir;
    CatalogueSession session;
    OpenCatalogueFile(session, MakeCatalogue(dir, 2, 20));
    TCDCBase* before = session.Catalogue();

    // A read-only file (mode 0444) and a folder with a .cdb name are both targets that cannot be
    // replaced. Each must give the cant_create outcome without throwing.
    std::string readOnly = dir / "readonly.cdb";
    test::WriteFile(readOnly, "keep me");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    std::string folder = dir / "folder.cdb";
    MakeFolders(folder);

    for (const std::string& target : {readOnly, folder}) {
        NewCatalogueOutcome r = CreateNewCatalogue(session, target);
        EXPECT_FALSE(r.Created) << target;
        EXPECT_EQ(r.MessageKey, "cant_create") << target;
        // The same catalogue object stays open, so a pointer the caller took before the attempt
        // still refers to it.
        EXPECT_EQ(session.Catalogue(), before);
        EXPECT_EQ(session.Base().Count(), 2);
    }
    EXPECT_EQ(test::ReadFile(readOnly), "keep me");
}

TEST(CatalogueCommands, NewThatCannotBeSavedKeepsTheOpenCatalogue) {
    TempDir dir;
    CatalogueSession session;
    OpenCatalogueFile(session, MakeCatalogue(dir, 2, 20));
    TCDCBase* before = session.Catalogue();
    // Unlike the cases above, a save into a folder that does not exist throws instead of returning
    // an outcome, and the session still holds the previous catalogue.
    EXPECT_THROW(CreateNewCatalogue(session, dir / "no/such/folder/base.cdb"), Error);
    EXPECT_EQ(session.Catalogue(), before);
}

TEST(CatalogueCommands, OpenOfADamagedCatalogueKeepsTheOldOneOpen) {
    TempDir dir;
    CatalogueSession session;
    std::string good = MakeCatalogue(dir, 3, 20);
    OpenCatalogueFile(session, good);
    TCDCBase* before = session.Catalogue();

    std::string full = test::ReadFile(good);
    // Two damaged forms of a valid file: the first three bytes replaced, and the file cut to half
    // its length.
    std::vector<std::string> damaged = {
        "XYZ" + full.substr(3),          // wrong signature
        full.substr(0, full.size() / 2), // cut short inside the disc records
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        std::string path = dir / ("damaged" + std::to_string(i) + ".cdb");
        test::WriteFile(path, damaged[i]);
        EXPECT_THROW(OpenCatalogueFile(session, path), Error) << i;
        ASSERT_EQ(session.Catalogue(), before) << i;
        EXPECT_EQ(session.Base().Count(), 3);
        // Loading a disc's content after the failed open shows the old catalogue is still backed
        // by its files.
        session.Base().Disc(2).EnsureContent(); // still usable
    }
    // A missing file fails the same way as a damaged one.
    EXPECT_THROW(OpenCatalogueFile(session, dir / "missing.cdb"), Error);
    EXPECT_EQ(session.Catalogue(), before);
}

TEST(CatalogueCommands, OpenStartsAPassOverTheNewCatalogueAndStopsTheOld) {
    TempDir dir;
    auto queue = HandOverQueue::Create();
    std::vector<TCDCDisc*> seen;
    // Every disc the background pass hands over is recorded. The queue's runner carries out those
    // handovers only while the test drives the queue.
    CatalogueSession session(queue->Runner(), [&](TCDCDisc* d) { seen.push_back(d); });
    OpenCatalogueFile(session, MakeCatalogue(dir, 2, 50, "a"));
    auto first = session.Loader();
    // Waiting for the first task makes sure the old pass has started before the second open stops
    // it.
    ASSERT_TRUE(queue->WaitForTask(60s));
    // The second catalogue lives in its own subfolder "b" with three discs, so its handovers
    // cannot be mistaken for the first catalogue's two.
    OpenCatalogueFile(session, MakeCatalogue(dir, 3, 50, "b", 9));
    EXPECT_TRUE(first->Stopped());
    // Both passes, the stopped one included, must finish before the handovers are counted;
    // otherwise a late handover from either pass could still arrive.
    ASSERT_TRUE(
        queue->RunUntil([&] { return first->Finished() && session.Loader()->Finished(); }, 60s));
    // Only the new catalogue's pass handed over: its three discs in order, then none.
    ASSERT_EQ(seen.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], &session.Base().Disc(i));
    // The null handover closes the pass.
    EXPECT_EQ(seen[3], nullptr);
    queue->Close();
}

TEST(CatalogueCommands, DeleteChoosesTheDiscBeforeInTheShownView) {
    struct Case {
        const char* what;
        int discs;
        int remove;
        std::vector<int> view; // the shown view's order, as catalogue indexes
        int expectCurrent;     // catalogue index before the removal; -1 = none
    } cases[] = {
        {"only disc", 1, 0, {0}, -1},
        {"second of the flat list", 3, 1, {0, 1, 2}, 0},
        {"first of the flat list", 3, 0, {0, 1, 2}, -1},
        {"tree order differs", 3, 0, {2, 0, 1}, 2},
    };
    // DeleteDisc should return the disc just before the removed one in the shown view, or null
    // when the removed disc comes first there. For example, view {2,0,1} with disc 0 removed gives
    // disc 2, while the flat order {0,1,2} gives none.
    for (const Case& c : cases) {
        TempDir dir;
        CatalogueSession session;
        OpenCatalogueFile(session, MakeCatalogue(dir, c.discs, 10));
        TCDCBase& base = session.Base();
        // The view holds shared pointers taken before the removal, so the expected disc is
        // compared by identity after the indexes have shifted.
        std::vector<std::shared_ptr<TCDCDisc>> view;
        for (int i : c.view)
            view.push_back(base.DiscPtr(i));
        std::shared_ptr<TCDCDisc> expected =
            c.expectCurrent < 0 ? nullptr : base.DiscPtr(c.expectCurrent);
        // The file name is read before the call because the removed disc's record is gone
        // afterwards.
        std::string file = base.Disc(c.remove).ContentFile();
        // Passing true also deletes the content file, as the FileExists check below confirms.
        auto next = DeleteDisc(session, c.remove, true, view);
        EXPECT_EQ(next, expected) << c.what;
        EXPECT_EQ(base.Count(), c.discs - 1) << c.what;
        EXPECT_FALSE(FileExists(file)) << c.what;
        // Saved: the file read back has the same discs.
        auto reread = TCDCBase::Create(base.Filename);
        EXPECT_EQ(reread->Count(), c.discs - 1) << c.what;
        // The remaining discs are renumbered, so each Index equals its position.
        for (int i = 0; i < base.Count(); ++i)
            EXPECT_EQ(base.Disc(i).Index, i);
    }
}

// Passing false keeps the content file on disk, with an empty view. The removal must also stop the
// background pass that the open started.
TEST(CatalogueCommands, DeleteKeepingTheFileAndStoppingThePass) {
    TempDir dir;
    auto queue = HandOverQueue::Create();
    CatalogueSession session(queue->Runner(), {});
    OpenCatalogueFile(session, MakeCatalogue(dir, 3, 50));
    auto pass = session.Loader();
    std::string file = session.Base().Disc(1).ContentFile();
    DeleteDisc(session, 1, false, {});
    EXPECT_TRUE(pass->Stopped());
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(session.Base().Count(), 2);
    // The pass has to finish once the queue is closed, even though the test never ran its tasks.
    queue->Close();
    EXPECT_TRUE(pass->WaitFinished(60s));
}

// Records each callback of a recompression run as a line of text, so a whole run can be checked
// against one list.
struct RecordedRun {
    std::vector<std::string> events;
    RecompressCallbacks Callbacks() {
        RecompressCallbacks cb;
        cb.ShowMessage = [this](const char* key) { events.push_back(std::string("box ") + key); };
        cb.Begin = [this](const char* key) { events.push_back(std::string("begin ") + key); };
        // A progress line is the caption key, the disc number and the percent text in brackets.
        cb.Progress = [this](const RecompressProgress& p) {
            events.push_back(std::string(p.CaptionKey) + " " + std::to_string(p.DiscNumber) + " [" +
                             p.PercentText + "]");
        };
        cb.End = [this] { events.push_back("end"); };
        // The summary reduces the saved bytes to "saved" or "none", since the exact count depends
        // on the compressor.
        cb.Summary = [this](const char* key, int done, double saved) {
            events.push_back(std::string(key) + " " + std::to_string(done) + " " +
                             (saved > 0 ? "saved" : "none"));
        };
        return cb;
    }
};

TEST(CatalogueCommands, RecompressLoopReportsProgressAndTotals) {
    TempDir dir;
    auto base = TCDCBase::Create(MakeCatalogue(dir, 3, 400));
    RecordedRun off;
    // With compression off nothing is rewritten, yet every disc is still reported. The percent is
    // the share of discs already done before each one, padded to three places: with three discs
    // that gives 0, 33 and 66, and 100 never appears.
    RecompressSummary s0 = RecompressCatalogue(*base, false, 10, off.Callbacks());
    EXPECT_EQ(s0.DiscsDone, 0);
    EXPECT_EQ(off.events, (std::vector<std::string>{"begin try_recompress", "br_proc_s 1 [  0 %]",
                                                    "br_proc_s 2 [ 33 %]", "br_proc_s 3 [ 66 %]",
                                                    "end", "br_saved 0 none"}));
    RecordedRun on;
    // A 1 KB limit is low enough for all three discs of 400 entries to be rewritten, so something
    // is saved.
    RecompressSummary s1 = RecompressCatalogue(*base, true, 1, on.Callbacks());
    EXPECT_EQ(s1.DiscsDone, 3);
    EXPECT_GT(s1.SavedBytes, 0);
    EXPECT_EQ(on.events.back(), "br_saved 3 saved");
    // Everything is compressed now: a second run does nothing.
    RecordedRun again;
    EXPECT_EQ(RecompressCatalogue(*base, true, 1, again.Callbacks()).DiscsDone, 0);
}

// An empty catalogue produces only the no_ds message box, with no begin, progress, end or summary.
TEST(CatalogueCommands, RecompressOfAnEmptyCatalogueShowsOnlyTheMessage) {
    TempDir dir;
    // Built directly from a path that holds no file, so the catalogue has no discs.
    TCDCBase base(dir / "base.cdb");
    RecordedRun run;
    RecompressCatalogue(base, true, 10, run.Callbacks());
    EXPECT_EQ(run.events, std::vector<std::string>{"box no_ds"});
}

TEST(CatalogueCommands, RecompressCancelStopsAfterTheCurrentDisc) {
    TempDir dir;
    auto base = TCDCBase::Create(MakeCatalogue(dir, 3, 400));
    RecordedRun run;
    RecompressCallbacks cb = run.Callbacks();
    // Cancel is requested from the very start, yet the run still completes one disc before it
    // stops, which leaves disc 1 uncompressed.
    cb.Cancelled = [] { return true; };
    RecompressSummary s = RecompressCatalogue(*base, true, 1, cb);
    EXPECT_TRUE(s.Cancelled);
    EXPECT_EQ(s.DiscsDone, 1);
    EXPECT_FALSE(base->Disc(1).Compressed);
}

TEST(CatalogueCommandsCli, DeleteRecompressAndOpenCheck) {
    TempDir dir;
    std::string cat = MakeCatalogue(dir, 3, 300);
    std::vector<std::string> trees;
    // Each disc's tree output before recompression, to compare with the output afterwards.
    for (int i = 0; i < 3; ++i)
        trees.push_back(test::Cli({"--catalogue", cat, "tree", std::to_string(i)}).out);

    auto r = test::Cli({"--catalogue", cat, "recompress", "--limit", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 discs recompressed"), std::string::npos) << r.out;
    // Recompression must not change any disc's listed tree.
    for (int i = 0; i < 3; ++i) {
        auto t = test::Cli({"--catalogue", cat, "tree", std::to_string(i)});
        ASSERT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(t.out, trees[static_cast<std::size_t>(i)]) << "disc " << i;
    }

    // open-check loads every disc, and on a good catalogue it prints no error.
    r = test::Cli({"open-check", cat});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;

    // Removing disc 1 reports disc 0 as the new current disc, as in the flat-view case above.
    r = test::Cli({"--catalogue", cat, "delete", "1", "--keep-file"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Current disc: 0"), std::string::npos) << r.out;
    EXPECT_EQ(TCDCBase::Create(cat)->Count(), 2);

    // A damaged content file is reported per disc and fails the check.
    auto base = TCDCBase::Create(cat);
    // The file is rewritten in plain form with its last 100 bytes cut, so the damage lies in the
    // entries rather than in a compressed frame.
    std::string file = base->Disc(1).ContentFile();
    std::string plain = PlainContentBytes(test::ReadFile(file), file);
    test::WriteFile(file, plain.substr(0, plain.size() - 100));
    r = test::Cli({"open-check", cat});
    EXPECT_EQ(r.status, 1);
    // After the delete the catalogue is read again, so the disc that was numbered 2 is now disc 1,
    // the damaged one.
    EXPECT_NE(r.out.find("Disc 0 (" + base->Disc(0).Name + "): loaded"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Disc 1 (" + base->Disc(1).Name + "): error: "), std::string::npos)
        << r.out;

    // A non-numeric limit is a usage error with status 2, while an index past the last disc fails
    // with status 1.
    EXPECT_EQ(test::Cli({"--catalogue", cat, "recompress", "--limit", "x"}).status, 2);
    EXPECT_EQ(test::Cli({"--catalogue", cat, "delete", "9"}).status, 1);
}

} // namespace
} // namespace tavrel
