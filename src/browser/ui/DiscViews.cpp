// The two disc views of the "Base" page: the category tree trDiscs and the flat list lvDiscs.
#include "browser/BrowserRules.h"
#include "browser/ui/BasePage.h"
#include "browser/ui/BrowserPictures.h"
#include "browser/ui/BrowserText.h"
#include "catalogue/Base.h"
#include "shell/Log.h"
#include "shell/ui/Pictures.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

namespace tavrel {

namespace {

// Item data role that holds a tree node's kind. Only tree nodes get it, so KindOf returns -1 for
// list items.
constexpr int kKindRole = Qt::UserRole;
// Item data role that holds the TCDCDisc pointer as a quintptr. Both views set it on disc items;
// category and subcategory nodes never get it.
constexpr int kDiscRole = Qt::UserRole + 2;

// Squeezes a collator result to -1, 0 or 1, so multiplying by a sort direction of ±1 keeps the
// result in that range.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Three-way comparison built only on operator<: -1 if a sorts first, 1 if b does, 0 if neither.
template <typename T>
int Compare3(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Built once on first use as a function-local static and shared by every later call. The list's
// name sort uses it.
const QCollator& CaseSensitiveCollator() {
    static const QCollator c = [] {
        QCollator col;
        col.setCaseSensitivity(Qt::CaseSensitive);
        return col;
    }();
    return c;
}

// Built once on first use. The tree uses it to order subcategory captions regardless of case.
const QCollator& CaseInsensitiveCollator() {
    static const QCollator c = [] {
        QCollator col;
        col.setCaseSensitivity(Qt::CaseInsensitive);
        return col;
    }();
    return c;
}

// Tristate items get Qt::ItemIsAutoTristate. Qt then derives their box from their children and
// pushes a change of their own box down to every child.
void MakeCheckable(QTreeWidgetItem* item, bool tristate) {
    Qt::ItemFlags f = item->flags() | Qt::ItemIsUserCheckable;
    if (tristate)
        f |= Qt::ItemIsAutoTristate;
    item->setFlags(f);
}

// What a tree node stands for, so that it can be found again after the views were rebuilt.
struct NodeIdentity {
    // A kind value (kDiscNode, kCategoryNode, kSubCategoryNode), or -1 when the item carries none.
    int kind = -1;
    TCDCDisc* disc = nullptr;
    QTreeWidgetItem* category = nullptr; // category nodes outlive rebuilds
    QString caption;
};

} // namespace

// Returns -1 for null or for an item without kKindRole, so callers can test kinds without checking
// for null first.
int BasePage::KindOf(const QTreeWidgetItem* item) {
    if (!item)
        return -1;
    const QVariant v = item->data(0, kKindRole);
    return v.isValid() ? v.toInt() : -1;
}

// A node without kDiscRole yields an invalid QVariant, whose quintptr value is 0, so category and
// subcategory nodes give nullptr.
TCDCDisc* BasePage::DiscOf(const QTreeWidgetItem* item) {
    if (!item)
        return nullptr;
    return reinterpret_cast<TCDCDisc*>(item->data(0, kDiscRole).value<quintptr>());
}

// Looks the disc up in listItems_, which only BaseRefresh fills. Returns nullptr for null or
// unknown discs.
QTreeWidgetItem* BasePage::ListItemOf(const TCDCDisc* disc) const {
    const auto it = listItems_.find(disc);
    return it == listItems_.end() ? nullptr : it->second;
}

// Same as ListItemOf, but looks in treeNodes_. Disc nodes are recreated on each refresh, so stored
// node pointers must be fetched again through this lookup.
QTreeWidgetItem* BasePage::TreeNodeOf(const TCDCDisc* disc) const {
    const auto it = treeNodes_.find(disc);
    return it == treeNodes_.end() ? nullptr : it->second;
}

// Builds the view-switch actions, the "Sort by" submenu and the shared context menu, then connects
// both views' signals. Component tags carry meaning: changeDiscsView maps tag & 1 to the nbDiscs
// page (mi_dvAll → 1, the list; mi_dvCat → 0, the tree).
void BasePage::BuildDiscViews() {
    QStyle* style = QApplication::style();
    mi_dvAll =
        pmDiscsView->addAction(style->standardIcon(QStyle::SP_FileDialogListView), tr("All Discs"));
    mi_dvAll->setObjectName(QStringLiteral("mi_dvAll"));
    SetComponentTag(mi_dvAll, 1);
    mi_dvCat = pmDiscsView->addAction(ToolIcon(QStringLiteral("view")), tr("Sorted By Categories"));
    mi_dvCat->setObjectName(QStringLiteral("mi_dvCat"));
    SetComponentTag(mi_dvCat, 0);
    connect(mi_dvAll, &QAction::triggered, this, [this] { changeDiscsView(mi_dvAll); });
    connect(mi_dvCat, &QAction::triggered, this, [this] { changeDiscsView(mi_dvCat); });

    pmCDList = new QMenu(this);
    pmCDList->setObjectName(QStringLiteral("pmCDList"));
    miSortBy = pmCDList->addMenu(tr("Sort by"));
    miSortBy->setObjectName(QStringLiteral("miSortBy"));
    miSortBy->menuAction()->setObjectName(QStringLiteral("miSortBy")); // its title, translated
    auto* group = new QActionGroup(this);
    // Sort actions share one QActionGroup, so only one is checked at a time. Their tags 0, 1 and 2
    // become the sort mode. pmCDListPopup checks miSortBy->actions()[mode], so the order of the
    // addSort calls must match the tags.
    auto addSort = [&](const char* name, const QString& caption, const QKeySequence& key, int tag) {
        QAction* a = miSortBy->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setShortcut(key);
        // Each shortcut is also added to nbDiscs with WidgetWithChildrenShortcut, so it fires only
        // while focus is inside the disc pages, even with the menu closed.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        SetComponentTag(a, tag);
        group->addAction(a);
        nbDiscs->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { SelectSortType(a); });
        return a;
    };
    mi_sbName = addSort("mi_sbName", tr("Disc name"), QKeySequence(Qt::CTRL | Qt::Key_F3), 0);
    mi_sbTime = addSort("mi_sbTime", tr("Time (of adding disc to base)"),
                        QKeySequence(Qt::CTRL | Qt::Key_F5), 1);
    mi_sbCategory =
        addSort("mi_sbCategory", tr("Category"), QKeySequence(Qt::CTRL | Qt::Key_F4), 2);
    mi_sbName->setChecked(true);
    pmCDList->addSeparator();
    auto addCommand = [&](const char* name, const QString& caption, const QKeySequence& key) {
        QAction* a = pmCDList->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        nbDiscs->addAction(a);
        return a;
    };
    SelectAll2 = addCommand("SelectAll2", tr("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A));
    DeselectAll2 =
        addCommand("DeselectAll2", tr("Deselect All"), QKeySequence(Qt::CTRL | Qt::Key_D));
    pmCDList->addSeparator();
    mi_cdlVerify = pmCDList->addAction(tr("Verify disc..."));
    mi_cdlVerify->setObjectName(QStringLiteral("mi_cdlVerify"));
    // Verify has no shortcut and is not added to nbDiscs, so it can only be reached from the menu.
    // Both command actions do nothing while no disc is current or no handler is set.
    connect(mi_cdlVerify, &QAction::triggered, this, [this] {
        if (VerifyDiscCommand && CurrentDisc)
            VerifyDiscCommand();
    });
    mi_cdlDelete = addCommand("mi_cdlDelete", tr("Delete disc"), QKeySequence(Qt::Key_Delete));
    mi_cdlDelete->setIcon(style->standardIcon(QStyle::SP_TrashIcon));
    connect(SelectAll2, &QAction::triggered, this, [this] { SelectAll1Click(); });
    connect(DeselectAll2, &QAction::triggered, this, [this] { DeselectAll1Click(); });
    connect(mi_cdlDelete, &QAction::triggered, this, [this] {
        if (DeleteDiscCommand && CurrentDisc)
            DeleteDiscCommand();
    });
    connect(pmCDList, &QMenu::aboutToShow, this, &BasePage::pmCDListPopup);

    // Both views share pmCDList. Selecting the clicked item raises currentItemChanged before the
    // menu opens, so the unsaved-edits question can come first.
    for (QTreeWidget* view : {trDiscs, lvDiscs}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& p) {
            // A right click selects the node under it first.
            if (QTreeWidgetItem* item = view->itemAt(p))
                view->setCurrentItem(item);
            pmCDList->exec(view->viewport()->mapToGlobal(p));
        });
    }
    connect(trDiscs, &QTreeWidget::currentItemChanged, this, &BasePage::trDiscsCurrentChanged);
    connect(trDiscs, &QTreeWidget::itemChanged, this, &BasePage::trDiscsItemChanged);
    connect(lvDiscs, &QTreeWidget::currentItemChanged, this, &BasePage::lvDiscsCurrentChanged);
    connect(lvDiscs, &QTreeWidget::itemChanged, this, &BasePage::lvDiscsItemChanged);
    connect(lvDiscs, &QTreeWidget::itemDoubleClicked, this, [this] { lvDiscsDblClick(); });
    // Only column 0 reacts (see lvDiscsColumnClick). The arrow icon starts in its "false" state,
    // which matches listHeaderTag_ being toggled from 0.
    lvDiscs->header()->setSectionsClickable(true);
    lvDiscs->headerItem()->setIcon(0, SortArrowIcon(false));
    connect(lvDiscs->header(), &QHeaderView::sectionClicked, this, &BasePage::lvDiscsColumnClick);
}

// Tabs 0, 1 and 2 are disc info, content and category. pcDataGuard_ stays set while tabs are
// hidden, because hiding the current tab can move pcData's index. The old guard value is put back
// so a nested call leaves a caller's guard in place. pcDataIndex_ then records wherever the index
// ended up.
void BasePage::SetDiscPagesVisible(bool info, bool content, bool category) {
    const bool wasGuarded = pcDataGuard_;
    pcDataGuard_ = true;
    pcData->setTabVisible(0, info);
    pcData->setTabEnabled(0, info);
    pcData->setTabVisible(1, content);
    pcData->setTabEnabled(1, content);
    pcData->setTabVisible(2, category);
    tbDiscInfo->setEnabled(info);
    tsContent->setEnabled(content);
    pcDataIndex_ = pcData->currentIndex();
    pcDataGuard_ = wasGuarded;
}

// Rebuilds both views from the catalogue. Both views are locked, so the many setCheckState calls
// reach no itemChanged handler. Category nodes are kept and only emptied, so categoryNodes_ stays
// valid. Subcategory and disc nodes are deleted, which is why SubCatNodes and both lookup maps are
// cleared too.
void BasePage::BaseRefresh() {
    LockComponent(lvDiscs);
    LockComponent(trDiscs);
    lvDiscs->setUpdatesEnabled(false);
    trDiscs->setUpdatesEnabled(false);
    lvDiscs->clear();
    listItems_.clear();
    treeNodes_.clear();
    ClearContentBrowser();
    for (QTreeWidgetItem* node : categoryNodes_)
        qDeleteAll(node->takeChildren());
    SubCatNodes.clear();
    CurrentDisc = nullptr;
    InfoChanged = false;
    SetApplyBold(false);

    TCDCBase* base = Catalogue();
    if (base) {
        // Maps each CategoriesFull entry index to its subcategory node, so a disc can be placed
        // under it by entry index. Entries that made no node stay nullptr.
        std::vector<QTreeWidgetItem*> nodeOfEntry(base->CategoriesFull.size(), nullptr);
        for (std::size_t e = 0; e < base->CategoriesFull.size(); ++e) {
            const std::string& entry = base->CategoriesFull[e];
            // Entries naming no category (only a damaged catalogue file holds them) make no node.
            QTreeWidgetItem* parent = CategoryNode(CategoryIndexOfEntry(entry));
            if (!parent)
                continue;
            // The caption is the entry without its first two bytes.
            auto* node =
                new QTreeWidgetItem(parent, {ShowBytes(std::string_view(entry).substr(2))});
            node->setData(0, kKindRole, kSubCategoryNode);
            node->setIcon(0, SubCategoryIcon());
            MakeCheckable(node, true);
            node->setCheckState(0, Qt::Checked);
            nodeOfEntry[e] = node;
            SubCatNodes.push_back(node);
        }
        for (const auto& discPtr : base->Discs) {
            TCDCDisc* disc = discPtr.get();
            QString caption = ShowBytes(disc->Name);
            // An unavailable disc gets the formatted message as its caption. If MsgFormat returns
            // the key itself, the message is treated as missing and the disc name stays.
            if (!disc->Unavailable.empty()) {
                const QString text = MsgFormat("disc.unavailable", static_cast<int>(disc->Number),
                                               disc->Unavailable);
                if (text != QLatin1String("disc.unavailable"))
                    caption = text;
            }
            const Qt::CheckState mark = disc->SearchMark ? Qt::Checked : Qt::Unchecked;
            auto* item = new QTreeWidgetItem(lvDiscs, {caption});
            item->setData(0, kDiscRole, QVariant::fromValue(reinterpret_cast<quintptr>(disc)));
            MakeCheckable(item, false);
            item->setCheckState(0, mark);
            // The list shows a disc icon only once content is loaded; tree disc nodes always get
            // one. SetDiscImage later replaces the list icon with a category icon.
            if (disc->ContentLoaded)
                item->setIcon(0, DiscIcon());
            listItems_[disc] = item;

            QTreeWidgetItem* parent = CategoryNode(disc->GetCategory());
            if (!parent)
                parent = CategoryNode(0); // a category index out of range: shown as the first
            // A disc with a subcategory goes under that subcategory's node only if its entry
            // exists and made a node. Otherwise it stays directly under its category.
            if (!disc->SubCategory.empty()) {
                const int e = base->CategoriesFull.IndexOf(
                    CategoryEntryKey(disc->GetCategory(), disc->SubCategory));
                if (e >= 0 && nodeOfEntry[std::size_t(e)])
                    parent = nodeOfEntry[std::size_t(e)];
            }
            auto* node = new QTreeWidgetItem(parent, {caption});
            node->setData(0, kKindRole, kDiscNode);
            node->setData(0, kDiscRole, QVariant::fromValue(reinterpret_cast<quintptr>(disc)));
            node->setIcon(0, DiscIcon());
            MakeCheckable(node, false);
            node->setCheckState(0, mark);
            treeNodes_[disc] = node;
        }
    }
    ResortDiscs();
    lvDiscs->setUpdatesEnabled(true);
    trDiscs->setUpdatesEnabled(true);
    UnLockComponent(lvDiscs);
    UnLockComponent(trDiscs);

    // setCurrentItem runs after the unlock, so lvDiscsCurrentChanged normally calls lvDiscsChange.
    // The explicit call covers the case where that handler did not make the first disc current.
    // The tree is then highlighted under lock, so trDiscsCurrentChanged ignores it.
    if (base && base->Count() > 0) {
        QTreeWidgetItem* first = lvDiscs->topLevelItem(0);
        lvDiscs->setCurrentItem(first);
        if (lvDiscs->currentItem() == first && CurrentDisc != DiscOf(first))
            lvDiscsChange(first);
        // The tree shows the same disc highlighted.
        LockComponent(trDiscs);
        trDiscs->setCurrentItem(TreeNodeOf(CurrentDisc));
        UnLockComponent(trDiscs);
    } else {
        CurrentDisc = nullptr;
    }
    // The category page appears only when the tree is shown and no disc is current, for example an
    // empty catalogue.
    SetDiscPagesVisible(CurrentDisc != nullptr, CurrentDisc != nullptr,
                        nbDiscs->currentIndex() == 0 && CurrentDisc == nullptr);
    if (AfterRefresh)
        AfterRefresh();
}

// A null disc signals that loading ended. Otherwise only the disc's list icon is updated; a disc
// missing from the list is logged.
void BasePage::BaseRefreshLite(TCDCDisc* disc) {
    if (!disc) {
        // Loading ended: the category page's total counts every disc's content now.
        if (pcData->isTabVisible(2))
            ShowCategoryPage(trDiscs->currentItem());
        return;
    }
    if (QTreeWidgetItem* item = ListItemOf(disc)) {
        SetDiscImage(item, disc);
        return;
    }
    Log(MsgFormat("disc_nf", "TCDCDisc").toStdString(), 1, false);
}

// The list is locked so the icon change does not count as a box change in lvDiscsItemChanged. It
// is unlocked only if it was unlocked on entry.
void BasePage::SetDiscImage(QTreeWidgetItem* item, TCDCDisc* disc) {
    if (!item || !disc)
        return;
    const bool locked = CompLocked(lvDiscs);
    LockComponent(lvDiscs);
    item->setIcon(0, CategoryIcon(disc->GetCategory()));
    if (!locked)
        UnLockComponent(lvDiscs);
}

// Sorts only the page shown. In the tree, the children of each category are sorted, then the
// children of each subcategory. Disc nodes have no children and are skipped.
void BasePage::ResortDiscs() {
    if (nbDiscs->currentIndex() == 1) {
        SortList();
        return;
    }
    for (QTreeWidgetItem* node : categoryNodes_) {
        SortTreeChildren(node);
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i)->childCount() > 0)
                SortTreeChildren(node->child(i));
    }
}

