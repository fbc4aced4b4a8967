#include "probe/ProbeServer.h"

#include "acquisition/ProbeProtocol.h"
#include "probe/FileDetails.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel {

namespace {

// Tests make the probe fail on purpose: with TAVREL_PROBE_TEST_HOOK set, a file whose name holds
// "crash-probe" crashes it, "hang-probe" hangs it and "flood-probe" makes it answer too much.
void TestHook(const std::string& name) {
    static const bool enabled = std::getenv("TAVREL_PROBE_TEST_HOOK") != nullptr;
    if (!enabled)
        return;
    if (name.find("crash-probe") != std::string::npos)
        std::abort(); // not SIGSEGV: a sanitizer would catch that and exit
    if (name.find("hang-probe") != std::string::npos)
        for (;;)
            ::pause();
}

bool FloodHook(const std::string& name) {
    static const bool enabled = std::getenv("TAVREL_PROBE_TEST_HOOK") != nullptr;
    return enabled && name.find("flood-probe") != std::string::npos;
}

// One request: its bytes and the descriptor that came with it (-1: none).
bool Receive(int socket, std::string& bytes, int& fd) {
    bytes.resize(kMaxProbeName + 2);
    iovec io{bytes.data(), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    bytes.resize(static_cast<std::size_t>(n));
    fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int got;
            std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
            if (fd < 0)
                fd = got;
            else
                ::close(got); // one file per request
        }
    }
    if (msg.msg_flags & MSG_TRUNC) {
        bytes.clear(); // malformed: answered with nothing
    }
    return true;
}

bool Send(int socket, const std::string& bytes) {
    ssize_t n;
    do
        n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes.size());
}

} // namespace

void LimitProbe() {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::setrlimit(RLIMIT_FSIZE, &none); // the probe writes no file
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer) &&                       \
    !__has_feature(memory_sanitizer)
#define TAVREL_PROBE_LIMIT_MEMORY 1
#endif
#else
#define TAVREL_PROBE_LIMIT_MEMORY 1
#endif
#endif
#ifdef TAVREL_PROBE_LIMIT_MEMORY
    // Address space, not memory in use: the sanitizers reserve terabytes of it.
    rlimit memory{1ULL << 30, 1ULL << 30};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
}

int ServeProbeRequests(int socket) {
    std::string bytes;
    for (;;) {
        int fd = -1;
        if (!Receive(socket, bytes, fd))
            return 0;
        ProbeReply reply;
        auto request = DecodeProbeRequest(bytes);
        if (request && fd >= 0) {
            TestHook(request->second);
            FileDetails d = ReadFileDetails(fd, request->second, request->first & ProbeThumbnail);
            reply.Line = std::move(d.Line);
            reply.Thumbnail = std::move(d.Thumbnail);
        }
        if (fd >= 0)
            ::close(fd);
        std::string out = EncodeProbeReply(reply);
        if (request && FloodHook(request->second))
            out.assign(kMaxProbeReply + 1, 'x');
        if (!Send(socket, out))
            return 1;
    }
}

} // namespace tavrel
