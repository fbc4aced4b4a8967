/*
 * Turns the SOURCE argument of the drive-reading verbs into a drive table, takes the exclusion and
 * checksum options from the arguments or else from the settings file, and writes a disc
 * comparison's changes as text or JSON. RunDiscCompare uses all of these in order. It reads the
 * arguments, opens the catalogue and the disc's content, and resolves the source to a root. It
 * then runs VerifyDisc with the exclusions and an optional throttled progress line, prints the
 * result and makes it the exit status.
 */
#include "cli/SourceOptions.h"

#include "acquisition/DiscCompare.h"
#include "catalogue/Base.h"
#include "catalogue/DosTime.h"
#include "platform/DriveTable.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "shell/Settings.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <ostream>

namespace tavrel::cli {

namespace {

// A letter the table does not use, from Z down; 0 when all are taken.
char FreeDriveLetter(const DriveTable& table) {
    // Letters are tried from Z down to C, so A and B are never given to a path; the first letter
    // with no drive in the table is used.
    for (char c = 'Z'; c >= 'C'; --c)
        if (!table.Find(c))
            return c;
    return 0;
}

} // namespace

Source ResolveSource(const std::string& source) {
    DriveTableConfig config = GetDriveTableConfig();
    config.virtualDrives = ReadVirtualDrives(SettingsFilePath());
    Source out;
    // A single letter, or a letter and a colon, is a drive only when no file or folder of that
    // name exists: a file named "E" in the current folder makes "E" a path. The letter is
    // upper-cased, so "e:" and "E" name the same drive.
    bool isLetter = (source.size() == 1 || (source.size() == 2 && source[1] == ':')) &&
                    std::isalpha(static_cast<unsigned char>(source[0])) && !FileExists(source) &&
                    !DirectoryExists(source);
    if (isLetter) {
        out.Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(source[0])));
    } else {
        if (!FileExists(source) && !DirectoryExists(source))
            throw Error("\"" + source + "\" is neither a drive letter, an image nor a folder");
        // The path becomes a virtual drive for this run, so that it is read as any drive.
        out.Letter = FreeDriveLetter(DriveTable::Build(config));
        if (!out.Letter)
            throw Error("every drive letter is taken");
        // The table is built again below with this entry added, so the path is read like any other
        // drive.
        config.virtualDrives[out.Letter] = source;
    }
    out.Drives = std::make_unique<TableScanDrives>(DriveTable::Build(config));
    return out;
}

// --no-excludes gives an empty list, and any --exclude with it is a usage error. Otherwise the
// given patterns replace the ScanExclude setting rather than adding to it.
std::vector<std::string> ExcludeOption(const Args& args) {
    std::vector<std::string> given = args.Values("exclude");
    if (args.Flag("no-excludes")) {
        if (!given.empty())
            throw UsageError("--exclude and --no-excludes exclude each other");
        return {};
    }
    if (!given.empty())
        return given;
    return Settings(SettingsFilePath()).ScanExclude();
}

ChecksumAlgorithm AlgorithmOption(const Args& args) {
    if (auto v = args.Value("checksum-algorithm")) {
        auto a = ParseChecksumAlgorithm(*v);
        if (!a)
            throw UsageError("--checksum-algorithm is xxh3-128 or sha256, not \"" + *v + "\"");
        return *a;
    }
    return Settings(SettingsFilePath()).ChecksumAlgorithmSetting();
}

void PrintChanges(const ContentChanges& changes, std::ostream& out) {
    for (const ContentChange& c : changes.Items)
        out << DisplayText(DescribeChange(c)) << "\n";
    out << changes.Summary() << "\n";
    if (!changes.ChecksumsCompared && !changes.NoChecksums.empty())
        out << "Checksums not compared: " << DisplayText(changes.NoChecksums) << "\n";
}