// All items are taken out, sorted and re-added. Taking them out clears the current item, so it is
// restored. stable_sort keeps tied items, such as discs of one category in mode 2, in their
// previous order.
void BasePage::SortList() {
    const bool listLocked = CompLocked(lvDiscs);
    LockComponent(lvDiscs);
    QTreeWidgetItem* current = lvDiscs->currentItem();
    QList<QTreeWidgetItem*> items = lvDiscs->invisibleRootItem()->takeChildren();
    std::stable_sort(items.begin(), items.end(),
                     [this](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
                         return lvDiscsCompare(a, b) < 0;
                     });
    lvDiscs->addTopLevelItems(items);
    if (current)
        lvDiscs->setCurrentItem(current);
    if (!listLocked)
        UnLockComponent(lvDiscs);
}

// Taking children out loses their expanded state and the current item, so both are saved and
// restored. The lock keeps the re-selection away from trDiscsCurrentChanged.
void BasePage::SortTreeChildren(QTreeWidgetItem* parent) {
    const bool treeLocked = CompLocked(trDiscs);
    LockComponent(trDiscs);
    QTreeWidgetItem* current = trDiscs->currentItem();
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    std::vector<QTreeWidgetItem*> expanded;
    for (QTreeWidgetItem* c : children)
        if (c->isExpanded())
            expanded.push_back(c);
    std::stable_sort(children.begin(), children.end(),
                     [this](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
                         return trDiscsCompare(a, b) < 0;
                     });
    parent->addChildren(children);
    for (QTreeWidgetItem* c : expanded)
        c->setExpanded(true);
    if (current && trDiscs->currentItem() != current)
        trDiscs->setCurrentItem(current);
    if (!treeLocked)
        UnLockComponent(trDiscs);
}

