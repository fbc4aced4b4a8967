#pragma once

// Reading an archive's member list through libarchive, within bounds: shared by the archives
// found in a folder (ScanArchive) and those inside an image.

#include "acquisition/BoundedRead.h"
#include "acquisition/ScanTree.h"
#include "acquisition/Scanner.h"
#include "acquisition/SevenZipHeader.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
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
// The name of an entry as the thread's character set (UTF-8: see Utf8Names) has it: UTF-8 where
// the archive's name converts, else the name's bytes as the archive holds them; null when
// libarchive could not convert it at all.
const char* EntryName(archive_entry* entry);
// True when the data read through head starts as a compressed stream or an archive of a format
// read here: such data is opened in the bounded child, other data in the scan itself.
bool LooksPacked(const ArchiveReadAt& head);
// An ISO 9660 image read by a is read with its Joliet names when head (the data's first bytes)
// shows them, else with its Rock Ridge names, else with its plain names.
void ChooseIsoNames(archive* a, const ArchiveReadAt& head);

struct ArchiveFree {
    archive* a;
    ~ArchiveFree() { archive_read_free(a); }
};

// Reads the member headers of the opened archive a into sink, until its end, an error, or the
// sink's stop. budget (when given) tells which bound ended the reading; cancelled is set by the
// read callbacks when the scan was cancelled (ScanCancelled is raised then).
void ReadMembers(archive* a, const ArchiveBudget* budget, const bool& cancelled, ListingSink& sink);

// Puts the members an archive's reader reports into tree below prefix ("" or "path/"), with the
// limits and the log lines of options; shownName names the archive in them.
class MemberListing : public ListingSink {
public:
    MemberListing(std::string shownName, std::string prefix, std::uint32_t archiveTime,
                  std::int64_t archiveSize, PathTree& tree, WalkCounters& counters,
                  const WalkOptions& options);
    void Opened(int format) override;
    bool Member(const MemberRecord& member) override;
    void Note(const std::string& line) override;
    void End(const std::string& failure, const std::string& stopped,
             std::uint64_t nameless) override;
    // The reading was stopped from outside (a bound of the child): why.
    void Stopped(const std::string& why);
    // Writes the log lines of how the listing ended.
    void Finish();

    bool WasOpened() const { return format_ >= 0; }
    int Format() const { return format_; }

private:
    bool Stop();

    std::string shownName_, prefix_;
    std::uint32_t archiveTime_;
    std::int64_t maxMemberSize_;
    PathTree& tree_;
    WalkCounters& counters_;
    const WalkOptions& options_;
    std::uint64_t treeBefore_;
    int format_ = -1;
    std::size_t members_ = 0;
    std::string key_, full_;
    bool encrypted_ = false, tooDeep_ = false, tooLong_ = false, longPart_ = false, capped_ = false,
         ended_ = false;
    std::string failure_, stopped_;
    std::uint64_t nameless_ = 0;
};

} // namespace tavrel::walk
