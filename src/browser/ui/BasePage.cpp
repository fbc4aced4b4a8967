/*
 * Builds the Base page's frame (the tool bar, the two disc views in a notebook and the three disc
 * pages) and connects the page to the main window. The constructor creates the frame, lets the
 * Build functions of the other parts fill it, and starts with the disc pages hidden.
 * CreateCategoryNodes runs once the tree exists: it installs CheckMarkHook and, when there is a
 * main window, AttachToMainWindow, which hands the page's operations to the window's hooks and
 * commands. Bit 32 of a view's tag guards it against its own handlers; code that sets it saves the
 * earlier state and clears the bit only when it was clear before.
 */
#include "browser/ui/BasePage.h"

#include "browser/ui/BrowserPictures.h"
#include "browser/ui/BrowserText.h"
#include "browser/ui/ContentBrowser.h"
#include "browser/ui/EditMemoMaximized.h"
#include "catalogue/Base.h"
#include "catalogue/FileRec.h"
#include "search/ui/ShelfWindows.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Pictures.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// An empty child widget carrying the given object name.
QWidget* Page(const char* name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

const QStringList& BasePage::CategoryCaptions() {
    // Built once on first use; a disc's category number indexes this list, so its order must not
    // change.
    static const QStringList captions = {
        QStringLiteral("Archive"),      QStringLiteral("BackUp"),      QStringLiteral("Games"),
        QStringLiteral("Music"),        QStringLiteral("Programming"), QStringLiteral("System"),
        QStringLiteral("Tutorial"),     QStringLiteral("Video"),       QStringLiteral("Work"),
        QStringLiteral("Magazine Disc")};
    return captions;
}

QString BasePage::CategoryCaption(int category) {
    // Out-of-range categories give an empty caption. Example: category 3 looks up cbCategory.item3
    // of frmMain, with Music as the text passed in.
    if (category < 0 || category >= CategoryCaptions().size())
        return {};
    return WindowText("frmMain", "cbCategory.item" + std::to_string(category),
                      CategoryCaptions()[category]);
}

BasePage::BasePage(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tsBase"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tbBase = new QToolBar(this);
    tbBase->setObjectName(QStringLiteral("tbBase"));
    SetComponentTag(tbBase, 128); // its buttons are translated as parts of the window
    tbBase->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbBase->setIconSize(QSize(24, 24));
    layout->addWidget(tbBase);

    tbtnNewBase = AddToolButton("tbtnNewBase", tr("&New Base"), QStringLiteral("new"));
    tbtnOpen = AddToolButton("tbtnOpen", tr("&Open"), QStringLiteral("open"));
    tbBase->addSeparator();
    tbtnAddDisc = AddToolButton("tbtnAddDisc", tr("&Add Disc..."), QStringLiteral("add"));
    pmAddDisc = new QMenu(this);
    pmAddDisc->setObjectName(QStringLiteral("pmAddDisc"));
    tbtnAddDisc->setMenu(pmAddDisc);
    tbtnAddDisc->setPopupMode(QToolButton::MenuButtonPopup);
    tbtnDiscsView = AddToolButton("tbtnDiscsView", tr("Discs Vie&w"), QStringLiteral("view"));
    pmDiscsView = new QMenu(this);
    pmDiscsView->setObjectName(QStringLiteral("pmDiscsView"));
    tbtnDiscsView->setMenu(pmDiscsView);
    tbtnDiscsView->setPopupMode(QToolButton::MenuButtonPopup);
    tbBase->addSeparator();
    tbtnSettings = AddToolButton("tbtnSettings", tr("&Settings"), QStringLiteral("settings"));
    tbtnExport = AddToolButton("tbtnExport", tr("E&xport"), QStringLiteral("export"));
    tbBase->addSeparator();
    tbtnExit = AddToolButton("tbtnExit", tr("Exit"), QStringLiteral("exit"));

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splBase"));
    layout->addWidget(splitter, 1);

    // The tree is added first and shown at start, the flat list second.
    nbDiscs = new TNotebook(splitter);
    nbDiscs->setObjectName(QStringLiteral("nbDiscs"));
    QWidget* treePage = Page("pgTree", nbDiscs);
    auto* treeLayout = new QVBoxLayout(treePage);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    trDiscs = new QTreeWidget(treePage);
    trDiscs->setObjectName(QStringLiteral("trDiscs"));
    SetComponentTag(trDiscs, 128);
    trDiscs->setHeaderHidden(true);
    treeLayout->addWidget(trDiscs);
    nbDiscs->AddPage(treePage, QStringLiteral("Tree"));
    QWidget* listPage = Page("pgList", nbDiscs);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    lvDiscs = new QTreeWidget(listPage);
    lvDiscs->setObjectName(QStringLiteral("lvDiscs"));
    SetComponentTag(lvDiscs, 128);
    // Without root decoration the list's items show no expand indent, so it reads as a flat list.
    lvDiscs->setRootIsDecorated(false);
    lvDiscs->setHeaderLabels({tr("Disc")});
    listLayout->addWidget(lvDiscs);
    nbDiscs->AddPage(listPage, QStringLiteral("List"));
    nbDiscs->setCurrentIndex(0);

    pcData = new QTabWidget(splitter);
    pcData->setObjectName(QStringLiteral("pcData"));
    tbDiscInfo = Page("tbDiscInfo", pcData);
    tsContent = Page("tsContent", pcData);
    tsCategory = Page("tsCategory", pcData);
    pcData->addTab(tbDiscInfo, tr("Disc Info"));
    pcData->addTab(tsContent, tr("Disc Content"));
    pcData->addTab(tsCategory, tr("Category"));
    // The disc pages get three times the stretch of the disc views; setSizes gives the starting
    // widths.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({260, 740});

    // The parts build into the frame made above, so they must come after it; the tab signal is
    // connected after the tabs are added, so adding them does not reach pcDataCurrentChanged.
    BuildDiscViews();
    BuildDiscInfoPage();
    BuildContentPage();
    BuildCategoryPage();
    connect(pcData, &QTabWidget::currentChanged, this, &BasePage::pcDataCurrentChanged);
    // No disc is current yet, so all three disc pages start hidden.
    SetDiscPagesVisible(false, false, false);
}

BasePage::~BasePage() {
    // The catalogue's discs outlive the page: make sure none calls back into it.
    CheckMarkHook = nullptr;
}

QToolButton* BasePage::AddToolButton(const char* name, const QString& caption,
                                     const QString& icon) {
    // Each button gets its own text-under-icon style and a flat look until the pointer is over it.
    auto* b = new QToolButton(tbBase);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setIcon(ToolIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    tbBase->addWidget(b);
    return b;
}

TCDCBase* BasePage::Catalogue() const {
    // Without a source there is no catalogue, so callers must handle null.
    return CatalogueSource ? CatalogueSource() : nullptr;
}

void BasePage::CreateCategoryNodes() {
    // A second call returns here, so the hook and the main window wiring are also installed only
    // once.
    if (!categoryNodes_.empty())
        return;
    const QStringList& captions = CategoryCaptions();
    // The tree is locked while nodes are added and checked, so its handlers ignore the initial
    // checks.
    LockComponent(trDiscs);
    for (int i = 0; i < captions.size(); ++i) {
        auto* node = new QTreeWidgetItem(trDiscs, {CategoryCaption(i)});
        node->setIcon(0, CategoryIcon(i));
        node->setData(0, Qt::UserRole, kCategoryNode);
        node->setData(0, Qt::UserRole + 1, i);
        // Auto-tristate lets a category's check state follow its children's.
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        node->setCheckState(0, Qt::Checked);
        categoryNodes_.push_back(node);
    }
    UnLockComponent(trDiscs);
    // Mirrors a disc's check mark into both views: the list item under a lock that is lifted only
    // if this call set it, then the tree node through TreeCheckboxCB.
    CheckMarkHook = [this](TCDCDisc& disc, bool value) {
        if (QTreeWidgetItem* item = ListItemOf(&disc)) {
            const bool locked = CompLocked(lvDiscs);
            LockComponent(lvDiscs);
            item->setCheckState(0, value ? Qt::Checked : Qt::Unchecked);
            if (!locked)
                UnLockComponent(lvDiscs);
        }
        TreeCheckboxCB(TreeNodeOf(&disc), value);
    };
    if (frmMain)
        AttachToMainWindow(*frmMain);
}

QTreeWidgetItem* BasePage::CategoryNode(int category) const {
    if (category < 0 || category >= int(categoryNodes_.size()))
        return nullptr;
    return categoryNodes_[std::size_t(category)];
}

void BasePage::AttachToMainWindow(TfrmMain& main) {
    // These lambdas keep a reference to main and the hooks capture this, so each must stay alive
    // while the other can call it.
    CatalogueSource = [&main]() -> TCDCBase* { return main.Session().Catalogue(); };
    AfterRefresh = [&main] { main.UpdCaption(); };
    main.Hooks.BaseRefresh = [this] { BaseRefresh(); };
    main.Hooks.AskSaveDiscInfo = [this] { return AskSaveDiscInfo(); };
    main.Hooks.HasUnappliedEdits = [this] { return InfoChanged; };
    main.Hooks.DiscLoaded = [this](TCDCDisc* disc) { BaseRefreshLite(disc); };
    main.Hooks.CurrentDisc = [this] { return CurrentDisc; };
    main.Hooks.GotoDisc = [this](int index) { GotoDisc(index); };
    AttachShelfCommands(*this, main);
    main.Hooks.SelCurDisc = [this](TCDCDisc* disc) {
        if (disc)
            SelCurDisc(disc->Index);
    };
    // Only discs whose Index still points to themselves in the catalogue are returned, as shared
    // pointers from Discs; other view entries are skipped.
    main.Hooks.DiscViewOrder = [this] {
        std::vector<std::shared_ptr<TCDCDisc>> order;
        TCDCBase* base = Catalogue();
        if (!base)
            return order;
        for (TCDCDisc* disc : ShownDiscOrder())
            if (disc->Index >= 0 && disc->Index < base->Count() &&
                base->Discs[std::size_t(disc->Index)].get() == disc)
                order.push_back(base->Discs[std::size_t(disc->Index)]);
        return order;
    };
    main.Hooks.DiscDeleted = [this] { DiscDeleted(); };
    main.Hooks.MediaTypesChanged = [this] {
        UpdateMediaTypes();
        FillSuggestionLists(); // the new catalogue's names only
    };
    // The earlier LanguageChanged hook is kept and run first, so this page adds to it instead of
    // replacing it.
    auto languageChanged = main.Hooks.LanguageChanged;
    main.Hooks.LanguageChanged = [this, &main, languageChanged] {
        if (languageChanged)
            languageChanged();
        RetranslateTexts();
        main.SetUpDriveItems(); // the tray's drive items are built from messages
    };
    main.Hooks.UpdateMediaTypes = [this] { UpdateMediaTypes(); };
    main.Hooks.ShowFirstNode = [this] { ShowFirstNode(); };
    // A hit or file that could be shown also brings page 0 of the main window forward.
    main.Hooks.ShowContentHit = [this, &main](int discIndex,
                                              const std::shared_ptr<const DiscContent>& tree,
                                              RecIndex record) {
        const bool shown = ShowContentHit(discIndex, tree, record);
        if (shown)
            main.SelectPage(0);
        return shown;
    };
    main.Hooks.ShowContentFile = [this, &main](int discIndex, std::string_view path) {
        const bool shown = ShowContentFile(discIndex, path);
        if (shown)
            main.SelectPage(0);
        return shown;
    };
    main.Hooks.EditorAuthor = [this] { return eAuthor->currentText(); };
    main.Hooks.AddEditorAuthor = [this](const QString& author) { AddAuthorSuggestion(author); };
    main.Hooks.EditMemoMaximized = [](QString& text) {
        // The maximised description editor, on a field of its own that ends with the call.
        QPlainTextEdit memo;
        memo.setObjectName(QStringLiteral("mDiscDescr"));
        memo.setPlainText(text);
        EditMemoMaximized(&memo);
        const QString edited = memo.toPlainText();
        // Returns false and leaves text alone when nothing was edited.
        if (edited == text)
            return false;
        text = edited;
        return true;
    };
    // "Delete disc" of the pop-up menu runs the command (its Del key is bound by the command
    // list on both views); "Add new..." runs "Media Types..." of the add-disc commands, made
    // after this page.
    nbDiscs->removeAction(mi_cdlDelete);
    DeleteDiscCommand = [&main] {
        if (TMenuItem* item = main.MenuItem(QStringLiteral("Deletecurrentdisc1")))
            item->Click();
    };
    MediaTypesCommand = [&main] {
        if (TMenuItem* item = main.MenuItem(QStringLiteral("miMediaTypes")))
            item->Click();
    };
    // The menu's Discs View item runs the same action as the tool button.
    if (TMenuItem* item = main.MenuItem(QStringLiteral("miDiscsView")))
        item->OnClick = [this] { tbtnDiscsViewClick(); };
    // Start-up: the suggestion lists and the media type chooser from the catalogue.
    FillSuggestionLists();
    UpdateMediaTypes();
}

void BasePage::RetranslateTexts() {
    // The tree's lock state is saved so that a caller's lock survives the retranslation.
    const bool locked = CompLocked(trDiscs);
    LockComponent(trDiscs);
    for (std::size_t i = 0; i < categoryNodes_.size(); ++i)
        categoryNodes_[i]->setText(0, CategoryCaption(int(i)));
    if (!locked)
        UnLockComponent(trDiscs);
    lvFilesModel->Retranslate();
    if (CurrentDisc && tbDiscInfo->isEnabled())
        UpdateDiscSummary(*CurrentDisc);
    if (const std::optional<std::uint32_t> folder = CurrentContentFolder()) {
        // The folder's list again, for its type names and totals; the selected row stays.
        const QModelIndex current = lvFiles->currentIndex();
        // Record 0 is only a placeholder: it is selected again only when a row was current.
        const std::uint32_t record =
            current.isValid() ? lvFilesModel->RowAt(current.row()).Record : 0;
        // Lists the folder again with the new texts; the earlier row is then found again by its
        // record.
        DC_DirChange(ContentNodeOf(*folder));
        if (current.isValid())
            SelectContentFile(shownContent_.get(), record);
    }
    // The Category page is rebuilt only while its tab (2) is visible.
    if (pcData->isTabVisible(2))
        ShowCategoryPage(trDiscs->currentItem());
}

void BasePage::RefreshAll() {
    // Within the main window its BaseRefresh also rebuilds the lending list; elsewhere only the
    // disc views are rebuilt.
    if (frmMain && frmMain->tsBase == this)
        frmMain->BaseRefresh();
    else
        BaseRefresh();
}

bool BasePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mDiscDescr && event->type() == QEvent::KeyPress) {
        // Escape closes the maximised editor; on the page it does nothing special.
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl+Tab, with a keypad modifier ignored, inserts a tab character and is consumed.
        if (key->key() == Qt::Key_Tab &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            mDiscDescr->insertPlainText(QStringLiteral("\t"));
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            QWidget* window = mDiscDescr->window();
            // Escape is taken only when the editor sits in a separate top-level window, the
            // maximised editor, which it closes; otherwise the key passes on.
            if (window != this->window() && window->isWindow()) {
                window->close();
                return true;
            }
        }
    }
    // A double click on the logo runs the logo's click action and is consumed.
    if (watched == imDiscLogo && event->type() == QEvent::MouseButtonDblClick) {
        imDiscLogoClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void BasePage::LockComponent(QObject* control) {
    // Bit 32 is OR-ed into the tag, so its other bits, such as 128, stay as they are.
    SetComponentTag(control, ComponentTag(control) | 32);
}

void BasePage::UnLockComponent(QObject* control) {
    SetComponentTag(control, ComponentTag(control) & ~32);
}

bool BasePage::CompLocked(const QObject* control) {
    return (ComponentTag(control) & 32) != 0;
}

void BasePage::ShowFileStatus() {
    // Without a main window or its first status panel nothing is shown.
    if (!frmMain || !frmMain->StatusPanel0)
        return;
    QString text;
    const QModelIndex index = lvFiles->currentIndex();
    // The row check keeps RowAt from being asked for a row the model no longer has.
    if (shownContent_ && index.isValid() && index.row() < lvFilesModel->rowCount()) {
        const FileListModel::Row& row = lvFilesModel->RowAt(index.row());
        // Folder rows give no text; a file's hint is flattened to one line, each line break
        // becoming two spaces.
        if (!row.Folder)
            text = EntryHintText(*shownContent_, row.Record)
                       .replace(QLatin1Char('\n'), QStringLiteral("  "));
    }
    // Another message (a log line) stays until a file is described.
    if (!text.isEmpty())
        frmMain->StatusPanel0->setText(text);
    else if (!fileStatus_.isEmpty() && frmMain->StatusPanel0->text() == fileStatus_)
        frmMain->StatusPanel0->clear();
    // Kept so that the next call clears the panel only while it still shows this text.
    fileStatus_ = text;
}

} // namespace tavrel
