#include "shell/ui/MainWindow.h"

#include "browser/ui/BasePage.h"
#include "browser/ui/LendingPage.h"
#include "localisation/Language.h"
#include "localisation/ui/FormTranslation.h"
#include "localisation/ui/LanguagePage.h"
#include "localisation/ui/QtLanguage.h"
#include "platform/DriveTable.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "search/ui/FindPage.h"
#include "shell/Log.h"
#include "shell/ui/Pictures.h"
#include "shell/ui/Progress.h"
#include "shell/ui/Prompts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

namespace tavrel {

TfrmMain* frmMain = nullptr;
namespace {
// The main window's focus widget when a long operation disabled it (one main window).
QPointer<QWidget> focusBeforeBusy_;
} // namespace
std::function<bool()> TfrmMain::TrayProbe = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TfrmMain::TfrmMain(const StartOptions& options, QWidget* parent)
    : QMainWindow(parent) {
    frmMain = this;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tavrel"));
    setWindowIcon(AppIcon());
    // The loader's hand-overs must not reach a window that is gone: they go through the
    // application object and run only while this window lives.
    session_ = std::make_unique<CatalogueSession>(
        [alive = alive_](std::function<void()> task) { RunOnUiThread(alive, std::move(task)); },
        [this](TCDCDisc* disc) {
            if (Hooks.DiscLoaded)
                Hooks.DiscLoaded(disc);
        });
    BuildWindow();
    BuildCommands();
    BuildTray();
    BuildMenuBar();
    qApp->installEventFilter(this);
    FormCreate(options);
    RestoreLayout();
}

TfrmMain::~TfrmMain() {
    *alive_ = false;
    qApp->removeEventFilter(this);
    if (session_)
        session_->StopLoader();
    AppLog::Instance().SetLineHandler({});
    AppLog::Instance().SetBalloonHandler({});
    DialogFolders() = FolderStore();
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::RunOnUiThread(const std::shared_ptr<std::atomic<bool>>& alive,
                             std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Checked on the user-interface thread, where the window is also destroyed: no race.
    auto guarded = [alive, task = std::move(task)] {
        if (*alive)
            task();
    };
    if (QThread::currentThread() == app->thread()) {
        guarded();
        return;
    }
    // Blocks until the task ran (or was dropped).
    QMetaObject::invokeMethod(app, std::move(guarded), Qt::BlockingQueuedConnection);
}

void TfrmMain::BuildWindow() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlMain"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MainRibbon = new QTabBar(central);
    MainRibbon->setObjectName(QStringLiteral("MainRibbon"));
    SetComponentTag(MainRibbon, 128); // its captions come from the pages
    MainRibbon->setDrawBase(true);
    MainRibbon->setExpanding(false);
    layout->addWidget(MainRibbon);

    pcGeneral = new QTabWidget(central);
    pcGeneral->setObjectName(QStringLiteral("pcGeneral"));
    pcGeneral->tabBar()->hide();
    // The ribbon stands for these tabs: the hidden bar takes no focus (Tab would get stuck in
    // it when Qt shows it at no size).
    pcGeneral->tabBar()->setFocusPolicy(Qt::NoFocus);
    pcGeneral->setDocumentMode(true);
    tsBase = new BasePage(pcGeneral);
    tsFind = new FindPage(pcGeneral);
    tsHolders = new LendingPage(pcGeneral);
    tbsLang = new LanguagePage(pcGeneral);
    tsLog = new QWidget(pcGeneral);
    tsLog->setObjectName(QStringLiteral("tsLog"));
    auto* logLayout = new QVBoxLayout(tsLog);
    mmLog = new QPlainTextEdit(tsLog);
    mmLog->setObjectName(QStringLiteral("mmLog"));
    mmLog->setReadOnly(true);
    SetComponentTag(mmLog, 128);
    logLayout->addWidget(mmLog);
    pcGeneral->addTab(tsBase, tr("Base"));
    pcGeneral->addTab(tsFind, tr("Find Files"));
    pcGeneral->addTab(tsHolders, tr("Lended Discs"));
    pcGeneral->addTab(tbsLang, tr("Language"));
    pcGeneral->addTab(tsLog, tr("Log"));
    for (int i = 0; i < 5; ++i)
        MainRibbon->addTab(pcGeneral->tabText(i));
    layout->addWidget(pcGeneral, 1);
    setCentralWidget(central);

    StatusPanel0 = new QLabel(this);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    SetComponentTag(StatusPanel0, 128);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(StatusPanel0, 1);

    connect(pcGeneral, &QTabWidget::currentChanged, this, &TfrmMain::pcGeneralChange);
    tbsLang->OnApplyLanguage = [this](const std::string& id) { ApplyLanguage(id); };
    tsFind->Attach(*this);
    resize(900, 620);
}

void TfrmMain::AppendLogLine(const QString& line, int kind) {
    mmLog->appendPlainText(line);
    // The latest line in the status bar (its first line; the log page holds it all); diagnostic
    // lines only in the log.
    if (kind != AppLog::kDebug)
        StatusPanel0->setText(line.section(QLatin1Char('\n'), 0, 0).left(300));
}

bool TfrmMain::Free(const QString& what) {
    if (busy_ == 0)
        return true;
    Log((QStringLiteral("Busy with ") + busyWhat_ + QStringLiteral(": ") + what +
         QStringLiteral(" was not started."))
            .toStdString(),
        1, false);
    return false;
}

bool TfrmMain::BeginBusy(const QString& what, bool disableWindow) {
    if (!Free(what))
        return false;
    ++busy_;
    busyWhat_ = what;
    busyDisabled_ = disableWindow;
    if (disableWindow) {
        // Disabling a window disables its child windows too: the modal dialog that started the
        // operation (the settings) stays usable.
        QWidget* modal = QApplication::activeModalWidget();
        focusBeforeBusy_ = focusWidget();
        setEnabled(false);
        if (modal && modal != this && modal->isWindow())
            modal->setEnabled(true);
        if (progress_ && progress_->isVisible())
            progress_->setEnabled(true);
    }
    return true;
}

void TfrmMain::EndBusy() {
    if (busy_ == 0 || --busy_ > 0)
        return;
    busyWhat_.clear();
    if (busyDisabled_) {
        setEnabled(true);
        // Disabling took the keyboard focus away: give it back, so that keys (shortcuts,
        // typing) reach this window again.
        if (focusBeforeBusy_ && focusBeforeBusy_->isVisible() && focusBeforeBusy_->isEnabled())
            focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
        else if (!focusWidget())
            setFocus(Qt::OtherFocusReason);
        // The windows shown meanwhile (progress, questions) are gone, and the window manager
        // may not announce that this window has the focus again (it never lost it there): make
        // it active once their last events are in, so that keys come here again.
        auto reactivate = [this] {
            QWidget* active = QApplication::activeWindow();
            if (busy_ == 0 && isVisible() && !isMinimized() &&
                QApplication::activeModalWidget() == nullptr &&
                (active == nullptr || !active->isVisible())) {
                QApplication::setActiveWindow(this);
                activateWindow();
            }
        };
        reactivate();
        QTimer::singleShot(300, this, reactivate);
    }
    focusBeforeBusy_ = nullptr;
    busyDisabled_ = false;
    if (pendingHandOver_)
        handOverRetry_->start();
}

QWidget* TfrmMain::DialogOwner() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (progress_ && progress_->isVisible())
        return progress_;
    return this;
}

