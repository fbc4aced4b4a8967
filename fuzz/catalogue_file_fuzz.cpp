// Feeds arbitrary bytes to the catalogue-file reader. Content files are looked up in an empty
// folder, so every disc record takes the missing-file path.

#include "catalogue/Base.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrel::TCDCBase base("/nonexistent-tavrel-fuzz/base.cdb");
    try {
        base.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)base.Serialize();
    } catch (const tavrel::Error&) {
    }
    return 0;
}