Json ChangesJson(const ContentChanges& changes) {
    Json items = Json::array();
    for (const ContentChange& c : changes.Items) {
        using K = ContentChange::Kind;
        Json j;
        // A removed entry is reported as "missing", the same word the Summary uses; any kind other
        // than the first three is written as "unreadable".
        j["Kind"] = c.What == K::Added     ? "added"
                    : c.What == K::Removed ? "missing"
                    : c.What == K::Changed ? "changed"
                                           : "unreadable";
        j["Path"] = Text(c.Path);
        j["Folder"] = c.Folder;
        // Only a changed entry carries the Checksum, Size, Time and Type fields and the old and
        // new sizes and times; other kinds leave these keys out.
        if (c.What == K::Changed) {
            j["Checksum"] = c.Content;
            j["Size"] = c.Size;
            j["Time"] = c.Time;
            j["Type"] = c.Type;
            j["OldSize"] = c.OldSize;
            j["NewSize"] = c.NewSize;
            j["OldTime"] = c.OldTime;
            j["NewTime"] = c.NewTime;
        }
        if (c.What == K::Unreadable) {
            j["Error"] = std::strerror(c.Error);
            j["Offset"] = c.Offset;
        }
        items.push_back(std::move(j));
    }
    Json out;
    out["Summary"] = {{"Added", changes.Added},
                      {"Missing", changes.Removed},
                      {"Changed", changes.Changed},
                      {"Unreadable", changes.Unreadable},
                      {"FilesCompared", changes.FilesCompared},
                      {"ChecksumsCompared", changes.ChecksumsCompared},
                      {"Text", changes.Summary()}};
    if (!changes.NoChecksums.empty())
        out["NoChecksums"] = Text(changes.NoChecksums);
    out["Changes"] = std::move(items);
    return out;
}

int RunDiscCompare(Context& ctx, const char* verb) {
    // exclude takes a value and may repeat; the four other names are flags. At most two positional
    // words are allowed: the disc index, then the source.
    Args args(ctx.words, {"exclude"}, {"json", "progress", "no-excludes", "no-checksums"});
    args.MaxPositional(2);
    const std::string& discArg = args.Need(0, "disc index");
    const std::string& sourceArg = args.Need(1, "source");
    // Options are read before the catalogue is opened, so a usage error is raised before the
    // catalogue is touched.
    std::vector<std::string> exclude = ExcludeOption(args);
    auto base = OpenCatalogue(ctx);
    TCDCDisc& disc = base->Disc(ParseDiscIndex(discArg, *base));
    disc.EnsureContent();
    Source source = ResolveSource(sourceArg);
    ScanRoot root = source.Drives->Root(source.Letter);

    FreshScanOptions options;
    options.Exclude = std::move(exclude);
    options.Log = [&](const std::string& line) { ctx.err << DisplayText(line) << "\n"; };
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point shown = start;
    WalkCounters last;
    // Each progress line starts with a carriage return so it overwrites the one before, and only
    // the final call ends the line. Example: 1,500,000,000 bytes after 10 s show "1500.0 MB read,
    // 150.0 MB/s"; at zero elapsed time the rate shows 0.
    auto show = [&](bool final) {
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double mb = static_cast<double>(last.BytesHashed) / 1e6;
        char line[160];
        std::snprintf(line, sizeof line, "\r%d files, %.1f MB read, %.1f MB/s", last.FileCount, mb,
                      seconds > 0 ? mb / seconds : 0.0);
        ctx.err << line << (final ? "\n" : "") << std::flush;
    };
    if (args.Flag("progress")) {
        options.Progress = [&](const WalkCounters& c, const std::string&) {
            last = c;
            // Counters are recorded on every callback, but a line is drawn at most once every 250
            // ms.
            if (Clock::now() - shown >= std::chrono::milliseconds(250)) {
                shown = Clock::now();
                show(false);
            }
        };
    }
    VerifyReport report = VerifyDisc(disc, root, options, !args.Flag("no-checksums"));
    if (args.Flag("progress")) {
        // The throttle may have skipped the last callback, so the final line uses the report's own
        // counters.
        last = report.Counters;
        show(true);
    }
    const ContentChanges& changes = report.Changes;
    if (args.Flag("json")) {
        Json out = ChangesJson(changes);
        out["Disc"] = disc.Index;
        out["Verb"] = verb;
        out["Same"] = changes.Same();
        ctx.out << out.dump(2) << "\n";
    } else {
        PrintChanges(changes, ctx.out);
        if (!report.HadChecksums)
            ctx.out << "The disc has no checksums: names, sizes and times were compared\n";
    }
    return changes.Same() ? 0 : 1;
}

} // namespace tavrel::cli
