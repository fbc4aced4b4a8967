// Language files are outside input: feeds arbitrary bytes to the INI reader, then values to the
// text decoder and, as a format string, to the checked formatter with arguments of each kind.
// Formats are tried through TryFormatText, which raises nothing: under AddressSanitizer every
// raise clears the shadow of the whole stack, which cost far more than the formatting (3 runs a
// second on a 10 KB language file). Only the first 64 entries are formatted.

#include "localisation/Format.h"
#include "localisation/Language.h"
#include "platform/Error.h"
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tavrel::IniFile ini = tavrel::IniFile::Parse(bytes);
    const tavrel::FormatArg args[] = {tavrel::FormatArg(42), tavrel::FormatArg("text"),
                                      tavrel::FormatArg(3.5), tavrel::FormatArg(7u)};
    std::set<std::string> seen;
    int budget = 64;
    for (const auto& section : ini.SectionNames()) {
        std::string lower = section;
        for (char& c : lower)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (!seen.insert(lower).second)
            continue; // a later section of the same name is never read
        for (const auto& [key, value] : ini.Section(section)) {
            if (--budget < 0)
                return 0;
            for (int codePage : {1252, 65001}) {
                std::string decoded = tavrel::DecodeLangText(value, codePage);
                for (std::size_t n = 0; n <= 4; ++n)
                    (void)tavrel::TryFormatText(decoded, std::span(args, n));
                try {
                    (void)tavrel::FormatText(decoded, std::span(args, 1), key);
                } catch (const tavrel::Error&) {
                }
            }
        }
    }
    return 0;
}
