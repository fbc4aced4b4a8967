#pragma once

// The desktop program's part in the desktop: it answers GNOME Shell's and KRunner's searches
// while it runs (SearchProviderService, taking the bus name from the stand-alone provider), shows
// the entry a search result names, and mounts the catalogue for the file manager ("Show discs in
// file manager": `tavrel-cli mount` at $XDG_RUNTIME_DIR/tavrel/discs, opened with the desktop's
// file manager).

#include <QObject>
#include <QString>

namespace tavrel {

class TfrmMain;
class SearchProviderService;

class DesktopCommands : public QObject {
    Q_OBJECT
public:
    // A child of main. Adds "Show discs in file manager" to the disc list's pop-up menu and to the
    // notification area's menu, and puts the search providers on the session bus (without a
    // session bus, nothing is offered there).
    explicit DesktopCommands(TfrmMain& main);

    // Brings the window forward and shows the entry an identifier of ProviderSearch.h names: the
    // disc, the folder holding the entry and its row; the disc alone when the entry is not
    // found. A text that is no such identifier only brings the window forward.
    void ShowEntry(const QString& id);
    // Mounts the catalogue (again) and opens the folder in the file manager.
    void ShowDiscsInFileManager();
    // Where the discs are mounted: $XDG_RUNTIME_DIR/tavrel/discs.
    static QString MountFolder();

private:
    TfrmMain& main_;                           // Not owned.
    SearchProviderService* service_ = nullptr; // child
};

} // namespace tavrel
