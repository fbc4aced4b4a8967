// tavrel-cli verify DISC SOURCE: reads the disc again and reports what no longer matches.

#include "cli/Cli.h"
#include "cli/SourceOptions.h"

namespace tavrel::cli {
namespace {

// Reuses the shared disc comparison, passing "verify" as the verb name. The exit status comes from
// RunDiscCompare.
int RunVerify(Context& ctx) {
    return RunDiscCompare(ctx, "verify");
}

// Registers the verb with its usage line and help text. RunVerify is the handler called for
// "verify".
REGISTER_COMMAND("verify",
                 "verify DISC SOURCE [--json] [--progress] [--exclude PATTERN]... [--no-excludes] "
                 "[--no-checksums]",
                 "Read a drive letter, an ISO image or a folder again and compare it with the "
                 "catalogued disc: files that cannot be read (with the error and the byte offset), "
                 "whose checksum, size or time changed, that are missing or new, and a summary. "
                 "Without stored checksums names, sizes and times are compared. Exit status 0 "
                 "when everything matches, 1 when anything differs or cannot be read.",
                 RunVerify);

} // namespace
} // namespace tavrel::cli
