// The background content loader: the order of its hand-overs, its errors, and its sharing of
// discs with the user-interface thread (the test thread plays that thread and serves the
// hand-overs through a HandOverQueue). Every suite here is named ContentLoader* so that the
// ThreadSanitizer run can select them.

#include "catalogue/CatalogueCommands.h"
#include "catalogue/ContentLoader.h"
#include "catalogue/Generator.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

constexpr auto kLong = 60s;

std::string MakeCatalogue(const TempDir& dir, int discs, std::int64_t entries,
                          std::uint64_t start = 1, const std::string& sub = "cat") {
    std::string folder = dir / sub;
    GenerateCatalogue(folder, {discs, entries, start});
    return folder + "/base.cdb";
}

// What the user-interface side saw: one entry per hand-over (nullptr for the end of the pass).
struct Recorder {
    std::vector<TCDCDisc*> discs;
    std::vector<bool> loadedAtHandOver;
    TThreadLoadContent::DiscLoadedFn Fn() {
        return [this](TCDCDisc* d) {
            discs.push_back(d);
            loadedAtHandOver.push_back(d == nullptr || d->ContentLoaded);
        };
    }
};

struct Pass {
    std::shared_ptr<HandOverQueue> queue = HandOverQueue::Create();
    Recorder rec;
    std::shared_ptr<TThreadLoadContent> loader;

    explicit Pass(TCDCBase* base) {
        loader = TThreadLoadContent::Create(base, queue->Runner(), rec.Fn());
    }
    ~Pass() {
        if (loader)
            loader->Stop();
        queue->Close();
        if (loader)
            loader->WaitFinished(kLong);
    }
    void RunToEnd() {
        ASSERT_TRUE(queue->RunUntil([&] { return loader->Finished(); }, kLong));
    }
    // Serves hand-overs until n of them have run.
    void RunHandOvers(std::size_t n) {
        ASSERT_TRUE(queue->RunUntil([&] { return rec.discs.size() >= n; }, kLong));
    }
};

TEST(ContentLoaderOrder, EmptyCatalogueGetsOnlyTheFinalHandOver) {
    TempDir dir;
    TCDCBase base(dir / "base.cdb");
    Pass p(&base);
    p.loader->Start();
    p.RunToEnd();
    ASSERT_EQ(p.rec.discs.size(), 1u);
    EXPECT_EQ(p.rec.discs[0], nullptr);
    EXPECT_EQ(p.loader->ErrorText(), "");
}

TEST(ContentLoaderOrder, OneHandOverPerDiscInCatalogueOrderThenNone) {
    TempDir dir;
    auto base = TCDCBase::Create(MakeCatalogue(dir, 5, 300));
    Pass p(base.get());
    p.loader->Start();
    p.RunToEnd();
    ASSERT_EQ(p.rec.discs.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.rec.discs[i], &base->Disc(i)) << i;
        EXPECT_TRUE(p.rec.loadedAtHandOver[i]) << i;
        EXPECT_EQ(base->Disc(i).Size, base->Disc(i).Tree().TotalSize());
        EXPECT_GT(base->Disc(i).Tree().EntryCount(), 0u);
    }
    EXPECT_EQ(p.rec.discs[5], nullptr);
    EXPECT_EQ(p.loader->CurrentDisc, nullptr);
}

TEST(ContentLoaderOrder, MissingSecondFileEndsThePassWithoutTheFinalHandOver) {
    TempDir dir;
    auto base = TCDCBase::Create(MakeCatalogue(dir, 3, 100));
    ASSERT_EQ(::unlink(base->Disc(1).ContentFile().c_str()), 0);
    Pass p(base.get());
    p.loader->Start();
    p.RunToEnd();
    ASSERT_EQ(p.rec.discs.size(), 1u);
    EXPECT_EQ(p.rec.discs[0], &base->Disc(0));
    EXPECT_NE(p.loader->ErrorText(), "");
    EXPECT_FALSE(base->Disc(1).ContentLoaded);
    EXPECT_FALSE(base->Disc(2).ContentLoaded);
    // The third disc is still there for the content browser.
    base->Disc(2).EnsureContent();
    EXPECT_TRUE(base->Disc(2).ContentLoaded);
}

