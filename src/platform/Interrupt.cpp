#include "platform/Interrupt.h"

#include <csignal>
#include <ctime>

namespace tavrel {

namespace {

volatile std::sig_atomic_t interrupted = 0;
// When the first signal came, in whole monotonic seconds (clock_gettime is safe in a handler).
volatile std::sig_atomic_t firstSecond = 0;

long MonotonicSecond() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec);
}

extern "C" void OnInterrupt(int signal) {
    if (!interrupted) {
        interrupted = 1;
        firstSecond = static_cast<std::sig_atomic_t>(MonotonicSecond());
        return;
    }
    // One request often arrives twice: timeout(1) signals the process and then its process group,
    // a terminal's Ctrl+C reaches every process of the job. A signal within the same or the next
    // second is that same request; a later one is the user asking again: the default action, at
    // once.
    if (MonotonicSecond() - firstSecond < 2)
        return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // the operation looks at its next safe point
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() {
    return interrupted != 0;
}

} // namespace tavrel
