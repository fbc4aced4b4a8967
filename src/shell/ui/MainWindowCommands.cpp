// The command list and its shortcuts, the ribbon and the pages, the catalogue commands and the
// language switch.
#include "browser/ui/BasePage.h"
#include "browser/ui/LendingPage.h"
#include "export/ui/CatalogueExportDialog.h"
#include "export/ui/ImportDialog.h"
#include "export/ui/SiteExportCommand.h"
#include "localisation/Language.h"
#include "localisation/ui/FormTranslation.h"
#include "localisation/ui/LanguagePage.h"
#include "localisation/ui/QtLanguage.h"
#include "platform/Files.h"
#include "shell/Log.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Prompts.h"
#include "shell/ui/SettingsDialog.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace tavrel {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr int kShift = 0x2000;
constexpr int kCtrl = 0x4000;
constexpr int kAlt = 0x8000;
constexpr int kPageGuard = 255;

// Windows virtual-key codes of the keys a shortcut can name.
int VirtualKey(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey; // 'A'..'Z'
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return qtKey; // '0'..'9'
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    default:
        return 0;
    }
}

constexpr const char* kFilter = "Korvane Base (*.cdb)";

// The modifiers held when each key went down (one main window). A key is acted on when it is
// released, and a quick hand may already have let go of Ctrl by then (the display reports the
// release with the modifiers of that moment): the ones held at the press count too.
QHash<int, Qt::KeyboardModifiers> modifiersAtPress_;
// Alt went down with no other key since: its release opens the menu bar.
bool altAlone_ = false;

} // namespace

TMenuItem::TMenuItem(const char* name, const QString& caption, int shortCut, QObject* parent)
    : QAction(caption, parent)
    , ShortCut(shortCut) {
    setObjectName(QString::fromLatin1(name));
    connect(this, &QAction::triggered, this, [this] { Click(); });
}

void TMenuItem::Click() {
    if (!OnClick)
        return;
    try {
        OnClick();
    } catch (const std::exception& e) {
        if (frmMain)
            frmMain->ApplicationEventsException(Q(e.what()));
    }
}

int ShortCutValue(int qtKey, Qt::KeyboardModifiers modifiers) {
    const int vk = VirtualKey(qtKey);
    if (vk == 0)
        return 0;
    int value = vk;
    if (modifiers & Qt::ShiftModifier)
        value |= kShift;
    if (modifiers & Qt::ControlModifier)
        value |= kCtrl;
    if (modifiers & Qt::AltModifier)
        value |= kAlt;
    return value;
}

