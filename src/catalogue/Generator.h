#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// Writes a synthetic catalogue into folder: base.cdb and `discs` content files of about
// `entriesPerDisc` entries each, with realistic names, extensions, sizes and nesting. The same
// random start gives the same bytes. For benchmarks and tests.
struct GeneratorOptions {
    int discs = 10;
    std::int64_t entriesPerDisc = 1000;
    std::uint64_t randomStart = 1;
};
void GenerateCatalogue(const std::string& folder, const GeneratorOptions& options);

} // namespace tavrel