// Mode 0 compares captions (the unavailable message where one is shown), mode 1 compares Number,
// mode 2 compares category. ListSortDir is ±1. Example: Numbers 3 and 7 give -1 with direction 1,
// so 3 comes first; with direction -1 they give 1, so 7 comes first.
int BasePage::lvDiscsCompare(const QTreeWidgetItem* item1, const QTreeWidgetItem* item2) const {
    const TCDCDisc* d1 = DiscOf(item1);
    const TCDCDisc* d2 = DiscOf(item2);
    if (!d1 || !d2)
        return 0;
    int result = 0;
    switch (ListSortMode) {
    case 0:
        result = Sign(CaseSensitiveCollator().compare(item1->text(0), item2->text(0)));
        break;
    case 1:
        result = Compare3(static_cast<std::uint32_t>(d1->Number),
                          static_cast<std::uint32_t>(d2->Number));
        break;
    case 2:
        result = Compare3(d1->GetCategory(), d2->GetCategory());
        break;
    default:
        break;
    }
    return result * ListSortDir;
}

// Two disc nodes compare by name (mode 0) or Number (mode 1). Mode 2 gives 0, so stable_sort
// leaves their order unchanged. With TreeSortDir 1, subcategories sort above discs; with -1,
// below. Pairs involving category nodes or unknown kinds compare equal.
int BasePage::trDiscsCompare(const QTreeWidgetItem* node1, const QTreeWidgetItem* node2) const {
    const int k1 = KindOf(node1);
    const int k2 = KindOf(node2);
    if (k1 < 0 || k2 < 0)
        return 0;
    if (k1 == kDiscNode && k2 == kDiscNode) {
        const TCDCDisc* d1 = DiscOf(node1);
        const TCDCDisc* d2 = DiscOf(node2);
        if (!d1 || !d2)
            return 0;
        if (TreeSortMode == 0)
            return CompareOrdinalNoCase(d1->Name, d2->Name) * TreeSortDir;
        if (TreeSortMode == 1)
            return Compare3(static_cast<std::uint32_t>(d1->Number),
                            static_cast<std::uint32_t>(d2->Number)) *
                   TreeSortDir;
        return 0;
    }
    if (k1 == kSubCategoryNode && k2 == kDiscNode)
        return -TreeSortDir;
    if (k1 == kDiscNode && k2 == kSubCategoryNode)
        return TreeSortDir;
    if (k1 == kSubCategoryNode && k2 == kSubCategoryNode)
        return Sign(CaseInsensitiveCollator().compare(node1->text(0), node2->text(0))) *
               TreeSortDir;
    return 0;
}

