// tavrel-cli delete DISC [--keep-file]: remove a disc from the catalogue, as the disc lists'
// "Delete disc" does.

#include "catalogue/CatalogueCommands.h"
#include "cli/Cli.h"

#include <ostream>

namespace tavrel::cli {
namespace {

int RunDelete(Context& ctx) {
    Args args(ctx.words, {}, {"keep-file"});
    args.MaxPositional(1);
    CatalogueSession session;
    session.Adopt(OpenCatalogue(ctx), false);
    TCDCBase& base = session.Base();
    int index = ParseDiscIndex(args.Need(0, "disc index"), base);
    std::string name = base.Disc(index).Name;
    // The flat list in catalogue order is the view here.
    std::shared_ptr<TCDCDisc> next =
        DeleteDisc(session, index, !args.Flag("keep-file"), base.Discs);
    ctx.out << "Disc " << index << " (" << DisplayText(name) << ") deleted\n";
    if (next)
        ctx.out << "Current disc: " << next->Index << " (" << DisplayText(next->Name) << ")\n";
    else
        ctx.out << "Current disc: none\n";
    return 0;
}

REGISTER_COMMAND("delete", "delete DISC [--keep-file]",
                 "Remove a disc from the catalogue and save it; its content file is deleted "
                 "unless --keep-file is given.",
                 RunDelete);

} // namespace
} // namespace tavrel::cli
