#include "platform/Interrupt.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

using tavrel::CatchInterrupts;
using tavrel::Interrupted;

// timeout(1) sends its signal to the process and then to its process group; a terminal's Ctrl+C
// can reach a process more than once too. That is one request to stop at the next safe point, not
// the "stop at once" of a signal sent again.
TEST(InterruptDeathTest, OneRequestDeliveredTwiceCountsOnce) {
    EXPECT_EXIT(
        {
            CatchInterrupts();
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            std::raise(SIGINT);
            std::_Exit(Interrupted() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(InterruptDeathTest, ASignalSentAgainLaterEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            CatchInterrupts();
            std::raise(SIGINT);
            ::sleep(3);
            std::raise(SIGINT);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
}