void TfrmMain::RunHandOverWhenFree(const QString& what, std::function<void()> run) {
    if (busy_ == 0 && QApplication::activeModalWidget() == nullptr && !pendingHandOver_) {
        run();
        return;
    }
    if (pendingHandOver_)
        ++coalescedHandOvers_;
    else
        Log(("A later start asked for " + what +
             " while the program is busy: it runs when the program is free.")
                .toStdString(),
            0, false);
    pendingHandOver_ = std::move(run);
    pendingWhat_ = what;
    handOverRetry_->start();
}

void TfrmMain::RunPendingHandOver() {
    if (!pendingHandOver_)
        return;
    if (busy_ > 0 || QApplication::activeModalWidget() != nullptr) {
        handOverRetry_->start();
        return;
    }
    if (coalescedHandOvers_ > 0)
        Log(QStringLiteral(
                "%1 earlier hand-overs of later starts were replaced by the last one (%2).")
                .arg(coalescedHandOvers_)
                .arg(pendingWhat_)
                .toStdString(),
            0, false);
    coalescedHandOvers_ = 0;
    auto run = std::move(pendingHandOver_);
    pendingHandOver_ = nullptr;
    run();
}

void TfrmMain::FormCreate(const StartOptions& options) {
    MinimisedStart = options.MinimisedStart;
    // Step 1 (no critical-error boxes) has nothing to do on Linux.
    // Step 2: the language list.
    tbsLang->FillLanguageList(ResourcesFolder());
    // Step 3: presets of other pages happen in their own constructors.
    FirstActivationPending = true;
    // Step 4: not larger than the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize avail = screen->availableSize();
        resize(std::min(width(), avail.width()), std::min(height(), avail.height()));
    }
    // Step 5: the icon, with the loading tip.
    SetTrayTip(AppTitle() + QStringLiteral(" is loading now..."));
    if (HasTray())
        TrayIcon->show();

    // The log shows its lines here from now on.
    AppLog& log = AppLog::Instance();
    log.SetTimeFormatter(
        [] { return QLocale().toString(QTime::currentTime(), QLocale::LongFormat).toStdString(); });
    log.SetLineHandler([this](const AppLog::Line& line) {
        const QString text = Q(line.text);
        const int kind = line.kind;
        if (QThread::currentThread() == thread())
            AppendLogLine(text, kind);
        else
            QMetaObject::invokeMethod(
                this, [this, text, kind] { AppendLogLine(text, kind); }, Qt::QueuedConnection);
    });
    log.SetBalloonHandler([this](int kind, const std::string& text, const std::string& title) {
        const QString t = Q(text), ti = Q(title);
        if (QThread::currentThread() == thread())
            ShowBalloon(kind, t, ti);
        else
            QMetaObject::invokeMethod(
                this, [this, kind, t, ti] { ShowBalloon(kind, t, ti); }, Qt::QueuedConnection);
    });

    try {
        // Step 6 and 7: the settings file.
        settings_.emplace(Settings::Open());
        Compress = settings_->Compress();
        CompressLimit = settings_->CompressLimit();
        DisableNotifyInTray = settings_->DisableNotifyInTray();
        DeleteDiscContentFromHardDrive = settings_->DeleteDiscContentFromHardDrive();
        SetAppLanguage(settings_->AppLanguage());
        log.SetNotificationsDisabled(DisableNotifyInTray);
        log.SetDebugEnabled(settings_->LogDebug());
        // Virtual drives of the settings file take part in the drive table.
        DriveTableConfig config = GetDriveTableConfig();
        config.virtualDrives.clear();
        for (const auto& [letter, path] : settings_->VirtualDrives())
            config.virtualDrives[letter] = path;
        SetDriveTableConfig(config);
    } catch (const std::exception& e) {
        if (!settings_)
            settings_.emplace(SettingsFilePath());
        ApplicationEventsException(Q(e.what()));
    }
    // The content browser's view of files as pictures, as it was left.
    tsBase->UseSettings(&*settings_);
    // Step 8: the language, and this window in it.
    LoadLanguage(AppLanguage());
    ApplyLanguageToQt();
    TranslateForm(this, true);
    RegisterTranslatedWindow(this);

    // Steps 10 to 13: the catalogue.
    OpenStartupCatalogue(options);

    // Step 15 and 16: the current drive and the drive items.
    try {
        CurrentDrive = settings_->LastCurCD();
    } catch (const std::exception&) {
        CurrentDrive = ' ';
    }
    try {
        SetUpDriveItems();
    } catch (const std::exception& e) {
        ApplicationEventsException(Q(e.what()));
    }
    // Step 17: the category nodes of the disc tree.
    tsBase->CreateCategoryNodes();
    // Step 18: the disc views, the lended discs list and the caption.
    BaseRefresh();
    UpdCaption();
    // Step 19: the background content loader.
    session_->StartLoader();
    // Other programs (a script, another machine) may change the catalogue too.
    WatchCatalogue();
    // Step 21 belongs to the disc views (BaseRefresh).
    // Step 22: a minimised start performs the first activation at once.
    if (MinimisedStart) {
        setWindowState(windowState() | Qt::WindowMinimized);
        FormActivate();
    }
    // Step 23: the plain tip.
    SetTrayTip(AppTitle());
    // Step 24: the page tabs.
    SetComponentTag(pcGeneral, 255);
    pcGeneral->tabBar()->hide();
    UpdateTabTitles();
    pcGeneral->setCurrentIndex(0);
    MainRibbon->setCurrentIndex(0);
    SetComponentTag(pcGeneral, 0);
    // Step 25.
    StartupDriveArgument = options.Arguments.isEmpty() ? QString() : options.Arguments.front();
    Timer1->start();
}

