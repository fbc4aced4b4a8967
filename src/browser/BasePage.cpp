/*
 * Builds the fixed widget frame of the Base page. A tool bar of buttons is made through
 * AddToolButton, then a horizontal splitter holds the disc notebook (tree page, then list page) on
 * the left and a three-tab widget on the right. The constructor only creates, names and lays out
 * these widgets; the trees start empty. The category nodes of trDiscs come later from
 * CreateCategoryNodes, and CategoryNode then finds them by category index.
 */
#include "browser/BasePage.h"

#include "shell/Pictures.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// A named, empty page. The parent passed in owns it through Qt's parent chain.
QWidget* Page(const char* name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

const QStringList& BasePage::CategoryCaptions() {
    // A function-local static, built on the first call and shared after that. A caption's position
    // is its category index, 0 to 9.
    static const QStringList captions = {
        QStringLiteral("Archive"),      QStringLiteral("BackUp"),      QStringLiteral("Games"),
        QStringLiteral("Music"),        QStringLiteral("Programming"), QStringLiteral("System"),
        QStringLiteral("Tutorial"),     QStringLiteral("Video"),       QStringLiteral("Work"),
        QStringLiteral("Magazine Disc")};
    return captions;
}

BasePage::BasePage(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tsBase"));
    auto* layout = new QVBoxLayout(this);
    // No margins or spacing, so the tool bar and splitter reach the page's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tbBase = new QToolBar(this);
    tbBase->setObjectName(QStringLiteral("tbBase"));
    SetComponentTag(tbBase, 128); // its buttons are translated as parts of the window
    tbBase->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbBase->setIconSize(QSize(24, 24));
    layout->addWidget(tbBase);

    tbtnNewBase = AddToolButton("tbtnNewBase", tr("&New Base"), QStringLiteral("new"));
    tbtnOpen = AddToolButton("tbtnOpen", tr("Open"), QStringLiteral("open"));
    tbBase->addSeparator();
    tbtnAddDisc = AddToolButton("tbtnAddDisc", tr("Add Disc..."), QStringLiteral("add"));
    pmAddDisc = new QMenu(this);
    pmAddDisc->setObjectName(QStringLiteral("pmAddDisc"));
    tbtnAddDisc->setMenu(pmAddDisc);
    // MenuButtonPopup splits the button: its main part clicks, and its arrow opens pmAddDisc.
    tbtnAddDisc->setPopupMode(QToolButton::MenuButtonPopup);
    tbtnDiscsView = AddToolButton("tbtnDiscsView", tr("Discs View"), QStringLiteral("view"));
    pmDiscsView = new QMenu(this);
    pmDiscsView->setObjectName(QStringLiteral("pmDiscsView"));
    tbtnDiscsView->setMenu(pmDiscsView);
    tbtnDiscsView->setPopupMode(QToolButton::MenuButtonPopup);
    tbBase->addSeparator();
    tbtnSettings = AddToolButton("tbtnSettings", tr("Settings"), QStringLiteral("settings"));
    tbtnExport = AddToolButton("tbtnExport", tr("Export"), QStringLiteral("export"));
    tbBase->addSeparator();
    tbtnExit = AddToolButton("tbtnExit", tr("Exit"), QStringLiteral("exit"));

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splBase"));
    layout->addWidget(splitter, 1);

    nbDiscs = new TNotebook(splitter);
    nbDiscs->setObjectName(QStringLiteral("nbDiscs"));
    QWidget* treePage = Page("pgTree", nbDiscs);
    auto* treeLayout = new QVBoxLayout(treePage);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    trDiscs = new QTreeWidget(treePage);
    trDiscs->setObjectName(QStringLiteral("trDiscs"));
    // Takes the same tag 128 as the tool bar.
    SetComponentTag(trDiscs, 128);
    trDiscs->setHeaderHidden(true);
    treeLayout->addWidget(trDiscs);
    // The tree page is added first, so it is page 0 and the list is page 1.
    nbDiscs->AddPage(treePage, QStringLiteral("Tree"));
    QWidget* listPage = Page("pgList", nbDiscs);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    lvDiscs = new QTreeWidget(listPage);
    lvDiscs->setObjectName(QStringLiteral("lvDiscs"));
    SetComponentTag(lvDiscs, 128);
    lvDiscs->setRootIsDecorated(false);
    lvDiscs->setHeaderLabels({tr("Disc")});
    listLayout->addWidget(lvDiscs);
    nbDiscs->AddPage(listPage, QStringLiteral("List"));
    // The tree view shows first.
    nbDiscs->setCurrentIndex(0);

    pcData = new QTabWidget(splitter);
    pcData->setObjectName(QStringLiteral("pcData"));
    tbDiscInfo = Page("tbDiscInfo", pcData);
    tsContent = Page("tsContent", pcData);
    tsCategory = Page("tsCategory", pcData);
    pcData->addTab(tbDiscInfo, tr("Disc Info"));
    pcData->addTab(tsContent, tr("Disc Content"));
    pcData->addTab(tsCategory, tr("Category"));
    // Extra width is shared 1 to 3: of 400 spare pixels, the disc views get 100 and the data tabs
    // get 300.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
}

QToolButton* BasePage::AddToolButton(const char* name, const QString& caption,
                                     const QString& icon) {
    // Each button is a named QToolButton added as a widget, with its caption under a 24 by 24
    // icon. The buttons sit in tool-bar order as called.
    auto* b = new QToolButton(tbBase);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setIcon(ToolIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    tbBase->addWidget(b);
    return b;
}

void BasePage::CreateCategoryNodes() {
    // A second call does nothing, so the ten nodes are never duplicated.
    if (!categoryNodes_.empty())
        return;
    const QStringList& captions = CategoryCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        auto* node = new QTreeWidgetItem(trDiscs, {captions[i]});
        node->setIcon(0, CategoryIcon(i));
        // UserRole marks the item kind (1), and UserRole + 1 holds the category index.
        node->setData(0, Qt::UserRole, 1); // kind: category node
        node->setData(0, Qt::UserRole + 1, i);
        categoryNodes_.push_back(node);
    }
}

QTreeWidgetItem* BasePage::CategoryNode(int category) const {
    // An index outside 0..9, or any call before CreateCategoryNodes, gives nullptr.
    if (category < 0 || category >= int(categoryNodes_.size()))
        return nullptr;
    return categoryNodes_[std::size_t(category)];
}

} // namespace tavrel
