// tavrel-cli duplicates [--key name-size|size-time|content] [--min-size N] [--same-disc] [--limit
// N]
// [--json]: files that exist more than once across the discs, most wasted bytes first.

#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/ShelfOptions.h"
#include "search/Duplicates.h"

#include <cstdio>
#include <ostream>

namespace tavrel::cli {
namespace {

// Maps the key back to its option word for the JSON output. The trailing return covers any value
// the switch does not name.
const char* KeyName(DuplicateKey key) {
    switch (key) {
    case DuplicateKey::NameSize:
        return "name-size";
    case DuplicateKey::SizeTime:
        return "size-time";
    case DuplicateKey::Content:
        return "content";
    }
    return "name-size";
}

// Runs the duplicates verb. It reads the key and minimum size through ReadDuplicateOptions and
// checks --limit before the catalogue is opened. It then prints up to limit groups in the order
// FindDuplicates returns them, with the totals on standard error.
int RunDuplicates(Context& ctx) {
    Args args(ctx.words, {"key", "min-size", "limit"}, {"json", "same-disc"});
    args.MaxPositional(0);
    DuplicateOptions options;
    ReadDuplicateOptions(args, options);
    // AcrossDiscsOnly is set unless --same-disc is given.
    options.AcrossDiscsOnly = !args.Flag("same-disc");
    // SIZE_MAX stands for no limit. --limit 0 is accepted: no group is printed, but the totals
    // still count every group.
    std::size_t limit = SIZE_MAX;
    if (auto l = args.Value("limit")) {
        const std::int64_t n = ParseInteger(*l, "--limit");
        if (n < 0)
            throw UsageError("--limit is a number of groups from 0");
        limit = static_cast<std::size_t>(n);
    }
    auto base = OpenCatalogue(ctx);
    const DuplicateResult r = FindDuplicates(*base, options);
    // For example, a limit of 5 with 3 groups shows 3. The totals below use all of r.Groups, not
    // only the shown ones.
    const std::size_t shown = std::min(limit, r.Groups.size());
    if (args.Flag("json")) {
        Json groups = Json::array();
        for (std::size_t i = 0; i < shown; ++i) {
            const DuplicateGroup& g = r.Groups[i];
            Json items = Json::array();
            // A group's files are the FileRef range from r.begin(g) to r.end(g), and the group's
            // name is taken from its first file.
            for (const FileRef* f = r.begin(g); f != r.end(g); ++f)
                items.push_back({{"DiscIndex", f->Disc},
                                 {"Disc", Text(base->Disc(f->Disc).Name)},
                                 {"Path", Text(r.PathOf(*f))},
                                 {"Time", r.TimeOf(*f)}});
            // Copies, Discs and Wasted are taken from the group as FindDuplicates computed them.
            groups.push_back({{"Name", Text(std::string(r.NameOf(*r.begin(g))))},
                              {"Size", g.Size},
                              {"Copies", g.Count},
                              {"Discs", g.DiscCount},
                              {"Wasted", g.Wasted},
                              {"Items", std::move(items)}});
        }
        // Skipped holds the discs that were not read, as SkippedJson renders them. The document is
        // indented one space per level.
        Json out = {{"Key", KeyName(options.Key)},          {"MinSize", options.MinSize},
                    {"FilesConsidered", r.FilesConsidered}, {"GroupCount", r.Groups.size()},
                    {"WastedBytes", r.WastedBytes},         {"Groups", std::move(groups)},
                    {"Skipped", SkippedJson(r.Skipped)}};
        ctx.out << out.dump(1) << "\n";
    } else {
        for (std::size_t i = 0; i < shown; ++i) {
            const DuplicateGroup& g = r.Groups[i];
            ctx.out << g.Count << " copies on " << g.DiscCount << " disc(s), " << g.Size
                    << " bytes each, " << g.Wasted
                    << " bytes wasted: " << DisplayText(std::string(r.NameOf(*r.begin(g)))) << "\n";
            for (const FileRef* f = r.begin(g); f != r.end(g); ++f)
                ctx.out << "    " << DiscLabel(*base, f->Disc) << "\t" << DisplayText(r.PathOf(*f))
                        << "\n";
        }
    }
    // Skipped discs and totals go to standard error in both modes, so standard output holds only
    // the listing or the JSON.
    NoteSkipped(ctx.err, r.Skipped);
    ctx.err << r.Groups.size() << " group(s) of copies, " << HumanBytes(r.WastedBytes)
            << " wasted; " << r.FilesConsidered << " file(s) considered\n";
    return 0;
}

REGISTER_COMMAND(
    "duplicates",
    "duplicates [--key name-size|size-time|content] [--min-size N[k|m|g]] [--same-disc] "
    "[--limit N] [--json]",
    "Files that exist more than once: the same name (ignoring case) and size, the "
    "same size and time, or the same checksum (--key content: discs scanned with "
    "checksums; the others are named as skipped). Files of at least --min-size (1m) count; groups "
    "need copies "
    "on two discs unless --same-disc. Most wasted bytes first.",
    RunDuplicates);

// Runs the redundant verb. It takes the same key options as duplicates, and for each disc from
// FindRedundantDiscs it prints how much of it other discs hold and which discs hold it.
int RunRedundant(Context& ctx) {
    Args args(ctx.words, {"key", "min-size"}, {"json", "covered-only"});
    args.MaxPositional(0);
    DuplicateOptions options;
    // MinSize is set to 0 before ReadDuplicateOptions, so every file counts by default while an
    // explicit --min-size still overrides it. The duplicates verb keeps the DuplicateOptions
    // default instead.
    options.MinSize = 0;
    ReadDuplicateOptions(args, options);
    auto base = OpenCatalogue(ctx);
    const RedundancyResult r = FindRedundantDiscs(*base, options);
    const bool coveredOnly = args.Flag("covered-only");
    // covered counts every fully covered disc, even those --covered-only hides, so the total on
    // standard error does not depend on that flag. FullyCovered adds as 0 or 1.
    int covered = 0;
    for (const DiscCoverage& c : r.Discs)
        covered += c.FullyCovered();
    if (args.Flag("json")) {
        Json discs = Json::array();
        for (const DiscCoverage& c : r.Discs) {
            // --covered-only filters what is printed; it does not change the totals.
            if (coveredOnly && !c.FullyCovered())
                continue;
            Json holders = Json::array();
            for (const auto& h : c.Holders)
                holders.push_back({{"DiscIndex", h.Disc},
                                   {"Disc", Text(base->Disc(h.Disc).Name)},
                                   {"Files", h.Files},
                                   {"Bytes", h.Bytes}});
            discs.push_back({{"DiscIndex", c.Disc},
                             {"Disc", Text(base->Disc(c.Disc).Name)},
                             {"Files", c.Files},
                             {"Bytes", c.Bytes},
                             {"CoveredFiles", c.CoveredFiles},
                             {"CoveredBytes", c.CoveredBytes},
                             {"Share", c.Share()},
                             {"FullyCovered", c.FullyCovered()},
                             {"Holders", std::move(holders)}});
        }
        Json out = {{"Key", KeyName(options.Key)},
                    {"MinSize", options.MinSize},
                    {"FullyCovered", covered},
                    {"Discs", std::move(discs)},
                    {"Skipped", SkippedJson(r.Skipped)}};
        ctx.out << out.dump(1) << "\n";
    } else {
        for (const DiscCoverage& c : r.Discs) {
            if (coveredOnly && !c.FullyCovered())
                continue;
            char share[32];
            // Share is a fraction, so 0.4567 prints as " 45.7%" in a field five characters wide.
            std::snprintf(share, sizeof share, "%5.1f%%", c.Share() * 100.0);
            ctx.out << share << "  " << DiscLabel(*base, c.Disc) << ": " << c.CoveredFiles << " of "
                    << c.Files << " file(s), " << c.CoveredBytes << " of " << c.Bytes
                    << " bytes elsewhere" << (c.FullyCovered() ? " (fully covered)" : "") << "\n";
            // Each holder is another disc, with the number of this disc's files and bytes that it
            // also holds.
            for (const auto& h : c.Holders)
                ctx.out << "        on " << DiscLabel(*base, h.Disc) << ": " << h.Files
                        << " file(s), " << h.Bytes << " bytes\n";
        }
    }
    NoteSkipped(ctx.err, r.Skipped);
    ctx.err << covered << " disc(s) fully covered by other discs\n";
    return 0;
}

REGISTER_COMMAND(
    "redundant",
    "redundant [--key name-size|size-time|content] [--min-size N[k|m|g]] [--covered-only] "
    "[--json]",
    "For each disc, the share of its files (by bytes) that also exist on other discs, "
    "and the discs that hold them; fully covered discs first. Every file counts "
    "unless --min-size is given.",
    RunRedundant);

} // namespace
} // namespace tavrel::cli
