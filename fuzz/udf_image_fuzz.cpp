// A UDF volume as a scan reads it: the bytes are an image file (in memory, named through
// /proc/self/fd), walked through libudfread (with the file entries' times taken as they go by)
// into a disc's tree, which must come out as a content file that reads back.

#include "acquisition/UdfImage.h"
#include "catalogue/ContentFile.h"
#include "platform/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("image.udf", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);

    (void)tavrel::HoldsUdfVolume(path);
    tavrel::ContentHeader header;
    std::string bytes;
    tavrel::FieldWriter w(bytes);
    tavrel::WriteContentPrologue(w, header);
    tavrel::ContentEntryWriter entries(bytes);
    tavrel::WalkCounters counters;
    try {
        tavrel::ScanUdfImage(path, entries, counters, {});
    } catch (const tavrel::Error&) {
        return 0; // no readable volume: the scan reports it
    }
    entries.End();
    tavrel::ContentFileData d = tavrel::ParseContentBytes(bytes, "image.cdc", false, "image");
    if (!d.Content)
        __builtin_trap();
    return 0;
}
