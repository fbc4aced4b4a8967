// Feeds arbitrary bytes to the content-file reader, header-only and whole, and to the header
// rewrite's entry scanner through a written file.

#include "catalogue/ContentFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool headerOnly : {true, false}) {
        try {
            auto d = tavrel::ParseContentBytes(bytes, "fuzz.cdc", headerOnly, "fuzz");
            if (d.Content) {
                std::string again;
                tavrel::WriteEntries(again, *d.Content);
                (void)d.Content->TotalSize();
            }
        } catch (const tavrel::Error&) {
        }
    }
    try {
        (void)tavrel::PlainContentBytes(std::string(bytes), "fuzz.cdc");
    } catch (const tavrel::Error&) {
    }
    return 0;
}
