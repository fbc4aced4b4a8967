// tavrel-cli eject LETTER, tavrel-cli close LETTER: open or close a drive's tray. Like the
// program's tray commands, they say nothing when the drive has no tray or does not answer.

#include "acquisition/TrayControl.h"
#include "cli/Cli.h"
#include "platform/DriveTable.h"
#include "platform/Paths.h"

#include <cctype>

namespace tavrel::cli {
namespace {

char ParseLetter(const Args& args) {
    args.MaxPositional(1);
    const std::string& text = args.Need(0, "drive letter");
    if (text.empty() || text.size() > 2 || !std::isalpha(static_cast<unsigned char>(text[0])) ||
        (text.size() == 2 && text[1] != ':'))
        throw UsageError("\"" + text + "\" is not a drive letter");
    DriveTableConfig config;
    config.virtualDrives = ReadVirtualDrives(SettingsFilePath());
    SetDriveTableConfig(config);
    return text[0];
}

int RunEject(Context& ctx) {
    Args args(ctx.words, {}, {});
    EjectCD(ParseLetter(args), ' ');
    return 0;
}

int RunClose(Context& ctx) {
    Args args(ctx.words, {}, {});
    InjectCD(ParseLetter(args), ' ');
    return 0;
}

REGISTER_COMMAND("eject", "eject LETTER", "Open the tray of a drive.", RunEject);
REGISTER_COMMAND("close", "close LETTER", "Close the tray of a drive.", RunClose);

} // namespace
} // namespace tavrel::cli
