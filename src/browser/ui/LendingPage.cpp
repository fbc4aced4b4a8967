/*
 * Shows a catalogue's lent discs as a list and raises the overdue notice. The button, its pop-up
 * menu twin and the main window call Rebuild. Rebuild refills lvHolders from BuildLendingList,
 * keeps rowDiscs_ in step with the rows, and records the sorted numbers and notice lines of the
 * overdue discs. A double click or "Go to disc" maps the current row back through rowDiscs_ to a
 * disc the catalogue still holds. Whether a notice shows depends on up_, which
 * ShowOverdueNoticeNow sets, and on the overdue_ set left by the previous rebuild.
 */
#include "browser/ui/LendingPage.h"

#include "browser/Lending.h"
#include "browser/ui/BasePage.h"
#include "browser/ui/BrowserText.h"
#include "localisation/Language.h"
#include "shell/Log.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Prompts.h"

#include <QApplication>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tavrel {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr int kTimeWidth = 80;
constexpr int kNoteWidth = 80;

// "N/A" in the chosen language.
std::string NoDate() {
    // GetMsg returns the key itself when the language has no text for it; in that case the English
    // "N/A" is used.
    const std::string text = GetMsg("no_date");
    return text == "no_date" ? std::string("N/A") : text;
}

std::string ShortDate(int year, int month, int day) {
    // An invalid date, for example month 0, gives the no-date text; otherwise the date is shown in
    // the current locale's short format.
    const QDate date(year, month, day);
    if (!date.isValid())
        return NoDate();
    return QLocale().toString(date, QLocale::ShortFormat).toStdString();
}

} // namespace

