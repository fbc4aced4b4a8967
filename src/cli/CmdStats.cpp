// tavrel-cli stats [--disc I | --category N [--sub-category NAME]] [--largest N] [--json]:
// figures of the catalogue, a category, a sub-category or one disc.

#include "browser/BrowserRules.h"
#include "catalogue/Base.h"
#include "catalogue/DosTime.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/ShelfOptions.h"
#include "search/Statistics.h"

#include <cstdio>
#include <ostream>

namespace tavrel::cli {
namespace {

// UnpackDosDateTime splits the packed DOS date and time into fields, and they are printed as
// "YYYY-MM-DD HH:MM:SS" with leading zeros.
std::string TimeText(std::uint32_t packed) {
    const DosDateTime t = UnpackDosDateTime(packed);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

// Picks at most one scope. --disc cannot be combined with the category options, and --sub-category
// is only valid together with --category. With no option at all, the whole catalogue is the scope.
StatisticsScope ReadScope(const Args& args, const TCDCBase& base) {
    const auto disc = args.Value("disc");
    const auto category = args.Value("category");
    const auto sub = args.Value("sub-category");
    if (disc && (category || sub))
        throw UsageError("--disc and --category go alone");
    if (sub && !category)
        throw UsageError("--sub-category needs --category");
    if (disc)
        return StatisticsScope::OfDisc(ParseDiscIndex(*disc, base));
    if (category) {
        const std::int64_t n = ParseInteger(*category, "--category");
        // Category indexes run from 0 to kCategoryCount - 1. For example, "--category 10" fails
        // when there are 10 categories.
        if (n < 0 || n >= kCategoryCount)
            throw UsageError("--category is a category index from 0 to " +
                             std::to_string(kCategoryCount - 1));
        if (sub)
            return StatisticsScope::OfSubCategory(static_cast<int>(n), *sub);
        return StatisticsScope::OfCategory(static_cast<int>(n));
    }
    return StatisticsScope::Catalogue();
}

Json TimedJson(const TCDCBase& base, const CatalogueStatistics& s, const TimedFile& t) {
    // A time of 0 means no dated file was found, so the JSON field becomes null rather than a 1980
    // date.
    if (t.Time == 0)
        return nullptr;
    return {{"DiscIndex", t.Ref.Disc},
            {"Disc", Text(base.Disc(t.Ref.Disc).Name)},
            {"Path", Text(s.PathOf(t.Ref))},
            {"Time", t.Time},
            {"Date", TimeText(t.Time)}};
}

int RunStats(Context& ctx) {
    Args args(ctx.words, {"disc", "category", "sub-category", "largest"}, {"json"});
    args.MaxPositional(0);
    auto base = OpenCatalogue(ctx);
    StatisticsOptions options;
    options.Scope = ReadScope(args, *base);
    // Without --largest, options.LargestCount keeps the default from StatisticsOptions. A value of
    // 0 asks for no largest files.
    if (auto l = args.Value("largest")) {
        const std::int64_t n = ParseInteger(*l, "--largest");
        if (n < 0 || n > 100000)
            throw UsageError("--largest is a number of files from 0 to 100000");
        options.LargestCount = static_cast<std::size_t>(n);
    }
    const CatalogueStatistics s = ComputeStatistics(*base, options);
    // JSON output uses Text, which keeps control characters for the JSON escaper. Text output uses
    // DisplayText and DiscLabel, which escape them for the terminal.
    if (args.Flag("json")) {
        Json types = Json::array();
        for (const TypeFigure& t : s.Types)
            types.push_back(
                {{"Extension", Text(t.Extension)}, {"Files", t.Files}, {"Bytes", t.Bytes}});
        Json largest = Json::array();
        for (const LargeFile& f : s.Largest)
            largest.push_back({{"DiscIndex", f.Ref.Disc},
                               {"Disc", Text(base->Disc(f.Ref.Disc).Name)},
                               {"Path", Text(s.PathOf(f.Ref))},
                               {"Size", f.Size}});
        Json media = Json::array();
        for (const MediaFigure& m : s.Media)
            media.push_back(
                {{"MediaTypeIndex", m.MediaTypeIndex}, {"Name", Text(m.Name)}, {"Discs", m.Discs}});
        Json out = {{"Discs", s.Discs},
                    {"EmptyDiscs", s.EmptyDiscs},
                    {"Folders", s.Folders},
                    {"Files", s.Files},
                    {"Bytes", s.Bytes},
                    {"Types", std::move(types)},
                    {"Largest", std::move(largest)},
                    {"Oldest", TimedJson(*base, s, s.Oldest)},
                    {"Newest", TimedJson(*base, s, s.Newest)},
                    {"Media", std::move(media)},
                    {"Lent", s.Lent},
                    {"Overdue", s.Overdue},
                    {"Skipped", SkippedJson(s.Skipped)}};
        // dump(1) indents each nesting level by one space.
        ctx.out << out.dump(1) << "\n";
    } else {
        // The skipped count is printed here, and the details of each skipped disc go to the error
        // stream at the end.
        ctx.out << "Discs: " << s.Discs << " (" << s.EmptyDiscs << " without files, "
                << s.Skipped.size() << " skipped)\n"
                << "Folders: " << s.Folders << "\nFiles: " << s.Files << "\nBytes: " << s.Bytes
                << " (" << HumanBytes(s.Bytes) << ")\n";
        // As in TimedJson, a time of 0 means there is no such file, so the line is left out.
        if (s.Oldest.Time != 0)
            ctx.out << "Oldest file: " << TimeText(s.Oldest.Time) << "  "
                    << DiscLabel(*base, s.Oldest.Ref.Disc) << "\t"
                    << DisplayText(s.PathOf(s.Oldest.Ref)) << "\n";
        if (s.Newest.Time != 0)
            ctx.out << "Newest file: " << TimeText(s.Newest.Time) << "  "
                    << DiscLabel(*base, s.Newest.Ref.Disc) << "\t"
                    << DisplayText(s.PathOf(s.Newest.Ref)) << "\n";
        ctx.out << "Lent: " << s.Lent << " (" << s.Overdue << " overdue)\n";
        ctx.out << "\nMedia types:\n";
        for (const MediaFigure& m : s.Media)
            ctx.out << "  " << m.Discs << "\t"
                    << (m.Name.empty() ? std::string("#").append(std::to_string(m.MediaTypeIndex))
                                       : DisplayText(m.Name))
                    << "\n";
        ctx.out << "\nFile types (files, bytes, extension):\n";
        for (const TypeFigure& t : s.Types)
            ctx.out << "  " << t.Files << "\t" << t.Bytes << "\t"
                    << (t.Extension.empty() ? "(none)"
                                            : std::string(".").append(DisplayText(t.Extension)))
                    << "\n";
        ctx.out << "\nLargest files:\n";
        for (const LargeFile& f : s.Largest)
            ctx.out << "  " << f.Size << "\t" << DiscLabel(*base, f.Ref.Disc) << "\t"
                    << DisplayText(s.PathOf(f.Ref)) << "\n";
    }
    // Skipped discs are reported in both output modes, and the command still returns 0 when some
    // discs were skipped.
    NoteSkipped(ctx.err, s.Skipped);
    return 0;
}

REGISTER_COMMAND("stats",
                 "stats [--disc I | --category N [--sub-category NAME]] [--largest N] [--json]",
                 "Figures of the catalogue, a category (0-9), a sub-category or one disc: discs, "
                 "folders, files, bytes, bytes by file type, the largest files (20), the oldest "
                 "and newest file times, discs by media type, lent and overdue discs.",
                 RunStats);

} // namespace
} // namespace tavrel::cli