void TfrmMain::BuildCommands() {
    // The command list is never shown: it carries commands and their shortcuts only. Its items
    // are not added to any widget, so Qt's own shortcut handling never sees them.
    MainMenu = new QMenu(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    MainMenuRoot = new TMenuItem("MainMenuRoot", QString(), 0, this);
    SetComponentTag(MainMenuRoot, 128);
    auto add = [this](const char* name, const QString& caption, int shortCut) {
        auto* item = new TMenuItem(name, caption, shortCut, this);
        MainMenuRoot->Items.push_back(item);
        return item;
    };
    add("CreateNew1", tr("Create &New..."), kCtrl | 'N')->OnClick = [this] { CreateNew1Click(); };
    add("OpenBase1", tr("Open Base..."), kCtrl | 'O')->OnClick = [this] { OpenBase1Click(); };
    add("miPost", tr("Save"), kCtrl | 'S')->OnClick = [this] { miPostClick(); };
    add("Export1", tr("E&xport..."), 0x7B)->OnClick = [this] { Export1Click(); };
    add("Find1", tr("Find!"), 0x72)->OnClick = [this] { tbtnFindClick(); };
    add("miLendedLiscs", tr("View Lended Discs"), 0x73)->OnClick = [this] { ShowLendedDiscs(); };
    add("AddnewCD1", tr("Add new disc..."), kCtrl | 0x2D);
    TMenuItem* viewBase = add("miViewbase", tr("View base"), 0x71);
    // Hidden; a hidden QAction is also disabled, and the list is never shown
    // anyway, so it is only marked.
    viewBase->setProperty("hidden", true);
    viewBase->OnClick = [this] { miViewbaseClick(); };
    add("Help1", tr("Help"), 0x70);
    // Commands without a place in the command list (their buttons' texts are the buttons').
    for (const char* name : {"miSettings", "miDiscsView"})
        SetComponentTag(new TMenuItem(name, QString(), 0, this), 128);
    MenuItem(QStringLiteral("miSettings"))->OnClick = [this] { SettingsClick(); };
    // "Delete disc" of the disc lists' pop-up menu; Del while a disc list has the focus.
    auto* deleteDisc = new TMenuItem("Deletecurrentdisc1", tr("Delete disc"), 0x2E, this);
    deleteDisc->OnClick = [this] { Deletecurrentdisc1Click(); };
    for (QWidget* view :
         {static_cast<QWidget*>(tsBase->trDiscs), static_cast<QWidget*>(tsBase->lvDiscs)}) {
        auto* key = new QAction(view);
        key->setShortcut(QKeySequence(Qt::Key_Delete));
        key->setShortcutContext(Qt::WidgetShortcut);
        view->addAction(key);
        connect(key, &QAction::triggered, deleteDisc, &TMenuItem::Click);
    }
    // The action "Exit" of the tool bar.
    auto* actExit = new QAction(tr("Exit"), this);
    actExit->setObjectName(QStringLiteral("actExit"));
    actExit->setIcon(tsBase->tbtnExit->icon());
    connect(actExit, &QAction::triggered, this, &TfrmMain::ExitClick);
    tsBase->tbtnExit->setDefaultAction(actExit);
    tsBase->tbtnExit->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    // The tool buttons of the "Base" page run the same commands.
    const std::pair<QToolButton*, const char*> buttons[] = {
        {tsBase->tbtnNewBase, "CreateNew1"},  {tsBase->tbtnOpen, "OpenBase1"},
        {tsBase->tbtnAddDisc, "AddnewCD1"},   {tsBase->tbtnDiscsView, "miDiscsView"},
        {tsBase->tbtnSettings, "miSettings"}, {tsBase->tbtnExport, "Export1"}};
    for (const auto& [button, name] : buttons) {
        const QString command = QString::fromLatin1(name);
        connect(button, &QToolButton::clicked, this, [this, command] {
            if (TMenuItem* item = MenuItem(command))
                item->Click();
        });
    }
    // The Export button drops down the list export and the import of other cataloguers' files.
    auto* pmExport = new QMenu(tsBase->tbtnExport);
    pmExport->setObjectName(QStringLiteral("pmExport"));
    QAction* actCatalogue = pmExport->addAction(QString(), this, [this] { Export1Click(); });
    QAction* actList = pmExport->addAction(
        QString(), this, [this] { ExportCatalogueListCommand(this, Catalogue()); });
    QAction* actSite =
        pmExport->addAction(QString(), this, [this] { ExportSiteCommand(this, Catalogue()); });
    actSite->setObjectName(QStringLiteral("actExportSite"));
    pmExport->addSeparator();
    QAction* actImport = pmExport->addAction(QString(), this, [this] {
        if (ImportDiscs(this, Catalogue()))
            BaseRefresh();
    });
    actImport->setObjectName(QStringLiteral("actImport"));
    actList->setObjectName(QStringLiteral("actExportList"));
    // Texts of the current language, also after a change of language.
    auto menuTexts = [=] {
        actCatalogue->setText(QString::fromStdString(GetMsg("exp.menu_catalogue")));
        actList->setText(QString::fromStdString(GetMsg("exp.menu_list")));
        actSite->setText(QString::fromStdString(GetMsg("exp.menu_site")));
        actImport->setText(QString::fromStdString(GetMsg("imp.menu_import")));
        // Its title as a sub-menu of the menu bar (a tool button's menu is not walked).
        if (const auto title = LanguageText("frmMain", "mbExport.caption"))
            pmExport->setTitle(QString::fromStdString(*title));
    };
    menuTexts();
    connect(pmExport, &QMenu::aboutToShow, this, menuTexts);
    auto languageChanged = Hooks.LanguageChanged;
    Hooks.LanguageChanged = [languageChanged, menuTexts] {
        if (languageChanged)
            languageChanged();
        menuTexts();
    };
    tsBase->tbtnExport->setMenu(pmExport);
    tsBase->tbtnExport->setPopupMode(QToolButton::MenuButtonPopup);
    connect(MainRibbon, &QTabBar::currentChanged, this, &TfrmMain::MainRibbonTabChanged,
            Qt::UniqueConnection);
}

TMenuItem* TfrmMain::MenuItem(const QString& name) const {
    return findChild<TMenuItem*>(name, Qt::FindDirectChildrenOnly);
}

bool TfrmMain::FormKeyUp(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (qtKey == 0 || busy_ > 0)
        return false;
    const int shortCut = ShortCutValue(qtKey, modifiers);
    return shortCut != 0 && DispatchShortCut(MainMenuRoot, shortCut) > 0;
}

int TfrmMain::DispatchShortCut(TMenuItem* item, int shortCut) {
    if (item->ShortCut == shortCut) {
        if (item->isEnabled() && item->OnClick) {
            item->Click();
            return 1;
        }
        return 0;
    }
    int ran = 0;
    const auto items = item->Items; // a command may change the list
    for (TMenuItem* sub : items)
        ran += DispatchShortCut(sub, shortCut);
    return ran;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // A click into this window while the program believes no window is active (the window
    // manager kept the focus here while other windows came and went): this one is active.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this &&
        QApplication::activeWindow() == nullptr && QApplication::activeModalWidget() == nullptr)
        QApplication::setActiveWindow(this);
    if (event->type() == QEvent::MouseButtonPress)
        altAlone_ = false; // Alt+drag moves a window in many window managers
    // The keys of the menus, where the key is first delivered inside this window.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && busy_ == 0) {
        auto* w = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (w->window() == this && (w == focus || (focus == nullptr && w == this)) &&
            MenuKey(static_cast<QKeyEvent*>(event)))
            return true;
    }
    // Key release wherever the focus is inside this window (edit boxes included). A key event
    // travels from the focus widget up to its window; only its first receiver counts.
    if ((event->type() == QEvent::KeyRelease || event->type() == QEvent::KeyPress) &&
        watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        QWidget* focus = QApplication::focusWidget();
        const bool firstReceiver = w == focus || (focus == nullptr && w == this) ||
                                   (focus && focus->window() != this && w == this);
        if (firstReceiver && w->window() == this && !key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress) {
                modifiersAtPress_[key->key()] = key->modifiers();
                altAlone_ = key->key() == Qt::Key_Alt &&
                            (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
            } else {
                const bool ran =
                    FormKeyUp(key->key(), key->modifiers() | modifiersAtPress_.take(key->key()));
                // Alt pressed and released alone opens the menu bar, as F10 does.
                // After the menu bar's own handling of the key (a style may give it Alt too).
                if (key->key() == Qt::Key_Alt && altAlone_ && busy_ == 0 &&
                    !QApplication::activePopupWidget())
                    QTimer::singleShot(0, this, [this] {
                        QMenuBar* bar = menuBar();
                        if (!QApplication::activePopupWidget() && !bar->actions().isEmpty())
                            bar->setActiveAction(bar->actions().front());
                    });
                altAlone_ = false;
                // The release is used up: it travels on to the parents otherwise, and a command
                // that opened a dialog leaves no focus widget behind for a moment (the window
                // manager activates this window again later), so the window itself would count
                // as the first receiver and run the command a second time.
                if (ran) {
                    key->accept();
                    return true;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    if (event->type() == QEvent::Show && !fittedOnShow_) {
        fittedOnShow_ = true;
        QTimer::singleShot(0, this, [this] {
            if (!isMaximized() && !isFullScreen())
                FitToScreen();
        });
    }
    return QMainWindow::event(event);
}

void TfrmMain::FormActivate() {
    connect(MainRibbon, &QTabBar::currentChanged, this, &TfrmMain::MainRibbonTabChanged,
            Qt::UniqueConnection);
    if (!FirstActivationPending)
        return;
    if (QTreeWidgetItem* first = tsBase->trDiscs->topLevelItem(0))
        tsBase->trDiscs->setCurrentItem(first);
    FirstActivationPending = false;
    SelectPage(0);
    UpdCaption();
    // The overdue notice once the window (or the tray icon) is up.
    QTimer::singleShot(0, this, [this] { tsHolders->ShowOverdueNoticeNow(); });
    if (Hooks.StartupDriveArgument)
        Hooks.StartupDriveArgument(StartupDriveArgument);
    else if (!StartupDriveArgument.isEmpty() && !MinimisedStart)
        Log("Start-up drive argument " + StartupDriveArgument.toStdString() +
                ": adding discs is not available yet",
            0, false);
}

void TfrmMain::MainRibbonTabChanged(int index) {
    SetComponentTag(pcGeneral, kPageGuard);
    pcGeneral->setCurrentIndex(index);
    SetComponentTag(pcGeneral, 0);
    // Keys typed next go to the page shown: the search page's search box, else the page's
    // first control, unless the focus already is on the page or on the tab strip.
    if (index == 1 && Hooks.FocusSearchInput) {
        Hooks.FocusSearchInput();
        return;
    }
    QWidget* page = pcGeneral->widget(index);
    QWidget* focus = QApplication::focusWidget();
    // Only a focus that went with the page before (hidden now), or none, moves.
    if (!page || (focus && focus->isVisible() &&
                  (!pcGeneral->isAncestorOf(focus) || page->isAncestorOf(focus))))
        return;
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

void TfrmMain::pcGeneralChange(int index) {
    if (ComponentTag(pcGeneral) == kPageGuard)
        return;
    if (index < MainRibbon->count())
        MainRibbon->setCurrentIndex(index);
    // A focus left on the page before moves on (the page tabs keep theirs: arrows switch pages).
    FocusCurrentPage(false);
}

void TfrmMain::FocusCurrentPage(bool intoPage) {
    QWidget* page = pcGeneral->currentWidget();
    if (!page || !isVisible())
        return;
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->isVisible() && focus->window() == this &&
        (page->isAncestorOf(focus) || (!intoPage && !pcGeneral->isAncestorOf(focus))))
        return;
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return;
    const int index = pcGeneral->currentIndex(); // 0 Base, 1 Find Files (as SelectPage)
    if (index == 1 && Hooks.FocusSearchInput) {
        Hooks.FocusSearchInput();
        return;
    }
    QWidget* first = nullptr;
    if (index == 0)
        first = tsBase->trDiscs && tsBase->trDiscs->isVisible()
                    ? static_cast<QWidget*>(tsBase->trDiscs)
                    : static_cast<QWidget*>(tsBase->lvDiscs);
    if (!first || !first->isVisible()) {
        first = nullptr;
        // The page's first widget in the Tab order (the chain runs through the whole window).
        QWidget* w = page;
        for (int guard = 0; guard < 10000 && !first; ++guard) {
            w = w->nextInFocusChain();
            if (w == page)
                break;
            if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus))
                first = w;
        }
    }
    if (first)
        first->setFocus(Qt::TabFocusReason);
}

void TfrmMain::UpdateTabTitles() {
    for (int i = 0; i < MainRibbon->count() && i < pcGeneral->count(); ++i)
        MainRibbon->setTabText(i, pcGeneral->tabText(i));
}

void TfrmMain::SelectPage(int index) {
    pcGeneral->setCurrentIndex(index);
    // A page chosen by a command takes the keys; a menu gives the focus back to where it was
    // when it closes, after its command ran.
    FocusCurrentPage(true);
    QTimer::singleShot(0, this, [this] { FocusCurrentPage(true); });
}

void TfrmMain::miViewbaseClick() {
    SelectPage(0);
}

void TfrmMain::tbtnFindClick() {
    if (!AskSaveDiscInfo())
        return;
    SelectPage(1);
    if (isMinimized() || !isVisible())
        Show1Click();
    if (Hooks.FocusSearchInput)
        Hooks.FocusSearchInput();
}

void TfrmMain::BaseRefresh() {
    if (Hooks.BaseRefresh)
        Hooks.BaseRefresh();
    tsHolders->btnUpdateHoldersListClick(this);
}

namespace {

FileRequest CatalogueFileRequest(QWidget* owner, bool save) {
    FileRequest request;
    request.Owner = owner;
    request.Save = save;
    request.Filter = QString::fromLatin1(kFilter);
    request.DefaultSuffix = QStringLiteral("cdb");
    return request;
}

} // namespace

void TfrmMain::CreateNew1Click() {
    if (!Free(tr("Create New")))
        return;
    if (!AskSaveDiscInfo()) // unapplied edits of the disc on show
        return;
    if (!AskYesNo(this, QMessageBox::Question, QString(), Q(GetMsg("create_new"))))
        return;
    const QString file = ChooseFile(CatalogueFileRequest(this, true));
    if (file.isEmpty())
        return;
    const std::string path = file.toStdString();
    const std::string folder = FolderOf(path);
    if (FolderHoldsContentFiles(folder) &&
        !AskYesNo(this, QMessageBox::Warning, tr("Warning"), Q(GetMsg("over_ds")), QMessageBox::No))
        return;
    Log(GetMsg("create_0"), 1, false);
    // The old catalogue stays open until the new one has been written.
    NewCatalogueOutcome outcome;
    {
        BusyScope busy(this, tr("Create New"));
        if (!busy.Started())
            return;
        outcome = CreateNewCatalogue(Session(), path);
    }
    if (!outcome.Created) {
        ShowPlainMessage(this, Q(GetMsg(outcome.MessageKey)));
        return;
    }
    Log(GetMsg("create_1"), 1, false);
    if (Hooks.MediaTypesChanged)
        Hooks.MediaTypesChanged();
    UpdCaption();
    BaseRefresh();
    AppSettings().SetBaseLocation(Catalogue().Filename);
    Log(GetMsg("create_2"), 0, true);
}

void TfrmMain::OpenBase1Click() {
    if (!Free(tr("Open Base")))
        return;
    if (!AskSaveDiscInfo()) // unapplied edits of the disc on show
        return;
    const QString file = ChooseFile(CatalogueFileRequest(this, false));
    if (file.isEmpty())
        return;
    Log(GetMsg("create_0"), 1, false);
    {
        BusyScope busy(this, tr("Open Base"));
        if (!busy.Started())
            return;
        // Raises when the file cannot be read; the old catalogue then stays open.
        OpenCatalogueFile(Session(), file.toStdString());
    }
    try {
        Log(GetMsgFormat("create_3", file.toStdString()), 1, false);
    } catch (const std::exception&) {
        Log(GetMsg("create_3"), 1, false);
    }
    if (Hooks.MediaTypesChanged)
        Hooks.MediaTypesChanged();
    UpdCaption();
    tsHolders->ForgetOverdue(); // another catalogue: its overdue discs are news
    BaseRefresh();
    if (Hooks.ShowFirstNode)
        Hooks.ShowFirstNode();
    AppSettings().SetBaseLocation(Catalogue().Filename);
    Log(GetMsg("open_1"), 0, true);
}

void TfrmMain::miPostClick() {
    BusyScope busy(this, tr("Save"));
    if (busy.Started()) {
        SaveCatalogue(Session());
        Log(GetMsg("saved"), 0, false);
    }
}

void TfrmMain::Deletecurrentdisc1Click() {
    TCDCDisc* current = Hooks.CurrentDisc ? Hooks.CurrentDisc() : nullptr;
    if (!current || !Free(tr("Delete disc")))
        return;
    TCDCBase& base = Catalogue();
    // A current disc that is no longer in the catalogue (replaced meanwhile) is not deleted.
    if (current->Index < 0 || current->Index >= base.Count() ||
        base.Discs[current->Index].get() != current)
        return;
    std::string question;
    try {
        question = GetMsgFormat("del_disc", current->Name);
    } catch (const std::exception&) {
        question = GetMsg("del_disc");
    }
    if (!AskYesNo(this, QMessageBox::Warning, QString(), Q(question)))
        return;
    // Without disc views the flat order is the catalogue's.
    const std::vector<std::shared_ptr<TCDCDisc>> viewOrder =
        Hooks.DiscViewOrder ? Hooks.DiscViewOrder() : base.Discs;
    std::shared_ptr<TCDCDisc> next;
    {
        BusyScope busy(this, tr("Delete disc"));
        if (!busy.Started())
            return;
        next = DeleteDisc(Session(), current->Index, DeleteDiscContentFromHardDrive, viewOrder);
    }
    if (Hooks.DiscDeleted)
        Hooks.DiscDeleted();
    BaseRefresh();
    if (next && Hooks.SelCurDisc)
        Hooks.SelCurDisc(next.get());
}

void TfrmMain::Export1Click() {
    // The copy's own progress dialog is modal over this window.
    BusyScope busy(this, tr("Export"), false);
    if (busy.Started())
        ExportCatalogue(this, Catalogue());
}

TfrmSettings* TfrmMain::SettingsWindow() {
    if (!settingsWindow_)
        settingsWindow_ = new TfrmSettings(this);
    return settingsWindow_;
}

void TfrmMain::SettingsClick() {
    if (!Free(tr("Settings")) || !AskSaveDiscInfo())
        return;
    TfrmSettings* dialog = SettingsWindow();
    dialog->Fill(Compress, CompressLimit, DisableNotifyInTray, AppSettings().VirtualDrives(),
                 AppSettings().ScanArchives());
    dialog->FillScanOptions(AppSettings().ScanChecksums(), AppSettings().ChecksumAlgorithmSetting(),
                            AppSettings().ScanExclude(), AppSettings().ScanDetails());
    dialog->exec();
}

void TfrmMain::ShowLendedDiscs() {
    if (!AskSaveDiscInfo())
        return;
    SelectPage(2);
    if (isMinimized() || !isVisible())
        Show1Click();
    tsHolders->lvHolders->setFocus();
}

void TfrmMain::ApplyLanguage(const std::string& id) {
    SetAppLanguage(id);
    LoadLanguage(id);
    ApplyLanguageToQt();
    AppSettings().SetAppLanguage(AppLanguage());
    TranslateAllWindows();
    UpdateTabTitles();
    UpdCaption();
    if (Hooks.LanguageChanged) {
        try {
            Hooks.LanguageChanged();
        } catch (const std::exception&) {
            // Texts built by code stay as they were; the language change stands.
        }
    }
    // A line in the new language, which the status bar then shows instead of an older one.
    const std::string changed = GetMsg("lang.changed");
    Log(changed == "lang.changed" ? std::string("Language: English") : changed, 1, false);
}

} // namespace tavrel
