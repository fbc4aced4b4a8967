/*
 * Builds the shelf's two analysis windows and plugs them into the disc page. DuplicatesWindow
 * reads its options, runs FindDuplicates on the main window's catalogue under a delayed progress
 * dialog, and hands the shared result and the disc names to DuplicatesModel. That model is a
 * two-level tree (groups, then their copies) that makes its texts only when a view asks. A double
 * click maps a copy back to its disc's current index and asks the main window's ShowContentFile
 * hook to show it. StatisticsWindow computes its figures once in its constructor, then lays out
 * labels, a bar chart of bytes by type, a pie of media and a list of largest files.
 * AttachShelfCommands adds the tool bar and pop-up actions that open both windows and chains a
 * language-change hook that re-titles them.
 */
#include "search/ui/ShelfWindows.h"

#include "browser/BrowserRules.h"
#include "browser/ui/BasePage.h"
#include "browser/ui/BrowserText.h"
#include "catalogue/Base.h"
#include "catalogue/DosTime.h"
#include "shell/ui/MainWindow.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLegend>
#include <QLocale>
#include <QLogValueAxis>
#include <QMenu>
#include <QPieSeries>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

namespace tavrel {

namespace {

// Digits are grouped with the current locale's separator, so 1234567 reads "1,234,567" in English
// and "1.234.567" in German.
QString Count(std::int64_t n) {
    return QLocale().toString(static_cast<qlonglong>(n));
}

// The traditional format steps in powers of 1024 with KB/MB/GB names and two decimals, so 1536
// bytes come out near "1.50 KB".
QString Bytes(std::int64_t n) {
    return QLocale().formattedDataSize(n, 2, QLocale::DataSizeTraditionalFormat);
}

// The same fixed year-month-day hour:minute:second layout in every language, each field
// zero-padded (month 7 becomes "07"), so the texts line up in a column.
QString TimeText(std::uint32_t packed) {
    const DosDateTime t = UnpackDosDateTime(packed);
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(t.year, 4, 10, QLatin1Char('0'))
        .arg(t.month, 2, 10, QLatin1Char('0'))
        .arg(t.day, 2, 10, QLatin1Char('0'))
        .arg(t.hour, 2, 10, QLatin1Char('0'))
        .arg(t.minute, 2, 10, QLatin1Char('0'))
        .arg(t.second, 2, 10, QLatin1Char('0'));
}

// Progress with Cancel while discs load; shown after a short delay only.
class RunProgress {
public:
    // A 0..0 range makes the dialog a busy indicator until Progress sets a real maximum.
    // Window-modal blocks only the parent window, and the 300 ms minimum duration keeps quick runs
    // from flashing a dialog.
    explicit RunProgress(QWidget* parent)
        : dialog_(MsgText("shelf_loading"), QString(), 0, 0, parent) {
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(300);
    }
    // Both callbacks capture this, so they must be called only while this RunProgress lives; each
    // caller keeps it in a block around the one computation. processEvents keeps the dialog
    // painted and lets a click on Cancel register before wasCanceled is polled.
    DuplicateCallbacks Callbacks() {
        DuplicateCallbacks cb;
        cb.Progress = [this](int done, int total) {
            dialog_.setMaximum(total);
            dialog_.setValue(done);
            QApplication::processEvents();
        };
        cb.Cancelled = [this] {
            QApplication::processEvents();
            return dialog_.wasCanceled();
        };
        return cb;
    }

private:
    QProgressDialog dialog_;
};

// Copy rows store their group's row plus one, so group 0's copies do not share id 0 with the group
// rows. For example, the third copy of group 4 is row 2 with id 5.
constexpr quintptr kGroupRow = 0; // internal id of a group row; a copy row holds group + 1

} // namespace

// ---------------------------------------------------------------------------------------------
// DuplicatesModel

DuplicatesModel::DuplicatesModel(QObject* parent)
    : QAbstractItemModel(parent) {}

// The reset brackets the swap, so views drop every old index before result_ changes. A null result
// leaves the model with no rows.
void DuplicatesModel::SetResult(std::shared_ptr<const DuplicateResult> result,
                                std::vector<std::string> discNames) {
    beginResetModel();
    result_ = std::move(result);
    discNames_ = std::move(discNames);
    endResetModel();
}

// Returns null for an invalid index, a group row, or no result. Otherwise the group is internalId
// - 1 and the copy is that group's first FileRef plus the row, so the index must come from this
// model.
const FileRef* DuplicatesModel::CopyAt(const QModelIndex& index) const {
    if (!result_ || !index.isValid() || index.internalId() == kGroupRow)
        return nullptr;
    const DuplicateGroup& g = result_->Groups[index.internalId() - 1];
    return result_->begin(g) + index.row();
}

// hasIndex checks row and column against rowCount and columnCount, so out-of-range requests get an
// invalid index. A child's id is built from its parent's row, which is always a group because
// copies have no children.
QModelIndex DuplicatesModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, kGroupRow);
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