TEST(ContentLoaderOrder, AFailingHandOverTargetEndsThePass) {
    TempDir dir;
    auto base = TCDCBase::Create(MakeCatalogue(dir, 3, 50));
    auto queue = HandOverQueue::Create();
    int calls = 0;
    auto loader = TThreadLoadContent::Create(base.get(), queue->Runner(), [&](TCDCDisc*) {
        if (++calls == 2)
            throw Error("view refresh failed");
    });
    loader->Start();
    ASSERT_TRUE(queue->RunUntil([&] { return loader->Finished(); }, kLong));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(loader->ErrorText(), "view refresh failed");
    EXPECT_FALSE(base->Disc(2).ContentLoaded);
    queue->Close();
}

TEST(ContentLoaderSharing, DiscLoadedByTheUserIsHandedOverWithoutASecondRead) {
    TempDir dir;
    auto base = TCDCBase::Create(MakeCatalogue(dir, 3, 100));
    base->Disc(1).EnsureContent();
    // A second read would fail now.
    ASSERT_EQ(::unlink(base->Disc(1).ContentFile().c_str()), 0);
    Pass p(base.get());
    p.loader->Start();
    p.RunToEnd();
    EXPECT_EQ(p.loader->ErrorText(), "");
    ASSERT_EQ(p.rec.discs.size(), 4u);
    EXPECT_EQ(p.rec.discs[1], &base->Disc(1));
}

TEST(ContentLoaderSharing, UserLoadOfADiscTheWorkerHasReadTakesThatRead) {
    TempDir dir;
    auto base = TCDCBase::Create(MakeCatalogue(dir, 2, 100));
    Pass p(base.get());
    p.loader->Start();
    // The worker has read disc 0 and now waits for its hand-over.
    ASSERT_TRUE(p.queue->WaitForTask(kLong));
    ASSERT_EQ(::unlink(base->Disc(0).ContentFile().c_str()), 0);
    base->Disc(0).EnsureContent(); // would fail if it read the file again
    EXPECT_TRUE(base->Disc(0).ContentLoaded);
    p.RunToEnd();
    EXPECT_EQ(p.loader->ErrorText(), "");
    EXPECT_EQ(p.rec.discs.size(), 3u);
}

TEST(ContentLoaderSharing, HeaderRewrittenAfterTheWorkersReadIsNotUndone) {
    TempDir dir;
    auto base = TCDCBase::Create(MakeCatalogue(dir, 2, 100));
    Pass p(base.get());
    p.loader->Start();
    ASSERT_TRUE(p.queue->WaitForTask(kLong)); // disc 0 read with its old name
    TCDCDisc& d = base->Disc(0);
    d.Name = "Renamed by the user";
    d.RewriteHeader();
    p.RunToEnd();
    EXPECT_EQ(d.Name, "Renamed by the user");
    EXPECT_TRUE(d.ContentLoaded);
}

TEST(ContentLoaderStop, StoppedPassHandsOverNothingMore) {
    TempDir dir;
    auto base = TCDCBase::Create(MakeCatalogue(dir, 4, 100));
    Pass p(base.get());
    p.loader->Start();
    p.RunHandOvers(1);
    p.loader->Stop();
    ASSERT_TRUE(p.queue->RunUntil([&] { return p.loader->Finished(); }, kLong));
    EXPECT_EQ(p.rec.discs.size(), 1u);
    // Disc 1 may have been read ahead; it was not installed by the stopped pass.
    EXPECT_FALSE(base->Disc(1).ContentLoaded);
    EXPECT_FALSE(base->Disc(3).ContentLoaded);
}

TEST(ContentLoaderStop, CatalogueReleasedWhileTheWorkerWaits) {
    TempDir dir;
    auto base = TCDCBase::Create(MakeCatalogue(dir, 3, 100));
    Pass p(base.get());
    p.loader->Start();
    ASSERT_TRUE(p.queue->WaitForTask(kLong));
    p.loader->Stop();
    base.reset(); // the worker holds the discs it reads; the hand-over does nothing
    ASSERT_TRUE(p.queue->RunUntil([&] { return p.loader->Finished(); }, kLong));
    EXPECT_TRUE(p.rec.discs.empty());
}

TEST(ContentLoaderStop, DestroyingTheOwnerDoesNotWaitForTheWorker) {
    TempDir dir;
    auto queue = HandOverQueue::Create();
    std::weak_ptr<TThreadLoadContent> weak;
    {
        CatalogueSession session(queue->Runner(), {});
        OpenCatalogueFile(session, MakeCatalogue(dir, 3, 100));
        weak = session.Loader();
        // The worker now blocks in a hand-over that nobody serves; leaving the scope must not
        // wait for it (a wait would hang this test).
        ASSERT_TRUE(queue->WaitForTask(kLong));
    }
    auto loader = weak.lock();
    ASSERT_TRUE(loader);
    EXPECT_TRUE(loader->Stopped());
    EXPECT_FALSE(loader->Finished());
    queue->Close(); // the user-interface thread is gone: releases the worker
    EXPECT_TRUE(loader->WaitFinished(kLong));
}

