#pragma once
// The main window TfrmMain ("frmMain"): the ribbon tab strip (MainRibbon) over the page control
// pcGeneral ("Base", "Find Files", "Lended Discs", "Language", and the "Log" page without a
// ribbon tab), the status bar, the notification-area icon with its menu pmTray, the hidden
// command list MainMenu whose shortcuts act on key release, and the program-wide values.
//
// The window is split by concern:
//   MainWindow.cpp          creation (the start-up steps), log, caption, errors, close and exit
//   MainWindowTray.cpp      notification-area icon, show/hide, balloons, disc-arrival poll
//   MainWindowCommands.cpp  command list, shortcuts, ribbon and pages, catalogue commands,
//                           language switching
//   MainWindowFollow.cpp    following what other programs change in the open catalogue
//   MainWindowMenus.cpp     the menu bar, the keys of the menus (F10, Shift+F10, Ctrl+F, Ctrl+Q),
//                           the remembered layout (size, splitters, columns)
//
// How the pages and dialogs of other subsystems use it (all on the user-interface thread):
//   frmMain->Catalogue()            the open catalogue (replaced by New/Open: do not keep it)
//   frmMain->Session()              the catalogue and its background loader
//   Log(text, kind, balloon, title) the log (shell/Log.h); shown in mmLog, balloons on the icon
//   frmMain->ProgressWindow()       the shared progress window (shell/Progress.h)
//   frmMain->MenuItem("Find1")      a command of the command list; set its OnClick to give it
//                                   a command: the shortcut and any buttons then run it
//   frmMain->Hooks                  what the pages plug in (unsaved-changes check, disc views
//                                   refresh, drive hand-over, ...)
//   frmMain->BaseRefresh()          rebuild the disc views and the lended discs list (call this,
//                                   not Hooks.BaseRefresh, after changing the disc list)
//   shell/Prompts.h                 message boxes and file dialogs (replaceable in tests)
#include "acquisition/DriveInfo.h"
#include "catalogue/CatalogueCommands.h"
#include "shell/Settings.h"

#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabBar;
class QTabWidget;
class QTreeWidgetItem;

