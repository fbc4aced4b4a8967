// tavrel-cli msg KEY [ARG...] [--language ID]: a message as the program shows it, for
// translators. Arguments that look like whole or decimal numbers are passed as numbers.

#include "cli/Cli.h"
#include "localisation/Language.h"
#include "platform/Paths.h"
#include "shell/Settings.h"

#include <charconv>
#include <iostream>

namespace tavrel::cli {
namespace {

// The whole word must be consumed. "42" and "-3" become whole numbers and "2.5" becomes a double.
// "1e3" and "12abc" stay text, because fixed notation stops at the "e" or the letter.
FormatArg ArgumentOf(const std::string& word) {
    const char* begin = word.data();
    const char* end = word.data() + word.size();
    std::int64_t whole = 0;
    if (auto [p, ec] = std::from_chars(begin, end, whole); ec == std::errc() && p == end)
        return FormatArg(whole);
    double number = 0;
    // The empty-word test keeps "" as text in this check too.
    if (auto [p, ec] = std::from_chars(begin, end, number, std::chars_format::fixed);
        ec == std::errc() && p == end && !word.empty())
        return FormatArg(number);
    return FormatArg(word);
}

int RunMsg(Context& ctx) {
    Args args(ctx.words, {"language"}, {});
    const std::string& key = args.Need(0, "message key");
    // Without --language, the language saved in the settings file is used. The id is validated
    // before LoadLanguage runs.
    std::string id = args.Value("language").value_or(Settings(SettingsFilePath()).AppLanguage());
    if (!IsValidLanguageId(id))
        throw UsageError("\"" + id + "\" is not a language folder name");
    LoadLanguage(id);
    std::vector<FormatArg> formatArgs;
    // Positional 0 is the key, and every later word becomes one argument.
    for (std::size_t i = 1; i < args.Positional().size(); ++i)
        formatArgs.push_back(ArgumentOf(args.Positional()[i]));
    // With no arguments the message is printed unformatted through GetMsg.
    if (formatArgs.empty())
        ctx.out << GetMsg(key) << "\n";
    else
        ctx.out << GetMsgFormatText(key, formatArgs) << "\n";
    return 0;
}

REGISTER_COMMAND("msg", "msg KEY [ARG...] [--language ID]",
                 "Print a message of a language, decoded, formatted with the arguments if given.",
                 RunMsg);

} // namespace
} // namespace tavrel::cli
