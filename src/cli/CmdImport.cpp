// tavrel-cli import FILE [--format hcf|csv] [delimited-text options] [--dry-run]: adds the discs
// of another cataloguer's file to the catalogue.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "export/CdcatImport.h"
#include "export/CsvImport.h"
#include "export/Import.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <ostream>

namespace tavrel::cli {
namespace {

// Takes the text after the last dot of BaseNameOf's result and lowers only ASCII capitals:
// "Disc.HCF" gives "hcf", and a name without a dot gives "".
std::string LowerExtension(const std::string& path) {
    std::string name = BaseNameOf(path);
    auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// "tab", the two characters backslash and t, or a real tab all give a tab. Any other value must be
// exactly one character, and a double quote, LF or CR is refused.
char ParseSeparator(const std::string& text) {
    if (text == "tab" || text == "\\t" || text == "\t")
        return '\t';
    if (text == "comma")
        return ',';
    if (text == "semicolon")
        return ';';
    if (text.size() != 1 || text == "\"" || text == "\n" || text == "\r")
        throw UsageError("--separator takes one character (or tab, comma, semicolon)");
    return text[0];
}

int RunImport(Context& ctx) {
    Args args(ctx.words,
              {"format", "separator", "disc-column", "disc-number-column", "path-column",
               "folder-column", "name-column", "type-column", "size-column", "date-column",
               "time-column", "comment-column", "date-format", "encoding", "disc-name",
               "max-discs"},
              {"dry-run", "no-header", "progress"});
    args.MaxPositional(1);
    const std::string& file = args.Need(0, "file to import");
    if (!FileExists(file))
        throw Error("\"" + file + "\" does not exist");
    // Only a regular file is read: a pipe or a device would block or never end.
    UniqueFd{OpenRegularFile(file)};
    // The limit stays kCatalogueImport's default unless --max-discs gives a whole number of 1 or
    // more. Zero and negative values are refused.
    std::size_t maxDiscs = CatalogueImport::kDefaultMaxDiscs;
    if (auto v = args.Value("max-discs")) {
        std::int64_t n = ParseInteger(*v, "max-discs");
        if (n < 1)
            throw UsageError("--max-discs takes a number of 1 or more");
        maxDiscs = static_cast<std::size_t>(n);
    }
    std::string ext = LowerExtension(file);
    std::string format = args.Value("format").value_or("");
    // An explicit --format wins. Otherwise the extension decides, and an unknown extension falls
    // back to sniffing the first 4096 bytes, so "list.dat" holding a cdcat catalogue is read as
    // hcf.
    if (format.empty()) {
        if (ext == "hcf" || ext == "xml")
            format = "hcf";
        else if (ext == "csv" || ext == "tsv" || ext == "txt" || ext == "tab")
            format = "csv";
        else
            format = LooksLikeCdcat(ReadFileRange(file, 0, 4096)) ? "hcf" : "csv";
    }
    // Only an explicit --format can reach this check with another value, because detection yields
    // only hcf or csv.
    if (format != "hcf" && format != "csv")
        throw UsageError("--format takes hcf or csv");

    DelimitedOptions csv;
    // The extension sets the default separator even when --format is given: "a.tab" starts with a
    // tab, "a.txt" with a comma. --separator overrides both.
    csv.Separator = (ext == "tsv" || ext == "tab") ? '\t' : ',';
    if (auto v = args.Value("separator"))
        csv.Separator = ParseSeparator(*v);
    csv.HeaderRow = !args.Flag("no-header");
    csv.DiscColumn = args.Value("disc-column").value_or("");
    csv.DiscNumberColumn = args.Value("disc-number-column").value_or("");
    csv.PathColumn = args.Value("path-column").value_or("");
    csv.FolderColumn = args.Value("folder-column").value_or("");
    csv.NameColumn = args.Value("name-column").value_or("");
    csv.TypeColumn = args.Value("type-column").value_or("");
    csv.SizeColumn = args.Value("size-column").value_or("");
    csv.DateColumn = args.Value("date-column").value_or("");
    csv.TimeColumn = args.Value("time-column").value_or("");
    csv.CommentColumn = args.Value("comment-column").value_or("");
    // Without --date-format, the default already held by DelimitedOptions is kept.
    csv.DateFormat = args.Value("date-format").value_or(csv.DateFormat);
    csv.Encoding = args.Value("encoding").value_or("");
    csv.DiscName = args.Value("disc-name").value_or("");

    bool dryRun = args.Flag("dry-run");
    // A dry run creates no folder. The catalogue's folder is made only when the import may write.
    if (!dryRun)
        MakeFolders(FolderOf(ctx.cataloguePath));
    auto base = OpenCatalogue(ctx);
    ImportProgressFn progress;
    if (args.Flag("progress"))
        progress = [&](std::uint64_t done, std::uint64_t total) {
            if (total > 0)
                ctx.err << "\r" << done * 100 / total << " %" << std::flush;
        };
    // A cdcat file names its discs as it goes: counted first, so that a file with too many is
    // refused before anything is written.
    if (format == "hcf" && !dryRun && CountCdcatDiscs(file, maxDiscs) > maxDiscs)
        throw Error(file + ": the file holds more than " + std::to_string(maxDiscs) +
                    " discs, more than one import adds (see --max-discs)");
    // Every disc read from the file is handed to this one CatalogueImport. Commit is reached only
    // if the whole file was read without throwing.
    CatalogueImport import(*base, dryRun, maxDiscs);
    if (format == "hcf")
        ImportCdcatFile(file, import, progress);
    else
        ImportDelimitedFile(file, csv, import, progress);
    import.Commit();
    // Ends the progress line so that the reports below start on a line of their own.
    if (progress)
        ctx.err << "\n";

    // Totals over the added discs, used by the dry-run summary and the note about renamed names.
    std::size_t entries = 0, renamed = 0;
    for (const ImportedSummary& s : import.Added()) {
        ctx.out << "Disc " << s.Index << " (number " << s.Number << "): " << DisplayText(s.Name)
                << ", " << s.Entries << " entries\n";
        entries += s.Entries;
        renamed += s.RenamedNames;
    }
    if (renamed > 0)
        ctx.err << renamed << " names held \"/\", which separates folders: it is stored as \"_\"\n";
    if (import.Added().empty())
        ctx.err << "tavrel-cli: " << DisplayText(file) << " holds no discs; nothing was added\n";
    else if (dryRun && import.DiscCount() > import.MaxDiscs()) {
        ctx.err << "Dry run: the file holds " << import.DiscCount() << " discs, more than "
                << import.MaxDiscs() << " (--max-discs): the import would be refused; nothing "
                << "was changed\n";
        return 1;
    } else if (dryRun)
        ctx.err << "Dry run: " << import.Added().size() << " discs with " << entries
                << " entries would be added; nothing was changed\n";
    // A file with no discs still gives status 0, with only the note on standard error.
    return 0;
}

REGISTER_COMMAND(
    "import",
    "import FILE [--format hcf|csv] [--dry-run] [--progress] [--separator C|tab] [--no-header] "
    "[--disc-column C] [--disc-number-column C] [--path-column C] [--folder-column C] "
    "[--name-column C] [--type-column C] [--size-column C] [--date-column C] [--time-column C] "
    "[--comment-column C] [--date-format F] [--encoding NAME] [--disc-name T] [--max-discs N]",
    "Add the discs of a cdcat catalogue (.hcf) or of a delimited text list (one row per file) to "
    "the catalogue, each with a new number. A column C is a number from 1 or a header text; the "
    "date format F uses YYYY, YY, MM, DD, hh, mm, ss (default YYYY-MM-DD). At most N discs are "
    "added in one import (default 100000); with --dry-run nothing is written and the discs are "
    "counted.",
    RunImport);

} // namespace
} // namespace tavrel::cli
