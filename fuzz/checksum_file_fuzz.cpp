// Feeds arbitrary bytes to the checksum-file reader; whatever it accepts must write back to the
// same bytes
// (but for the reserved field).

#include "catalogue/ChecksumFile.h"
#include "platform/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        tavrel::DiscChecksums sums = tavrel::ParseChecksums(bytes, "fuzz.cdh");
        for (std::size_t i = 0; i < sums.Count(); ++i) {
            (void)sums.Digest(i);
            (void)sums.FailureOf(i);
        }
        // The reserved bytes are read over; everything else must be written back as it was.
        if (bytes[6] == 0 && bytes[7] == 0 && tavrel::SerializeChecksums(sums) != bytes)
            std::abort();
    } catch (const tavrel::Error&) {
    }
    return 0;
}
