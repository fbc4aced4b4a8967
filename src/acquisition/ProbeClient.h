#pragma once

// A scan's end of the probe program (tavrel-probe), which reads file details apart from the
// scan: a crash, a hang or a flood of output of its parsers costs one file's details, never the
// scan. The probe is started on the first request and started again after each failure.

#include "acquisition/ProbeProtocol.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tavrel {

struct ProbeLimits {
    // Wall-clock time per file before the probe is stopped.
    int MillisecondsPerFile = 10'000;
};

// Where the probe program is: $TAVREL_PROBE when set, beside the running program, or the
// installed one.
std::string ProbeProgramPath();

class ProbeClient {
public:
    explicit ProbeClient(std::string program = ProbeProgramPath(), ProbeLimits limits = {});
    ~ProbeClient();
    ProbeClient(const ProbeClient&) = delete;
    ProbeClient& operator=(const ProbeClient&) = delete;

    // The details of the file open as fd, named name (its extension picks the reader); shown
    // names the file in log lines. nullopt when the probe failed on this file or cannot be
    // started; why then goes to Log (once per file, and once in all for a probe that cannot be
    // started).
    std::optional<ProbeReply> Probe(int fd, std::string_view name, bool thumbnail,
                                    const std::string& shown);

    // False once the probe program could not be started: no further requests are made.
    bool Usable() const { return usable_; }
    int Failures() const { return failures_; }

    std::function<void(const std::string&)> Log;

private:
    bool Start();
    void Stop();

    std::string program_;
    ProbeLimits limits_;
    pid_t pid_ = -1;
    int socket_ = -1;
    bool usable_ = true;
    int failures_ = 0;
    int inARow_ = 0;
};

} // namespace tavrel
