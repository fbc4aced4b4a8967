// An ISO 9660 / Joliet image as a scan reads it: the bytes are an image file (in memory, named
// through /proc/self/fd), listed through libarchive and gathered into a disc's tree, which must
// come out as a content file that reads back. The volume descriptors of the same bytes go to the
// identity reader, which also knows UDF.

#include "acquisition/Scanner.h"
#include "catalogue/ContentFile.h"
#include "platform/Error.h"
#include "platform/VolumeIdentity.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("image.iso", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);

    (void)tavrel::ReadOpticalIdentity(std::string_view(reinterpret_cast<const char*>(data), size));

    tavrel::ContentHeader header;
    std::string bytes;
    tavrel::FieldWriter w(bytes);
    tavrel::WriteContentPrologue(w, header);
    tavrel::ContentEntryWriter entries(bytes);
    tavrel::WalkCounters counters;
    try {
        tavrel::ScanImage(path, entries, counters, {});
    } catch (const tavrel::Error&) {
        return 0; // no image: the scan reports it
    }
    entries.End();
    // What the scan wrote reads back as a content file.
    tavrel::ContentFileData d = tavrel::ParseContentBytes(bytes, "image.cdc", false, "image");
    if (!d.Content)
        __builtin_trap();
    return 0;
}