// The index is matched against TCDCDisc::Index. On the tree page the node is selected under lock,
// which skips trDiscsCurrentChanged and its save question, and trDiscsChange is then called
// directly. On the list page no lock is taken, so lvDiscsCurrentChanged runs unless the caller
// holds the list lock.
void BasePage::SelCurDisc(int index) {
    if (nbDiscs->currentIndex() == 0) {
        for (QTreeWidgetItemIterator it(trDiscs); *it; ++it) {
            QTreeWidgetItem* node = *it;
            if (KindOf(node) != kDiscNode || !DiscOf(node) || DiscOf(node)->Index != index)
                continue;
            LockComponent(trDiscs);
            trDiscs->setFocus();
            trDiscs->setCurrentItem(node);
            trDiscs->scrollToItem(node);
            UnLockComponent(trDiscs);
            trDiscsChange(node);
            return;
        }
        return;
    }
    for (int i = 0; i < lvDiscs->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvDiscs->topLevelItem(i);
        if (DiscOf(item) && DiscOf(item)->Index == index) {
            lvDiscs->setCurrentItem(item);
            lvDiscs->scrollToItem(item, QAbstractItemView::PositionAtTop);
            return;
        }
    }
}

// Returns the disc's row in the list, or -1 for an index out of range or a declined save. The row
// is returned even when the tree page is the one shown.
int BasePage::GotoDisc(int index) {
    TCDCBase* base = Catalogue();
    if (!base || index < 0 || index >= base->Count())
        return -1;
    TCDCDisc* disc = &base->Disc(index);
    // Unapplied edits of another disc: ask once here, not in each view's handler; Cancel leaves
    // both views and "Disc Info" on the disc they show.
    if (InfoChanged && CurrentDisc != disc && !AskSaveDiscInfo())
        return -1;
    const bool treeLocked = CompLocked(trDiscs);
    if (QTreeWidgetItem* node = TreeNodeOf(disc)) {
        trDiscs->setCurrentItem(node);
        trDiscs->scrollToItem(node);
    }
    if (treeLocked)
        LockComponent(trDiscs);
    else
        UnLockComponent(trDiscs);
    int position = -1;
    for (int i = 0; i < lvDiscs->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvDiscs->topLevelItem(i);
        if (DiscOf(item) == disc) {
            lvDiscs->setCurrentItem(item);
            lvDiscs->scrollToItem(item);
            position = i;
        }
    }
    return position;
}

