// tavrel-cli search PATTERN [options]: a search over the catalogue's marked discs.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/SearchOptions.h"
#include "search/FoundItems.h"
#include "search/SearchEngine.h"

#include <ostream>

namespace tavrel::cli {
namespace {

int RunSearch(Context& ctx) {
    Args args(ctx.words, SearchValueOptions(), SearchFlagOptions({"json"}));
    args.MaxPositional(1);
    auto base = OpenCatalogue(ctx);
    FoundItems results;
    SearchOutcome outcome = RunCliSearch(*base, args, args.Need(0, "pattern"), results);
    if (args.Flag("json")) {
        Json rows = Json::array();
        for (std::size_t i = 0; i < results.size(); ++i) {
            const recFoundItem& r = results[i];
            rows.push_back({{"Disc", Text(results.Text(i, kColDisc))},
                            {"DiscIndex", r.DiscIndex},
                            {"IsDisc", r.IsDisc},
                            {"Name", Text(results.Text(i, kColName))},
                            {"Size", results.SizeOf(i)},
                            {"Path", Text(results.Text(i, kColPath))}});
        }
        ctx.out << rows.dump(1) << "\n";
    } else {
        for (std::size_t i = 0; i < results.size(); ++i) {
            for (int c = 0; c < kFoundColumnCount; ++c)
                ctx.out << (c ? "\t" : "") << DisplayText(results.Text(i, c));
            ctx.out << "\n";
        }
    }
    ctx.err << outcome.Summary << "\n";
    return 0;
}

REGISTER_COMMAND("search",
                 "search PATTERN [--type wildcard|regex|plain] [--min N[b|k|m]] [--max N[b|k|m]] "
                 "[--names-only] [--sort disc|name|size|path[:desc]] [--json]",
                 "Search the names of the marked discs and their contents. Rows come in search "
                 "order (catalogue order, then stored order) unless --sort is given; the summary "
                 "goes to standard error.",
                 RunSearch);

} // namespace
} // namespace tavrel::cli
