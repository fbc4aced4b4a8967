// Feeds arbitrary bytes to the volume descriptor reader as if they were a disc image. It must
// answer (a volume or none) without reading outside the bytes, whatever they hold.

#include "platform/DriveTable.h"
#include "platform/VolumeIdentity.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto id = tavrel::ReadOpticalIdentity(bytes)) {
        // Labels are built from at most 32 descriptor bytes.
        if (id->label.size() > 4 * 32)
            __builtin_trap();
    }
    // The small text parsers that see the same kind of outside input.
    const std::string_view head = bytes.substr(0, 64);
    (void)tavrel::SerialFromUuid("ntfs", head);
    (void)tavrel::UnescapeMountField(std::string(head));
    return 0;
}