// Remembers the current disc by Index, switches nbDiscs to page tag & 1, resorts that page and
// reselects the disc there. Switching to the list hides the category tab under pcDataGuard_,
// because the list has no category nodes.
void BasePage::changeDiscsView(QAction* item) {
    if (!item)
        return;
    const int p = CurrentDisc ? CurrentDisc->Index : -1;
    LockComponent(trDiscs);
    LockComponent(lvDiscs);
    const int page = ComponentTag(item) & 1;
    nbDiscs->setCurrentIndex(page);
    if (page == 1) {
        pcDataGuard_ = true;
        pcData->setTabVisible(2, false);
        pcDataGuard_ = false;
    }
    tbtnDiscsView->setIcon(item->icon());
    ResortDiscs();
    if (p >= 0)
        SelCurDisc(p);
    UnLockComponent(trDiscs);
    UnLockComponent(lvDiscs);
    if (p >= 0)
        return;
    // No disc was current (a category node was selected): the view now shown shows what it
    // highlights, so that the pages on the right are not left empty beside a highlighted disc.
    if (page == 1) {
        QTreeWidgetItem* item = lvDiscs->currentItem();
        if (!item)
            item = lvDiscs->topLevelItem(0);
        if (item) {
            LockComponent(lvDiscs);
            lvDiscs->setCurrentItem(item);
            UnLockComponent(lvDiscs);
            lvDiscsChange(item);
        }
    } else if (QTreeWidgetItem* node = trDiscs->currentItem()) {
        trDiscsChange(node);
    }
}

