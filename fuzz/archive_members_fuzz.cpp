// Feeds arbitrary bytes, as a file on a scanned disc, through the archive reading of a scan
// (format detection by content, member headers, the tree built from member paths). Whatever the
// bytes, the scan must go on, and what it writes must read back as a content file.

#include "acquisition/Scanner.h"
#include "catalogue/ContentFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrel;
    static const int fd = ::memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return 0;
    for (std::size_t done = 0; done < size;) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            return 0;
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);

    std::string bytes;
    FieldWriter fw(bytes);
    WriteContentPrologue(fw, ContentHeader{});
    ContentEntryWriter out(bytes);
    WalkCounters counters;
    WalkOptions options;
    options.Archives = true;
    options.MaxMembersPerArchive = 10000;
    options.MaxMemberNameBytes = 1 << 20;
    options.MaxMemberDepth = 100;
    options.MaxArchiveTreeBytes = 16 << 20;
    options.MaxArchiveUnpackedBytes = 64 << 20;
    options.MaxArchiveSeconds = 5;
    // Read here: a crash must stay in the fuzzed process to be seen.
    options.IsolateReaders = false;
    ScanArchive(fd, "file.bin", static_cast<std::int64_t>(size), 0, "/", out, counters, {},
                options);
    out.End();
    if (out.Depth() != 0)
        __builtin_trap();
    ContentFileData back = ParseContentBytes(bytes, "fuzz", false, "fuzz");
    // The archive counts at its own size, whatever its members claim.
    if (counters.Archives == 1 && back.Content->TotalSize() != static_cast<std::int64_t>(size))
        __builtin_trap();
    // No member claims more than the archive's plausible bound, no folder total goes negative,
    // and no member is nested deeper than the limit.
    const DiscContent& c = *back.Content;
    std::vector<int> depth(c.Records.size(), 0);
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.Size < 0 || (!r.IsFolder() && r.Size > (std::int64_t{1} << 30) &&
                           r.Size > (static_cast<std::int64_t>(size) << 20)))
            __builtin_trap();
        depth[i] = r.Parent == kNoRec ? 0 : depth[r.Parent] + 1;
        if (depth[i] > options.MaxMemberDepth + 1)
            __builtin_trap();
    }
    return 0;
}
