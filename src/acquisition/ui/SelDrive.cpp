/*
 * A dialog that lists the drives of Drives() in a tree, rebuilt when shown with the refresh mark,
 * every five seconds, and on each click of "Only Removables". UpdateDrives asks
 * tavrel::UpdateDrives for rows, keeps them in rows_, and stores each row's rows_ position in its
 * item. lvDrivesChange maps the current and selected items back to rows and lets
 * tavrel::lvDrivesChange decide whether OK and Eject are enabled and what SelectedDrive becomes.
 * UserDrive remembers the user's own pick so that refreshes keep it, and refreshing_ mutes the
 * selection handlers while the list is rebuilt. The alternative buttons close the dialog as
 * rejected with ChosenAlternative set.
 */
#include "acquisition/ui/SelDrive.h"

#include "localisation/ui/FormTranslation.h"
#include "shell/ui/BottomFrame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavrel {

// Static, so every instance shares it. Each new dialog starts with the last choice made.
bool TfrmSelDrive::EjectWhenFinished = false;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Both roles sit at or above Qt::UserRole, so they do not clash with Qt's own item roles.
constexpr int kRowIndex = Qt::UserRole;    // position in rows_
constexpr int kRowSize = Qt::UserRole + 1; // the drive's total size (the row's data)

} // namespace

QIcon TfrmSelDrive::DriveIcon(int imageIndex) {
    // Any index outside 0..4 gives a null icon, so the default case below only sees 0 and 2.
    if (imageIndex < 0 || imageIndex > 4)
        return QIcon();
    // A 16 by 16 transparent canvas. The half-pixel coordinates below put antialiased 1-pixel
    // outlines on pixel centres.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    switch (imageIndex) {
    case 1: { // CD-ROM: a disc
        p.setBrush(QColor(200, 210, 230));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 6, 4, 4));
        break;
    }
    case 3: { // removable: a stick
        p.setBrush(QColor(90, 140, 210));
        p.drawRoundedRect(QRectF(4.5, 5.5, 7, 10), 1.5, 1.5);
        p.setBrush(QColor(190, 190, 190));
        p.drawRect(QRectF(6, 1.5, 4, 4));
        break;
    }
    case 4: { // remote: a box on a cable
        p.setBrush(QColor(170, 200, 160));
        p.drawRect(QRectF(1.5, 3.5, 13, 7));
        p.drawLine(QPointF(8, 10.5), QPointF(8, 14.5));
        p.drawLine(QPointF(3, 14.5), QPointF(13, 14.5));
        break;
    }
    default: { // fixed (0) and RAM disk (2): a drive box with a light
        p.setBrush(imageIndex == 2 ? QColor(230, 200, 120) : QColor(180, 180, 180));
        p.drawRect(QRectF(1.5, 4.5, 13, 8));
        p.setBrush(QColor(40, 200, 60));
        p.drawEllipse(QRectF(11, 9, 2, 2));
        break;
    }
    }
    return QIcon(pm);
}

