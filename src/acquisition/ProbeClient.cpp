#include "acquisition/ProbeClient.h"

namespace tavrel {

std::string ProbeProgramPath() {
    return {};
}

ProbeClient::ProbeClient(std::string program, ProbeLimits limits)
    : program_(std::move(program))
    , limits_(limits) {}

ProbeClient::~ProbeClient() {
    Stop();
}

std::optional<ProbeReply> ProbeClient::Probe(int, std::string_view, bool, const std::string&) {
    return std::nullopt;
}

bool ProbeClient::Start() {
    return false;
}
void ProbeClient::Stop() {}

} // namespace tavrel
