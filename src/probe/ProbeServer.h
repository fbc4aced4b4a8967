#pragma once

// The probe program's side of the conversation (see acquisition/ProbeProtocol.h).

namespace tavrel {

// Answers requests on the socket until the other end closes it. Returns the exit status.
int ServeProbeRequests(int socket);

// Puts the probe's own limits in place (memory, core files, files written) and quiets the
// libraries' warnings. Called once at start.
void LimitProbe();

} // namespace tavrel