TfrmSelDrive::TfrmSelDrive(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmSelDrive"));
    setWindowTitle(tr("Select Drive"));
    auto* layout = new QVBoxLayout(this);
    lvDrives = new QTreeWidget(this);
    lvDrives->setObjectName(QStringLiteral("lvDrives"));
    SetComponentTag(lvDrives, 128); // rows are built here
    lvDrives->setRootIsDecorated(false);
    lvDrives->setSelectionMode(QAbstractItemView::SingleSelection);
    lvDrives->setHeaderLabels({QString(), tr("Caption"), tr("Size"), tr("Serial")});
    lvDrives->header()->setStretchLastSection(false);
    lvDrives->setColumnWidth(0, 40);
    // The icon column stays 40 pixels wide, and Caption takes all spare width.
    lvDrives->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    lvDrives->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    lvDrives->header()->setMinimumSectionSize(40);
    lvDrives->setColumnWidth(2, 75);
    lvDrives->setColumnWidth(3, 70);
    for (int c = 1; c < 4; ++c)
        lvDrives->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    layout->addWidget(lvDrives, 1);
    auto* checks = new QHBoxLayout;
    cbEjectWhenFinished = new QCheckBox(tr("Eject Media When Finished"), this);
    cbEjectWhenFinished->setObjectName(QStringLiteral("cbEjectWhenFinished"));
    cbOnlyRemovables = new QCheckBox(tr("Only Removables"), this);
    cbOnlyRemovables->setObjectName(QStringLiteral("cbOnlyRemovables"));
    // "Only Removables" starts checked in every new dialog.
    cbOnlyRemovables->setChecked(true);
    checks->addWidget(cbEjectWhenFinished);
    checks->addStretch(1);
    checks->addWidget(cbOnlyRemovables);
    layout->addLayout(checks);
    lblNoDrives = new QLabel(
        tr("No drive holds a disc. Add a folder, a disc image or a disc by hand instead:"), this);
    lblNoDrives->setObjectName(QStringLiteral("lblNoDrives"));
    lblNoDrives->setWordWrap(true);
    lblNoDrives->hide();
    layout->addWidget(lblNoDrives);
    auto* others = new QHBoxLayout;
    // Each button has autoDefault off, so it does not become the default button when focused.
    // Clicking one sets ChosenAlternative and rejects, so the caller sees a rejection with a
    // choice other than kNoAlternative.
    auto other = [this, others](const char* name, const QString& caption, Alternative way) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, way] {
            ChosenAlternative = way;
            reject();
        });
        others->addWidget(b);
    };
    other("btnUseFolder", tr("&Folder..."), kFolder);
    other("btnUseImage", tr("&Image file..."), kImage);
    other("btnUseManual", tr("&Manual..."), kManual);
    others->addStretch(1);
    layout->addLayout(others);
    frameBottom = new TframeBottom(this);
    // OK stays disabled until lvDrivesChange enables it for a row.
    frameBottom->btnOK->setEnabled(false);
    layout->addWidget(frameBottom);
    resize(380, 260);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The refresh runs every 5000 ms. Timer1Timer keeps UserDrive when the user has picked a row.
    Timer1->setInterval(5000);
    connect(Timer1, &QTimer::timeout, this, &TfrmSelDrive::Timer1Timer);
    connect(cbOnlyRemovables, &QCheckBox::clicked, this, &TfrmSelDrive::cbOnlyRemovablesClick);
    connect(cbEjectWhenFinished, &QCheckBox::clicked, this,
            &TfrmSelDrive::cbEjectWhenFinishedClick);
    connect(lvDrives, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { lvDrivesChange(current); });
    // A selection change passes the current item, since the signal carries none.
    connect(lvDrives, &QTreeWidget::itemSelectionChanged, this,
            [this] { lvDrivesChange(lvDrives->currentItem()); });
    // A double click only acts when OK is already enabled for the row.
    connect(lvDrives, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (frameBottom->btnOK->isEnabled())
            frameBottom->btnOK->click();
    });

    // FormCreate
    TranslateForm(this, true);
    // Reset here; the caller sets SelectedDrive after construction and before showing.
    SelectedDrive = 0;
    cbEjectWhenFinished->setChecked(EjectWhenFinished);
    // The timer starts at construction, not at the first show.
    Timer1->start();
}

void TfrmSelDrive::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmSelDrive::FormShow() {
    // The list is rebuilt on show only when the caller set the mark to 1. Clearing it keeps later
    // show events from rebuilding again.
    if (ComponentTag(this) == 1) {
        SetComponentTag(this, 0);
        UpdateDrives(SelectedDrive);
    }
}

void TfrmSelDrive::cbEjectWhenFinishedClick() {
    // Stored in the static, so the next dialog starts with this choice.
    EjectWhenFinished = cbEjectWhenFinished->isChecked();
}

const DriveRow* TfrmSelDrive::RowOf(const QTreeWidgetItem* item) const {
    if (!item)
        return nullptr;
    // An index outside rows_ gives nullptr instead of reading past the vector.
    const int i = item->data(0, kRowIndex).toInt();
    return i >= 0 && i < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(i)]
                                                        : nullptr;
}

