#pragma once
// The "Statistics" and "Duplicates" windows over the core's ComputeStatistics and FindDuplicates,
// and the model that lists the groups of copies.

#include "search/Duplicates.h"
#include "search/Statistics.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QTreeView;

namespace tavrel {

class TfrmMain;
class TCDCDisc;
class BasePage;

// The groups of a duplicates run as a tree: one top-level row per group (largest waste first),
// its copies below. Rows are made on demand, so a million groups stay responsive.
class DuplicatesModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { ColName, ColDisc, ColSize, ColCopies, ColWasted, ColModified, ColumnCount };

    explicit DuplicatesModel(QObject* parent = nullptr);
    // discNames: the name of every disc by index, as the result's references count them.
    void SetResult(std::shared_ptr<const DuplicateResult> result,
                   std::vector<std::string> discNames);
    const DuplicateResult* Result() const { return result_.get(); }
    // The copy a row shows; null for a group row or an invalid index.
    const FileRef* CopyAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<const DuplicateResult> result_;
    std::vector<std::string> discNames_;
};

class DuplicatesWindow : public QDialog {
    Q_OBJECT
public:
    explicit DuplicatesWindow(TfrmMain* main, QWidget* parent = nullptr);
    // Runs the search with the window's settings (progress and Cancel while discs load).
    void Run();
    DuplicatesModel* Model() const { return model_; }
    QTreeView* View() const { return view_; }
    // Shows the copy of a row in "Disc Content", as a search hit is shown.
    void JumpTo(const QModelIndex& index);

private:
    TfrmMain* main_;
    QComboBox* key_;
    QSpinBox* minSize_;
    QCheckBox* across_;
    QLabel* summary_;
    QTreeView* view_;
    DuplicatesModel* model_;
    std::vector<std::shared_ptr<TCDCDisc>> discs_; // of the last run, by index
};

class StatisticsWindow : public QDialog {
    Q_OBJECT
public:
    StatisticsWindow(TfrmMain* main, const StatisticsScope& scope, QWidget* parent = nullptr);
    const CatalogueStatistics& Figures() const { return stats_; }

private:
    CatalogueStatistics stats_;
};

// Open the windows (non-modal, deleted when closed).
void ShowStatisticsWindow(TfrmMain* main, const StatisticsScope& scope);
void ShowDuplicatesWindow(TfrmMain* main);
// The "Statistics" and "Duplicates" buttons of the Base page's toolbar and the "Statistics"
// command of the disc views' pop-up menu (of the category, sub-category or disc under it).
void AttachShelfCommands(BasePage& page, TfrmMain& main);

} // namespace tavrel