LendingPage::LendingPage(QWidget* parent)
    : QWidget(parent)
    , Today(LocalToday) {
    setObjectName(QStringLiteral("tsHolders"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    pnlHoldersTop = new QWidget(this);
    pnlHoldersTop->setObjectName(QStringLiteral("pnlHoldersTop"));
    auto* top = new QHBoxLayout(pnlHoldersTop);
    btnUpdateHoldersList = new QPushButton(tr("Update lended discs list"), pnlHoldersTop);
    btnUpdateHoldersList->setObjectName(QStringLiteral("btnUpdateHoldersList"));
    top->addWidget(btnUpdateHoldersList);
    top->addStretch(1);
    layout->addWidget(pnlHoldersTop);

    lvHolders = new QTreeWidget(this);
    lvHolders->setObjectName(QStringLiteral("lvHolders"));
    lvHolders->setRootIsDecorated(false);
    // Sorting stays off so that a row's top-level index matches its place in rowDiscs_, which
    // RowDisc relies on.
    lvHolders->setSortingEnabled(false);
    lvHolders->setSelectionMode(QAbstractItemView::SingleSelection);
    lvHolders->setAllColumnsShowFocus(true);
    lvHolders->setHeaderLabels({tr("Disc"), tr("Holder"), tr("Time"), tr("Note")});
    lvHolders->headerItem()->setIcon(0, style()->standardIcon(QStyle::SP_DriveCDIcon));
    // The header spans the list: the note column takes the room left.
    lvHolders->header()->setStretchLastSection(true);
    lvHolders->setColumnWidth(2, kTimeWidth);
    lvHolders->setColumnWidth(3, kNoteWidth);
    layout->addWidget(lvHolders, 1);

    connect(btnUpdateHoldersList, &QPushButton::clicked, this,
            [this] { btnUpdateHoldersListClick(btnUpdateHoldersList); });
    connect(lvHolders, &QTreeWidget::itemDoubleClicked, this, [this] { lvHoldersDblClick(); });

    // The list's pop-up menu: the double click's command and the button's.
    pmHolders = new QMenu(this);
    pmHolders->setObjectName(QStringLiteral("pmHolders"));
    QAction* gotoDisc = pmHolders->addAction(tr("&Go to disc"));
    gotoDisc->setObjectName(QStringLiteral("miGotoLentDisc"));
    QAction* update = pmHolders->addAction(tr("Update lended discs list"));
    update->setObjectName(QStringLiteral("miUpdateHoldersList"));
    connect(gotoDisc, &QAction::triggered, this, [this] { lvHoldersDblClick(); });
    connect(update, &QAction::triggered, this,
            [this] { btnUpdateHoldersListClick(btnUpdateHoldersList); });
    lvHolders->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvHolders, &QWidget::customContextMenuRequested, this,
            [this, gotoDisc](const QPoint& at) {
                // A right click on a row makes that row current; on empty space the previous
                // current row stays, and "Go to disc" is enabled only if that row is still
                // selected.
                if (QTreeWidgetItem* item = lvHolders->itemAt(at))
                    lvHolders->setCurrentItem(item);
                QTreeWidgetItem* current = lvHolders->currentItem();
                gotoDisc->setEnabled(current && current->isSelected());
                pmHolders->exec(lvHolders->viewport()->mapToGlobal(at));
            });
}

void LendingPage::btnUpdateHoldersListClick(QObject* sender) {
    if (!frmMain || !frmMain->Session().Catalogue())
        return;
    Rebuild(frmMain->Catalogue(), sender);
}

void LendingPage::Rebuild(const TCDCBase& base, QObject* sender) {
    // A cleared Today falls back to LocalToday.
    const LendingList list = BuildLendingList(base, Today ? Today() : LocalToday());
    const QIcon discIcon = style()->standardIcon(QStyle::SP_DriveCDIcon);

    lvHolders->setUpdatesEnabled(false);
    lvHolders->clear();
    rowDiscs_.clear();
    for (const LendingRow& row : list.Rows) {
        auto* item = new QTreeWidgetItem(lvHolders);
        item->setText(0, ShowBytes(row.Name));
        item->setIcon(0, discIcon);
        item->setText(1, ShowBytes(row.Holder));
        const std::string time = LendingTimeText(row, ShortDate);
        // A time of "N/A" is replaced by the language's own text for no date.
        item->setText(2, Q(time == "N/A" ? NoDate() : time));
        item->setText(3, Q(LendingNoteText(row)));
        if (row.Overdue) {
            // Overdue rows stand out: bold, in the style's colour for a warning.
            QFont bold = lvHolders->font();
            bold.setBold(true);
            for (int c = 0; c < lvHolders->columnCount(); ++c) {
                item->setFont(c, bold);
                item->setForeground(c, QColor(0xB0, 0x00, 0x20));
            }
        }
        rowDiscs_.push_back(row.Disc);
    }
    lvHolders->resizeColumnToContents(0);
    lvHolders->resizeColumnToContents(1);
    lvHolders->setUpdatesEnabled(true);

    Log(LendingTotalText(list.Rows.size()), 0, false);
    std::vector<std::int32_t> overdue;
    QStringList lines;
    for (const LendingRow& row : list.Rows) {
        if (!row.Overdue)
            continue;
        overdue.push_back(row.Disc->Number);
        const std::string time = LendingTimeText(row, ShortDate);
        lines << ShowBytes(row.Name) + QStringLiteral(" \u2013 ") + ShowBytes(row.Holder) +
                     QStringLiteral(" (") + Q(time == "N/A" ? NoDate() : time) + QLatin1Char(')');
    }
    // std::includes below needs both ranges sorted, and overdue_ was sorted the same way. There is
    // news when some number now overdue is missing from the last set. For example, {3,7} followed
    // by {3,7,9} is news, while {3,7} followed by {3} is not; after ForgetOverdue, any overdue
    // disc is news.
    std::sort(overdue.begin(), overdue.end());
    // News: a disc overdue now that was not at the last rebuild.
    const bool news =
        !std::includes(overdue_.begin(), overdue_.end(), overdue.begin(), overdue.end());
    overdue_ = std::move(overdue);
    overdueLines_ = lines;
    // A notice needs the program to be up and some news; ShowOverdueNotice then decides from the
    // list and from whether the button asked.
    if (up_ && news && ShowOverdueNotice(list, sender == btnUpdateHoldersList))
        ShowPlainMessage(window(), OverdueNoticeText());
}

QString LendingPage::OverdueNoticeText() const {
    constexpr int kMaxLines = 20;
    // At most 20 lines are kept: with 25 overdue discs, the first 20 are shown and a line holding
    // an ellipsis follows.
    QStringList lines = overdueLines_.mid(0, kMaxLines);
    if (overdueLines_.size() > kMaxLines)
        lines << QStringLiteral("\u2026");
    return Q(GetMsg("lend_info")) + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}

void LendingPage::ShowOverdueNoticeNow() {
    // Marks the program up for later rebuilds. The start notice itself is given once a run, and
    // only when the last rebuild found overdue discs.
    up_ = true;
    if (startNotice_)
        return;
    startNotice_ = true;
    if (!overdue_.empty())
        ShowPlainMessage(window(), OverdueNoticeText());
}

TCDCDisc* LendingPage::RowDisc(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rowDiscs_.size())
        return nullptr;
    return rowDiscs_[static_cast<std::size_t>(row)].get();
}

void LendingPage::lvHoldersDblClick() {
    QTreeWidgetItem* item = lvHolders->currentItem();
    if (!item || !item->isSelected() || !frmMain)
        return;
    TCDCDisc* disc = RowDisc(lvHolders->indexOfTopLevelItem(item));
    if (!disc)
        return;
    // The row may outlive its disc's place in the catalogue (a disc deleted since the rebuild):
    // go only to a disc the catalogue still holds.
    const TCDCBase& base = frmMain->Catalogue();
    if (disc->Index < 0 || disc->Index >= base.Count() || base.Discs[disc->Index].get() != disc)
        return;
    if (frmMain->Hooks.GotoDisc)
        frmMain->Hooks.GotoDisc(disc->Index);
    // Page 0 of the main window and tab 0 of its data pages come forward even when no GotoDisc
    // hook is set.
    frmMain->SelectPage(0);
    frmMain->tsBase->pcData->setCurrentIndex(0);
}

} // namespace tavrel
