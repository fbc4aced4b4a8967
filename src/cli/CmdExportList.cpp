// tavrel-cli export-list OUT [--format csv|jsonl]: every entry of every disc as a list.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "export/ListExport.h"

#include <ostream>

namespace tavrel::cli {
namespace {

// Runs export-list. It picks the format from --format or else from the output name. It then
// streams every disc's entries to standard output or to a file, naming each skipped disc on
// standard error.
int RunExportList(Context& ctx) {
    Args args(ctx.words, {"format"}, {});
    args.MaxPositional(1);
    const std::string& out = args.Need(0, "output file (or - for standard output)");
    std::string format = args.Value("format").value_or("");
    if (format.empty()) {
        // A name ending in .jsonl or .json gives JSON lines, and anything else gives CSV. The
        // length test needs more than 6 characters: "ab.json" (7) gives jsonl, but "a.json" (6)
        // gives csv.
        bool json = out.size() > 6 && (out.compare(out.size() - 6, 6, ".jsonl") == 0 ||
                                       out.compare(out.size() - 5, 5, ".json") == 0);
        format = json ? "jsonl" : "csv";
    }
    if (format != "csv" && format != "jsonl")
        throw UsageError("--format takes csv or jsonl");
    ListFormat f = format == "csv" ? ListFormat::Csv : ListFormat::JsonLines;
    auto base = OpenCatalogue(ctx);
    // A disc that cannot be read is left out and named, as stats and duplicates do.
    int skipped = 0;
    auto skip = [&](int disc, const std::string& reason) {
        ++skipped;
        ctx.err << "skipped disc " << disc << " (" << DisplayText(base->Disc(disc).Name)
                << "): " << DisplayText(reason) << "\n";
    };
    // "-" writes the bytes straight to ctx.out through the callback, flushed at the end. No
    // summary is written, so standard output holds only the list.
    if (out == "-") {
        WriteCatalogueList(
            *base, f,
            [&](std::string_view bytes) {
                ctx.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            },
            {}, skip);
        ctx.out.flush();
        return 0;
    }
    std::uint64_t rows = ExportCatalogueList(*base, f, out, {}, skip);
    // The disc count leaves out the skipped discs: 10 discs with 2 skipped reports 8.
    ctx.err << rows << " entries of " << base->Count() - skipped << " discs exported to "
            << DisplayText(out) << "\n";
    return 0;
}

REGISTER_COMMAND("export-list", "export-list OUT|- [--format csv|jsonl]",
                 "Write every file and folder of every disc as a list, one row per entry: disc "
                 "number, disc name, path, name, type, size, date-time (ISO 8601) and comment. "
                 "CSV per RFC 4180 or JSON lines, UTF-8.",
                 RunExportList);

} // namespace
} // namespace tavrel::cli