// Switches to whichever view is not shown: from the tree (page 0) to the list, otherwise back to
// the tree.
void BasePage::tbtnDiscsViewClick() {
    changeDiscsView(nbDiscs->currentIndex() == 0 ? mi_dvAll : mi_dvCat);
}

// The chosen mode (tag & 3) is stored for the page shown, so the list and the tree keep separate
// sort modes.
void BasePage::SelectSortType(QAction* item) {
    if (!item)
        return;
    item->setChecked(true);
    const int tag = ComponentTag(item) & 3;
    if (nbDiscs->currentIndex() == 1)
        ListSortMode = tag;
    else
        TreeSortMode = tag;
    ResortDiscs();
}

// Each click on column 0 reverses ListSortDir. listHeaderTag_ flips between 0 and 1, and the arrow
// icon follows the new value: old 0 gives SortArrowIcon(true).
void BasePage::lvDiscsColumnClick(int column) {
    if (column != 0)
        return;
    const int old = listHeaderTag_;
    listHeaderTag_ = 1 - listHeaderTag_;
    ListSortDir = -ListSortDir;
    lvDiscs->headerItem()->setIcon(0, SortArrowIcon(old == 0));
    SortList();
}

// A false result from pcDataChanging vetoes the move to another node (see trDiscsCurrentChanged).
bool BasePage::trDiscsChanging(QTreeWidgetItem*) {
    return pcDataChanging(trDiscs);
}

