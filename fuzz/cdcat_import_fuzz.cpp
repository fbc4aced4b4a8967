// Feeds arbitrary bytes (plain XML or gzip data) to the cdcat importer, adds the discs to a
// catalogue and reads every file written back through the catalogue's own reader.

#include "ImportReadBack.h"
#include "export/CdcatImport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tavrel::fuzz::ImportAndReadBack(
        [&](tavrel::ImportSink& sink) { tavrel::ImportCdcatBytes(bytes, "fuzz.hcf", sink); });
    return 0;
}
