// tavrel-cli mount MOUNTPOINT [--discs N,N...] [--foreground] [--allow-other]: the catalogue as a
// read-only file system.

#include "cli/Cli.h"
#include "desktop/FuseMount.h"

#include <filesystem>

namespace tavrel::cli {
namespace {

// Splits on commas and parses each piece: "3,7" gives {3, 7}. Because the loop runs while start
// equals the length, an empty text or a trailing comma passes an empty piece to ParseInteger.
std::vector<std::int32_t> ParseDiscNumbers(const std::string& text) {
    std::vector<std::int32_t> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::int64_t n = ParseInteger(text.substr(start, comma - start), "--discs");
        // Disc numbers are 32-bit, so a parsed value outside that range is refused with the number
        // in the message.
        if (n < INT32_MIN || n > INT32_MAX)
            throw UsageError("--discs: " + std::to_string(n) + " is not a disc number");
        numbers.push_back(static_cast<std::int32_t>(n));
        // After the last piece, comma equals the length, so start passes the end and the loop
        // stops.
        start = comma + 1;
    }
    return numbers;
}

int RunMount(Context& ctx) {
    Args args(ctx.words, {"discs"}, {"foreground", "allow-other"});
    args.MaxPositional(1);
    MountOptions o;
    // Absolute: a detached file system works from "/".
    o.MountPoint = std::filesystem::absolute(args.Need(0, "mount point")).string();
    // Made absolute for the same reason as the mount point.
    o.Catalogue = std::filesystem::absolute(ctx.cataloguePath).string();
    if (auto discs = args.Value("discs"))
        o.DiscNumbers = ParseDiscNumbers(*discs);
    o.Foreground = args.Flag("foreground");
    o.AllowOther = args.Flag("allow-other");
    // The tavrel:: qualifier is needed: the unqualified name would find this file's own
    // RunMount(Context&).
    return tavrel::RunMount(o);
}

REGISTER_COMMAND(
    "mount", "mount MOUNTPOINT [--discs N,N...] [--foreground] [--allow-other]",
    "Show the catalogue as a read-only file system at MOUNTPOINT: one folder per disc (\"<number> "
    "<name>\") with the disc's folders and files at their sizes and times, .disc-info.txt with its "
    "description, comments and the disc's whereabouts as extended attributes (user.xdg.comment, "
    "user.tavrel.location). Files cannot be read (ENODATA: their bytes are on the disc). The "
    "mount follows changes of the catalogue. --discs keeps the discs with these numbers. The "
    "command returns once the file system is mounted; fusermount3 -u MOUNTPOINT ends it. "
    "--foreground keeps it attached to the terminal; --allow-other lets other users in (needs "
    "user_allow_other in /etc/fuse.conf).",
    RunMount);

} // namespace
} // namespace tavrel::cli
