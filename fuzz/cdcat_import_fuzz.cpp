// Feeds arbitrary bytes (plain XML or gzip data) to the cdcat importer and writes each disc's
// entries as the catalogue would.

#include "export/CdcatImport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

struct WriteEntries : tavrel::ImportSink {
    void Disc(tavrel::ImportedDisc& disc) override {
        std::string out;
        disc.Tree.WriteEntries(out);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    WriteEntries sink;
    try {
        tavrel::ImportCdcatBytes(bytes, "fuzz.hcf", sink);
    } catch (const tavrel::Error&) {
    }
    return 0;
}