void TfrmMain::OpenStartupCatalogue(const StartOptions& options) {
    std::string location;
    try {
        location = settings_->BaseLocation();
        if (location.empty()) {
            const std::string folder = DataFolder() + "tavrel_base";
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec)
                throw Error("Cannot create the catalogue folder " + folder + ": " + ec.message());
            location = DefaultCatalogueFile();
        }
        auto base = TCDCBase::Create(location, options.SplashProgress);
        base->LoadProgress = {}; // the splash goes away after start-up
        session_->Adopt(std::move(base), false);
        settings_->SetBaseLocation(Catalogue().Filename);
    } catch (const std::exception& e) {
        // Go on with an empty catalogue that has no file: nothing is written over the file that
        // failed, and New or Open make a usable catalogue.
        if (!session_->Catalogue())
            session_->Adopt(std::make_unique<TCDCBase>(std::string()), false);
        ApplicationEventsException(Q(e.what()));
    }
    try {
        Log(GetMsgFormat("dc.loaded", AppTitle().toStdString(), VersionText().toStdString()), 0,
            true);
    } catch (const std::exception&) {
        Log(GetMsg("dc.loaded"), 0, true);
    }
}

void TfrmMain::CreateSharedWindows() {
    ProgressWindow();
}

TfrmProgress* TfrmMain::ProgressWindow() {
    if (!progress_)
        progress_ = new TfrmProgress(this);
    return progress_;
}

