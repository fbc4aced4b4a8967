// tavrel-cli tree DISC [--json]: a disc's whole content.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "cli/Json.h"

#include <ostream>

namespace tavrel::cli {
namespace {

void PrintTree(std::ostream& os, const DiscContent& c) {
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.IsHead())
            continue;
        os << PathOf(c, r.Parent) << DisplayText(std::string(c.Name(r)));
        if (r.IsFolder())
            os << "/";
        os << "\t" << r.Size << "\n";
    }
}

int RunTree(Context& ctx) {
    Args args(ctx.words, {}, {"json"});
    args.MaxPositional(1);
    auto base = OpenCatalogue(ctx);
    TCDCDisc& disc = base->Disc(ParseDiscIndex(args.Need(0, "disc index"), *base));
    disc.EnsureContent();
    if (args.Flag("json")) {
        ctx.out << "{\"Size\":" << disc.Size << ",\"LogoBytes\":" << disc.Logo.size()
                << ",\"Entries\":";
        WriteEntriesJson(ctx.out, disc.Tree());
        ctx.out << "}\n";
    } else {
        PrintTree(ctx.out, disc.Tree());
    }
    return 0;
}

REGISTER_COMMAND("tree", "tree DISC [--json]",
                 "Load a disc's content (DISC is its index in the catalogue) and print its tree.",
                 RunTree);

} // namespace
} // namespace tavrel::cli
