#pragma once
// The "Find Files" page of the main window (tsFind): the search input (pattern with its history,
// expression type, "Search in:" names and details / names only / details only, "Don't scan discs
// content", size limits, the date range), the result list lvFounded with its sorting, the preview
// of the selected hit and "Export results".
//
// The search itself is the core's FindItems: its content walks run on worker threads while this
// thread shows the progress window, lets events run about ten times a second and answers the
// progress window's Cancel. The result list is a model over the core's FoundItems, so a million
// hits cost no widget per row.
//
// Plain-text searches show the results group and the preview too (the first occurrence of the
// pattern, ignoring case, is highlighted), like the other two kinds.
//
// Message boxes and the save dialog go through the std::function members below, so that tests
// can answer them.
#include "search/FoundItems.h"
#include "search/SearchEngine.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFileDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QTreeView;

namespace tavrel {

class TfrmMain;

// The rows of a search result for a view: texts and images made when asked for. While a search
// fills the rows the model is guarded and shows none.
class FoundItemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FoundItemsModel(QObject* parent = nullptr);

    FoundItems& Items() { return items_; }
    const FoundItems& Items() const { return items_; }
    // LockComponent / UnLockComponent of the list: guarded, the model shows no rows.
    // The thousands separator of the locale of now (after a change of language).
    void FollowLocale();
    void Lock();
    void Unlock();
    bool Locked() const { return locked_; }
    // Sorts the rows with the state's column and direction (the user's collation). Texts are
    // made only for the sort column's distinct values; the shown texts are made in data().
    void SortRows(const FoundSortState& state);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    QStringList Captions{QStringLiteral("Disc"), QStringLiteral("File or Folder"),
                         QStringLiteral("Size"), QStringLiteral("Path")};

private:
    FoundItems items_;
    bool locked_ = false;
};

// The user's collation (case-sensitive, locale order) as a RankFn: one collation key a text,
// made from the text as the display decoder shows it, and one sort of the keys.
std::vector<std::uint32_t> LocaleRanks(const std::vector<std::string_view>& texts);

class FindPage : public QWidget {
    Q_OBJECT
public:
    explicit FindPage(QWidget* parent = nullptr);
    ~FindPage() override;
    // Plugs the page into the main window's hooks (focus of the search input, language change).
    void Attach(TfrmMain& main);

    // --- the search input
    QLabel* lblSearchFor = nullptr; // Not owned (children of the page)
    QComboBox* cbFind = nullptr;
    QPushButton* btnFind = nullptr;
    QComboBox* cbExprType = nullptr;
    QLabel* lblSearchIn = nullptr;
    QComboBox* cbSearchIn = nullptr; // SearchIn's order
    QCheckBox* cbOnlyNames = nullptr;
    QCheckBox* cbUseMin = nullptr;
    QSpinBox* eMinSize = nullptr;
    QComboBox* cbMinType = nullptr;
    QCheckBox* cbUseMax = nullptr;
    QSpinBox* eMaxSize = nullptr;
    QComboBox* cbMaxType = nullptr;
    // The date range: from the first day (inclusive), before the second (exclusive).
    QCheckBox* cbUseDateFrom = nullptr;
    QDateEdit* eDateFrom = nullptr;
    QCheckBox* cbUseDateBefore = nullptr;
    QDateEdit* eDateBefore = nullptr;
    // --- the results
    QTreeView* lvFounded = nullptr;
    QGroupBox* gbSearchResults = nullptr;
    QTextEdit* eSRMatch = nullptr;
    QPushButton* btnPrintResults = nullptr;
    QCheckBox* cbExportThumbnails = nullptr;
    QFileDialog* dlgExport = nullptr;
    // The results' pop-up menu (right click, Shift+F10, the Menu key): go to the hit, copy its
    // name or its path.
    QMenu* pmFound = nullptr;
    QAction* miGotoFound = nullptr;
    QAction* miCopyFoundName = nullptr;
    QAction* miCopyFoundPath = nullptr;
    // A hit is the current row of the list.
    bool HasCurrentHit() const;

    FoundItemsModel& Model() { return *model_; }
    const FoundSortState& SortState() const { return sort_; }
    // The search history, oldest first (the drop-down list of cbFind).
    std::vector<std::string> History() const;
    // What the last search kept for the preview and the export.
    ExprType LastType() const { return lastType_; }
    SearchIn LastSearchIn() const { return lastIn_; }
    const std::string& LastPattern() const { return lastPattern_; }
    const SearchOutcome& LastOutcome() const { return lastOutcome_; }
    bool Searching() const { return searching_; }

    // --- handlers
    void FindItems();
    void cbFindPropertiesChange();
    // A typed character (not pasted text): "*" or "?" in plain text switch to "Search
    // Expression", "\" to "Regular Expression".
    void cbFindKeyPress(QChar typed);
    void FindSizeChange();
    // Either date check box or date changed: "Start search" is disabled when both are on and the
    // second date is not after the first.
    void FindDateChange();
    void lvFoundedColumnClick(int column);
    void lvFoundedChange();
    void lvFoundedDblClick();
    void btnPrintResultsClick();
    void FocusSearchInput();
    // Re-makes the texts set by code (column captions) after a language change.
    void UpdateTexts();

    // --- replaceable interactions (tests answer them)
    // The export file chosen in dlgExport; empty: cancelled.
    std::function<QString()> AskExportFile;
    // A plain message window.
    std::function<void(const QString&)> ShowMessage;
    // An error no handler of the page can go on from (the program-wide error handler).
    std::function<void(const QString&)> ReportError;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TfrmMain* Main() const;
    void UpdateFindEnabled();
    void SetPreview(std::size_t row);

    FoundItemsModel* model_ = nullptr; // child
    FoundSortState sort_;
    ExprType lastType_ = ExprType::Wildcard;
    SearchIn lastIn_ = SearchIn::NamesAndComments;
    std::string lastPattern_;
    std::shared_ptr<const NameMatcher> lastMatcher_;
    SearchOutcome lastOutcome_;
    bool searching_ = false;
    bool textEnabled_ = false; // cbFindPropertiesChange's part of "Start search"
    bool sizeEnabled_ = true;  // FindSizeChange's part
    bool dateEnabled_ = true;  // FindDateChange's part
};

} // namespace tavrel