// The group is rebuilt from the copy's id minus one, always at column 0, the column that owns the
// children.
QModelIndex DuplicatesModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kGroupRow)
        return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kGroupRow);
}

// Only column-0 group rows have children, one per copy, so the tree is at most two levels deep.
int DuplicatesModel::rowCount(const QModelIndex& parent) const {
    if (!result_)
        return 0;
    if (!parent.isValid())
        return static_cast<int>(result_->Groups.size());
    if (parent.internalId() != kGroupRow || parent.column() != 0)
        return 0;
    return static_cast<int>(result_->Groups[static_cast<std::size_t>(parent.row())].Count);
}

int DuplicatesModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

// Columns from ColSize on are right-aligned as numbers. Tooltips return the display text, so a
// cut-off path can be read in full. A column a row kind does not fill returns an empty value, for
// example copies on a copy row.
QVariant DuplicatesModel::data(const QModelIndex& index, int role) const {
    if (!result_ || !index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() >= ColSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    if (index.internalId() == kGroupRow) {
        const DuplicateGroup& g = result_->Groups[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
        case ColName:
            // A group is named after its first copy's name.
            return ShowBytes(result_->NameOf(*result_->begin(g)));
        case ColDisc:
            return Count(g.DiscCount);
        case ColSize:
            return Bytes(g.Size);
        case ColCopies:
            return Count(g.Count);
        case ColWasted:
            return Bytes(g.Wasted);
        default:
            return {};
        }
    }
    const FileRef* f = CopyAt(index);
    switch (index.column()) {
    case ColName:
        return ShowBytes(result_->PathOf(*f));
    case ColDisc:
        // A disc number beyond the names given to SetResult yields an empty cell rather than an
        // out-of-range read.
        return static_cast<std::size_t>(f->Disc) < discNames_.size()
                   ? ShowBytes(discNames_[static_cast<std::size_t>(f->Disc)])
                   : QVariant();
    case ColSize:
        // Every copy shows its group's size, taken from the group at internalId - 1.
        return Bytes(result_->Groups[index.internalId() - 1].Size);
    case ColModified:
        return TimeText(result_->TimeOf(*f));
    default:
        return {};
    }
}

// kKeys is indexed by section, so its order has to follow the column numbers; the range check
// keeps other sections from reading past it.
QVariant DuplicatesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const kKeys[] = {"dup_col_name",   "dup_col_disc",   "dup_col_size",
                                        "dup_col_copies", "dup_col_wasted", "dup_col_time"};
    if (section < 0 || section >= ColumnCount)
        return {};
    return MsgText(kKeys[section]);
}

// ---------------------------------------------------------------------------------------------
// DuplicatesWindow

