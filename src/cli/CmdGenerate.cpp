// tavrel-cli generate OUTDIR --discs N --entries M [--seed S]: a synthetic catalogue.

#include "catalogue/Generator.h"
#include "cli/Cli.h"

#include <ostream>

namespace tavrel::cli {
namespace {

int RunGenerate(Context& ctx) {
    Args args(ctx.words, {"discs", "entries", "seed"}, {});
    args.MaxPositional(1);
    GeneratorOptions o;
    const std::string& folder = args.Need(0, "output folder");
    // An absent option takes its default (10 discs, 1000 entries per disc, seed 1), and the
    // default text goes through ParseInteger just as a given value would.
    o.discs = static_cast<int>(ParseInteger(args.Value("discs").value_or("10"), "discs"));
    o.entriesPerDisc = ParseInteger(args.Value("entries").value_or("1000"), "entries");
    o.randomStart =
        static_cast<std::uint64_t>(ParseInteger(args.Value("seed").value_or("1"), "seed"));
    // The range is checked before GenerateCatalogue runs, so a refused count generates nothing.
    if (o.discs < 0 || o.discs > 1000000 || o.entriesPerDisc < 0)
        throw UsageError("--discs takes 0 to 1000000 and --entries a number from 0 up");
    GenerateCatalogue(folder, o);
    // The count printed is the one requested with --discs (or the default of 10).
    ctx.out << "Generated " << o.discs << " discs in " << folder << "\n";
    return 0;
}

REGISTER_COMMAND("generate", "generate OUTDIR --discs N --entries M [--seed S]",
                 "Write a synthetic catalogue (base.cdb and N content files) for tests and "
                 "benchmarks.",
                 RunGenerate);

} // namespace
} // namespace tavrel::cli