// Many passes against a user-interface thread that loads discs itself, edits headers, deletes
// discs and replaces the catalogue while hand-overs come in. Run under ThreadSanitizer this
// catches any write of the worker to a disc or catalogue the user-interface thread uses; the
// checks below catch hand-overs of stopped passes and out-of-order hand-overs.
TEST(ContentLoaderStress, ConcurrentLoadsDeletesAndCatalogueReplacement) {
    TempDir dir;
    std::vector<std::string> catalogues;
    for (int c = 0; c < 3; ++c)
        catalogues.push_back(MakeCatalogue(dir, 8, 400, 100 + static_cast<std::uint64_t>(c),
                                           "c" + std::to_string(c)));

    auto queue = HandOverQueue::Create();
    CatalogueSession* sessionPtr = nullptr;
    std::vector<std::string> violations;
    int lastIndex = -1;
    // Compared by owner, since a new pass may take the address of a finished one.
    std::weak_ptr<TThreadLoadContent> lastPass;
    int handOvers = 0;
    CatalogueSession session(queue->Runner(), [&](TCDCDisc* d) {
        ++handOvers;
        const std::shared_ptr<TThreadLoadContent>& pass = sessionPtr->Loader();
        if (lastPass.owner_before(pass) || pass.owner_before(lastPass)) {
            lastPass = pass;
            lastIndex = -1;
        }
        if (!d) {
            lastIndex = -1;
            return;
        }
        TCDCBase* base = sessionPtr->Catalogue();
        if (!d->ContentLoaded)
            violations.push_back("handed over without content");
        if (d->Base != base || d->Index >= base->Count() || base->Discs[d->Index].get() != d)
            violations.push_back("handed over a disc that is not in the open catalogue");
        if (d->Index <= lastIndex)
            violations.push_back("hand-overs out of catalogue order");
        lastIndex = d->Index;
    });
    sessionPtr = &session;

    std::vector<std::weak_ptr<TThreadLoadContent>> passes;
    std::mt19937 rng(20240601);
    for (int round = 0; round < 12; ++round) {
        OpenCatalogueFile(session, catalogues[static_cast<std::size_t>(round) % 3]);
        passes.push_back(session.Loader());
        for (int step = 0; step < 40 && !session.Loader()->Finished(); ++step) {
            TCDCBase& base = session.Base();
            int op = static_cast<int>(rng() % 10);
            if (base.Count() == 0)
                break;
            int i = static_cast<int>(rng() % static_cast<unsigned>(base.Count()));
            if (op < 4) {
                try {
                    base.Disc(i).EnsureContent();
                } catch (const Error&) {
                    // a disc deleted with its file in an earlier round
                }
            } else if (op < 5) {
                TCDCDisc& d = base.Disc(i);
                try {
                    d.EnsureContent();
                    d.Description = "edited " + std::to_string(step);
                    d.RewriteHeader();
                } catch (const Error&) {
                }
            } else if (op < 6 && round % 4 == 3) {
                DeleteDisc(session, i, false, base.Discs);
                session.StartLoader(); // a fresh pass over what is left
                passes.push_back(session.Loader());
            } else if (op < 7 && round % 4 == 1) {
                break; // replaced by the next round's Open while the worker runs
            } else {
                queue->ProcessPending();
                std::this_thread::yield();
            }
        }
    }
    queue->RunUntil([&] { return session.Loader()->Finished(); }, kLong);
    EXPECT_TRUE(session.Loader()->Finished());
    EXPECT_GT(handOvers, 0);
    EXPECT_TRUE(violations.empty()) << violations.front();
    for (int i = 0; i < session.Base().Count(); ++i) {
        TCDCDisc& d = session.Base().Disc(i);
        d.EnsureContent();
        EXPECT_EQ(d.Size, d.Tree().TotalSize());
    }
    queue->Close();
    // Stopped passes end by themselves once their current read is done.
    for (const auto& weak : passes) {
        if (auto pass = weak.lock()) {
            EXPECT_TRUE(pass->WaitFinished(kLong));
        }
    }
}

} // namespace
} // namespace tavrel
