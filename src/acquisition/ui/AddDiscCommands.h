#pragma once
// The commands that put a new disc into the open catalogue, in the main window: "Add Disc..."
// with the drive dialog (AddnewDiscClick), "Manual...", "Image file..." and "Folder..." (a path
// scanned as a temporary virtual drive), the drive hand-over of a second start, the start-up
// drive argument, and "Media Types...". Made once after the main window; it plugs itself into
// the window's command list, the "Add Disc..." drop-down and the window's hooks, and owns the
// new-disc dialog and the media types dialog (both made once and reused).
#include "acquisition/Scanner.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>

class QAction;

namespace tavrel {

class TfrmAddDisc;
class TfrmMain;
class TfrmMediaTypes;

class TAddDiscCommands : public QObject {
    Q_OBJECT
public:
    explicit TAddDiscCommands(TfrmMain& main);
    ~TAddDiscCommands() override;

    // handOver: scan main.HandOverDrive at once (no drive dialog, no eject).
    void AddnewDiscClick(bool handOver);
    // "Scan Drive...": the command with the drive dialog.
    void miScanDrive();
    void mi_ad_ManualClick();
    void miImageFileClick();
    void miFolderClick();
    void miMediaTypesClick();
    // A letter handed over by a second start or the command line: scanned at once when it is a
    // CD drive with a disc, else the drive dialog opens.
    void DriveHandOver(char letter);
    // The first command-line argument: a drive letter (as above), or an image file or folder.
    void StartupDriveArgument(const QString& argument);
    // An image file or folder to scan, from a second start or the command line. Anything that
    // is not an existing regular file or folder is refused with a log line.
    void PathHandOver(const QString& path);
    // Scans an image file or folder as a virtual drive at a free letter.
    void ScanPath(const QString& path);
    // "Verify disc..." of the disc lists' pop-up menu: the current disc against a drive chosen in
    // the drive dialog, with progress (MB/s) and Cancel, then the findings in a list window.
    void VerifyDiscClick();

    TfrmAddDisc* frmAddDisc() const { return addDisc_.get(); }
    TfrmMediaTypes* frmMediaTypes() const { return mediaTypes_.get(); }
    // True while a scan runs (a second one is refused meanwhile).
    bool Scanning() const { return scanning_; }

private:
    // Steps 6 to 10 of the command: returns the scan's result.
    int RunScan(char letter, ScanDrives& drives, bool eject);
    bool EditMediaTypesFromNewDiscDialog();

    TfrmMain& main_;
    std::shared_ptr<const std::atomic<bool>> mainAlive_; // false once main_ is being destroyed
    std::unique_ptr<TfrmAddDisc> addDisc_;
    std::unique_ptr<TfrmMediaTypes> mediaTypes_;
    bool scanning_ = false;
};

// Whether a handed-over argument names a drive letter ("E" or "E:") rather than a path.
bool IsDriveLetterArgument(const QString& argument);

} // namespace tavrel
