// tavrel-cli open-check FILE: open a catalogue as the Open command does, load every disc's
// content with the background loader, and report each disc.

#include "catalogue/CatalogueCommands.h"
#include "cli/Cli.h"

#include <map>
#include <ostream>

namespace tavrel::cli {
namespace {

int RunOpenCheck(Context& ctx) {
    Args args(ctx.words, {}, {});
    args.MaxPositional(1);
    const std::string& file = args.Need(0, "catalogue file");

    // This thread plays the user-interface thread: it serves the loader's hand-overs.
    auto queue = HandOverQueue::Create();
    std::map<const TCDCDisc*, bool> handedOver;
    CatalogueSession session(queue->Runner(), [&](TCDCDisc* disc) {
        if (disc)
            handedOver[disc] = true;
    });
    OpenCatalogueFile(session, file);
    std::shared_ptr<TThreadLoadContent> loader = session.Loader();
    queue->RunUntil([&] { return loader->Finished(); }, std::chrono::hours(24));
    queue->Close();

    TCDCBase& base = session.Base();
    ctx.out << base.Count() << " discs\n";
    if (!loader->ErrorText().empty())
        ctx.out << "The background pass ended early: " << DisplayText(loader->ErrorText()) << "\n";
    int failed = 0;
    for (int i = 0; i < base.Count(); ++i) {
        TCDCDisc& disc = base.Disc(i);
        ctx.out << "Disc " << i << " (" << DisplayText(disc.Name) << "): ";
        if (handedOver.count(&disc) && disc.ContentLoaded) {
            ctx.out << "loaded\n";
            continue;
        }
        // Not reached by the pass: loaded here, as the content browser would.
        try {
            disc.EnsureContent();
            ctx.out << "loaded\n";
        } catch (const std::exception& e) {
            ++failed;
            ctx.out << "error: " << DisplayText(e.what()) << "\n";
        }
    }
    const OrphanFiles orphans = FindOrphans(base);
    for (const std::string& path : orphans.ContentFiles)
        ctx.out << "Not in the catalogue (tavrel-cli repair adopts it): " << DisplayText(path)
                << "\n";
    for (const std::string& path : orphans.TempFiles)
        ctx.out << "Left by a killed write (tavrel-cli repair removes it): " << DisplayText(path)
                << "\n";
    return failed == 0 ? 0 : 1;
}

REGISTER_COMMAND("open-check", "open-check FILE",
                 "Read a catalogue fully, load every disc's content with the background loader "
                 "and print for each disc \"loaded\" or the error.",
                 RunOpenCheck);

} // namespace
} // namespace tavrel::cli