QString TfrmMain::VersionText() {
    return QStringLiteral("%1.%2.%3")
        .arg(TAVREL_VERSION_MAJOR)
        .arg(TAVREL_VERSION_MINOR)
        .arg(TAVREL_VERSION_PATCH);
}

void TfrmMain::UpdCaption() {
    QString file;
    if (session_ && session_->Catalogue() && !Catalogue().Filename.empty())
        file = QFileInfo(Q(Catalogue().Filename)).fileName();
    try {
        setWindowTitle(
            Q(GetMsgFormat("caption_pro", VersionText().toStdString(), file.toStdString())));
    } catch (const std::exception&) {
        setWindowTitle(Q(GetMsg("caption_pro")));
    }
}

void TfrmMain::ApplicationEventsException(const QString& message) {
    StatusPanel0->setText(message);
    Log(message.toStdString(), 2, true);
}

bool TfrmMain::AskSaveDiscInfo() {
    return !Hooks.AskSaveDiscInfo || Hooks.AskSaveDiscInfo();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (busy_ > 0) {
        Log(("Busy with " + busyWhat_ + ": the window stays open until it ends.").toStdString(), 1,
            false);
        event->ignore();
        return;
    }
    if (!AskSaveDiscInfo()) {
        event->ignore();
        return;
    }
    if (!Exiting && !HasTray()) {
        // No icon to come back from: closing the window ends the program, as Exit does.
        Exiting = true;
        TrayIcon->hide();
    }
    if (!Exiting) {
        event->ignore();
        // The first time ever, the window says where it went (also with notifications off):
        // closing it does not end the program.
        try {
            if (AppSettings().ReadString("WINDOW", "ClosedToTrayTold", "0") != "1") {
                AppSettings().WriteString("WINDOW", "ClosedToTrayTold", "1");
                const std::string told = GetMsg("dc.closed");
                ShowBalloon(0,
                            told == "dc.closed"
                                ? QStringLiteral("Tavrel keeps running in the notification "
                                                 "area. File > Exit (Ctrl+Q) ends it.")
                                : QString::fromStdString(told),
                            AppTitle());
            }
        } catch (const std::exception& e) {
            Log(e.what(), 1, false);
        }
        tmrShowHide->setProperty("tag", 0);
        tmrShowHide->start();
        return;
    }
    event->accept();
    emit Exited();
}

void TfrmMain::ExitClick() {
    TrayIcon->hide();
    QCoreApplication::processEvents();
    Exiting = true;
    if (isVisible() && !isMinimized() && WindowOpacitySupported()) {
        QPropertyAnimation anim(this, "windowOpacity");
        anim.setDuration(200);
        anim.setStartValue(windowOpacity());
        anim.setEndValue(0.0);
        QEventLoop loop;
        connect(&anim, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
        anim.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        Wait(200);
    }
    if (!close()) {
        // The unsaved-changes check refused: the program stays as it was.
        Exiting = false;
        if (WindowOpacitySupported())
            setWindowOpacity(1.0);
        if (HasTray())
            TrayIcon->show();
    }
}

void TfrmMain::FormDestroy() {
    SetComponentTag(tsBase->trDiscs, ComponentTag(tsBase->trDiscs) | 32);
    SetComponentTag(tsBase->lvDiscs, ComponentTag(tsBase->lvDiscs) | 32);
    Timer1->stop();
    SaveLayout();
    try {
        settings_->SetCompress(Compress);
        if (Compress)
            settings_->SetCompressLimit(CompressLimit);
    } catch (const std::exception& e) {
        Log(e.what(), 2, false);
    }
}

} // namespace tavrel
