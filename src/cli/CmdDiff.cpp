// tavrel-cli diff DISC SOURCE: what a rescan would change, without scanning into the catalogue.

#include "cli/Cli.h"
#include "cli/SourceOptions.h"

namespace tavrel::cli {
namespace {

int RunDiff(Context& ctx) {
    return RunDiscCompare(ctx, "diff");
}

REGISTER_COMMAND("diff",
                 "diff DISC SOURCE [--json] [--progress] [--exclude PATTERN]... [--no-excludes] "
                 "[--no-checksums]",
                 "List what changed between the catalogued disc and a drive letter, an ISO image "
                 "or a folder: files added, missing and changed (size, time, and checksum when "
                 "the disc has checksums; --no-checksums reads no file). The catalogue is not "
                 "changed. Exit status 0 when nothing changed, 1 otherwise.",
                 RunDiff);

} // namespace
} // namespace tavrel::cli
