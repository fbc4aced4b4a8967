// tavrel-cli repair [--adopt|--remove]: content files in the catalogue's folder that no disc
// lists (a crash, an older version, a program that takes no lock) become discs again or are
// removed; temporary files of killed writes are removed.

#include "catalogue/CatalogueCommands.h"
#include "cli/Cli.h"

#include <ostream>

namespace tavrel::cli {
namespace {

int RunRepair(Context& ctx) {
    Args args(ctx.words, {}, {"adopt", "remove"});
    args.MaxPositional(0);
    if (args.Flag("adopt") && args.Flag("remove"))
        throw UsageError("--adopt and --remove exclude each other");
    auto base = OpenCatalogue(ctx);
    RepairResult r = RepairCatalogue(*base, args.Flag("remove"));
    for (const std::string& path : r.Adopted)
        ctx.out << "Adopted " << DisplayText(path) << "\n";
    for (const std::string& path : r.Removed)
        ctx.out << "Removed " << DisplayText(path) << "\n";
    for (const std::string& line : r.Failed)
        ctx.err << "tavrel-cli: " << DisplayText(line) << "\n";
    if (r.Adopted.empty() && r.Removed.empty() && r.Failed.empty())
        ctx.out << "Nothing to repair\n";
    return r.Failed.empty() ? 0 : 1;
}

REGISTER_COMMAND("repair", "repair [--adopt|--remove]",
                 "Content files that no disc of the catalogue lists become discs again (their "
                 "names and fields from their own headers), or with --remove are deleted; "
                 "temporary files that killed writes left behind are deleted.",
                 RunRepair);

} // namespace
} // namespace tavrel::cli
