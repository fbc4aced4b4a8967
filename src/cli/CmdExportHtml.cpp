// tavrel-cli export-html OUT.htm PATTERN [search options] [--language ID] [--thumbnails]: a
// search result as an HTML page.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "cli/SearchOptions.h"
#include "export/CatalogueCopy.h"
#include "export/HtmlExport.h"
#include "localisation/Language.h"
#include "search/FoundItems.h"
#include "search/SearchEngine.h"

#include <ostream>

namespace tavrel::cli {
namespace {

// Runs export-html. The language, the search and sort options and the output target are all
// checked before the search, and the page is written only when the search ran to its end.
int RunExportHtml(Context& ctx) {
    Args args(ctx.words, SearchValueOptions({"language"}), SearchFlagOptions({"thumbnails"}));
    args.MaxPositional(2);
    const std::string& out = args.Need(0, "output file");
    const std::string& pattern = args.Need(1, "pattern");
    // Without --language, the application's current language is used.
    std::string language = args.Value("language").value_or(AppLanguage());
    if (!IsValidLanguageId(language))
        throw UsageError("--language takes the name of a language folder");
    CliSearchRequest(args, pattern); // its usage errors before the catalogue is opened
    // Its result is discarded too: the sort options are checked here the same way, ahead of
    // opening the catalogue.
    CliSortState(args);
    auto base = OpenCatalogue(ctx);
    // The output path is checked before the search, so a refused target costs no search time.
    CheckCopyTarget(*base, out);
    FoundItems results;
    SearchOutcome outcome = RunCliSearch(*base, args, pattern, results);
    if (outcome.Cancelled) { // Ctrl+C or SIGTERM: no page from half a search
        ctx.err << "tavrel-cli: the search was stopped before its end; nothing was written\n";
        return 1;
    }
    std::vector<std::string> thumbnails;
    // Thumbnails are gathered only with --thumbnails; otherwise nullptr is passed in their place.
    if (args.Flag("thumbnails"))
        thumbnails = ExportThumbnailsOf(results);
    int n = ExportResultsHtml(out, LanguageFolder(language), outcome.Pattern, ExportRowsOf(results),
                              args.Flag("thumbnails") ? &thumbnails : nullptr);
    // The search summary goes to standard error and the row count to standard output.
    ctx.err << DisplayText(outcome.Summary) << "\n";
    ctx.out << n << " rows exported to " << DisplayText(out) << "\n";
    return 0;
}

REGISTER_COMMAND("export-html",
                 "export-html OUT.htm PATTERN [--type wildcard|regex|plain] [--min N[b|k|m]] "
                 "[--max N[b|k|m]] [--in all|names|comments] [--after DATE] [--before DATE] "
                 "[--names-only] [--sort COLUMN[:desc]] [--language ID] [--thumbnails]",
                 "Search as the search verb does and write the rows as an HTML page built from "
                 "the language's templates; --thumbnails puts each found file's thumbnail (where "
                 "its disc has one) into the page as an inline picture.",
                 RunExportHtml);

} // namespace
} // namespace tavrel::cli
