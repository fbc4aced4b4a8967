// Feeds arbitrary bytes to the thumbnail-file readers: the one that reads everything must agree
// with the one that maps the file and reads one picture at a time, and whatever they accept must
// write back to the same bytes (but for the reserved field). Each input is read twice: as it is,
// and with its check values made right, so that the rules behind the checks are reached too.

#include "catalogue/ChecksumFile.h"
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

std::uint64_t GetLe(const std::string& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= std::uint64_t{static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)])}
             << (8 * i);
    return v;
}

void PutLe(std::string& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The bytes with every picture's check and the index check written as a writer would.
std::string WithChecksMadeRight(std::string b) {
    if (b.size() < 32)
        return b;
    const std::uint64_t n = GetLe(b, 20, 4);
    if (n > (b.size() - 32) / 24)
        return b;
    const std::size_t indexEnd = 24 + 24 * static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = 24 + 24 * i;
        const std::uint64_t length = GetLe(b, at + 4, 4);
        const std::uint64_t offset = GetLe(b, at + 8, 8);
        if (offset <= b.size() && length <= b.size() - offset)
            PutLe(b, at + 16,
                  tavrel::Xxh3_64(std::string_view(b).substr(static_cast<std::size_t>(offset),
                                                             static_cast<std::size_t>(length))));
    }
    PutLe(b, indexEnd, tavrel::Xxh3_64(std::string_view(b).substr(0, indexEnd)));
    return b;
}

void ReadBoth(std::string_view bytes) {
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
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ReadBoth(bytes);
    ReadBoth(WithChecksMadeRight(bytes));
    return 0;
}
