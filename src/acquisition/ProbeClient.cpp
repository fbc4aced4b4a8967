#include "acquisition/ProbeClient.h"

#include "localisation/Format.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace {

// After this many failures in a row the probe is taken to be broken and no longer asked.
constexpr int kFailuresInARow = 25;

bool Executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string SignalText(int status) {
    if (WIFSIGNALED(status))
        return Format("it ended with signal %d (%s)", WTERMSIG(status),
                      strsignal(WTERMSIG(status)));
    if (WIFEXITED(status))
        return Format("it ended with status %d", WEXITSTATUS(status));
    return "it ended";
}

} // namespace

std::string ProbeProgramPath() {
    if (const char* env = std::getenv("TAVREL_PROBE"); env && *env)
        return env;
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<std::size_t>(n));
        dir.resize(dir.rfind('/') + 1);
        // The build tree keeps it beside the programs; an installation in any prefix in
        // <prefix>/libexec/tavrel beside <prefix>/bin.
        if (Executable(dir + "tavrel-probe"))
            return dir + "tavrel-probe";
        if (Executable(dir + "../libexec/tavrel/tavrel-probe"))
            return dir + "../libexec/tavrel/tavrel-probe";
    }
    return TAVREL_PROBE_DIR "/tavrel-probe";
}

ProbeClient::ProbeClient(std::string program, ProbeLimits limits)
    : program_(std::move(program))
    , limits_(limits) {}

ProbeClient::~ProbeClient() {
    Stop();
}

bool ProbeClient::Start() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    // The child reports a failed exec through this pipe; a successful one closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        return false;
    }
    // Everything the child needs, made before fork: only async-signal-safe calls follow there.
    std::vector<char> program(program_.begin(), program_.end());
    program.push_back('\0');
    char socketArg[] = "3";
    char option[] = "--socket";
    char* argv[] = {program.data(), option, socketArg, nullptr};
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {pair[0], pair[1], report[0], report[1]})
            ::close(fd);
        return false;
    }
    if (pid == 0) {
        // Ended with the scan, even when the scan is killed: the kernel kills the probe when the
        // thread that started it ends (the scan's), and a scan that ended before this line
        // (the probe then belongs to another process) ends it here.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2); // the libraries' own complaints go nowhere
        }
        // The socket becomes descriptor 3 (dup2 clears close-on-exec; if it already is 3, that
        // is cleared by hand).
        if (pair[1] == 3) {
            ::fcntl(3, F_SETFD, 0);
        } else {
            ::dup2(pair[1], 3);
        }
        ::execv(argv[0], argv);
        int err = errno;
        (void)!::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(pair[1]);
    ::close(report[1]);
    int err = 0;
    ssize_t got;
    do
        got = ::read(report[0], &err, sizeof err);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof err)) {
        ::close(pair[0]);
        int status;
        ::waitpid(pid, &status, 0);
        if (Log)
            Log(Format("File details are not read: the probe program \"%s\" cannot be started: %s",
                       program_, std::strerror(err)));
        usable_ = false;
        return false;
    }
    pid_ = pid;
    socket_ = pair[0];
    return true;
}

void ProbeClient::Stop() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    if (pid_ > 0) {
        // Closing the socket ends a waiting probe; one that is busy is stopped.
        int status;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
}

std::optional<ProbeReply> ProbeClient::Probe(int fd, std::string_view name, bool thumbnail,
                                             const std::string& shown) {
    if (!usable_)
        return std::nullopt;
    std::string request = EncodeProbeRequest(thumbnail ? ProbeThumbnail : 0, name);
    auto fail = [&](const std::string& why) -> std::optional<ProbeReply> {
        if (Log)
            Log(Format("The details of \"%s\" could not be read: %s", shown, why));
        ++failures_;
        if (++inARow_ >= kFailuresInARow) {
            usable_ = false;
            if (Log)
                Log(Format("File details are no longer read: the probe failed on %d files in a row",
                           inARow_));
        }
        return std::nullopt;
    };
    // A probe that ended between two files is started again once.
    for (int attempt = 0;; ++attempt) {
        if (pid_ < 0 && !Start())
            return std::nullopt;
        iovec io{request.data(), request.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        ssize_t n;
        do
            n = ::sendmsg(socket_, &msg, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(request.size()))
            break;
        Stop();
        if (attempt > 0)
            return fail("the probe program does not answer");
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(limits_.MillisecondsPerFile);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{socket_, POLLIN, 0};
        int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ::kill(pid_, SIGKILL);
            Stop();
            return fail(Format("the probe took longer than %d s and was stopped",
                               (limits_.MillisecondsPerFile + 999) / 1000));
        }
        break;
    }
    std::string reply(kMaxProbeReply + 1, '\0');
    ssize_t n;
    do
        n = ::recv(socket_, reply.data(), reply.size(), MSG_TRUNC);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        Stop();
        return fail("the probe failed on it: " + SignalText(status));
    }
    if (static_cast<std::size_t>(n) > kMaxProbeReply) {
        Stop();
        return fail("the probe answered too much");
    }
    reply.resize(static_cast<std::size_t>(n));
    std::optional<ProbeReply> decoded = DecodeProbeReply(reply);
    if (!decoded) {
        Stop();
        return fail("the probe's answer is damaged");
    }
    inARow_ = 0;
    return decoded;
}

} // namespace tavrel
