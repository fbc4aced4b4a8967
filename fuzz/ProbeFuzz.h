#pragma once

// The probe's entry point on fuzzed files: the first byte picks the file's name among a kind's
// extensions, the rest are the file, held in a memfd as a member of a disc image would be.
// Whatever the readers make of it must be a bounded, clean UTF-8 line and a thumbnail that fits
// a reply.

#include "acquisition/ProbeProtocol.h"
#include "probe/DetailsText.h"
#include "probe/FileDetails.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string_view>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline int FuzzProbe(const std::uint8_t* data, std::size_t size,
                     std::initializer_list<std::string_view> names, bool thumbnail) {
    static const int fd = ::memfd_create("member", MFD_CLOEXEC);
    if (size < 1)
        return 0;
    const std::vector<std::string_view> choices(names);
    std::string_view name = choices[data[0] % choices.size()];
    ++data, --size;
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();
    tavrel::FileDetails d = tavrel::ReadFileDetails(fd, name, thumbnail);
    if (d.Line.size() > tavrel::kMaxDetailsLine || tavrel::CleanDetailsText(d.Line) != d.Line)
        std::abort();
    if (d.Thumbnail.size() + d.Line.size() + 4 > tavrel::kMaxProbeReply)
        std::abort();
    if (!d.Thumbnail.empty() &&
        (d.Thumbnail.size() < 4 || static_cast<unsigned char>(d.Thumbnail[0]) != 0xFF ||
         static_cast<unsigned char>(d.Thumbnail[1]) != 0xD8))
        std::abort();
    return 0;
}

// The same in a child process that is given kLibraryHangSeconds: libmediainfo 23.04 loops forever
// on some inputs (an x264 settings text in an AVC stream), which the probe survives by being
// killed, but which would end every fuzzing run. A child that is killed for taking too long
// counts as such a hang; one that crashes or fails a check is reported as a crash.
inline int FuzzProbeApart(const std::uint8_t* data, std::size_t size,
                          std::initializer_list<std::string_view> names, bool thumbnail) {
    constexpr int kLibraryHangSeconds = 5;
    pid_t child = ::fork();
    if (child < 0)
        std::abort();
    if (child == 0) {
        FuzzProbe(data, size, names, thumbnail);
        ::_exit(0);
    }
    const std::time_t end = std::time(nullptr) + kLibraryHangSeconds;
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0)
            std::abort();
        if (std::time(nullptr) >= end) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return 0; // a library hang
        }
        ::usleep(1000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::abort(); // the child crashed or failed a check
    return 0;
}