DuplicatesWindow::DuplicatesWindow(TfrmMain* main, QWidget* parent)
    : QDialog(parent)
    , main_(main) {
    setObjectName(QStringLiteral("frmDuplicates"));
    setWindowTitle(MsgText("dup_caption"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    key_ = new QComboBox(this);
    key_->setObjectName(QStringLiteral("cbKey"));
    key_->addItem(MsgText("dup_key_name"));
    key_->addItem(MsgText("dup_key_time"));
    key_->addItem(MsgText("dup_key_content"));
    bar->addWidget(key_);
    auto* minLabel = new QLabel(MsgText("dup_min"), this);
    minSize_ = new QSpinBox(this);
    minSize_->setObjectName(QStringLiteral("seMinSize"));
    // The value is in MiB, shifted by 20 in Run, so the default of 1 drops files under 1 MiB and 0
    // keeps all of them.
    minSize_->setRange(0, 1 << 20);
    minSize_->setValue(1);
    minLabel->setBuddy(minSize_);
    bar->addWidget(minLabel);
    bar->addWidget(minSize_);
    across_ = new QCheckBox(MsgText("dup_across"), this);
    across_->setObjectName(QStringLiteral("cbAcross"));
    across_->setChecked(true);
    bar->addWidget(across_);
    auto* run = new QPushButton(MsgText("dup_run"), this);
    run->setObjectName(QStringLiteral("btnRun"));
    run->setDefault(true);
    bar->addWidget(run);
    bar->addStretch(1);
    layout->addLayout(bar);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("lblSummary"));
    layout->addWidget(summary_);
    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("tvDuplicates"));
    model_ = new DuplicatesModel(this);
    view_->setModel(model_);
    view_->setUniformRowHeights(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->header()->setStretchLastSection(false);
    // Only the name column stretches; the number columns keep their width when the window is
    // resized.
    view_->header()->setSectionResizeMode(DuplicatesModel::ColName, QHeaderView::Stretch);
    layout->addWidget(view_, 1);
    connect(run, &QPushButton::clicked, this, &DuplicatesWindow::Run);
    connect(view_, &QTreeView::doubleClicked, this, &DuplicatesWindow::JumpTo);
    resize(900, 560);
}

// The key mapping depends on the addItem order in the constructor: 0 is name and size, 1 is size
// and time, 2 is content.
void DuplicatesWindow::Run() {
    TCDCBase& base = main_->Catalogue();
    DuplicateOptions options;
    options.Key = key_->currentIndex() == 2   ? DuplicateKey::Content
                  : key_->currentIndex() == 1 ? DuplicateKey::SizeTime
                                              : DuplicateKey::NameSize;
    // MiB to bytes; for example 5 becomes 5 << 20 = 5242880.
    options.MinSize = static_cast<std::int64_t>(minSize_->value()) << 20;
    options.AcrossDiscsOnly = across_->isChecked();
    std::shared_ptr<DuplicateResult> result;
    {
        // The block ends the dialog, and the callbacks that capture it, before the summary is
        // shown; the busy cursor covers only the computation.
        RunProgress progress(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        result =
            std::make_shared<DuplicateResult>(FindDuplicates(base, options, progress.Callbacks()));
        QApplication::restoreOverrideCursor();
    }
    // discs_ records each disc's pointer in catalogue order at run time. FileRef::Disc indexes
    // this list, so JumpTo can find a disc even after the catalogue's order changes.
    discs_.clear();
    std::vector<std::string> names;
    for (int i = 0; i < base.Count(); ++i) {
        discs_.push_back(base.DiscPtr(i));
        names.push_back(base.Disc(i).Name);
    }
    QString text;
    // A cancelled run gets no summary text. The files count is clamped to INT32_MAX because it is
    // passed as an int.
    if (!result->Cancelled)
        text =
            MsgFormat("dup_summary", static_cast<int>(result->Groups.size()),
                      Bytes(result->WastedBytes).toStdString(),
                      static_cast<int>(std::min<std::int64_t>(result->FilesConsidered, INT32_MAX)));
    // The skipped count is added even after a cancel, so it can be the only text shown.
    if (!result->Skipped.empty())
        text +=
            QLatin1Char(' ') + MsgFormat("st_skipped", static_cast<int>(result->Skipped.size()));
    summary_->setText(text);
    // After a cancel the model gets null and the view empties; partial groups are never shown.
    model_->SetResult(result->Cancelled ? nullptr : result, std::move(names));
}

// CopyAt is null for group rows, so a double click on a group only does the view's default.
// Nothing happens without a ShowContentFile hook.
void DuplicatesWindow::JumpTo(const QModelIndex& index) {
    const FileRef* f = model_->CopyAt(index);
    if (f == nullptr || !main_->Hooks.ShowContentFile)
        return;
    const DuplicateResult& r = *model_->Result();
    if (static_cast<std::size_t>(f->Disc) >= discs_.size())
        return;
    // The disc's place now: the list may have changed since the run.
    TCDCBase& base = main_->Catalogue();
    // The stored pointer is looked up in the current catalogue; a disc removed since the run is
    // not found and the jump is dropped.
    int discIndex = -1;
    for (int i = 0; i < base.Count(); ++i) {
        if (base.DiscPtr(i) == discs_[static_cast<std::size_t>(f->Disc)]) {
            discIndex = i;
            break;
        }
    }
    if (discIndex < 0)
        return;
    // Shown as a search hit is: the copy's folder in "Disc Content", the copy selected.
    if (!main_->Hooks.ShowContentFile(discIndex, r.PathView(*f)))
        return;
    // The main window comes forward: this window is not kept above it.
    if (main_->isMinimized())
        main_->showNormal();
    main_->raise();
    main_->activateWindow();
}

// ---------------------------------------------------------------------------------------------
// StatisticsWindow

StatisticsWindow::StatisticsWindow(TfrmMain* main, const StatisticsScope& scope, QWidget* parent)
    : QDialog(parent) {
    // The figures are computed here, before any widget is made, so the constructor returns only
    // after the run ends or is cancelled.
    setObjectName(QStringLiteral("frmStatistics"));
    TCDCBase& base = main->Catalogue();
    QString what;
    switch (scope.What) {
    case StatisticsScope::Kind::Catalogue:
        what = MsgText("st_all");
        break;
    case StatisticsScope::Kind::Category:
        what = MsgFormat("st_category", scope.Category);
        break;
    case StatisticsScope::Kind::SubCategory:
        what = MsgFormat("st_category", scope.Category) + QStringLiteral(" / ") +
               ShowBytes(scope.SubCategory);
        break;
    case StatisticsScope::Kind::Disc:
        // A disc number outside the catalogue gives an empty name in the title rather than a
        // failed lookup.
        what = scope.Disc >= 0 && scope.Disc < base.Count() ? ShowBytes(base.Disc(scope.Disc).Name)
                                                            : QString();
        break;
    }
    setWindowTitle(MsgFormat("st_of", what.toStdString()));
    {
        RunProgress progress(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        StatisticsOptions options;
        options.Scope = scope;
        stats_ = ComputeStatistics(base, options, progress.Callbacks());
        QApplication::restoreOverrideCursor();
    }

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* form = new QFormLayout;
    auto addFigure = [&](const QString& label, const QString& value, const char* name) {
        auto* l = new QLabel(value, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, l);
    };
    addFigure(MsgText("dup_col_disc"), MsgFormat("st_discs", stats_.Discs, stats_.EmptyDiscs),
              "lblDiscs");
    addFigure(MsgText("st_folders"), Count(stats_.Folders), "lblFolders");
    addFigure(MsgText("st_files"), Count(stats_.Files), "lblFiles");
    addFigure(MsgText("st_bytes"),
              Bytes(stats_.Bytes) + QStringLiteral(" (") + Count(stats_.Bytes) +
                  QStringLiteral(")"),
              "lblBytes");
    // A time of 0 means no oldest file was recorded, so the row is left out; 547 does the same for
    // the newest.
    if (stats_.Oldest.Time != 0)
        addFigure(MsgText("st_oldest"),
                  TimeText(stats_.Oldest.Time) + QStringLiteral("  ") +
                      ShowBytes(stats_.PathOf(stats_.Oldest.Ref)),
                  "lblOldest");
    if (stats_.Newest.Time != 0)
        addFigure(MsgText("st_newest"),
                  TimeText(stats_.Newest.Time) + QStringLiteral("  ") +
                      ShowBytes(stats_.PathOf(stats_.Newest.Ref)),
                  "lblNewest");
    addFigure(QString(), MsgFormat("st_lent", stats_.Lent, stats_.Overdue), "lblLent");
    if (!stats_.Skipped.empty())
        addFigure(QString(), MsgFormat("st_skipped", static_cast<int>(stats_.Skipped.size())),
                  "lblSkipped");
    top->addLayout(form, 1);

    // Bytes by file type: the ten largest types and the rest as one bar, in the unit that suits
    // the largest (KB, MB, GB, TB), on rounded ticks; a logarithmic scale when the largest bar
    // would dwarf the smallest.
    std::vector<std::pair<QString, std::int64_t>> bars;
    // Entries of Types from index 10 on are summed into one "other" bar. SaturatingAdd caps the
    // sum instead of letting it overflow.
    std::int64_t rest = 0;
    for (std::size_t i = 0; i < stats_.Types.size(); ++i) {
        const TypeFigure& t = stats_.Types[i];
        if (i >= 10) {
            rest = SaturatingAdd(rest, t.Bytes);
            continue;
        }
        bars.emplace_back(t.Extension.empty() ? MsgText("st_noext")
                                              : QStringLiteral(".") + ShowBytes(t.Extension),
                          t.Bytes);
    }
    if (rest > 0)
        bars.emplace_back(MsgText("st_other"), rest);
    // Zero-byte bars are ignored when picking the smallest, so they cannot force a ratio or a log
    // axis.
    std::int64_t largestBytes = 0, smallestBytes = 0;
    for (const auto& [name, bytes] : bars) {
        largestBytes = std::max(largestBytes, bytes);
        if (bytes > 0 && (smallestBytes == 0 || bytes < smallestBytes))
            smallestBytes = bytes;
    }
    // The unit that keeps the largest bar under 1024 of it (a disc of small files in bytes).
    static const char* const kUnits[] = {"Bytes", "KB", "MB", "GB", "TB"};
    // Divides by 1024 while the largest bar is still 1024 or more, up to TB. For example,
    // 3500000000 bytes is 3338 MB, which is still too large, then 3.26 GB, so the unit is GB.
    int unit = 0;
    double divisor = 1.0;
    while (unit < 4 && double(largestBytes) / divisor >= 1024.0) {
        divisor *= 1024.0;
        ++unit;
    }
    // Integer division: largest 4040 and smallest 40 give 101, so the axis is logarithmic; 4039
    // and 40 give 100, so it stays linear. smallestBytes > 0 also ensures every value on a log
    // axis is positive.
    const bool logarithmic = smallestBytes > 0 && largestBytes / smallestBytes > 100;
    auto* types = new QBarSet(MsgText("st_bytes"));
    QStringList typeNames;
    double largest = 0, smallest = 0;
    for (const auto& [name, bytes] : bars) {
        typeNames << name;
        const double v = double(bytes) / divisor;
        *types << v;
        largest = std::max(largest, v);
        if (v > 0 && (smallest == 0 || v < smallest))
            smallest = v;
    }
    auto* typeSeries = new QHorizontalBarSeries;
    typeSeries->append(types);
    auto* typeChart = new QChart;
    typeChart->setLocalizeNumbers(true); // "1,5" in German
    typeChart->addSeries(typeSeries);
    typeChart->setTitle(MsgText("st_types") + QStringLiteral(" (") +
                        QString::fromLatin1(kUnits[unit]) + QStringLiteral(")"));
    auto* categories = new QBarCategoryAxis;
    categories->append(typeNames);
    typeChart->addAxis(categories, Qt::AlignLeft);
    typeSeries->attachAxis(categories);
    if (logarithmic) {
        auto* values = new QLogValueAxis;
        values->setObjectName(QStringLiteral("axTypesLog"));
        values->setBase(10);
        values->setLabelFormat(QStringLiteral("%g"));
        // The axis runs from the decade below half the smallest bar to the decade above the
        // largest. For example, smallest 0.3 gives log10(0.15) = -0.82, floored to 0.1; largest
        // 250 gives a ceiling of 1000. Halving keeps the shortest bar visibly above the axis
        // start.
        values->setRange(std::pow(10.0, std::floor(std::log10(smallest / 2))),
                         std::pow(10.0, std::ceil(std::log10(largest))));
        typeChart->addAxis(values, Qt::AlignBottom);
        typeSeries->attachAxis(values);
    } else {
        auto* values = new QValueAxis;
        values->setObjectName(QStringLiteral("axTypes"));
        // A range of at least 1 when every bar is zero. Below 10 one decimal is shown, so ticks
        // such as 0.5 stay distinct.
        values->setRange(0, largest > 0 ? largest : 1);
        values->applyNiceNumbers(); // ticks on round numbers
        values->setLabelFormat(largest >= 10 ? QStringLiteral("%.0f") : QStringLiteral("%.1f"));
        typeChart->addAxis(values, Qt::AlignBottom);
        typeSeries->attachAxis(values);
    }
    typeChart->legend()->hide();
    auto* typeView = new QChartView(typeChart, this);
    typeView->setObjectName(QStringLiteral("chTypes"));
    typeView->setRenderHint(QPainter::Antialiasing);
    typeView->setMinimumSize(420, 300);

    auto* media = new QPieSeries;
    for (const MediaFigure& m : stats_.Media) {
        // A medium with no name is shown by its type number, as "#3".
        const QString name =
            m.Name.empty() ? QStringLiteral("#%1").arg(m.MediaTypeIndex) : ShowBytes(m.Name);
        // count() already includes the new slice, so only the first six slices get labels; slices
        // added later carry none, but the earlier labels stay.
        QPieSlice* slice = media->append(QStringLiteral("%1 (%2)").arg(name).arg(m.Discs), m.Discs);
        slice->setLabelVisible(media->count() <=
                               6); // more labels would overlap: the legend has them
    }
    auto* mediaChart = new QChart;
    mediaChart->setLocalizeNumbers(true);
    mediaChart->addSeries(media);
    mediaChart->setTitle(MsgText("st_media"));
    // The legend with each slice's colour beside its name.
    mediaChart->legend()->setVisible(true);
    mediaChart->legend()->setAlignment(Qt::AlignRight);
    mediaChart->legend()->setMarkerShape(QLegend::MarkerShapeRectangle);
    auto* mediaView = new QChartView(mediaChart, this);
    mediaView->setObjectName(QStringLiteral("chMedia"));
    mediaView->setRenderHint(QPainter::Antialiasing);
    mediaView->setMinimumSize(360, 300);
    top->addWidget(mediaView, 1);
    layout->addLayout(top);
    auto* charts = new QHBoxLayout;
    charts->addWidget(typeView, 1);

    auto* largestList = new QTreeWidget(this);
    largestList->setObjectName(QStringLiteral("lvLargest"));
    largestList->setRootIsDecorated(false);
    largestList->setHeaderLabels(
        {MsgText("dup_col_size"), MsgText("dup_col_disc"), MsgText("dup_col_name")});
    largestList->headerItem()->setToolTip(0, MsgText("st_largest"));
    for (const LargeFile& f : stats_.Largest) {
        auto* item = new QTreeWidgetItem(largestList);
        item->setText(0, Bytes(f.Size));
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        // base.Disc is indexed directly with the file's disc number, with no range check like the
        // one in the title.
        item->setText(1, ShowBytes(base.Disc(f.Ref.Disc).Name));
        item->setText(2, ShowBytes(stats_.PathOf(f.Ref)));
    }
    largestList->resizeColumnToContents(0);
    auto* largestBox = new QVBoxLayout;
    largestBox->addWidget(new QLabel(MsgText("st_largest"), this));
    largestBox->addWidget(largestList, 1);
    charts->addLayout(largestBox, 1);
    layout->addLayout(charts, 1);
    resize(1000, 720);
}

// Parented to the main window and deleted on close. The statistics are already computed when show
// is reached.
void ShowStatisticsWindow(TfrmMain* main, const StatisticsScope& scope) {
    auto* w = new StatisticsWindow(main, scope, main);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
}

void ShowDuplicatesWindow(TfrmMain* main) {
    // A window of its own, not one kept above the main window: a jump to a copy brings the main
    // window forward. It goes with the main window.
    auto* w = new DuplicatesWindow(main, nullptr);
    // Deleted when closed by the user, or by the destroyed connection when the main window goes
    // first. Using w as the context removes that connection if w is deleted earlier.
    w->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(main, &QObject::destroyed, w, [w] { delete w; });
    w->show();
}

namespace {

// The scope of the disc views' current node: a category, a sub-category or a disc; the whole
// catalogue when nothing is current.
StatisticsScope ScopeOfCurrentNode(BasePage& page, TCDCBase& base) {
    // The tree's current item is used when the tree is visible, otherwise the list's. No view or
    // no current item means the whole catalogue.
    QTreeWidget* view = page.trDiscs && page.trDiscs->isVisible() ? page.trDiscs : page.lvDiscs;
    QTreeWidgetItem* item = view ? view->currentItem() : nullptr;
    if (item == nullptr)
        return StatisticsScope::Catalogue();
    if (TCDCDisc* disc = BasePage::DiscOf(item))
        return StatisticsScope::OfDisc(disc->Index);
    for (int c = 0; c < kCategoryCount; ++c) {
        if (page.CategoryNode(c) == item)
            return StatisticsScope::OfCategory(c);
        if (page.CategoryNode(c) == item->parent()) {
            for (const std::string& name : GetCategoryNames(base.CategoriesFull, c)) {
                // A sub-category is matched by its shown text, so two names that show the same
                // text resolve to the first one in GetCategoryNames.
                if (ShowBytes(name) == item->text(0))
                    return StatisticsScope::OfSubCategory(c, name);
            }
        }
    }
    return StatisticsScope::Catalogue();
}

} // namespace

// The action lambdas hold main by reference and use page as their context, so the connections end
// with the page, and main has to outlive the page's actions.
void AttachShelfCommands(BasePage& page, TfrmMain& main) {
    QToolBar* bar = page.tbBase;
    const QStyle* style = page.style();
    if (bar != nullptr) {
        bar->addSeparator();
        QAction* stats = bar->addAction(style->standardIcon(QStyle::SP_FileDialogInfoView),
                                        MsgText("shelf_cmd_stats"));
        stats->setObjectName(QStringLiteral("tbtnStatistics"));
        QObject::connect(stats, &QAction::triggered, &page,
                         [&main] { ShowStatisticsWindow(&main, StatisticsScope::Catalogue()); });
        QAction* dups = bar->addAction(style->standardIcon(QStyle::SP_FileDialogContentsView),
                                       MsgText("shelf_cmd_dups"));
        dups->setObjectName(QStringLiteral("tbtnDuplicates"));
        QObject::connect(dups, &QAction::triggered, &page,
                         [&main] { ShowDuplicatesWindow(&main); });
        // In the Tab order like the tool bar's other buttons.
        for (QAction* a : {stats, dups})
            if (QWidget* button = bar->widgetForAction(a))
                button->setFocusPolicy(Qt::TabFocus);
    }
    // The disc-list pop-up gets a statistics entry scoped to the node current when it is chosen,
    // not when it was added.
    if (page.pmCDList != nullptr) {
        page.pmCDList->addSeparator();
        QAction* a = page.pmCDList->addAction(MsgText("shelf_cmd_stats"));
        a->setObjectName(QStringLiteral("mi_cdlStatistics"));
        QObject::connect(a, &QAction::triggered, &page, [&page, &main] {
            ShowStatisticsWindow(&main, ScopeOfCurrentNode(page, main.Catalogue()));
        });
    }
    // The texts in the language chosen later.
    auto previous = main.Hooks.LanguageChanged;
    QPointer<QToolBar> toolBar = bar;
    QPointer<QMenu> popup = page.pmCDList;
    main.Hooks.LanguageChanged = [previous, toolBar, popup] {
        if (previous)
            previous();
        if (toolBar)
            for (QAction* a : toolBar->actions()) {
                if (a->objectName() == QLatin1String("tbtnStatistics")) {
                    a->setText(MsgText("shelf_cmd_stats"));
                    a->setToolTip(a->text());
                } else if (a->objectName() == QLatin1String("tbtnDuplicates")) {
                    a->setText(MsgText("shelf_cmd_dups"));
                    a->setToolTip(a->text());
                }
            }
        if (popup)
            for (QAction* a : popup->actions())
                if (a->objectName() == QLatin1String("mi_cdlStatistics"))
                    a->setText(MsgText("shelf_cmd_stats"));
    };
}

} // namespace tavrel
