// tavrel-cli copy-to DIR/NAME.cdb [--yes]: a copy of the catalogue in another folder.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "export/CatalogueCopy.h"
#include "platform/Error.h"
#include "platform/Files.h"

#include <ostream>

namespace tavrel::cli {
namespace {

// Runs the copy-to verb. The checks run in this order: the catalogue has discs, the target's
// folder exists, and content files already in that folder are replaced only with --yes. All of
// them come before CopyCatalogue is called.
int RunCopyTo(Context& ctx) {
    Args args(ctx.words, {}, {"yes"});
    // With Need(0) below, this allows exactly one positional argument, the target file.
    args.MaxPositional(1);
    const std::string& target = args.Need(0, "target catalogue file");
    auto base = OpenCatalogue(ctx);
    // An empty catalogue is refused here, before the target folder is even looked at.
    if (base->Count() == 0)
        throw Error("The catalogue holds no discs: there is nothing to export.");
    if (!DirectoryExists(FolderOf(target)))
        throw Error("The folder " + FolderOf(target) + " does not exist");
    if (FolderHoldsContentFiles(FolderOf(target)) && !args.Flag("yes"))
        throw Error("The folder " + FolderOf(target) +
                    " already holds disc content files; give --yes to replace them");
    CatalogueCopyResult r = CopyCatalogue(*base, target);
    // Any status other than Copied becomes an Error carrying the copy's own message, so the
    // success line is printed only after a full copy.
    if (r.Status != CatalogueCopyStatus::Copied)
        throw Error("The export failed: " + r.Error);
    ctx.out << "Exported the catalogue and " << r.FilesCopied << " content files to " << target
            << "\n";
    return 0;
}

REGISTER_COMMAND("copy-to", "copy-to DIR/NAME.cdb [--yes]",
                 "Write the catalogue file as NAME.cdb into DIR and copy every disc's content "
                 "file beside it. --yes replaces content files already there.",
                 RunCopyTo);

} // namespace
} // namespace tavrel::cli
