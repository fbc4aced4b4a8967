// Language files are outside input: feeds arbitrary bytes to the INI reader, then every value to
// the text decoder and, as a format string, to the checked formatter with arguments of each kind.

#include "localisation/Format.h"
#include "localisation/Language.h"
#include "platform/Error.h"
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tavrel::IniFile ini = tavrel::IniFile::Parse(bytes);
    const tavrel::FormatArg args[] = {tavrel::FormatArg(42), tavrel::FormatArg("text"),
                                      tavrel::FormatArg(3.5), tavrel::FormatArg(7u)};
    for (const auto& section : ini.SectionNames()) {
        for (const auto& [key, value] : ini.Section(section)) {
            for (int codePage : {1252, 65001}) {
                std::string decoded = tavrel::DecodeLangText(value, codePage);
                for (std::size_t n = 0; n <= 4; ++n) {
                    try {
                        (void)tavrel::FormatText(decoded, std::span(args, n), key);
                    } catch (const tavrel::Error&) {
                    }
                }
            }
        }
    }
    return 0;
}
