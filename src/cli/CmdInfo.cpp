// tavrel-cli info [--json]: the catalogue as read, with every disc's header.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "cli/Json.h"

#include <cinttypes>
#include <cstdio>
#include <iostream>

namespace tavrel::cli {
namespace {

int RunInfo(Context& ctx) {
    Args args(ctx.words, {}, {"json"});
    args.MaxPositional(0);
    auto base = OpenCatalogue(ctx);
    if (args.Flag("json")) {
        // With --json the text lines are skipped. dump(2) indents each level by two spaces.
        ctx.out << CatalogueJson(*base).dump(2) << "\n";
        return 0;
    }
    ctx.out << "Catalogue: " << base->Filename << "\n";
    if (!base->BaseName.empty())
        ctx.out << "Name: " << DisplayText(base->BaseName) << "\n";
    ctx.out << "Discs: " << base->Count() << "\n";
    for (const auto& d : base->Discs) {
        char line[64];
        // The index is right-aligned in four columns and the number is left-aligned in five after
        // "#": index 3 and number 12 give "   3  #12    ". The name is written outside the 64-byte
        // buffer, so snprintf never cuts it short.
        std::snprintf(line, sizeof line, "%4d  #%-5d %s  ", d->Index, d->Number,
                      SerialText(d->VolumeSerial).c_str());
        ctx.out << line << DisplayText(d->Name) << "\n";
    }
    return 0;
}

REGISTER_COMMAND("info", "info [--json]", "Show the catalogue and every disc's description.",
                 RunInfo);

} // namespace
} // namespace tavrel::cli
