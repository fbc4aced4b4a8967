// tavrel-cli tree DISC [--json]: a disc's whole content.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/Output.h"

#include <ostream>

namespace tavrel::cli {
namespace {

// One line an entry: its path, "/" after a folder, a tab and the size. The path of the open
// folders is kept as the walk goes, so deep trees cost no more than flat ones.
void PrintTree(OutBuffer& out, const DiscContent& c) {
    std::string path;
    std::vector<std::pair<RecIndex, std::size_t>> open; // folder, path length before it
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.IsHead())
            continue;
        while (!open.empty() && r.Parent != open.back().first) {
            path.resize(open.back().second);
            open.pop_back();
        }
        out << path;
        AppendDisplayText(out.Text(), c.Name(r));
        if (r.IsFolder())
            out << '/';
        out << '\t' << r.Size << '\n';
        if (r.IsFolder()) {
            open.emplace_back(i, path.size());
            AppendDisplayText(path, c.Name(r));
            path += '/';
        }
        out.Ready();
    }
}

int RunTree(Context& ctx) {
    Args args(ctx.words, {}, {"json"});
    args.MaxPositional(1);
    auto base = OpenCatalogue(ctx);
    TCDCDisc& disc = base->Disc(ParseDiscIndex(args.Need(0, "disc index"), *base));
    disc.EnsureContent();
    OutBuffer out(ctx.out);
    if (args.Flag("json")) {
        out << "{\"Size\":" << disc.Size
            << ",\"LogoBytes\":" << static_cast<std::int64_t>(disc.Logo.size()) << ",\"Entries\":";
        WriteEntriesJson(out, disc.Tree());
        out << "}\n";
    } else {
        PrintTree(out, disc.Tree());
    }
    return 0;
}

REGISTER_COMMAND("tree", "tree DISC [--json]",
                 "Load a disc's content (DISC is its index in the catalogue) and print its tree. "
                 "Text output shows control characters in names escaped (\\x1b, \\n); JSON output "
                 "keeps them.",
                 RunTree);

} // namespace
} // namespace tavrel::cli