// treeSelectionGuard_ makes this handler ignore the selection changes it makes itself. On a veto,
// the previous disc is looked up again by disc pointer, because disc nodes do not survive
// rebuilds; a previous category node is reused as it is.
void BasePage::trDiscsCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (treeSelectionGuard_ || CompLocked(trDiscs) || !current)
        return;
    NodeIdentity id;
    id.kind = KindOf(current);
    id.disc = DiscOf(current);
    id.category = id.kind == kCategoryNode ? current : current->parent();
    id.caption = current->text(0);
    const TCDCDisc* previousDisc = DiscOf(previous);
    QTreeWidgetItem* previousCategory = KindOf(previous) == kCategoryNode ? previous : nullptr;
    if (!trDiscsChanging(current)) {
        treeSelectionGuard_ = true;
        QTreeWidgetItem* back = previousDisc ? TreeNodeOf(previousDisc) : previousCategory;
        if (back)
            trDiscs->setCurrentItem(back);
        treeSelectionGuard_ = false;
        return;
    }
    // Saving may have rebuilt the views: find the chosen node again.
    QTreeWidgetItem* node = nullptr;
    if (id.kind == kDiscNode)
        node = TreeNodeOf(id.disc);
    else if (id.kind == kCategoryNode)
        node = id.category;
    else
        for (QTreeWidgetItem* sub : SubCatNodes)
            if (sub->parent() == id.category && sub->text(0) == id.caption)
                node = sub;
    if (!node)
        return;
    if (trDiscs->currentItem() != node) {
        treeSelectionGuard_ = true;
        trDiscs->setCurrentItem(node);
        treeSelectionGuard_ = false;
    }
    trDiscsChange(node);
}

// Makes the node's disc current, or none for category and subcategory nodes; those switch to the
// category tab under pcDataGuard_. The tree is locked while the pages are filled, so tree changes
// made meanwhile are not handled as user actions.
void BasePage::trDiscsChange(QTreeWidgetItem* node) {
    if (CompLocked(trDiscs) || !node)
        return;
    const bool isDisc = KindOf(node) == kDiscNode;
    CurrentDisc = isDisc ? DiscOf(node) : nullptr;
    SetDiscPagesVisible(isDisc, isDisc, !isDisc);
    if (!isDisc) {
        pcDataGuard_ = true;
        pcData->setCurrentIndex(2);
        pcDataIndex_ = 2;
        pcDataGuard_ = false;
    }
    LockComponent(trDiscs);
    if (isDisc)
        PublishDiscInfo();
    else
        ShowCategoryPage(node);
    UnLockComponent(trDiscs);
}

// A box change that Qt cascades from a category or subcategory node reaches each disc node through
// this handler. Unchanged marks return early.
void BasePage::trDiscsItemChanged(QTreeWidgetItem* item) {
    // A click on a tree box carries over to the disc's search mark, and the list follows.
    if (treeSelectionGuard_ || CompLocked(trDiscs) || KindOf(item) != kDiscNode)
        return;
    TCDCDisc* disc = DiscOf(item);
    if (!disc)
        return;
    const bool checked = item->checkState(0) == Qt::Checked;
    if (disc->SearchMark == checked)
        return;
    disc->SearchMark = checked;
    // The list box is set under lock, so lvDiscsItemChanged does not treat the mirrored change as
    // a user click.
    if (QTreeWidgetItem* listItem = ListItemOf(disc)) {
        const bool locked = CompLocked(lvDiscs);
        LockComponent(lvDiscs);
        listItem->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        if (!locked)
            UnLockComponent(lvDiscs);
    }
}

// When there are no unapplied edits, or the same disc is picked, the move goes straight to
// lvDiscsChange. When saving is declined, the list returns to the previous disc's item, if it
// still has one.
void BasePage::lvDiscsCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (CompLocked(lvDiscs) || !current)
        return;
    // Moving to another disc would drop unapplied edits: ask first, as the tree does.
    TCDCDisc* wanted = DiscOf(current);
    TCDCDisc* before = DiscOf(previous);
    if (InfoChanged && wanted != CurrentDisc) {
        if (!pcDataChanging(lvDiscs)) {
            LockComponent(lvDiscs);
            if (QTreeWidgetItem* back = ListItemOf(before))
                lvDiscs->setCurrentItem(back);
            UnLockComponent(lvDiscs);
            return;
        }
        current = ListItemOf(wanted); // saving rebuilds the views
        if (!current)
            return;
        if (lvDiscs->currentItem() != current) {
            LockComponent(lvDiscs);
            lvDiscs->setCurrentItem(current);
            UnLockComponent(lvDiscs);
        }
    }
    lvDiscsChange(current);
}

void BasePage::lvDiscsItemChanged(QTreeWidgetItem* item) {
    // Only a change of the check box counts (pictures and captions change under program control).
    if (CompLocked(lvDiscs) || !item || !DiscOf(item))
        return;
    // Unchanged marks return early, so mark changes that are mirrored or made by the program stop
    // here.
    TCDCDisc* disc = DiscOf(item);
    const bool checked = item->checkState(0) == Qt::Checked;
    if (disc->SearchMark == checked)
        return;
    // Only the mark changes (the tree follows): the disc on show keeps its unapplied edits.
    LockComponent(lvDiscs);
    disc->SetSearchMark(checked);
    UnLockComponent(lvDiscs);
}

