#pragma once

// Reading an archive's member list in a child process, so that one time and memory budget holds
// whatever libarchive does inside: a stream that unpacks to itself, entries that link in a loop
// or a damaged window spin in libarchive's own code, where no callback of ours is asked. The child
// is a fork of the scan (it continues from the state the scan set up: an opened image, a file)
// and reports what it reads over a pipe, member by member; the scan keeps every member reported
// before a bound stopped the child.

#include "acquisition/Scanner.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel::walk {

// One member as an archive's reader met it.
struct MemberRecord {
    std::string Path; // as the archive names it: UTF-8 where it converts, else its bytes
    bool IsDir = false;
    bool Encrypted = false;
    bool SizeSet = false;
    bool TimeSet = false;
    std::int64_t Size = 0;
    std::int64_t Mtime = 0; // seconds since 1970
};

// What reading an archive reports. In the child every call travels over the pipe.
class ListingSink {
public:
    virtual ~ListingSink() = default;
    // The bytes are an archive of libarchive's format code (known once the first header is
    // read); members follow.
    virtual void Opened(int format) = 0;
    // False stops the reading (a limit of the scan was reached).
    virtual bool Member(const MemberRecord& member) = 0;
    // A log line.
    virtual void Note(const std::string& line) = 0;
    // The listing ended: failure says why the archive could not be read further, stopped which
    // bound of the read callbacks ended it (both empty: read to its end), nameless how many
    // members had a name that could not be had at all.
    virtual void End(const std::string& failure, const std::string& stopped,
                     std::uint64_t nameless) = 0;
};

// Runs read with sink, in a child process unless options.IsolateReaders is off (then here, with
// only the callbacks' bounds). In the child, read gets options without KeepGoing and Log: it
// must report through the sink only. The child is killed after options.MaxArchiveSeconds (and
// one more second), when sink.Member returns false, or when options.KeepGoing says stop (then
// ScanCancelled is raised); it may take options.MaxArchiveMemory bytes of memory beyond what the
// scan holds when it starts, and is stopped once it spins (see ReportProgress). Returns why the
// child was stopped early ("" when it ended by itself or was stopped by the sink).
std::string RunBoundedRead(const WalkOptions& options,
                           const std::function<void(const WalkOptions&, ListingSink&)>& read,
                           ListingSink& sink);

// Called by the read callbacks on every block: the child is still getting somewhere. A child that
// spends options.MaxArchiveStallSeconds of processor time without a block read or a member
// reported is stopped then, not only at the time bound: it spins in the library.
void ReportProgress();

} // namespace tavrel::walk
