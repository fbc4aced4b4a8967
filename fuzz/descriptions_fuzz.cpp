// Feeds arbitrary bytes to the readers of file_id.diz, .nfo and descript.ion texts: every line
// they give is valid UTF-8, one line, and within its bound.

#include "acquisition/Descriptions.h"
#include "localisation/Encoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(std::string_view line) {
    if (line.size() > tavrel::kMaxDescription || !tavrel::IsValidUtf8(line))
        std::abort();
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20)
            std::abort();
    if (!line.empty() && (line.front() == ' ' || line.back() == ' '))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Check(tavrel::FolderDescription(bytes));
    tavrel::DescriptionMap map = tavrel::ParseDescriptIon(bytes);
    for (const auto& [name, line] : map) {
        Check(line);
        if (name.empty() || tavrel::DescriptionOf(map, name) != line)
            std::abort();
    }
    return 0;
}