// Takes the mark from the item's box, then locks both views while the info and content pages are
// shown and CurrentDisc is set. Tree changes made meanwhile are therefore ignored by its handlers.
void BasePage::lvDiscsChange(QTreeWidgetItem* item) {
    if (CompLocked(lvDiscs) || !item)
        return;
    TCDCDisc* disc = DiscOf(item);
    if (!disc)
        return;
    LockComponent(lvDiscs);
    disc->SetSearchMark(item->checkState(0) == Qt::Checked);
    LockComponent(trDiscs);
    SetDiscPagesVisible(true, true, false);
    CurrentDisc = disc;
    PublishDiscInfo();
    UnLockComponent(lvDiscs);
    UnLockComponent(trDiscs);
}

// Opens disc info only when that tab is shown, that is, while a disc is current.
void BasePage::lvDiscsDblClick() {
    if (pcData->isTabVisible(0))
        pcData->setCurrentIndex(0);
}

// Setting the box on a tristate node cascades to its children through Qt. While the tree is locked
// the request is dropped.
void BasePage::TreeCheckboxCB(QTreeWidgetItem* node, bool checked) {
    if (!node || CompLocked(trDiscs))
        return;
    node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// State 2 checks everything; any other value unchecks it. Both views are locked so no item handler
// runs, and the disc marks are set directly between LockMarks and UnlockMarks.
void BasePage::DoSel(int state) {
    LockComponent(trDiscs);
    LockComponent(lvDiscs);
    const Qt::CheckState s = state == 2 ? Qt::Checked : Qt::Unchecked;
    for (QTreeWidgetItem* node : categoryNodes_)
        node->setCheckState(0, s); // cascades to every node below
    if (TCDCBase* base = Catalogue()) {
        base->LockMarks();
        for (const auto& disc : base->Discs) {
            disc->SetSearchMark(state == 2);
            if (QTreeWidgetItem* item = ListItemOf(disc.get()))
                item->setCheckState(0, s);
        }
        base->UnlockMarks();
    }
    UnLockComponent(trDiscs);
    UnLockComponent(lvDiscs);
}

// Category sorting is offered only for the list, since trDiscsCompare has no category mode. The
// action at index mode is checked, which relies on the order of the addSort calls. Delete and
// Verify need a current disc, and on the tree page also a current node that has a parent.
void BasePage::pmCDListPopup() {
    const bool list = nbDiscs->currentIndex() == 1;
    mi_sbCategory->setEnabled(list);
    const int mode = list ? ListSortMode : TreeSortMode;
    const QList<QAction*> items = miSortBy->actions();
    if (mode >= 0 && mode < items.size())
        items[mode]->setChecked(true);
    bool deletable = CurrentDisc != nullptr;
    if (deletable && !list) {
        QTreeWidgetItem* node = trDiscs->currentItem();
        deletable = node && node->parent();
    }
    mi_cdlDelete->setVisible(deletable);
    mi_cdlVerify->setVisible(deletable);
}

// On the list page the order is the row order. On the tree page it is the pre-order walk of every
// disc node, collapsed branches included.
std::vector<TCDCDisc*> BasePage::ShownDiscOrder() const {
    std::vector<TCDCDisc*> order;
    if (nbDiscs->currentIndex() == 1) {
        for (int i = 0; i < lvDiscs->topLevelItemCount(); ++i)
            if (TCDCDisc* d = DiscOf(lvDiscs->topLevelItem(i)))
                order.push_back(d);
        return order;
    }
    for (QTreeWidgetItemIterator it(trDiscs); *it; ++it)
        if (KindOf(*it) == kDiscNode && DiscOf(*it))
            order.push_back(DiscOf(*it));
    return order;
}

// Selects the first top-level tree node under lock, which skips trDiscsCurrentChanged's save
// question, and then shows its pages through trDiscsChange.
void BasePage::ShowFirstNode() {
    QTreeWidgetItem* first = trDiscs->topLevelItem(0);
    if (!first)
        return;
    // The list keeps the disc BaseRefresh made current: a category shown beside the list would
    // leave no disc to edit while the list highlights one.
    if (nbDiscs->currentIndex() != 0)
        return;
    LockComponent(trDiscs);
    trDiscs->setCurrentItem(first);
    UnLockComponent(trDiscs);
    trDiscsChange(first);
}

} // namespace tavrel
