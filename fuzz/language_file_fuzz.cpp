// A language file as the program loads and uses it: the bytes become the loaded language, then
// every message the program shows is looked up and formatted with the arguments the program
// gives it, and the window texts are looked up as the windows do.

#include "localisation/Format.h"
#include "localisation/Language.h"
#include "localisation/MessageKeys.h"
#include "platform/Error.h"
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrel::LoadLanguageText(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)tavrel::LanguageCharset();
    (void)tavrel::LanguageCode();
    for (const tavrel::MessageKey& m : tavrel::kMessageKeys) {
        (void)tavrel::GetMsg(m.key);
        std::vector<tavrel::FormatArg> args;
        for (char kind : m.args) {
            if (kind == 's')
                args.emplace_back("D:\\music\\disc.iso");
            else if (kind == 'd')
                args.emplace_back(-12345);
            else
                args.emplace_back(1234567.891);
        }
        try {
            (void)tavrel::GetMsgFormatText(m.key, args);
        } catch (const tavrel::Error&) {
            // A translation that does not fit its arguments: the program shows the key instead.
        }
    }
    // Window texts: "<component>.caption" and the like in section frmMain and the others.
    const tavrel::IniFile* file = tavrel::LanguageFile();
    int budget = 256;
    for (const auto& section : file->SectionNames()) {
        for (const auto& [key, value] : file->Section(section)) {
            if (--budget < 0)
                break;
            (void)tavrel::LanguageText(section, key);
        }
        if (budget < 0)
            break;
    }
    (void)tavrel::LanguageText("frmMain", "MainMenu.caption");
    tavrel::UnloadLanguage();
    return 0;
}
