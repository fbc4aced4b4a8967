/*
 * Wires the disc-adding and verify commands into the main window and runs them. The constructor
 * creates the new-disc and media-types dialogs and fills the new-disc dialog's callbacks. It also
 * finds or makes the menu items, adds the drop-down actions and installs hand-over hooks on the
 * main window; the destructor clears those hooks unless the window is already going away. Every
 * add path (drive dialog, manual, image file, folder, hand-over) ends in RunScan, and image files
 * and folders are first mapped by ScanPath to a free virtual drive letter. The scanning_ flag,
 * together with the main window's Free and BusyScope checks, keeps a second scan or verify from
 * starting while one runs.
 */
#include "acquisition/ui/AddDiscCommands.h"

#include "acquisition/DriveInfo.h"
#include "acquisition/TableScanDrives.h"
#include "acquisition/ui/AcquisitionPrompts.h"
#include "acquisition/ui/AddDisc.h"
#include "acquisition/ui/ChangesWindow.h"
#include "acquisition/ui/SelDrive.h"
#include "browser/ui/BasePage.h"
#include "browser/ui/BrowserText.h"
#include "browser/ui/MediaTypes.h"
#include "localisation/Language.h"
#include "localisation/ui/FormTranslation.h"
#include "platform/Error.h"
#include "shell/Log.h"
#include "shell/Settings.h"
#include "shell/ui/BottomFrame.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Progress.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <optional>

namespace tavrel {

namespace {

// Reads the std::string as UTF-8, which is what QString::fromStdString assumes.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A language message, or the English text when the language file lacks it.
QString Msg(const char* key, const char* english) {
    const std::string text = GetMsg(key);
    // GetMsg hands back the key itself when it has no entry, so equality with the key selects the
    // built-in English text; e.g. a missing "ad.busy" yields the English sentence.
    return text == key ? QString::fromUtf8(english) : Q(text);
}

// The file dialog's filter for disc images.
QString ImageFilesFilter() {
    // Two Qt filter entries joined by ";;": images by lower- and upper-case extensions, then
    // everything.
    return Msg("ad.image_files", "Disc images") + QStringLiteral(" (*.iso *.ISO *.img *.IMG);;") +
           Msg("ad.all_files", "All files") + QStringLiteral(" (*)");
}

// "120 files, 3.4 MB/s" in the language of the windows.
QString VerifyProgressText(std::int64_t files, double mbPerSecond) {
    // A missing entry skips formatting, and any exception from GetMsgFormat also falls through to
    // the English text below.
    if (GetMsg("ad.verify_progress") != "ad.verify_progress") {
        try {
            return Q(GetMsgFormat("ad.verify_progress", files, mbPerSecond));
        } catch (const std::exception&) {
        }
    }
    // English fallback with one decimal: 120 files at 3.44 gives "120 files, 3.4 MB/s".
    return QStringLiteral("%1 files, %2 MB/s").arg(files).arg(mbPerSecond, 0, 'f', 1);
}

// Where a disc scanned from a folder or an image came from, per catalogue and disc number,
// section "DISC SOURCES" of the settings: "Verify disc..." opens there.
std::string SourceKey(const TCDCBase& base, std::int32_t number) {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a of the catalogue's file name
    for (const char c : base.Filename) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // Sixteen hex digits, a dot and the disc number fit well within 48 bytes, so snprintf never
    // truncates; a disc numbered 7 gives the hash digits followed by ".7". The key depends only on
    // Filename, so a catalogue saved under another name finds no sources.
    char key[48];
    std::snprintf(key, sizeof key, "%016llx.%d", static_cast<unsigned long long>(hash), number);
    return key;
}

QString DiscSource(const TCDCBase& base, std::int32_t number) {
    try {
        // The setting holds the path in the local file-name encoding, the mirror of encodeName in
        // RememberDiscSource; any settings error yields an empty path, which callers treat as no
        // known source.
        return QFile::decodeName(QByteArray::fromStdString(
            Settings::Open().ReadString("DISC SOURCES", SourceKey(base, number), "")));
    } catch (const std::exception&) {
        return QString();
    }
}

// A settings failure is logged rather than thrown, so the calling scan or verify carries on.
void RememberDiscSource(const TCDCBase& base, std::int32_t number, const QString& path) {
    try {
        Settings::Open().WriteString("DISC SOURCES", SourceKey(base, number),
                                     QFile::encodeName(path).toStdString());
    } catch (const std::exception& e) {
        tavrel::Log(e.what(), 1, false);
    }
}

// The scan's questions answered with the program's windows.
class WindowScanUi : public ScanUi {
public:
    // Holds references only; it lives on RunScan's stack, so main_ and addDisc_ outlive it.
    WindowScanUi(TfrmMain& main, TfrmAddDisc& addDisc)
        : main_(main)
        , addDisc_(addDisc) {}