void TfrmSelDrive::UpdateDrives(char preferred) {
    DriveTable table;
    // If Drives() raises a std::exception, table stays default-built, the list empties, and
    // lblNoDrives shows.
    try {
        table = Drives();
    } catch (const std::exception&) {
        // No drives to show: the list empties and OK stays disabled.
    }
    // While set, lvDrivesChange ignores the signals fired by clear() and setCurrentItem below.
    refreshing_ = true;
    SelectedDrive = preferred;
    int previous = -1;
    // The old row position is passed only when the current item is also selected; otherwise 0 is
    // used.
    if (QTreeWidgetItem* cur = lvDrives->currentItem(); cur && cur->isSelected())
        previous = lvDrives->indexOfTopLevelItem(cur);
    const QString decimal = QLocale().decimalPoint();
    // The locale's decimal point is used when it is one ASCII character, for example ','. Anything
    // else gives '.'.
    const char separator = decimal.size() == 1 && decimal[0].unicode() < 128
                               ? static_cast<char>(decimal[0].unicode())
                               : '.';
    DriveListUpdate update = tavrel::UpdateDrives(table, cbOnlyRemovables->isChecked(), preferred,
                                                  previous < 0 ? 0 : previous, separator);
    lvDrives->clear();
    // The old items are gone before rows_ is replaced, and each new item stores its own position
    // i.
    rows_ = std::move(update.Rows);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const DriveRow& r = rows_[i];
        auto* item = new QTreeWidgetItem(lvDrives);
        item->setText(0, Q(r.Caption));
        item->setIcon(0, DriveIcon(r.ImageIndex));
        item->setText(1, Q(r.Label));
        item->setText(2, Q(r.SizeText));
        item->setText(3, Q(r.SerialText));
        for (int c = 1; c < 4; ++c)
            item->setTextAlignment(c, Qt::AlignCenter);
        item->setData(0, kRowIndex, static_cast<int>(i));
        // The row's total size is kept as a qlonglong under kRowSize.
        item->setData(0, kRowSize, QVariant::fromValue<qlonglong>(r.Size));
        // What the letter stands for on this system: a mount point, an image or a folder.
        if (const DriveEntry* e = table.Find(r.Letter())) {
            const QString tip = Q(e->root);
            for (int c = 0; c < 4; ++c)
                item->setToolTip(c, tip);
        }
    }
    QTreeWidgetItem* selected = nullptr;
    // A SelectedRow of -1, or one beyond the item count, leaves no current item and no selection.
    if (update.SelectedRow >= 0 && update.SelectedRow < lvDrives->topLevelItemCount()) {
        selected = lvDrives->topLevelItem(update.SelectedRow);
        lvDrives->setCurrentItem(selected);
        selected->setSelected(true);
    } else {
        lvDrives->setCurrentItem(nullptr);
        lvDrives->clearSelection();
    }
    refreshing_ = false;
    // The hint and the alternative buttons stand out when no row is listed.
    lblNoDrives->setVisible(rows_.empty());
    // lvDrivesChange runs once with refreshing_ off to update OK, Eject and SelectedDrive. It
    // would also record the refresh's selection as the user's choice, so UserDrive is saved and
    // restored around it.
    const char userDrive = UserDrive; // the refresh's own selection is not the user's
    lvDrivesChange(selected);
    UserDrive = userDrive;
}

void TfrmSelDrive::lvDrivesChange(QTreeWidgetItem* changed) {
    // The refresh makes its own single call after it finishes.
    if (refreshing_)
        return;
    QTreeWidgetItem* sel = nullptr;
    const auto selectedItems = lvDrives->selectedItems();
    if (!selectedItems.isEmpty())
        sel = selectedItems.front();
    // UserDrive follows the first selected row that maps to a row.
    if (const DriveRow* row = RowOf(sel))
        UserDrive = row->Letter();
    // The changed item and the selected item may differ, since currentItemChanged passes the new
    // current item.
    const DriveRowChange d = tavrel::lvDrivesChange(RowOf(changed), RowOf(sel), SelectedDrive);
    cbEjectWhenFinished->setEnabled(d.EjectEnabled);
    frameBottom->btnOK->setEnabled(d.OkEnabled);
    SelectedDrive = d.SelectedDrive;
}

char TfrmSelDrive::SelectedRowLetter() const {
    const auto items = lvDrives->selectedItems();
    // With no selection or an empty caption, the result is 0. Otherwise it is the caption's first
    // character as Latin-1; a caption starting with "E" gives 'E'.
    if (items.isEmpty() || items.front()->text(0).isEmpty())
        return 0;
    return static_cast<char>(items.front()->text(0).at(0).toLatin1());
}

} // namespace tavrel
