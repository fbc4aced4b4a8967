// Feeds arbitrary bytes to the thumbnail-file readers: the one that reads everything must agree
// with the one that maps the file and reads one picture at a time, and whatever they accept must
// write back to the same bytes (but for the reserved field).

#include "catalogue/ThumbnailFile.h"
#include "platform/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The mapped reader reads a file: one per process, rewritten for each input.
const std::string& FuzzFile() {
    static const std::string path = [] {
        char name[] = "/tmp/thumbnail_file_fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            std::abort();
        ::close(fd);
        return std::string(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bool parsed = false;
    tavrel::DiscThumbnails all;
    try {
        all = tavrel::ParseThumbnails(bytes, "fuzz.cdt");
        parsed = true;
        if (bytes[5] == 0 && bytes[6] == 0 && bytes[7] == 0 &&
            tavrel::SerializeThumbnails(all) != bytes)
            std::abort();
    } catch (const tavrel::Error&) {
    }
    std::FILE* f = std::fopen(FuzzFile().c_str(), "wb");
    if (!f)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    try {
        tavrel::ThumbnailFile file(FuzzFile());
        for (std::size_t i = 0; i < file.Count(); ++i) {
            const std::uint32_t at = file.FileAt(i);
            std::string_view jpeg = file.Find(at);
            // A file the whole reader accepts gives every picture the same way.
            if (parsed && jpeg != all.Find(at))
                std::abort();
            (void)file.Find(at + 1);
        }
        if (parsed && file.Count() != all.Count())
            std::abort();
    } catch (const tavrel::Error&) {
        if (parsed) // the mapped reader checks less, never more
            std::abort();
    }
    return 0;
}
