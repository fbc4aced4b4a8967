// tavrel-cli new: an empty catalogue at the catalogue path.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "platform/Files.h"

#include <ostream>

namespace tavrel::cli {
namespace {

int RunNew(Context& ctx) {
    Args args(ctx.words, {}, {});
    args.MaxPositional(0);
    // The folder is created before the save so that SaveReplacing has somewhere to write.
    MakeFolders(FolderOf(ctx.cataloguePath));
    TCDCBase base(ctx.cataloguePath);
    UseLockOptions(base, ctx);
    // Any existing catalogue file is replaced. The lock options were applied just above, so the
    // save runs with them set.
    base.SaveReplacing();
    ctx.out << "Created " << base.Filename << "\n";
    return 0;
}

REGISTER_COMMAND("new", "new",
                 "Create an empty catalogue (the eight default media types, no discs), replacing "
                 "the catalogue file.",
                 RunNew);

} // namespace
} // namespace tavrel::cli
