// The child that reads an archive's members: whatever the reader does inside, the time and memory
// bounds hold, and the members it reported before stay.

#include "acquisition/BoundedRead.h"

#include <chrono>
#include <gtest/gtest.h>
#include <vector>

using namespace tavrel;
using namespace tavrel::walk;

namespace {

struct Collect : ListingSink {
    int format = -1;
    std::vector<std::string> members, notes;
    std::string failure, stopped;
    bool ended = false;
    std::size_t stopAfter = SIZE_MAX;
    void Opened(int f) override { format = f; }
    bool Member(const MemberRecord& m) override {
        members.push_back(m.Path + (m.IsDir ? "/" : " " + std::to_string(m.Size)));
        return members.size() < stopAfter;
    }
    void Note(const std::string& line) override { notes.push_back(line); }
    void End(const std::string& f, const std::string& s, std::uint64_t) override {
        failure = f;
        stopped = s;
        ended = true;
    }
};

void Report(ListingSink& sink, int n) {
    sink.Opened(7);
    for (int i = 0; i < n; ++i) {
        MemberRecord m;
        m.Path = "m" + std::to_string(i);
        m.Size = i;
        m.SizeSet = true;
        sink.Member(m);
    }
}

// Runs without end, asking nothing of anybody.
[[noreturn]] void Spin() {
    for (volatile unsigned long i = 0;;)
        i = i + 1;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

// A reader that spins where no callback is asked (as libarchive does on a stream that unpacks to
// itself): stopped at the time bound, the members reported before it kept.
TEST(BoundedRead, AReaderThatNeverReturnsIsStoppedAtTheTimeBound) {
    WalkOptions options;
    options.MaxArchiveSeconds = 1;
    Collect sink;
    const auto start = std::chrono::steady_clock::now();
    const std::string stopped = RunBoundedRead(
        options,
        [](const WalkOptions&, ListingSink& s) {
            Report(s, 3);
            Spin();
        },
        sink);
    EXPECT_EQ(stopped, "reading took longer than the limit");
    EXPECT_EQ(sink.format, 7);
    EXPECT_EQ(sink.members, (std::vector<std::string>{"m0 0", "m1 1", "m2 2"}));
    EXPECT_LT(Seconds(start), 10.0) << "a generous bound: the reader must not run on";
}

// One that takes memory without end: stopped at the memory bound, not by the system.
TEST(BoundedRead, AReaderThatTakesMemoryWithoutEndIsStoppedAtTheMemoryBound) {
    WalkOptions options;
    options.MaxArchiveMemory = 64 << 20;
    Collect sink;
    const std::string stopped = RunBoundedRead(
        options,
        [](const WalkOptions&, ListingSink& s) {
            Report(s, 2);
            std::vector<std::vector<char>> hoard;
            for (;;)
                hoard.emplace_back(1 << 20, 'x');
        },
        sink);
    EXPECT_EQ(sink.members.size(), 2u);
    if (!sink.ended) // without the bound (a sanitizer build) the system stops it
        EXPECT_FALSE(stopped.empty());
    else
        EXPECT_EQ(sink.failure, "the reader ran out of its memory bound");
}

// A reader that ends: everything it reported arrives in order, with its end; a sink that has
// enough stops it.
TEST(BoundedRead, ReportsArriveInOrderAndTheSinkCanStopTheReader) {
    WalkOptions options;
    options.KeepGoing = [] { return true; };
    options.Log = [](const std::string&) {};
    Collect all;
    EXPECT_EQ(RunBoundedRead(
                  options,
                  [](const WalkOptions& own, ListingSink& s) {
                      Report(s, 20000);
                      // The child never calls the scan's window.
                      s.Note(own.KeepGoing || own.Log ? "the scan's callbacks" : "a line");
                      s.End("damaged", "", 0);
                  },
                  all),
              "");
    ASSERT_EQ(all.members.size(), 20000u);
    EXPECT_EQ(all.members[19999], "m19999 19999");
    EXPECT_EQ(all.notes, (std::vector<std::string>{"a line"}));
    EXPECT_EQ(all.failure, "damaged");

    Collect some;
    some.stopAfter = 5;
    EXPECT_EQ(RunBoundedRead(
                  options,
                  [](const WalkOptions&, ListingSink& s) {
                      Report(s, 5);
                      Spin();
                  },
                  some),
              "");
    EXPECT_EQ(some.members.size(), 5u);
}

// A cancel while the child reads ends the scan at once.
TEST(BoundedRead, ACancelKillsTheReader) {
    WalkOptions options;
    int polls = 0;
    options.KeepGoing = [&] { return ++polls < 3; };
    Collect sink;
    EXPECT_THROW(RunBoundedRead(
                     options, [](const WalkOptions&, ListingSink&) { Spin(); }, sink),
                 ScanCancelled);
}

// A reader that spins stops long before the time bound once it has used the stall bound of
// processor time without reading anything; one that keeps reading is left to work.
TEST(BoundedRead, AReaderThatSpinsIsStoppedAtTheStallBound) {
    WalkOptions options;
    options.MaxArchiveSeconds = 60;
    options.MaxArchiveStallSeconds = 1;
    Collect spinning;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunBoundedRead(
                  options,
                  [](const WalkOptions&, ListingSink& s) {
                      Report(s, 1);
                      Spin();
                  },
                  spinning),
              "reading got no further for 1 seconds of processor time");
    EXPECT_EQ(spinning.members.size(), 1u);
    EXPECT_LT(Seconds(start), 30.0);

    Collect working;
    EXPECT_EQ(RunBoundedRead(
                  options,
                  [](const WalkOptions&, ListingSink& s) {
                      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                      while (std::chrono::steady_clock::now() < until)
                          ReportProgress(); // as every block read does
                      s.End("", "", 0);
                  },
                  working),
              "");
    EXPECT_TRUE(working.ended);
}
