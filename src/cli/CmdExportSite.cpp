// tavrel-cli export-site OUT.html [--title T] [--discs I,J,...] [--no-details] [--language ID]:
// the whole catalogue as one web page.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "export/SiteExport.h"
#include "localisation/Language.h"
#include "platform/Paths.h"
#include "shell/Settings.h"

#include <ostream>

namespace tavrel::cli {
namespace {

// Splits a comma list into disc indices, each checked by ParseDiscIndex, keeping duplicates and
// order. The loop runs while from <= size, so "1,2," yields a third, empty piece that is also
// passed to ParseDiscIndex.
std::vector<int> ParseDiscList(const std::string& text, const TCDCBase& base) {
    std::vector<int> discs;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        if (comma == std::string::npos)
            comma = text.size();
        discs.push_back(ParseDiscIndex(text.substr(from, comma - from), base));
        from = comma + 1;
    }
    return discs;
}

// Runs export-site. The language comes from --language or the settings' AppLanguage and is loaded
// before the catalogue is opened. The options are filled from the arguments and the loaded
// language, then passed to ExportSite.
int RunExportSite(Context& ctx) {
    Args args(ctx.words, {"title", "discs", "language"}, {"no-details"});
    args.MaxPositional(1);
    const std::string& out = args.Need(0, "output file");
    std::string language =
        args.Value("language").value_or(Settings(SettingsFilePath()).AppLanguage());
    if (!IsValidLanguageId(language))
        throw UsageError("--language takes the name of a language folder");
    // The language is loaded first; the code page, the language code and the site texts are read
    // from it further down.
    LoadLanguage(language);
    auto base = OpenCatalogue(ctx);

    SiteExportOptions options;
    options.Title = args.Value("title").value_or("");
    if (auto v = args.Value("discs"))
        options.Discs = ParseDiscList(*v, *base);
    options.Details = !args.Flag("no-details");
    options.CodePage = LanguageCodePage();
    options.Lang = LanguageCode();
    // The language code is lowercased, so "EN" becomes "en".
    for (char& c : options.Lang)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    options.Texts = SiteTexts();

    SiteExportResult r = ExportSite(*base, out, options);
    // Discs whose content could not be read are named on standard error; the export still finishes
    // and reports its counts.
    for (const std::string& disc : r.Unreadable)
        ctx.err << "left out the content of " << DisplayText(disc) << "\n";
    ctx.out << r.Discs << " discs with " << r.Entries << " entries exported to " << DisplayText(out)
            << " (" << r.PageBytes << " bytes)\n";
    return 0;
}

REGISTER_COMMAND("export-site",
                 "export-site OUT.html [--title T] [--discs I,J,...] [--no-details] "
                 "[--language ID]",
                 "Write the catalogue as one self-contained web page: the disc list, every "
                 "disc's folder tree and a search with the program's rules, for any browser, "
                 "offline. --discs takes disc indices (as the info verb lists them); "
                 "--no-details leaves out entry dates and disc logos. A disc whose content file "
                 "cannot be read is named on standard error and listed without content.",
                 RunExportSite);

} // namespace
} // namespace tavrel::cli
