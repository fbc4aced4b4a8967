// tavrel-cli languages: the installed languages, as the "Language" tab lists them.

#include "cli/Cli.h"
#include "localisation/Language.h"

#include <iostream>

namespace tavrel::cli {
namespace {

int RunLanguages(Context& ctx) {
    Args args(ctx.words, {}, {});
    args.MaxPositional(0);
    for (const auto& lang : ListLanguages())
        ctx.out << lang.id << "\t" << lang.name << "\t" << lang.translators << "\n";
    return 0;
}

REGISTER_COMMAND("languages", "languages",
                 "List the installed languages: folder, name and translators.", RunLanguages);

} // namespace
} // namespace tavrel::cli
