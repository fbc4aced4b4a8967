// tavrel-cli scan SOURCE|--manual [fields...]: scan a drive, an ISO image or a folder into the
// catalogue, answering the scan's questions from options.

#include "acquisition/DiscCompare.h"
#include "acquisition/TableScanDrives.h"
#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "cli/SourceOptions.h"
#include "platform/Files.h"
#include "platform/Interrupt.h"
#include "platform/Paths.h"
#include "shell/Settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <ostream>

namespace tavrel::cli {
namespace {

// sscanf returns 3 only when nothing follows the day, so "2004-05-06x" (4 fields) is refused. 1980
// to 2107 is the span a DOS date can hold, and the time is packed as midnight.
std::uint32_t ParseCreated(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || y < 1980 ||
        y > 2107 || m < 1 || m > 12 || d < 1 || d > 31)
        throw UsageError("--created: \"" + text +
                         "\" is not a date from 1980 to 2107 (YYYY-MM-DD)");
    return PackDosDateTime({y, m, d, 0, 0, 0});
}

// Answers the scan's questions from the command-line options instead of dialogs. Archives,
// checksums and details fall back to the settings file when neither option of a pair is given.
class CliScanUi : public ScanUi {
public:
    CliScanUi(const Args& args, TCDCBase& base, std::ostream& out, std::ostream& err)
        : args_(args)
        , base_(base)
        , out_(out)
        , err_(err) {}

    // Ctrl+C or SIGTERM: the scan stops and adds nothing.
    bool CancelRequested() override { return Interrupted(); }
    bool AskRescanWithChanges(const std::string&, const std::string&, const std::string& text,
                              const ContentChanges& changes) override {
        // With --rescan the changes are printed before the question is answered yes. Without it,
        // only the question's text is printed.
        if (args_.Flag("rescan"))
            ShowChanges(changes);
        return AskRescan(text);
    }
    bool DryRun() override { return args_.Flag("dry-run"); }
    // Records that changes were listed, so that RunScan can count a dry run that listed them as a
    // success.
    void ShowChanges(const ContentChanges& changes) override {
        PrintChanges(changes, out_);
        changesShown_ = true;
    }
    bool ChangesShown() const { return changesShown_; }
    // The explicit flag wins, then its negation, then the settings file, which is read again on
    // each call.
    bool ScanChecksums() override {
        if (args_.Flag("checksums"))
            return true;
        if (args_.Flag("no-checksums"))
            return false;
        return Settings(SettingsFilePath()).ScanChecksums();
    }
    ChecksumAlgorithm ChecksumAlgorithmToUse() override { return AlgorithmOption(args_); }
    bool ScanDetails() override {
        if (args_.Flag("details"))
            return true;
        if (args_.Flag("no-details"))
            return false;
        return Settings(SettingsFilePath()).ScanDetails();
    }
    std::vector<std::string> ScanExclude() override { return ExcludeOption(args_); }

    // Only --rescan answers yes. --no-rescan behaves like no option here and is checked only for a
    // clash with --rescan.
    bool AskRescan(const std::string& text) override {
        bool yes = args_.Flag("rescan");
        if (!yes) {
            // One line per line of the question, each escaped (the disc's name is in it).
            std::size_t start = 0;
            // CRLF counts as one break and a lone CR or LF as one each. For example, "A\r\nB"
            // prints "A" and "B" on two lines.
            while (start <= text.size()) {
                std::size_t end = text.find_first_of("\r\n", start);
                if (end == std::string::npos)
                    end = text.size();
                err_ << DisplayText(std::string_view(text).substr(start, end - start)) << "\n";
                if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
                    ++end;
                start = end + 1;
            }
            err_ << "(not rescanned: give --rescan to rescan it)\n";
        }
        return yes;
    }

    // --name overrides the proposed name. If no name remains, false is returned and the scan adds
    // no disc.
    bool EditNewDisc(NewDiscFields& f) override {
        if (auto v = args_.Value("name"))
            f.Name = *v;
        if (f.Name.empty()) {
            err_ << "The disc needs a name: give --name.\n";
            return false;
        }
        f.Author = args_.Value("author").value_or(f.Author);
        f.Description = args_.Value("description").value_or(f.Description);
        if (auto v = args_.Value("category")) {
            std::int64_t c = ParseInteger(*v, "category");
            // Categories are 0 to 9, and any other number is a usage error.
            if (c < 0 || c > 9)
                throw UsageError("--category takes one of the ten categories, 0 to 9");
            f.Category = static_cast<int>(c);
        }
        if (auto v = args_.Value("media-type")) {
            // Only a value made of digits alone is taken as an index. "-1" or an empty value goes
            // the text route.
            bool numeric = !v->empty() && v->find_first_not_of("0123456789") == std::string::npos;
            if (numeric) {
                f.MediaTypeIndex = static_cast<int>(ParseInteger(*v, "media type"));
            } else {
                // A new text joins the catalogue's media types, as the new-disc dialog does.
                auto& types = base_.MediaType;
                // The text is converted by ListEntryText before it is compared. For example, with
                // types [CD, DVD], "Blu-ray" is appended and gets index 2.
                std::string type = ListEntryText(*v);
                auto it = std::find(types.begin(), types.end(), type);
                if (it == types.end())
                    it = types.insert(types.end(), type);
                f.MediaTypeIndex = static_cast<int>(it - types.begin());
            }
        }
        if (auto v = args_.Value("created"))
            f.Created = ParseCreated(*v);
        return true;
    }

    void ShowWarning(const std::string& caption, const std::string& text) override {
        err_ << DisplayText(caption) << ": " << DisplayText(text) << "\n";
    }
    // Scan notes (damaged archives, folders that could not be read) go to standard error.
    void Log(const std::string& text, int, bool) override { err_ << DisplayText(text) << "\n"; }
    bool ScanArchives() override {
        if (args_.Flag("archives"))
            return true;
        if (args_.Flag("no-archives"))
            return false;
        return Settings(SettingsFilePath()).ScanArchives();
    }

