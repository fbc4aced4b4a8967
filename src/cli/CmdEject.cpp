// tavrel-cli eject LETTER, tavrel-cli close LETTER: open or close a drive's tray through the
// kernel's ioctls. A letter without a tray is left alone silently; a drive that does not move
// (a mounted disc, a drive that does not answer) is a failure with its reason, status 1.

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
    const std::string reason = EjectCD(ParseLetter(args), ' ');
    if (reason.empty())
        return 0;
    ctx.err << "tavrel-cli: " << DisplayText(reason) << "\n";
    return 1;
}

int RunClose(Context& ctx) {
    Args args(ctx.words, {}, {});
    const std::string reason = InjectCD(ParseLetter(args), ' ');
    if (reason.empty())
        return 0;
    ctx.err << "tavrel-cli: " << DisplayText(reason) << "\n";
    return 1;
}

REGISTER_COMMAND("eject", "eject LETTER", "Open the tray of a drive.", RunEject);
REGISTER_COMMAND("close", "close LETTER", "Close the tray of a drive.", RunClose);

} // namespace
} // namespace tavrel::cli
