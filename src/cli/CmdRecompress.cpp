// tavrel-cli recompress [--limit KB]: the settings dialog's "Recompress..." with compression on.

#include "catalogue/CatalogueCommands.h"
#include "cli/Cli.h"

#include <ostream>

namespace tavrel::cli {
namespace {

int RunRecompress(Context& ctx) {
    Args args(ctx.words, {"limit"}, {});
    args.MaxPositional(0);
    // The limit is in kilobytes: 100 by default, with 0 to 100000 accepted.
    std::int64_t limit = 100;
    if (auto v = args.Value("limit")) {
        limit = ParseInteger(*v, "limit");
        if (limit < 0 || limit > 100000)
            throw UsageError("limit: " + *v + " is not between 0 and 100000 kilobytes");
    }
    auto base = OpenCatalogue(ctx);
    RecompressCallbacks cb;
    // The text handed to ShowMessage is ignored and a fixed line is printed.
    cb.ShowMessage = [&](const char*) { ctx.out << "The catalogue has no discs\n"; };
    cb.Progress = [&](const RecompressProgress& p) {
        ctx.out << p.PercentText << "  disc " << p.DiscNumber << "\n";
    };
    int failed = 0;
    // Each failure is counted and reported by disc index, and the remaining discs go on.
    cb.DiscFailed = [&](const TCDCDisc& d, const std::string& error) {
        ++failed;
        ctx.err << "disc " << d.Index << ": " << DisplayText(error) << "\n";
    };
    // The true argument turns compression on.
    RecompressSummary s = RecompressCatalogue(*base, true, limit, cb);
    // An empty catalogue prints no summary line, only ShowMessage's line.
    if (base->Count() > 0)
        ctx.out << s.DiscsDone << " discs recompressed, " << static_cast<std::int64_t>(s.SavedBytes)
                << " bytes saved\n";
    // A disc that could not be rewritten is a failure, whatever the others did.
    if (failed > 0) {
        // One failed disc is enough for status 1, whatever the other discs did.
        ctx.err << "tavrel-cli: " << failed << " discs could not be recompressed\n";
        return 1;
    }
    return 0;
}

REGISTER_COMMAND("recompress", "recompress [--limit KB]",
                 "Rewrite in the compressed form every plain content file larger than the limit "
                 "(default 100 kilobytes), and report the space saved. The status is 1 when a "
                 "disc could not be rewritten.",
                 RunRecompress);

} // namespace
} // namespace tavrel::cli