    void ProgressUpdate(const std::string&, int position, const std::string&,
                        std::int32_t fileCount) override {
        // The carriage return redraws one line while scanning. ProgressEnd closes it with a
        // newline.
        if (args_.Flag("progress"))
            err_ << "\r" << fileCount << " files, " << position << " %" << std::flush;
    }
    void ProgressEnd() override {
        if (args_.Flag("progress"))
            err_ << "\n";
    }

private:
    // A reference: the Args must outlive this object, as RunScan's local Args does.
    const Args& args_;
    TCDCBase& base_;
    std::ostream& out_;
    std::ostream& err_;
    // Set only by ShowChanges.
    bool changesShown_ = false;
};

int RunScan(Context& ctx) {
    Args args(ctx.words,
              {"name", "author", "description", "category", "media-type", "created", "exclude",
               "checksum-algorithm"},
              {"manual", "rescan", "no-rescan", "progress", "archives", "no-archives", "checksums",
               "no-checksums", "no-excludes", "dry-run", "details", "no-details"});
    args.MaxPositional(1);
    // Each pair of opposite options is refused before anything is opened.
    if (args.Flag("rescan") && args.Flag("no-rescan"))
        throw UsageError("--rescan and --no-rescan exclude each other");
    if (args.Flag("archives") && args.Flag("no-archives"))
        throw UsageError("--archives and --no-archives exclude each other");
    if (args.Flag("checksums") && args.Flag("no-checksums"))
        throw UsageError("--checksums and --no-checksums exclude each other");
    if (args.Flag("details") && args.Flag("no-details"))
        throw UsageError("--details and --no-details exclude each other");
    if (args.Flag("no-excludes") && !args.Values("exclude").empty())
        throw UsageError("--exclude and --no-excludes exclude each other");
    bool manual = args.Flag("manual");
    // Exactly one of --manual or a source is required: --manual with a source, or neither, is a
    // usage error.
    if (manual == !args.Positional().empty())
        throw UsageError(manual ? "--manual takes no source" : "missing source (or --manual)");
    if (manual && args.Flag("dry-run"))
        throw UsageError("--dry-run compares a source with its catalogued disc: not with --manual");
    // The algorithm name is checked here so that a bad name fails before any scan.
    if (auto v = args.Value("checksum-algorithm"); v && !ParseChecksumAlgorithm(*v))
        throw UsageError("--checksum-algorithm is xxh3-128 or sha256, not \"" + *v + "\"");

    Source source;
    if (!manual)
        source = ResolveSource(args.Positional()[0]);
    TableScanDrives noDrives; // a disc by hand touches no drive
    // When the source brings no drives (as with --manual), the empty table stands in.
    ScanDrives& drives = source.Drives ? static_cast<ScanDrives&>(*source.Drives) : noDrives;
    char letter = source.Letter;

    MakeFolders(FolderOf(ctx.cataloguePath));
    auto base = OpenCatalogue(ctx);
    // The disc gets a fresh number from the catalogue. A negative result from Scan means it was
    // not added.
    auto disc = std::make_shared<TCDCDisc>(base->NewDiscNumber(), base.get());
    CliScanUi ui(args, *base, ctx.out, ctx.err);
    int index = Scan(disc, letter, drives, ui);
    if (index < 0) {
        // A dry run always ends with a negative index, so it counts as a success once changes were
        // listed.
        if (args.Flag("dry-run") && ui.ChangesShown())
            return 0;
        ctx.err << "tavrel-cli: nothing was added\n";
        return 1;
    }
    ctx.out << "Disc " << index << " (number " << disc->Number << "): " << DisplayText(disc->Name)
            << ", " << disc->Tree().EntryCount() << " entries";
    // Each count is appended only when it is non-zero.
    if (disc->UnreadableFolders > 0)
        ctx.out << ", " << disc->UnreadableFolders << " folders could not be read";
    if (disc->UnreadableFiles > 0)
        ctx.out << ", " << disc->UnreadableFiles << " files could not be read";
    if (disc->Excluded > 0)
        ctx.out << ", " << disc->Excluded << " excluded";
    ctx.out << "\n";
    return 0;
}

REGISTER_COMMAND(
    "scan",
    "scan SOURCE|--manual [--name T] [--author T] [--description T] [--category N] "
    "[--media-type N|TEXT] [--created YYYY-MM-DD] [--rescan|--no-rescan] "
    "[--dry-run] [--archives|--no-archives] [--checksums|--no-checksums] "
    "[--checksum-algorithm xxh3-128|sha256] [--details|--no-details] "
    "[--exclude PATTERN]... [--no-excludes] [--progress]",
    "Scan a drive letter, an ISO image or a folder (or make a disc by hand) into the "
    "catalogue. Without --name the volume label is the name. --archives records the "
    "members of archives (zip, 7z, rar, tar...) as folders; --checksums stores each "
    "file's checksum beside the disc (Disc<N>.cdh); --details records each audio file's "
    "tags, each picture's photo data and each video's duration and size in its "
    "comment, folders' file_id.diz/descript.ion texts, and pictures' thumbnails "
    "(Disc<N>.cdt); --exclude skips names matching a "
    "pattern (instead of the ScanExclude setting; --no-excludes skips nothing). The "
    "settings ScanArchives, ScanChecksums, ChecksumAlgorithm and ScanDetails decide without the "
    "options. A rescan (--rescan) keeps the disc's number and description and lists "
    "what changed; --dry-run only lists it.",
    RunScan);

} // namespace
} // namespace tavrel::cli
