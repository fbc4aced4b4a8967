// tavrel-cli search PATTERN [options]: a search over the catalogue's marked discs.
//
// Without --sort the rows are printed as the discs are searched, straight from the content
// files (SearchFiles: no disc is loaded); with --sort the whole result is made and sorted first.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "cli/SearchOptions.h"
#include "platform/Interrupt.h"
#include "search/ByteWalk.h"
#include "search/FoundItems.h"
#include "search/SearchEngine.h"

#include <ostream>

namespace tavrel::cli {
namespace {

// Prints rows as text (tab-separated columns), as JSON (an array of objects, laid out as
// nlohmann-json's dump(1) lays it out) or not at all (--count), up to a limit.
class RowPrinter {
public:
    enum class Form { Text, Json, Count };

    // A negative limit means no limit, as RunSearch passes -1 when --limit is absent.
    RowPrinter(std::ostream& os, Form form, std::int64_t limit)
        : out_(os)
        , form_(form)
        , limit_(limit) {}

    // False once the limit is reached (the row is then not taken).
    bool Add(const FileSearchRow& r) {
        // With limit 0 the first row is refused and nothing is printed.
        if (limit_ >= 0 && given_ >= limit_)
            return false;
        ++given_;
        if (form_ == Form::Text)
            Text(r);
        else if (form_ == Form::Json)
            Json(r);
        out_.Ready();
        // Returns false on the row that reaches the limit, so the caller stops without offering
        // one more row. With limit 2, the second Add returns false.
        return limit_ < 0 || given_ < limit_;
    }

    // Call once after the last Add. JSON closes its array, or writes "[]" when no row came. Count
    // prints the number of rows, and text adds nothing.
    void Finish() {
        if (form_ == Form::Json)
            out_ << (given_ == 0 ? "[]\n" : "\n]\n");
        else if (form_ == Form::Count)
            out_ << given_ << '\n';
        out_.Flush();
    }

    std::int64_t Given() const { return given_; }

private:
    // The columns are disc, name, size and path. The size uses comma thousands, for example
    // 1234567 as "1,234,567".
    void Text(const FileSearchRow& r) {
        std::string& t = out_.Text();
        AppendDisplayText(t, r.Disc);
        t += '\t';
        AppendDisplayText(t, r.Name);
        t += '\t';
        t += FormatThousands(r.Size, ",");
        t += '\t';
        AppendDisplayText(t, r.Path);
        t += '\n';
    }

    void Json(const FileSearchRow& r) {
        std::string& t = out_.Text();
        // given_ was already raised in Add, so the value 1 marks the first row, which opens the
        // array. Every later row starts with a comma.
        t += given_ == 1 ? "[\n {\n  \"Disc\": " : ",\n {\n  \"Disc\": ";
        AppendJsonText(t, r.Disc);
        out_ << ",\n  \"DiscIndex\": " << std::int64_t{r.DiscIndex}
             << ",\n  \"IsDisc\": " << (r.IsDisc ? "true" : "false") << ",\n  \"Name\": ";
        AppendJsonText(t, r.Name);
        out_ << ",\n  \"Size\": " << r.Size << ",\n  \"Path\": ";
        AppendJsonText(t, r.Path);
        t += "\n }";
    }

    OutBuffer out_;
    Form form_;
    std::int64_t limit_;
    std::int64_t given_ = 0;
};

int RunSearch(Context& ctx) {
    // The shared search options plus --limit, --json and --count.
    Args args(ctx.words, SearchValueOptions({"limit"}), SearchFlagOptions({"json", "count"}));
    args.MaxPositional(1);
    const std::string& pattern = args.Need(0, "pattern");
    // -1 means every row is printed.
    std::int64_t limit = -1;
    if (auto v = args.Value("limit")) {
        limit = ParseInteger(*v, "--limit");
        if (limit < 0)
            throw UsageError("--limit takes a number of rows, 0 or more");
    }
    SearchRequest request = CliSearchRequest(args, pattern);
    std::optional<FoundSortState> sort = CliSortState(args);
    auto base = OpenCatalogue(ctx);

    // --count takes precedence over --json.
    RowPrinter::Form form = args.Flag("count")  ? RowPrinter::Form::Count
                            : args.Flag("json") ? RowPrinter::Form::Json
                                                : RowPrinter::Form::Text;
    RowPrinter printer(ctx.out, form, limit);
    SearchOutcome outcome;
    // The sorted path builds the whole result first. A cancelled search returns before any row or
    // summary is printed.
    if (sort) {
        FoundItems results;
        outcome = RunCliSearch(*base, args, pattern, results);
        if (outcome.Cancelled) {
            ctx.err << "tavrel-cli: the search was stopped before its end\n";
            return 1;
        }
        std::string name, path;
        for (std::size_t i = 0; i < results.size(); ++i) {
            const recFoundItem& item = results[i];
            name = results.Text(i, kColName);
            path = results.Text(i, kColPath);
            FileSearchRow row{item.DiscIndex, item.IsDisc,       item.Disc->Name,
                              name,           results.SizeOf(i), path};
            // Stops at the limit. The rows after it are not built.
            if (!printer.Add(row))
                break;
        }
    } else {
        // --count prints no row: their paths are not made.
        // Ctrl+C or SIGTERM stops the search: the rows given so far stay printed.
        outcome = SearchFiles(
            *base, request, [&](const FileSearchRow& row) { return printer.Add(row); }, 0,
            form != RowPrinter::Form::Count, [] { return Interrupted(); });
    }
    printer.Finish();
    // The number given is the rows the printer took, so with --limit it is at most the limit.
    ctx.err << SearchSummary(static_cast<int>(printer.Given()), outcome.StatusSuffix,
                             outcome.ElapsedMs)
            << "\n";
    // After a stop in the unsorted path, the rows given so far, the closing JSON and the summary
    // have been written before status 1 is returned.
    if (outcome.Cancelled) {
        ctx.err << "tavrel-cli: the search was stopped before its end\n";
        return 1;
    }
    return 0;
}

REGISTER_COMMAND(
    "search",
    "search PATTERN [--type wildcard|regex|plain] [--min N[b|k|m]] [--max N[b|k|m]] "
    "[--in all|names|comments] [--after DATE] [--before DATE] [--names-only] "
    "[--sort disc|name|size|path[:desc]] [--json] [--count] [--limit N]",
    "Search the names of the marked discs and their contents. Rows come in search order "
    "(catalogue order, then stored order) unless --sort is given; --count prints only the number "
    "of hits, --limit N stops after N rows. A folder whose name matches is listed and its "
    "contents are not searched. --in says where the pattern is looked for: names and comments "
    "(all, the default), names only, or comments only (the file details a scan read, or a "
    "description text; a disc's description; an entry without a comment is then no hit). "
    "--after DATE lists entries dated "
    "from that moment on, --before DATE those dated before it (DATE is YYYY-MM-DD, optionally "
    "with HH:MM or HH:MM:SS after a space or T; a bare date is its midnight, so --after "
    "2004-01-01 --before 2005-01-01 lists 2004); an entry's date is the date a picture was "
    "taken when its comment holds it, else its modified time; discs are listed by the pattern "
    "alone. --names-only searches the discs' names and descriptions, not their contents. Text "
    "rows show control characters escaped (\\x1b, \\n); JSON keeps them. The summary goes to "
    "standard error.",
    RunSearch);

} // namespace
} // namespace tavrel::cli