    // Each \r in the scanner's text becomes \n so the message box breaks lines there.
    bool AskRescan(const std::string& text) override {
        // Over the progress window: the main window is disabled while the scan runs.
        return AddDiscPrompts().AskYesNo(main_.DialogOwner(),
                                         Msg("ad.rescan_caption", "Disc already in database"),
                                         Q(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    }
    bool AskRescanDisc(const std::string& label, const std::string& serialText,
                       const std::string& text) override {
        // With no "ad.rescan" entry the scanner's own text is asked; otherwise label and serial
        // are formatted in, and a formatting exception also falls back to that text.
        if (GetMsg("ad.rescan") == "ad.rescan")
            return AskRescan(text);
        try {
            return AskRescan(GetMsgFormat("ad.rescan", DisplayUtf8(label), serialText));
        } catch (const std::exception&) {
            return AskRescan(text);
        }
    }
    // Delegates to the one reused new-disc dialog; the user's input comes back through the fields
    // reference.
    bool EditNewDisc(NewDiscFields& fields) override { return addDisc_.EditNewDisc(fields); }
    void ShowWarning(const std::string& caption, const std::string& text) override {
        // \r\n pairs are collapsed before lone \r are replaced, so a Windows line end becomes one
        // break, not two.
        AddDiscPrompts().Warning(main_.DialogOwner(), Q(caption),
                                 Q(text)
                                     .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                     .replace(QLatin1Char('\r'), QLatin1Char('\n')));
    }
    void Log(const std::string& text, int kind, bool balloon) override {
        tavrel::Log(text, kind, balloon);
    }
    // Resets the shared progress window first: clearing Cancelled keeps a cancel from an earlier
    // run from stopping this one.
    void ProgressBegin(const std::string& captionPrefix) override {
        TfrmProgress* p = main_.ProgressWindow();
        p->Cancelled = false;
        p->SetProgress(0);
        p->lblProgress->clear();
        p->lblInfo->clear();
        ProgressCaptionPrefix = Q(captionPrefix);
        p->setWindowTitle(ProgressCaptionPrefix);
        p->ShowFor(&main_);
    }
    void ProgressUpdate(const std::string& caption, int position, const std::string& folder,
                        std::int32_t) override {
        TfrmProgress* p = main_.ProgressWindow();
        p->setWindowTitle(Q(caption));
        p->SetProgress(position);
        p->lblInfo->setText(Q(folder));
        // Pending events run here so the window repaints and a Cancel click can set Cancelled,
        // which CancelRequested then reads.
        QCoreApplication::processEvents();
    }
    void ProgressEnd() override { main_.ProgressWindow()->hide(); }
    bool CancelRequested() override { return main_.ProgressWindow()->Cancelled; }
    // Each scan option is read from the settings when the scanner asks, not cached.
    bool ScanArchives() override { return Settings::Open().ScanArchives(); }
    bool ScanChecksums() override { return Settings::Open().ScanChecksums(); }
    bool ScanDetails() override { return Settings::Open().ScanDetails(); }
    ChecksumAlgorithm ChecksumAlgorithmToUse() override {
        return Settings::Open().ChecksumAlgorithmSetting();
    }
    std::vector<std::string> ScanExclude() override { return Settings::Open().ScanExclude(); }
    // The rescan question carries the summary; the list of changes comes first in a window.
    bool AskRescanWithChanges(const std::string& label, const std::string& serialText,
                              const std::string& text, const ContentChanges& changes) override {
        // The changes window appears only when something differs; the rescan question follows in
        // either case.
        if (!changes.Same()) {
            TfrmChanges list(main_.DialogOwner(),
                             Msg("ad.rescan_changes", "Changes since the last scan"), changes);
            AddDiscPrompts().ExecDialog(list);
        }
        // Same fallback rule as AskRescanDisc, with the changes summary as a third argument.
        if (GetMsg("ad.rescan_changed") == "ad.rescan_changed")
            return AskRescan(text);
        try {
            return AskRescan(GetMsgFormat("ad.rescan_changed", DisplayUtf8(label), serialText,
                                          TfrmChanges::SummaryOf(changes)));
        } catch (const std::exception&) {
            return AskRescan(text);
        }
    }

private:
    TfrmMain& main_;
    TfrmAddDisc& addDisc_;
};

// A letter the table does not use, from Z down; 0 when all are taken.
char FreeDriveLetter(const DriveTable& table) {
    // Tries Z, Y, … down to C, so A and B are never handed out; with Z and Y in the table the
    // result is X.
    for (char c = 'Z'; c >= 'C'; --c)
        if (!table.Find(c))
            return c;
    return 0;
}

// The description in a large editor of its own (when the disc information editor offers none).
bool EditDescriptionLarge(QWidget* parent, QString& text) {
    // The dialog lives on the stack, and the memo and bottom frame are its children, so they go
    // with it; the text is copied back only on Accepted and is left unchanged otherwise.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("frmEditMemo"));
    dialog.setWindowTitle(Msg("ad.descr_title", "Disc description"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* memo = new QPlainTextEdit(text, &dialog);
    memo->setObjectName(QStringLiteral("mMemo"));
    layout->addWidget(memo, 1);
    auto* bottom = new TframeBottom(&dialog);
    layout->addWidget(bottom);
    TranslateFrame(bottom);
    dialog.resize(640, 480);
    if (AddDiscPrompts().ExecDialog(dialog) != QDialog::Accepted)
        return false;
    text = memo->toPlainText();
    return true;
}

QComboBox* EditorCombo(TfrmMain& main, const char* name) {
    // Finds the editor page's combo by object name; null when the page or the child is missing,
    // and callers then skip the combo.
    return main.tsBase ? main.tsBase->findChild<QComboBox*>(QString::fromLatin1(name)) : nullptr;
}

} // namespace

// Accepts "E" or "E:" with an ASCII letter; the < 128 test rejects letters such as accented ones.
bool IsDriveLetterArgument(const QString& argument) {
    const bool form =
        (argument.size() == 1 || (argument.size() == 2 && argument[1] == QLatin1Char(':'))) &&
        argument[0].isLetter() && argument[0].unicode() < 128;
    // A file or folder that exists under such a name, e.g. "E" in the current directory, counts as
    // a path instead.
    return form && !QFileInfo::exists(argument);
}

TAddDiscCommands::TAddDiscCommands(TfrmMain& main)
    : QObject(&main)
    , main_(main)
    , mainAlive_(main.AliveFlag()) {
    setObjectName(QStringLiteral("AddDiscCommands"));
    // The dialogs have no parent window: the main window is disabled while they are shown.
    addDisc_ = std::make_unique<TfrmAddDisc>();
    mediaTypes_ = std::make_unique<TfrmMediaTypes>();
    // The catalogue is fetched on each call, so the dialog always sees the catalogue open at that
    // moment.
    addDisc_->Catalogue = [this] { return &main_.Catalogue(); };
    // A main-window hook takes precedence; without it the editor page's author combo is read
    // directly.
    addDisc_->EditorAuthor = [this] {
        if (main_.Hooks.EditorAuthor)
            return main_.Hooks.EditorAuthor();
        QComboBox* c = EditorCombo(main_, "eAuthor");
        return c ? c->currentText() : QString();
    };
    addDisc_->AddEditorAuthor = [this](const QString& author) {
        if (main_.Hooks.AddEditorAuthor) {
            main_.Hooks.AddEditorAuthor(author);
        } else if (QComboBox* c = EditorCombo(main_, "eAuthor")) {
            // The author is added only once; the signal blocker and the restored text keep the
            // visible author unchanged and fire no change signals.
            if (c->findText(author, Qt::MatchExactly) < 0) {
                const QString shown = c->currentText();
                const QSignalBlocker block(c);
                c->addItem(author);
                c->setCurrentText(shown);
            }
        }
    };
    addDisc_->EditMediaTypes = [this] { return EditMediaTypesFromNewDiscDialog(); };
    // The main window's memo hook wins; otherwise the large editor opens over the new-disc dialog.
    addDisc_->EditMaximized = [this](QString& text) {
        if (main_.Hooks.EditMemoMaximized)
            return main_.Hooks.EditMemoMaximized(text);
        return EditDescriptionLarge(addDisc_.get(), text);
    };

    // The commands.
    auto command = [this](const char* name) {
        // Reuses an existing item of that name, or makes one owned by the main window, so the
        // OnClick set below takes effect either way.
        TMenuItem* item = main_.MenuItem(QString::fromLatin1(name));
        if (!item) {
            item = new TMenuItem(name, QString(), 0, &main_);
            SetComponentTag(item, 128);
        }
        return item;
    };
    command("AddnewCD1")->OnClick = [this] { AddnewDiscClick(false); };
    command("miMediaTypes")->OnClick = [this] { miMediaTypesClick(); };
    if (main_.tsBase && main_.tsBase->pmAddDisc) {
        QMenu* menu = main_.tsBase->pmAddDisc;
        // Each action calls a member through a pointer-to-member and routes any std::exception to
        // the window's handler, so none escapes a Qt slot into the event loop.
        auto item = [this, menu](const char* name, const QString& caption, auto handler) {
            auto* a = new QAction(caption, menu);
            a->setObjectName(QString::fromLatin1(name));
            menu->addAction(a);
            connect(a, &QAction::triggered, this, [this, handler] {
                try {
                    (this->*handler)();
                } catch (const std::exception& e) {
                    main_.ApplicationEventsException(Q(e.what()));
                }
            });
            return a;
        };
        QAction* scan = item("mi_ad_Scan", tr("Scan Drive..."), &TAddDiscCommands::miScanDrive);
        menu->setDefaultAction(scan);
        item("mi_ad_Manual", tr("Manual..."), &TAddDiscCommands::mi_ad_ManualClick);
        item("mi_ad_Image", tr("Image file..."), &TAddDiscCommands::miImageFileClick);
        item("mi_ad_Folder", tr("Folder..."), &TAddDiscCommands::miFolderClick);
        menu->addSeparator();
        item("miMediaTypes", tr("Media Types..."), &TAddDiscCommands::miMediaTypesClick);
    }
    if (main_.tsBase)
        main_.tsBase->VerifyDiscCommand = [this] {
            try {
                VerifyDiscClick();
            } catch (const std::exception& e) {
                main_.ApplicationEventsException(Q(e.what()));
            }
        };
    // The editor's "Add new..." beside its media type chooser runs "Media Types..." through the
    // page's MediaTypesCommand.

    // Hand-overs arrive from the event loop: their errors end in the program's handler.
    auto guarded = [this](const std::function<void()>& run) {
        try {
            run();
        } catch (const std::exception& e) {
            main_.ApplicationEventsException(Q(e.what()));
        }
    };
    // The hooks capture this; the destructor clears them, so the window never calls into a deleted
    // object.
    main_.Hooks.DriveHandOver = [this, guarded](char letter) {
        guarded([this, letter] { DriveHandOver(letter); });
    };
    main_.Hooks.StartupDriveArgument = [this, guarded](const QString& a) {
        guarded([this, a] { StartupDriveArgument(a); });
    };
    main_.Hooks.PathHandOver = [this, guarded](const QString& path) {
        guarded([this, path] { PathHandOver(path); });
    };

    // The items made here take their texts from the language file too.
    TranslateForm(&main_, true);
    main_.UpdCaption();
}

TAddDiscCommands::~TAddDiscCommands() {
    // Deleted as a child of the main window, after the window's own members are gone.
    if (!*mainAlive_)
        return;
    // With the hooks cleared, a later hand-over finds no callback into this object.
    main_.Hooks.DriveHandOver = nullptr;
    main_.Hooks.StartupDriveArgument = nullptr;
    main_.Hooks.PathHandOver = nullptr;
}

void TAddDiscCommands::miScanDrive() {
    AddnewDiscClick(false);
}

void TAddDiscCommands::AddnewDiscClick(bool handOver) {
    // A second request is dropped with a log line, not queued.
    if (scanning_) {
        Log(Msg("ad.busy", "A disc is being scanned: the new request is ignored.").toStdString(), 1,
            false);
        return;
    }
    // A false from Free or from the save question ends the command with nothing done.
    if (!main_.Free(QStringLiteral("scan")))
        return;
    if (main_.Hooks.AskSaveDiscInfo && !main_.Hooks.AskSaveDiscInfo())
        return;
    char letter = main_.CurrentDrive;
    bool eject = false;
    // A hand-over scans HandOverDrive directly, with no dialog and no eject.
    if (handOver) {
        letter = main_.HandOverDrive;
    } else {
        TfrmSelDrive dialog(&main_);
        dialog.SelectedDrive = letter;
        SetComponentTag(&dialog, 1);
        const bool confirmed = AddDiscPrompts().ExecDialog(dialog) == QDialog::Accepted;
        // The selected row and the eject box are read before confirmed is tested, so they hold
        // even when the dialog was closed without OK.
        if (const char row = dialog.SelectedRowLetter())
            letter = row;
        eject = dialog.cbEjectWhenFinished->isChecked();
        if (!confirmed) {
            // Another way to add the disc, chosen in the dialog.
            switch (dialog.ChosenAlternative) {
            case TfrmSelDrive::kFolder:
                miFolderClick();
                break;
            case TfrmSelDrive::kImage:
                miImageFileClick();
                break;
            case TfrmSelDrive::kManual:
                mi_ad_ManualClick();
                break;
            case TfrmSelDrive::kNoAlternative:
                break;
            }
            return;
        }
    }
    // Default-built drive table; RunScan resolves the letter through it.
    TableScanDrives drives;
    RunScan(letter, drives, eject);
}

void TAddDiscCommands::VerifyDiscClick() {
    // Needs an idle program and a current disc on the disc page; otherwise it returns silently.
    if (scanning_ || !main_.Free(QStringLiteral("scan")))
        return;
    TCDCDisc* disc = main_.tsBase ? main_.tsBase->CurrentDisc : nullptr;
    if (!disc)
        return;
    TfrmSelDrive dialog(&main_);
    dialog.SelectedDrive = main_.CurrentDrive;
    SetComponentTag(&dialog, 1);
    // A folder or an image file stands in for the disc as when adding one; "by hand" has
    // nothing to compare.
    if (auto* manual = dialog.findChild<QWidget*>(QStringLiteral("btnUseManual")))
        manual->hide();
    char letter = 0;
    DriveTableConfig config = GetDriveTableConfig();
    // OK compares with a drive: the selected row, or the current drive when SelectedRowLetter
    // gives 0.
    if (AddDiscPrompts().ExecDialog(dialog) == QDialog::Accepted) {
        letter = dialog.SelectedRowLetter() ? dialog.SelectedRowLetter() : main_.CurrentDrive;
    } else {
        QString path;
        // The folder the disc was scanned from, when it was and is still there.
        const QString source = DiscSource(main_.Catalogue(), disc->Number);
        const QFileInfo sourceInfo(source);
        if (dialog.ChosenAlternative == TfrmSelDrive::kFolder)
            path = AddDiscPrompts().Folder(
                &main_,
                Msg("ad.verify_folder_caption", "Choose the folder to compare with the disc"),
                sourceInfo.isDir()    ? source
                : sourceInfo.isFile() ? sourceInfo.absolutePath()
                                      : QString());
        else if (dialog.ChosenAlternative == TfrmSelDrive::kImage)
            path = AddDiscPrompts().OpenFile(
                &main_, Msg("ad.verify_image_caption", "Choose the disc image to compare with"),
                ImageFilesFilter());
        // An empty path, from a cancelled chooser or the dialog closed with no alternative, ends
        // the verify.
        if (path.isEmpty())
            return;
        // Stored before the verify runs, so the next verify starts from this place even if this
        // one fails.
        RememberDiscSource(main_.Catalogue(), disc->Number, QFileInfo(path).absoluteFilePath());
        // The path becomes a virtual drive, as for a scan.
        letter = FreeDriveLetter(DriveTable::Build(config));
        if (letter == 0)
            return;
        config.virtualDrives[letter] = QFileInfo(path).absoluteFilePath().toStdString();
    }
    const QString title =
        Msg("ad.verify_title", "Verify disc") + QStringLiteral(" - ") + ShowBytes(disc->Name);
    TfrmProgress* p = main_.ProgressWindow();
    scanning_ = true;
    // Done clears scanning_ and hides the progress window whenever the function leaves, by return
    // or exception, so a failed verify never leaves the program marked busy.
    struct Done {
        bool& flag;
        TfrmProgress* window;
        ~Done() {
            flag = false;
            window->hide();
        }
    } done{scanning_, p};
    try {
        disc->EnsureContent();
        TableScanDrives drives(DriveTable::Build(config));
        const ScanRoot root = drives.Root(letter);
        p->Cancelled = false;
        p->SetProgress(0);
        p->lblProgress->clear();
        p->lblInfo->clear();
        ProgressCaptionPrefix = title;
        p->setWindowTitle(title);
        p->ShowFor(&main_);
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        Clock::time_point shown = start;
        WalkCounters last;
        std::string folder;
        FreshScanOptions options;
        options.Exclude = Settings::Open().ScanExclude();
        options.Log = [](const std::string& line) { tavrel::Log(line, 1, false); };
        // At least 1, so the percentage below never divides by zero for an empty catalogued tree.
        const std::int64_t total = std::max<std::int64_t>(disc->Tree().TotalSize(), 1);
        // The walk's callback only records counters and folder; KeepGoing does the drawing.
        options.Progress = [&](const WalkCounters& c, const std::string& f) {
            last = c;
            folder = f;
        };
        options.KeepGoing = [&] {
            // At most about five updates a second. The rate counts hashed plus scanned bytes: 12
            // 000 000 bytes after 4 s shows 3.0 MB/s. The percentage counts only scanned bytes:
            // 350 MB of a 700 MB total shows 50.
            if (Clock::now() - shown >= std::chrono::milliseconds(200)) {
                shown = Clock::now();
                const double seconds = std::chrono::duration<double>(shown - start).count();
                const double mb = static_cast<double>(last.BytesHashed + last.BytesScanned) / 1e6;
                p->setWindowTitle(
                    title + QStringLiteral(" (") +
                    VerifyProgressText(last.FileCount, seconds > 0 ? mb / seconds : 0.0) +
                    QStringLiteral(")"));
                // The cap at 100 keeps the bar in range when the drive holds more than the
                // catalogued total.
                p->SetProgress(static_cast<int>(
                    std::min<std::int64_t>(100, (last.BytesScanned * 100) / total)));
                p->lblInfo->setText(ShowBytes(folder));
                QCoreApplication::processEvents();
            }
            // A Cancel click turns this false, which tells the walk to stop.
            return !p->Cancelled;
        };
        VerifyReport report = VerifyDisc(*disc, root, options);
        p->hide();
        // The note is empty when the stored disc had checksums.
        const QString note = report.HadChecksums
                                 ? QString()
                                 : Msg("ad.verify_no_sums", "The disc has no checksums: names, "
                                                            "sizes and times were compared.");
        TfrmChanges list(&main_, title, report.Changes, note);
        AddDiscPrompts().ExecDialog(list);
    } catch (const ScanCancelled&) {
        // A cancel is only logged, while other errors show as a warning under the verify title; in
        // both cases Done still hides the window and clears scanning_.
        Log(Msg("ad.verify_cancelled", "Verify cancelled").toStdString(), 1, false);
    } catch (const std::exception& e) {
        AddDiscPrompts().Warning(&main_, title, QString::fromUtf8(e.what()));
    }
}

void TAddDiscCommands::mi_ad_ManualClick() {
    if (scanning_ || !main_.Free(QStringLiteral("scan")))
        return;
    if (main_.Hooks.AskSaveDiscInfo && !main_.Hooks.AskSaveDiscInfo())
        return;
    TableScanDrives drives;
    // Letter 0 passes no drive to the scan.
    RunScan(0, drives, false);
}

void TAddDiscCommands::miImageFileClick() {
    if (scanning_ || !main_.Free(QStringLiteral("scan")))
        return;
    if (main_.Hooks.AskSaveDiscInfo && !main_.Hooks.AskSaveDiscInfo())
        return;
    const QString path = AddDiscPrompts().OpenFile(
        &main_, Msg("ad.image_caption", "Scan a disc image"), ImageFilesFilter());
    // An empty path from a cancelled chooser does nothing.
    if (!path.isEmpty())
        ScanPath(path);
}

void TAddDiscCommands::miFolderClick() {
    if (scanning_ || !main_.Free(QStringLiteral("scan")))
        return;
    if (main_.Hooks.AskSaveDiscInfo && !main_.Hooks.AskSaveDiscInfo())
        return;
    const QString path = AddDiscPrompts().Folder(
        &main_, Msg("ad.folder_caption", "Scan a folder as a disc"), QString());
    if (!path.isEmpty())
        ScanPath(path);
}

void TAddDiscCommands::ScanPath(const QString& path) {
    const QFileInfo info(path);
    // Anything but an existing file or folder throws Error, which the menu action's wrapper
    // reports; PathHandOver tests the same first and only logs.
    if (!info.exists() || !(info.isFile() || info.isDir()))
        throw Error(Msg("ad.path_refused", "Neither an image file nor a folder, not scanned:")
                        .toStdString() +
                    " " + path.toStdString());
    // The path becomes a virtual drive for this scan, so that the scan runs as for any drive.
    DriveTableConfig config = GetDriveTableConfig();
    // The free letter avoids every letter in the table built from the current config.
    const char letter = FreeDriveLetter(DriveTable::Build(config));
    if (letter == 0)
        throw Error("Every drive letter is taken: " + path.toStdString() + " cannot be scanned");
    // The mapping exists only in this local config copy, so it is gone once the scan ends.
    config.virtualDrives[letter] = info.absoluteFilePath().toStdString();
    TableScanDrives drives(DriveTable::Build(config));
    const int index = RunScan(letter, drives, false);
    TCDCBase& base = main_.Catalogue();
    // RunScan may return -1, hence the range check; after a rescan the number is that of the
    // catalogued disc that was replaced.
    if (index >= 0 && index < base.Count())
        RememberDiscSource(base, base.Disc(index).Number, info.absoluteFilePath());
}

int TAddDiscCommands::RunScan(char letter, ScanDrives& drives, bool eject) {
    main_.SelectPage(0);
    TCDCBase& base = main_.Catalogue();
    int index = -1;
    bool rescanned = false; // the scan replaced the content of a catalogued disc
    // The optional lets restore end the busy state early, before the log and refresh below; if
    // Started is false, nothing is done and -1 is returned.
    std::optional<TfrmMain::BusyScope> busy;
    busy.emplace(&main_, QStringLiteral("scan"));
    if (!busy->Started())
        return -1;
    scanning_ = true;
    // Runs on both the normal and the exception path: clears scanning_, ends the busy scope and
    // brings the main window forward.
    auto restore = [this, &busy] {
        scanning_ = false;
        busy.reset();
        main_.raise();
        main_.activateWindow();
    };
    try {
        // A fresh disc with the next number; Scan returns its index, an existing disc's index on a
        // rescan, or -1.
        auto disc = std::make_shared<TCDCDisc>(base.NewDiscNumber(), &base);
        WindowScanUi ui(main_, *addDisc_);
        const int before = base.Count();
        index = Scan(disc, letter, drives, ui);
        // A successful scan that left the count unchanged replaced a disc: 12 discs before, 12
        // after and index 4 means disc 4 was rescanned.
        rescanned = index >= 0 && base.Count() == before;
        // On -1 the disc goes with the last reference to it.
    } catch (...) {
        // The window is enabled again and the tray opened as asked, whatever went wrong.
        main_.ProgressWindow()->hide();
        restore();
        if (eject)
            AddDiscPrompts().Eject(letter, main_.CurrentDrive);
        // Rethrown after cleanup, so the caller's handler reports the error.
        throw;
    }
    restore();
    if (index >= 0) {
        // The result in the log and the status bar.
        if (index < base.Count()) {
            const TCDCDisc& added = *base.Discs[std::size_t(index)];
            // A disc scanned again keeps its place: the log says so, not "was added".
            const char* key =
                rescanned && GetMsg("scan_redone") != "scan_redone" ? "scan_redone" : "scan_done";
            try {
                Log(GetMsgFormat(key, DisplayUtf8(added.Name), int(added.FileCount)), 0, false);
            } catch (const std::exception&) {
                // If formatting fails, the bare message is logged without name or count.
                Log(GetMsg(key), 0, false);
            }
        }
        main_.BaseRefresh(); // the disc views and the lending list
        if (main_.Hooks.GotoDisc)
            main_.Hooks.GotoDisc(index);
        // After GotoDisc, the disc list's current row gets its check mark.
        if (QTreeWidgetItem* row = main_.tsBase ? main_.tsBase->lvDiscs->currentItem() : nullptr)
            row->setCheckState(0, Qt::Checked);
    }
    // The eject also runs when the scan returned -1.
    if (eject)
        AddDiscPrompts().Eject(letter, main_.CurrentDrive);
    return index;
}

void TAddDiscCommands::DriveHandOver(char letter) {
    // Stored first, because AddnewDiscClick(true) reads the letter from HandOverDrive.
    main_.HandOverDrive = letter;
    recDriveInfo info;
    bool readable = false;
    try {
        const DriveTable table = CurrentDrives();
        // Only a CD drive reporting a nonzero size counts as readable; any lookup exception counts
        // as unreadable, so the drive dialog opens instead of a scan.
        if (IsCDDrive(table, letter)) {
            GetDriveInfo(table, letter, info);
            readable = info.Size > 0;
        }
    } catch (const std::exception&) {
        readable = false;
    }
    AddnewDiscClick(readable);
}

void TAddDiscCommands::StartupDriveArgument(const QString& argument) {
    if (argument.isEmpty())
        return;
    // Cleared so the start-up argument is acted on once.
    main_.StartupDriveArgument.clear();
    // A path that does not exist is also taken as a drive: the first byte in the local encoding is
    // the letter, e.g. "X:\gone" hands over 'X'.
    if (IsDriveLetterArgument(argument) || !QFileInfo::exists(argument)) {
        const QByteArray first = argument.toLocal8Bit().left(1);
        DriveHandOver(first.isEmpty() ? 0 : first[0]);
    } else {
        // Made absolute because PathHandOver refuses relative paths.
        PathHandOver(QFileInfo(argument).absoluteFilePath());
    }
}

void TAddDiscCommands::PathHandOver(const QString& path) {
    const QFileInfo info(path);
    // A refusal here is only logged; the path test comes before the busy test, so a bad path is
    // reported even during a scan.
    if (path.isEmpty() || !info.isAbsolute() || !info.exists() ||
        !(info.isFile() || info.isDir())) {
        Log((Msg("ad.path_refused", "Neither an image file nor a folder, not scanned:") +
             QStringLiteral(" ") + path)
                .toStdString(),
            1, false);
        return;
    }
    if (scanning_) {
        Log(Msg("ad.busy", "A disc is being scanned: the new request is ignored.").toStdString(), 1,
            false);
        return;
    }
    // Declining the save question drops the hand-over without a scan.
    if (main_.Hooks.AskSaveDiscInfo && !main_.Hooks.AskSaveDiscInfo())
        return;
    ScanPath(path);
}

bool TAddDiscCommands::EditMediaTypesFromNewDiscDialog() {
    try {
        // Errors are reported here and become false, so the new-disc dialog's callback never
        // throws.
        return EditCatalogueMediaTypes(*mediaTypes_, main_.Catalogue());
    } catch (const std::exception& e) {
        main_.ApplicationEventsException(Q(e.what()));
        return false;
    }
}

void TAddDiscCommands::miMediaTypesClick() {
    if (main_.Hooks.AskSaveDiscInfo && !main_.Hooks.AskSaveDiscInfo())
        return;
    // The combo's index is noted before editing, so the same entry can be found after entries
    // move.
    QComboBox* chooser = EditorCombo(main_, "cbMediaType");
    const int shown = chooser ? chooser->currentIndex() : -1;
    if (!EditCatalogueMediaTypes(*mediaTypes_, main_.Catalogue()))
        return;
    // Where the entry the editor showed went.
    int now = -1;
    // Origin is matched against the old index: if shown entry 2 moved to the front, now becomes 0;
    // if it was deleted, now stays -1 and the combo shows no selection.
    const auto entries = mediaTypes_->Entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (shown >= 0 && entries[i].Origin == shown)
            now = static_cast<int>(i);
    if (main_.Hooks.UpdateMediaTypes) {
        main_.Hooks.UpdateMediaTypes();
    } else if (chooser) {
        // Refilled in catalogue order without signals, so the editor is not told of a change while
        // the list is rebuilt.
        const QSignalBlocker block(chooser);
        chooser->clear();
        for (const std::string& m : main_.Catalogue().MediaType)
            chooser->addItem(ShowBytes(m));
    }
    // The editor shows the current disc's media type again, not the first entry.
    if (chooser) {
        const QSignalBlocker block(chooser);
        chooser->setCurrentIndex(now);
    }
}

} // namespace tavrel