namespace tavrel {

class BasePage;
class FindPage;
class LanguagePage;
class LendingPage;
class TfrmProgress;
class TfrmSettings;

// A command of the command list or of a menu: its component name is the objectName, its shortcut
// a 16-bit value (virtual key + 0x2000 Shift + 0x4000 Ctrl + 0x8000 Alt). Without an
// OnClick it has no command: its shortcut does nothing.
class TMenuItem : public QAction {
    Q_OBJECT
public:
    TMenuItem(const char* name, const QString& caption, int shortCut, QObject* parent);
    int ShortCut = 0;
    std::function<void()> OnClick;
    std::vector<TMenuItem*> Items; // sub-items, in order; Not owned (children of the window)
    void Click();
};

// The 16-bit shortcut value of a key with its modifiers; 0 for keys that have none.
int ShortCutValue(int qtKey, Qt::KeyboardModifiers modifiers);

// What the program was started with.
struct StartOptions {
    QStringList Arguments; // without the program name
    bool MinimisedStart = false;
    // The splash window's progress procedure while the catalogue is read (may be empty).
    std::function<void(int percent, const std::string& discName)> SplashProgress;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // False once the window is being destroyed: an object that outlives the window's own
    // members (a child deleted by QWidget's destructor) asks it before touching them.
    std::shared_ptr<const std::atomic<bool>> AliveFlag() const { return alive_; }
    // Runs the start-up steps; errors are reported, never raised.
    explicit TfrmMain(const StartOptions& options, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // --- program-wide values
    TCDCBase& Catalogue() const { return session_->Base(); }
    CatalogueSession& Session() const { return *session_; }
    Settings& AppSettings() { return *settings_; }
    char CurrentDrive = ' ';
    bool MinimisedStart = false;
    QString StartupDriveArgument;
    char HandOverDrive = 0;
    bool Exiting = false;
    bool FirstActivationPending = true;
    bool Compress = true;
    int CompressLimit = 100;
    bool DisableNotifyInTray = true;
    bool DeleteDiscContentFromHardDrive = true;

    // --- plug-in points for the pages of other subsystems
    struct HookSet {
        std::function<bool()> AskSaveDiscInfo;     // unsaved-changes check; true: go on
        std::function<void()> BaseRefresh;         // rebuild the disc views
        std::function<void(TCDCDisc*)> DiscLoaded; // background loader hand-over (null: end)
        std::function<void(char)> DriveHandOver;   // a second start handed a drive letter
        std::function<void(const QString&)> StartupDriveArgument; // first activation
        std::function<void()> LanguageChanged;                    // re-run texts built by code
        std::function<void()> FocusSearchInput;                   // the search command's last step
        // Each look while a change waits for another program's lock (tests act here).
        std::function<void()> LockWaitLook;
        // The disc views (Base page):
        std::function<TCDCDisc*()> CurrentDisc;    // the disc of the editor; null: none
        std::function<void(int index)> GotoDisc;   // select the disc at a catalogue index
        std::function<void(TCDCDisc*)> SelCurDisc; // select a disc in the shown view
        // The discs of the shown disc view, top to bottom (category nodes left out).
        std::function<std::vector<std::shared_ptr<TCDCDisc>>()> DiscViewOrder;
        // After a disc was deleted: clear the content browser, mark the disc info unchanged.
        std::function<void()> DiscDeleted;
        // After New or Open: refresh the media type choosers and the author and holder
        // suggestions (before BaseRefresh).
        std::function<void()> MediaTypesChanged;
        // After Open: select the category tree's first node and show what it holds.
        std::function<void()> ShowFirstNode;
        // The content browser, for the jump from a search hit ("Base" page): selects the disc
        // at that index, shows the "Base" page and its "Disc Content" tab, the folder holding
        // that record of that tree and the record's row (kNoRec: the disc's root). False when
        // nothing could be shown.
        std::function<bool(int discIndex, const std::shared_ptr<const DiscContent>& tree,
                           RecIndex record)>
            ShowContentHit;
        // The same for a file known by its path within the disc ("folder/sub/name").
        std::function<bool(int discIndex, std::string_view path)> ShowContentFile;
        // Adding discs (acquisition/AddDiscCommands.h sets the hand-overs; the "Base" page the
        // rest; without them the add-disc path looks for the page's controls by name).
        std::function<void(const QString&)> PathHandOver;    // an image file or folder to scan
        std::function<QString()> EditorAuthor;               // the editor's author text
        std::function<void(const QString&)> AddEditorAuthor; // append to the editor's authors
        // Refill the editor's media type chooser from the catalogue (without marking a change).
        std::function<void()> UpdateMediaTypes;
        // The description in the maximised editor; true when it was changed there.
        std::function<bool(QString& text)> EditMemoMaximized;
        // Whether the disc on show has edits not applied yet (asks nothing).
        std::function<bool()> HasUnappliedEdits;
    } Hooks;

    // --- other programs changing the open catalogue (a script running tavrel-cli, another
    // machine on a network share). The catalogue file and its folder are watched, and the
    // file's stamp is looked at every two seconds (a network share sends no notices); when
    // another program changed the catalogue, the disc views follow it, keeping the disc on show.
    // A disc with unapplied edits keeps them: the views follow once they are applied or
    // dropped.
    void FollowCatalogue();

    // --- windows and controls (children; owned through Qt's parent chain)
    QTabBar* MainRibbon = nullptr;
    QTabWidget* pcGeneral = nullptr;
    BasePage* tsBase = nullptr;
    FindPage* tsFind = nullptr;
    LendingPage* tsHolders = nullptr;
    LanguagePage* tbsLang = nullptr;
    QWidget* tsLog = nullptr;
    QPlainTextEdit* mmLog = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QMenu* MainMenu = nullptr;
    TMenuItem* MainMenuRoot = nullptr;
    QMenu* pmTray = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QTimer* tmrShowHide = nullptr;
    QTimer* Timer1 = nullptr;

    // --- one long operation at a time (scan, search, recompression, catalogue export, catalogue
    // commands). BeginBusy refuses with a log line while another runs; otherwise the main
    // window is disabled until the matching EndBusy. Hand-overs of later starts that arrive
    // meanwhile (or while a dialog is open) wait: the last one runs when the program is free.
    // disableWindow false: the operation's own modal window blocks this one (catalogue export).
    bool BeginBusy(const QString& what, bool disableWindow = true);
    // True when no long operation runs; otherwise logs that what was not started.
    bool Free(const QString& what);
    void EndBusy();
    bool Busy() const { return busy_ > 0; }
    // Busy for the scope's life when Started().
    class BusyScope {
    public:
        BusyScope(TfrmMain* main, const QString& what, bool disableWindow = true)
            : main_(main)
            , started_(main == nullptr || main->BeginBusy(what, disableWindow)) {}
        ~BusyScope() {
            if (started_ && main_)
                main_->EndBusy();
        }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;
        bool Started() const { return started_; }

    private:
        TfrmMain* main_;
        bool started_;
    };
    // The window a dialog or message box asked for now belongs to: an open modal dialog, else
    // the progress window while it is shown (the main window is disabled then), else this one.
    QWidget* DialogOwner();

    // Whether the desktop has a notification area (replaceable in tests). Without one, closing
    // the window ends the program, minimising keeps it in the task bar and balloons go to the
    // status bar.
    static std::function<bool()> TrayProbe;
    static bool HasTray() { return TrayProbe ? TrayProbe() : false; }

    // Creates the windows made once after the main window (the progress window).
    void CreateSharedWindows();
    TfrmProgress* ProgressWindow();

    // --- start-up, caption, errors, exit
    void UpdCaption();
    static QString VersionText();
    // The application title, "Tavrel".
    static QString AppTitle() { return QStringLiteral("Tavrel"); }
    void ApplicationEventsException(const QString& message);
    void ExitClick();
    void FormDestroy();
    void FormActivate();

    // --- commands and navigation
    TMenuItem* MenuItem(const QString& name) const;
    // True when the key ran a command.
    bool FormKeyUp(int qtKey, Qt::KeyboardModifiers modifiers);
    // Runs item's command when its shortcut matches, else looks at its sub-items; returns how
    // many commands ran.
    int DispatchShortCut(TMenuItem* item, int shortCut);
    void MainRibbonTabChanged(int index);
    void pcGeneralChange(int index);
    void UpdateTabTitles();
    void SelectPage(int index);
    // Keys go to the page shown: a focus left on a hidden page (or on nothing; with intoPage,
    // anywhere outside the page) moves to the page's first widget (the disc list on Base, the
    // search box on Find Files).
    void FocusCurrentPage(bool intoPage);
    void miViewbaseClick();
    void tbtnFindClick();
    void CreateNew1Click();
    void OpenBase1Click();
    void miPostClick();
    void Deletecurrentdisc1Click();
    void Export1Click();
    void SettingsClick();
    void ShowLendedDiscs();
    // Rebuilds the disc views (Hooks.BaseRefresh) and then the lended discs list, which reports
    // overdue discs. Everything that changes the disc list calls this.
    void BaseRefresh();
    TfrmSettings* SettingsWindow();
    void ApplyLanguage(const std::string& id);

    // --- the menu bar and the remembered layout
    // The layout of the windows in the settings file (section "WINDOW"): SaveLayout at exit,
    // RestoreLayout once the window is made.
    void SaveLayout();
    void RestoreLayout();
    // Fits the window into the available area of the screen it lands on: not larger (its
    // minimum size too, when the pages ask for more than a small or scaled screen has), its
    // frame inside.
    void FitToScreen();
    bool fittedOnShow_ = false; // fitted again once shown, with the window manager's frame

    // --- tray
    struct Balloon {
        int Kind = 0;
        QString Text;
        QString Title;
    };
    void ShowBalloon(int kind, const QString& text, const QString& title);
    void SetTrayTip(const QString& text);
    const Balloon& LastBalloon() const { return lastBalloon_; }
    int BalloonCount() const { return balloonCount_; }
    void Show1Click();
    void ApplicationEventsMinimize();
    void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void tmrShowHideTimer();
    void Timer1Timer();
    void RefreshCDDriveSnapshot();
    void SetUpDriveItems();
    // A second start handed over its first argument's first character (0: none).
    void ReceiveHandOver(char letter);
    // A second start handed over an image file or folder (an absolute path, checked again by
    // the receiver).
    void ReceivePathHandOver(const QString& path);

signals:
    // The window really closed (Exit): the message loop should end.
    void Exited();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWindow();
    void BuildCommands();
    void BuildTray();
    void BuildMenuBar();
    // The keys of the menus, on key press: F10 opens the menu bar, Shift+F10 the focused
    // control's pop-up menu. True when the key was used.
    bool MenuKey(QKeyEvent* key);
    void FormCreate(const StartOptions& options);
    void OpenStartupCatalogue(const StartOptions& options);
    void AppendLogLine(const QString& line, int kind = 0);
    // Runs a later start's hand-over now, or keeps it (the last one wins) until the program is
    // free: no long operation running and no modal dialog open.
    void RunHandOverWhenFree(const QString& what, std::function<void()> run);
    void RunPendingHandOver();
    // Runs task on the user-interface thread and waits for it, unless *alive is false by then.
    static void RunOnUiThread(const std::shared_ptr<std::atomic<bool>>& alive,
                              std::function<void()> task);
    bool AskSaveDiscInfo();

    std::optional<Settings> settings_;
    std::unique_ptr<CatalogueSession> session_;
    // False once the window is being destroyed; shared with the loader's hand-over function.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    QPointer<TfrmProgress> progress_;
    QPointer<TfrmSettings> settingsWindow_;
    std::vector<QAction*> driveItems_; // Not owned (children of pmTray)
    std::vector<recDriveInfo> cdSnapshot_;
    std::vector<recDriveInfo> previousCdSnapshot_;
    Balloon lastBalloon_;
    int balloonCount_ = 0;
    QAction* miExit = nullptr;
    int busy_ = 0;
    bool busyDisabled_ = false;
    QString busyWhat_;
    std::function<void()> pendingHandOver_;
    QString pendingWhat_;
    int coalescedHandOvers_ = 0;
    QTimer* handOverRetry_ = nullptr;
    QAction* traySep1 = nullptr;
    // Following the catalogue (MainWindowFollow.cpp).
    void WatchCatalogue();
    class QFileSystemWatcher* catalogueWatcher_ = nullptr;
    class QProgressDialog* lockWait_ = nullptr; // shown while a change waits for the lock
    QTimer* followTimer_ = nullptr;
    const TCDCBase* followed_ = nullptr; // Not owned: the catalogue being watched
    std::uint64_t seenGeneration_ = 0;
    bool catalogueFolderChanged_ = false;
};

// The one main window; nullptr before it is created and after it is destroyed.
extern TfrmMain* frmMain;

} // namespace tavrel
