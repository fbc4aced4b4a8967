#pragma once

// Reading an archive's member list through libarchive, within bounds: shared by the archives
// found in a folder (ScanArchive) and those inside an image.

#include "acquisition/ScanTree.h"
#include "acquisition/Scanner.h"

#include <algorithm>
#include <archive.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tavrel::walk {

// Bounds the work of reading one archive: the bytes its compression unpacks (a few kilobytes of
// bzip2 may stand for gigabytes of zeros that must be unpacked to reach the next member) and the
// time. Checked on every block the archive's reader asks for.
struct ArchiveBudget {
    std::uint64_t maxUnpacked = 0;
    std::chrono::steady_clock::time_point deadline;
    std::string stopped; // why reading stopped early; empty while it goes on

    ArchiveBudget(const WalkOptions& options, std::int64_t archiveSize) {
        std::uint64_t size = archiveSize > 0 ? static_cast<std::uint64_t>(archiveSize) : 0;
        maxUnpacked = std::max<std::uint64_t>(options.MaxArchiveUnpackedBytes,
                                              size > (UINT64_MAX >> 5) ? UINT64_MAX : size * 16);
        deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(options.MaxArchiveSeconds);
    }
    // Bytes unpacked so far by a in front of the format's reader (0 without compression).
    static std::uint64_t Unpacked(archive* a) {
        if (archive_filter_count(a) < 2)
            return 0;
        la_int64_t n = archive_filter_bytes(a, 0);
        return n > 0 ? static_cast<std::uint64_t>(n) : 0;
    }
    // False (with the reason set on a and kept) once a bound is passed.
    bool Within(archive* a) {
        if (stopped.empty()) {
            if (Unpacked(a) > maxUnpacked)
                stopped = "more than " + std::to_string(maxUnpacked >> 20) +
                          " MiB unpacked to reach the next member";
            else if (std::chrono::steady_clock::now() > deadline)
                stopped = "reading took longer than the limit";
        }
        if (stopped.empty())
            return true;
        archive_set_error(a, EFBIG, "%s", stopped.c_str());
        return false;
    }
};

// A libarchive reader set up for every archive format the scan records, its input still to be
// given. "raw", "empty" and "mtree" stay off, so that a plain file is never taken for an archive.
archive* NewArchiveReader();

struct ArchiveFree {
    archive* a;
    ~ArchiveFree() { archive_read_free(a); }
};

// Reads the member headers of an opened archive (archiveSize bytes) into tree below prefix (""
// or "path/"), with the limits and the log lines of options. poll tells whether the scan goes
// on; budget (when given) tells why reading stopped early.
void ListMembers(archive* a, const std::string& shownName, const std::string& prefix,
                 std::uint32_t archiveTime, std::int64_t archiveSize, PathTree& tree,
                 WalkCounters& counters, const WalkOptions& options,
                 const std::function<bool()>& poll, const bool& cancelled,
                 const ArchiveBudget* budget);

} // namespace tavrel::walk
