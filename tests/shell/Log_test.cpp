/*
 * Tests AppLog. Each line is stamped by the time formatter and passed to the line handler. It is
 * kept in memory and appended to the log file, and a balloon is raised only when asked for and
 * allowed. The tests also cover debug lines, file rotation, the memory cap, and log files that
 * can't be opened.
 */
#include "shell/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace tavrel {
namespace {

TEST(LogTest, LineFormatAndBalloons) {
    test::TempDir dir;
    AppLog log;
    log.SetLogFile(dir / "logs/tavrel.log");
    // A fixed time makes every stamped line comparable as a whole string.
    log.SetTimeFormatter([] { return std::string("14:03:07"); });
    std::vector<std::string> shown;
    std::vector<std::tuple<int, std::string, std::string>> balloons;
    log.SetLineHandler([&](const AppLog::Line& l) { shown.push_back(l.text); });
    log.SetBalloonHandler([&](int kind, const std::string& text, const std::string& title) {
        balloons.emplace_back(kind, text, title);
    });

    // Each of CR and LF becomes a space, giving "two  lines". The first Add comes before
    // notifications are switched on, so it raises no balloon.
    log.Add("two\r\nlines", 1, true); // notifications start switched off
    log.SetNotificationsDisabled(false);
    log.Add("disc found", 0, true, "Drive D:");
    // With no title given, the balloon gets the default title shown below.
    log.Add("failed\n", 2, true);
    // Passing false keeps the line out of any balloon, but it still reaches memory, the handler
    // and the file.
    log.Add("quiet", 0, false);

    ASSERT_EQ(log.Lines().size(), 4u);
    EXPECT_EQ(log.Lines()[0].text, "14:03:07 : two  lines");
    EXPECT_EQ(log.Lines()[0].kind, 1);
    EXPECT_EQ(shown.size(), 4u);
    ASSERT_EQ(balloons.size(), 2u);
    EXPECT_EQ(balloons[0],
              std::make_tuple(0, std::string("14:03:07 : disc found"), std::string("Drive D:")));
    EXPECT_EQ(balloons[1],
              std::make_tuple(2, std::string("14:03:07 : failed "), std::string("Tavrel")));
    EXPECT_EQ(test::ReadFile(dir / "logs/tavrel.log"),
              "14:03:07 : two  lines\n14:03:07 : disc found\n14:03:07 : failed \n"
              "14:03:07 : quiet\n");
}

TEST(LogTest, DebugLinesOnlyWhenAskedForAndNeverInABalloon) {
    AppLog log;
    log.SetNotificationsDisabled(false);
    log.SetTimeFormatter([] { return std::string("09:00:00"); });
    int shown = 0, balloons = 0;
    log.SetLineHandler([&](const AppLog::Line&) { ++shown; });
    log.SetBalloonHandler([&](int, const std::string&, const std::string&) { ++balloons; });
    // A debug line is dropped entirely until SetDebugEnabled(true). Even then it raises no
    // balloon, though one is requested.
    log.Add("DC_DirChange: Time = 0 ms", AppLog::kDebug, true);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(shown, 0);
    log.SetDebugEnabled(true);
    log.Add("DC_DirChange: Time = 0 ms", AppLog::kDebug, true);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].kind, AppLog::kDebug);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(balloons, 0);
}

TEST(LogTest, DefaultTimeIsALongTime) {
    // Checks only the HH:MM:SS shape of the clock, not its value.
    EXPECT_TRUE(
        std::regex_match(AppLog::DefaultTime(), std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")));
}

TEST(LogTest, FileIsRotatedAtOneMegabyte) {
    test::TempDir dir;
    AppLog log;
    log.SetLogFile(dir / "tavrel.log");
    // The file is only 10 bytes short of the limit, so the longer new line does not fit. The old
    // contents move whole to tavrel.log.1, and the line starts a fresh file.
    test::WriteFile(dir / "tavrel.log", std::string(AppLog::kRotateBytes - 10, 'x'));
    log.Add("this line does not fit");
    EXPECT_EQ(test::ReadFile(dir / "tavrel.log.1").size(), AppLog::kRotateBytes - 10);
    EXPECT_NE(test::ReadFile(dir / "tavrel.log").find("this line does not fit\n"),
              std::string::npos);
}

TEST(LogTest, MemoryIsBounded) {
    AppLog log;
    // An empty path keeps the log in memory only.
    log.SetLogFile("");
    for (std::size_t i = 0; i < AppLog::kMaxLines + 5; ++i)
        log.Add("line " + std::to_string(i));
    auto lines = log.Lines();
    EXPECT_LE(lines.size(), AppLog::kMaxLines);
    // Of kMaxLines + 5 lines, the newest must survive, so the oldest are the ones dropped.
    EXPECT_NE(lines.back().text.find("line " + std::to_string(AppLog::kMaxLines + 4)),
              std::string::npos);
}

TEST(LogTest, UnwritableFileDoesNotDisturbTheLog) {
    AppLog log;
    // The file can't be created there, yet the line is still kept in memory.
    log.SetLogFile("/proc/no/such/tavrel.log");
    log.Add("still logged");
    EXPECT_EQ(log.Lines().size(), 1u);
}

// A FIFO in the log file's place (no reader) would block an ordinary open for writing.
TEST(LogTest, FifoInPlaceOfTheFileIsLeftAlone) {
    test::TempDir dir;
    // The FIFO has no reader, so the log must not wait on it.
    ASSERT_EQ(::mkfifo((dir / "tavrel.log").c_str(), 0600), 0);
    AppLog log;
    log.SetLogFile(dir / "tavrel.log");
    log.Add("still logged");
    EXPECT_EQ(log.Lines().size(), 1u);
}

} // namespace
} // namespace tavrel
