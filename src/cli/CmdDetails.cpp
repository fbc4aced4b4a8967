// tavrel-cli details DISC SOURCE: reads the file details of a catalogued disc from its source
// into its comments, keeping its tree.

#include "acquisition/DiscDetails.h"
#include "acquisition/ProbeClient.h"
#include "acquisition/Scanner.h"
#include "catalogue/Base.h"
#include "cli/Cli.h"
#include "cli/SourceOptions.h"
#include "platform/Interrupt.h"

#include <ostream>

namespace tavrel::cli {
namespace {

// Runs the details verb. It resolves the disc and the source, refuses an image root, and lets
// FillDiscDetails read files through a ProbeClient. Progress is logged to standard error, and the
// run stops when interrupted.
int RunDetails(Context& ctx) {
    Args args(ctx.words, {}, {"no-thumbnails"});
    args.MaxPositional(2);
    const std::string& discArg = args.Need(0, "disc index");
    const std::string& sourceArg = args.Need(1, "source");
    auto base = OpenCatalogue(ctx);
    std::shared_ptr<TCDCDisc> disc = base->DiscPtr(ParseDiscIndex(discArg, *base));
    // EnsureContent is called before the source is resolved, so the disc's content is in memory
    // when FillDiscDetails runs on it.
    disc->EnsureContent();
    Source source = ResolveSource(sourceArg);
    ScanRoot root = source.Drives->Root(source.Letter);
    // Only a folder root is accepted. An image root is refused with its path, so that the user can
    // mount it and give the folder instead.
    if (root.RootKind != ScanRoot::Kind::Folder)
        throw Error("File details are read from a folder (a mounted disc or a copy of it), not "
                    "from an image: mount \"" +
                    root.Path + "\" and give its folder");

    ProbeClient probe;
    // One logger serves both the probe and the filling, so all their lines go to standard error
    // escaped by DisplayText.
    auto log = [&](const std::string& line) { ctx.err << DisplayText(line) << "\n"; };
    probe.Log = log;
    DiscDetailsOptions options;
    options.Probe = &probe;
    options.Thumbnails = !args.Flag("no-thumbnails");
    options.Log = log;
    // Once Interrupted() is true, KeepGoing returns false. The ScanCancelled caught below then
    // ends the run with status 1 and a note that nothing was written.
    options.KeepGoing = [] { return !Interrupted(); };
    DiscDetailsCounts counts;
    try {
        counts = FillDiscDetails(*base, *disc, root.Path, options);
    } catch (const ScanCancelled&) {
        ctx.err << "tavrel-cli: interrupted: nothing was written\n";
        return 1;
    }
    ctx.out << "Disc " << disc->Index << " (number " << disc->Number << "): " << counts.Files
            << " files read, " << counts.Commented << " comments changed, " << counts.Thumbnails
            << " thumbnails";
    // The missing count and the probe failure count are added only when nonzero. A clean run
    // prints one line such as "Disc 3 (number 12): 40 files read, 5 comments changed, 2
    // thumbnails".
    if (counts.Missing > 0)
        ctx.out << ", " << counts.Missing << " not in the source";
    if (probe.Failures() > 0)
        ctx.out << ", " << probe.Failures() << " could not be read";
    ctx.out << "\n";
    return 0;
}

REGISTER_COMMAND("details", "details DISC SOURCE [--no-thumbnails]",
                 "Read the file details of a catalogued disc from its source (a drive letter or "
                 "a folder: the mounted disc or a copy of it): music tags, photo data, video "
                 "durations and sizes, file_id.diz/descript.ion texts go into the comments, "
                 "pictures' thumbnails beside the disc (Disc<N>.cdt). The disc's tree stays as it "
                 "is; a comment is replaced only where details were read.",
                 RunDetails);

} // namespace
} // namespace tavrel::cli
