#include "acquisition/BoundedRead.h"

#include "platform/Error.h"
#include "platform/Files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavrel::walk {

namespace {

// In the child: a counter shared with the scan, moved by every block read and member reported.
std::atomic<std::uint64_t>* g_progress = nullptr;

// The messages of the pipe: a kind byte, the payload's length (4 bytes), the payload. Both ends
// are the same program, so numbers travel in the machine's own order.
enum : char { kOpened = 'O', kMember = 'M', kNote = 'L', kEnd = 'E' };

void PutNumber(std::string& out, std::uint64_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

std::uint64_t GetNumber(std::string_view& in) {
    std::uint64_t v = 0;
    if (in.size() >= sizeof v) {
        std::memcpy(&v, in.data(), sizeof v);
        in.remove_prefix(sizeof v);
    } else {
        in = {};
    }
    return v;
}

// A text with its length in front.
void PutText(std::string& out, std::string_view s) {
    PutNumber(out, s.size());
    out.append(s);
}

std::string GetText(std::string_view& in) {
    const std::uint64_t n = GetNumber(in);
    if (n > in.size()) {
        in = {};
        return {};
    }
    std::string s(in.substr(0, n));
    in.remove_prefix(n);
    return s;
}

// The child's end: every call written at once, so that what was read reaches the scan even when
// the child is killed right after.
class PipeSink : public ListingSink {
public:
    explicit PipeSink(int fd)
        : fd_(fd) {}
    void Opened(int format) override {
        std::string p;
        PutNumber(p, static_cast<std::uint64_t>(static_cast<std::int64_t>(format)));
        Send(kOpened, p);
    }
    bool Member(const MemberRecord& m) override {
        ReportProgress();
        std::string p;
        PutNumber(p, (m.IsDir ? 1u : 0u) | (m.Encrypted ? 2u : 0u) | (m.SizeSet ? 4u : 0u) |
                         (m.TimeSet ? 8u : 0u));
        PutNumber(p, static_cast<std::uint64_t>(m.Size));
        PutNumber(p, static_cast<std::uint64_t>(m.Mtime));
        p += m.Path;
        return Send(kMember, p);
    }
    void Note(const std::string& line) override { Send(kNote, line); }
    void End(const std::string& failure, const std::string& stopped,
             std::uint64_t nameless) override {
        std::string p;
        PutText(p, failure);
        PutText(p, stopped);
        PutNumber(p, nameless);
        Send(kEnd, p);
    }

private:
    bool Send(char kind, const std::string& payload) {
        std::string m(1, kind);
        const auto n = static_cast<std::uint32_t>(payload.size());
        m.append(reinterpret_cast<const char*>(&n), sizeof n);
        m += payload;
        for (std::size_t done = 0; done < m.size();) {
            const ssize_t w = ::write(fd_, m.data() + done, m.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false; // the scan no longer listens
            done += static_cast<std::size_t>(w);
        }
        return true;
    }
    int fd_;
};

// Hands the messages found in buffer (from its start) to sink; returns false once sink asked to
// stop. Complete messages are removed from buffer.
bool Deliver(std::string& buffer, ListingSink& sink, bool& ended) {
    std::size_t at = 0;
    bool go = true;
    while (go && buffer.size() - at >= 5) {
        std::uint32_t n = 0;
        std::memcpy(&n, buffer.data() + at + 1, sizeof n);
        if (buffer.size() - at - 5 < n)
            break;
        const char kind = buffer[at];
        std::string_view p(buffer.data() + at + 5, n);
        at += 5 + n;
        switch (kind) {
        case kOpened:
            sink.Opened(static_cast<int>(static_cast<std::int64_t>(GetNumber(p))));
            break;
        case kMember: {
            MemberRecord m;
            const std::uint64_t flags = GetNumber(p);
            m.IsDir = flags & 1;
            m.Encrypted = flags & 2;
            m.SizeSet = flags & 4;
            m.TimeSet = flags & 8;
            m.Size = static_cast<std::int64_t>(GetNumber(p));
            m.Mtime = static_cast<std::int64_t>(GetNumber(p));
            m.Path.assign(p);
            go = sink.Member(m);
            break;
        }
        case kNote:
            sink.Note(std::string(p));
            break;
        case kEnd: {
            std::string failure = GetText(p);
            std::string stopped = GetText(p);
            sink.End(failure, stopped, GetNumber(p));
            ended = true;
            break;
        }
        default:
            break;
        }
    }
    buffer.erase(0, at);
    return go;
}

// The bytes of address space the process holds now.
std::uint64_t AddressSpace() {
    std::FILE* f = std::fopen("/proc/self/statm", "re");
    if (!f)
        return 0;
    unsigned long pages = 0;
    const bool ok = std::fscanf(f, "%lu", &pages) == 1;
    std::fclose(f);
    return ok ? static_cast<std::uint64_t>(pages) *
                    static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))
              : 0;
}

// The processor time the process pid has used, in clock ticks (0 when it cannot be read).
std::uint64_t CpuTicks(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return 0;
    char line[1024] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    // The fields after the name (which may hold blanks) in parentheses: state is the third;
    // utime and stime are the 14th and 15th.
    const char* close = std::strrchr(line, ')');
    if (!close || static_cast<std::size_t>(close - line) >= n)
        return 0;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2)
        return 0;
    return utime + stime;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // the sanitizers reserve address space as they go
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

[[noreturn]] void RunChild(int fd, std::uint64_t memoryLimit, int seconds,
                           const std::function<void(const WalkOptions&, ListingSink&)>& read,
                           const WalkOptions& options, std::atomic<std::uint64_t>* progress) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    g_progress = progress;
    std::signal(SIGPIPE, SIG_IGN);
    if (memoryLimit > 0) {
        rlimit limit{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    if (seconds > 0) {
        rlimit cpu{static_cast<rlim_t>(seconds) + 2, static_cast<rlim_t>(seconds) + 3};
        ::setrlimit(RLIMIT_CPU, &cpu);
    }
    PipeSink sink(fd);
    WalkOptions own = options;
    own.KeepGoing = nullptr;
    own.Log = nullptr;
    own.Checksums = nullptr;
    own.Hasher = nullptr;
    own.Probe = nullptr;
    own.Thumbnails = nullptr;
    try {
        read(own, sink);
    } catch (const std::bad_alloc&) {
        sink.End("the reader ran out of its memory bound", {}, 0);
    } catch (const std::exception& e) {
        sink.End(e.what(), {}, 0);
    } catch (...) {
        sink.End("the reader failed", {}, 0);
    }
    ::_exit(0);
}

} // namespace

void ReportProgress() {
    if (g_progress)
        g_progress->fetch_add(1, std::memory_order_relaxed);
}

std::string RunBoundedRead(const WalkOptions& options,
                           const std::function<void(const WalkOptions&, ListingSink&)>& read,
                           ListingSink& sink) {
    if (!options.IsolateReaders) {
        read(options, sink);
        return {};
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        ThrowSystemError("Cannot start reading an archive", errno);
    UniqueFd in(fds[0]);
    const std::uint64_t memoryLimit =
        kSanitized || options.MaxArchiveMemory == 0 ? 0 : AddressSpace() + options.MaxArchiveMemory;
    // The child's progress counter, in memory both processes share.
    void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        ThrowSystemError("Cannot start reading an archive", errno);
    struct Unmap {
        void* p;
        ~Unmap() { ::munmap(p, sizeof(std::atomic<std::uint64_t>)); }
    } unmap{shared};
    auto* progress = new (shared) std::atomic<std::uint64_t>(0);
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(fds[1]);
        ThrowSystemError("Cannot start reading an archive", err);
    }
    if (pid == 0) {
        ::close(fds[0]);
        RunChild(fds[1], memoryLimit, options.MaxArchiveSeconds, read, options, progress);
    }
    ::close(fds[1]);
    struct Reap {
        pid_t pid;
        bool done = false;
        int status = 0;
        void Kill() {
            if (!done)
                ::kill(pid, SIGKILL);
        }
        void Wait() {
            while (!done && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            done = true;
        }
        ~Reap() {
            Kill();
            Wait();
        }
    } child{pid};

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(options.MaxArchiveSeconds + 1);
    std::string buffer;
    std::vector<char> block(1 << 16);
    bool ended = false;
    std::string stopped;
    // Where the child stood when it last got somewhere.
    std::uint64_t lastProgress = 0;
    std::uint64_t cpuAtProgress = CpuTicks(pid);
    const std::uint64_t stallTicks = static_cast<std::uint64_t>(options.MaxArchiveStallSeconds) *
                                     static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    for (;;) {
        if (options.KeepGoing && !options.KeepGoing()) {
            child.Kill();
            throw ScanCancelled();
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            stopped = "reading took longer than the limit";
            break;
        }
        pollfd p{in.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 250)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0) {
            const std::uint64_t now = progress->load(std::memory_order_relaxed);
            const std::uint64_t cpu = CpuTicks(pid);
            if (now != lastProgress) {
                lastProgress = now;
                cpuAtProgress = cpu;
            } else if (options.MaxArchiveStallSeconds > 0 && cpu > cpuAtProgress + stallTicks) {
                stopped = "reading got no further for " +
                          std::to_string(options.MaxArchiveStallSeconds) +
                          " seconds of processor time";
                break;
            }
            continue;
        }
        const ssize_t n = ::read(in.get(), block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the child ended
        buffer.append(block.data(), static_cast<std::size_t>(n));
        if (!Deliver(buffer, sink, ended))
            return {}; // the sink has what it wants: the child is killed
    }
    child.Kill();
    child.Wait();
    // A child that ended by itself said all it had to say (a reader that finds no archive
    // reports nothing); one ended by a signal was stopped.
    if (stopped.empty() && !ended && WIFSIGNALED(child.status))
        stopped = WTERMSIG(child.status) == SIGXCPU
                      ? "reading took longer than the limit"
                      : "the reader failed (signal " + std::to_string(WTERMSIG(child.status)) +
                            ") or passed its memory bound";
    return ended ? std::string() : stopped;
}

} // namespace tavrel::walk
