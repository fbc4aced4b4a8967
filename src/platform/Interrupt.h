#pragma once

// SIGINT and SIGTERM ask a long operation of the command line (an import, a scan) to stop at its
// next safe point, where it takes back what it wrote, instead of ending the process in the middle
// of it. A signal that comes again later (after a second or two) ends the process at once; one
// request delivered twice at once, as timeout(1) and a terminal do, counts once.

namespace tavrel {

// Installs the handlers; the command line calls it once at start.
void CatchInterrupts();
// Whether a signal asked to stop.
bool Interrupted();

} // namespace tavrel
