#pragma once
// The "Base" page of the main window (tsBase): the tool bar of catalogue commands, the disc
// views on the left (nbDiscs: page 0 the category tree trDiscs, page 1 the flat list lvDiscs)
// and the disc pages on the right (pcData: "Disc Info", "Disc Content", "Category").
//
// The page is split by concern:
//   BasePage.cpp          the frame, the wiring of signals, the hand-over to the main window
//   DiscViews.cpp         the two disc views: building, sorting, selecting, check marks
//   DiscInfoEditor.cpp    the "Disc Info" page: showing a disc, tracking changes, "Apply"
//   ContentBrowser.cpp    the "Disc Content" page: folder tree and the file list model
//   CategoriesPage.cpp    the "Category" page and sub-categories
//
// The page works on whatever catalogue CatalogueSource gives (the main window's session, or a
// test's catalogue). It refers to discs and content records but owns none of them.
#include "localisation/ui/FormTranslation.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QModelIndex;
class QPlainTextEdit;
class QLineEdit;
class QListView;
class QStackedWidget;
class QPushButton;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavrel {

class TCDCBase;
class TCDCDisc;
class DiscContent;
class FileListModel;
class FolderTreeModel;
class Settings;
class TfrmMain;

class BasePage : public QWidget {
    Q_OBJECT
public:
    explicit BasePage(QWidget* parent = nullptr);
    ~BasePage() override;

    // The ten fixed categories, in their fixed order (a disc's category is the position).
    static const QStringList& CategoryCaptions();
    // A category's caption in the loaded language (the category chooser's translated entry).
    static QString CategoryCaption(int category);
    // After a language switch: the texts this page builds by code, made again (category
    // nodes, the disc's size and summary, the file list's headers, types and totals, the
    // "Category" page). Unapplied edits stay.
    void RetranslateTexts();
    // The ten category nodes of trDiscs, created once; also hands the page's operations to the
    // main window (its hooks and commands) when there is one.
    void CreateCategoryNodes();
    QTreeWidgetItem* CategoryNode(int category) const;

    // Where the open catalogue comes from; none: no catalogue.
    std::function<TCDCBase*()> CatalogueSource;
    // Runs at the end of BaseRefresh (window caption, lending list).
    std::function<void()> AfterRefresh;
    // Opens the media types dialog ("Add new...").
    std::function<void()> MediaTypesCommand;
    // Deletes the current disc ("Delete disc").
    std::function<void()> DeleteDiscCommand;
    // Reads the current disc again and reports what changed ("Verify disc...").
    std::function<void()> VerifyDiscCommand;
    TCDCBase* Catalogue() const;

    // All children below are owned by this page through Qt's parent chain.
    QToolBar* tbBase = nullptr;
    QToolButton* tbtnNewBase = nullptr;
    QToolButton* tbtnOpen = nullptr;
    QToolButton* tbtnAddDisc = nullptr;
    QMenu* pmAddDisc = nullptr; // the drop-down of tbtnAddDisc
    QToolButton* tbtnDiscsView = nullptr;
    QMenu* pmDiscsView = nullptr;
    QAction* mi_dvAll = nullptr;
    QAction* mi_dvCat = nullptr;
    QToolButton* tbtnSettings = nullptr;
    QToolButton* tbtnExport = nullptr;
    QToolButton* tbtnExit = nullptr;

    TNotebook* nbDiscs = nullptr;
    QTreeWidget* trDiscs = nullptr;
    QTreeWidget* lvDiscs = nullptr;
    QMenu* pmCDList = nullptr;
    QMenu* miSortBy = nullptr;
    QAction* mi_sbName = nullptr;
    QAction* mi_sbTime = nullptr;
    QAction* mi_sbCategory = nullptr;
    QAction* SelectAll2 = nullptr;
    QAction* DeselectAll2 = nullptr;
    QAction* mi_cdlDelete = nullptr;
    QAction* mi_cdlVerify = nullptr;

    QTabWidget* pcData = nullptr;
    QWidget* tbDiscInfo = nullptr;
    QWidget* tsContent = nullptr;
    QWidget* tsCategory = nullptr;

    // ---------------------------------------------------------------- disc views (DiscViews.cpp)
    // Kinds of tree nodes (data role Qt::UserRole).
    enum NodeKind { kDiscNode = 0, kCategoryNode = 1, kSubCategoryNode = 2 };
    static int KindOf(const QTreeWidgetItem* item);
    static TCDCDisc* DiscOf(const QTreeWidgetItem* item);

    TCDCDisc* CurrentDisc = nullptr; // Not owned; none when no disc is current
    int ListSortMode = 0;            // 0 name, 1 time, 2 category
    int ListSortDir = 1;
    int TreeSortMode = 0;
    int TreeSortDir = 1;
    std::vector<QTreeWidgetItem*> SubCatNodes; // Not owned (items of trDiscs)

    void BaseRefresh();
    void BaseRefreshLite(TCDCDisc* disc);
    void SetDiscImage(QTreeWidgetItem* item, TCDCDisc* disc);
    void ResortDiscs();
    void SelCurDisc(int index);
    int GotoDisc(int index);
    void changeDiscsView(QAction* item);
    void tbtnDiscsViewClick();
    void SelectSortType(QAction* item);
    void lvDiscsColumnClick(int column);
    int lvDiscsCompare(const QTreeWidgetItem* item1, const QTreeWidgetItem* item2) const;
    int trDiscsCompare(const QTreeWidgetItem* node1, const QTreeWidgetItem* node2) const;
    bool trDiscsChanging(QTreeWidgetItem* node);
    void trDiscsChange(QTreeWidgetItem* node);
    void lvDiscsChange(QTreeWidgetItem* item);
    void lvDiscsDblClick();
    void DoSel(int state);
    void SelectAll1Click() { DoSel(2); }
    void DeselectAll1Click() { DoSel(1); }
    void TreeCheckboxCB(QTreeWidgetItem* node, bool checked);
    void pmCDListPopup();
    // The discs in the order the shown view shows them, top to bottom.
    std::vector<TCDCDisc*> ShownDiscOrder() const;
    QTreeWidgetItem* ListItemOf(const TCDCDisc* disc) const;
    QTreeWidgetItem* TreeNodeOf(const TCDCDisc* disc) const;

    // The guard flag of a view (bit 32 of its tag): its handlers return at once while it is set.
    static void LockComponent(QObject* control);
    static void UnLockComponent(QObject* control);
    static bool CompLocked(const QObject* control);

    // ------------------------------------------------------- disc information (DiscInfoEditor.cpp)
    QLabel* lblDiscName = nullptr;
    QLineEdit* eDiscName = nullptr;
    QLabel* lblVolTitle = nullptr;
    QLabel* lblVolumeTitle = nullptr;
    QLabel* lblSerialNCap = nullptr;
    QLabel* lblSerialN = nullptr;
    QLabel* lblMediaType = nullptr;
    QComboBox* cbMediaType = nullptr;
    QPushButton* btnAddMediaType = nullptr;
    QLabel* lblCategory = nullptr;
    QComboBox* cbCategory = nullptr;
    QComboBox* cbSubCat = nullptr;
    QToolButton* btnClearSubCat = nullptr;
    QLabel* lblDiscHolder = nullptr;
    QComboBox* eHolder = nullptr;
    QCheckBox* cbReturnTime = nullptr;
    QDateTimeEdit* dtReturnTime = nullptr;
    QLabel* lblAuth_Publ = nullptr;
    QComboBox* eAuthor = nullptr;
    QLabel* lblCreated = nullptr;
    QDateTimeEdit* dtCreated = nullptr;
    QGroupBox* gbDiskLogo = nullptr;
    QLabel* imDiscLogo = nullptr;
    QToolButton* btndl_Open = nullptr;
    QToolButton* btndl_Del = nullptr;
    QToolButton* btndl_Print = nullptr;
    QLabel* lblDiscDescr = nullptr;
    QPlainTextEdit* mDiscDescr = nullptr;
    QPushButton* btnMaximize = nullptr;
    QPushButton* btnSaveDiscInfo = nullptr;

    bool InfoChanged = false;
    // The JPEG bytes imDiscLogo shows; empty: no picture.
    const std::string& ShownLogo() const { return shownLogo_; }
    // The folder "Publishers.txt" and "Holders.txt" are written to (ends with "/"); the
    // application-data folder unless a test sets another.
    std::string SuggestionFolder;

    void PublishDiscInfo();
    // The texts made from the disc's values that are no fields (size, summary tool tips).
    void UpdateDiscSummary(const TCDCDisc& disc);
    void DiscInfoChanged();
    // Apply: writes the fields into the disc's content file and, only once that succeeded, into
    // the disc. False when nothing was applied (no disc, or the write failed: the page stays
    // changed).
    bool btnSaveDiscInfoClick(QObject* sender = nullptr);
    bool pcDataChanging(QObject* sender);
    bool AskSaveDiscInfo();
    void imDiscLogoClick();
    // Loads a picture file into imDiscLogo as JPEG and marks a change; raises Error when the file
    // is no picture Qt reads or cannot be converted.
    void LoadLogoFile(const QString& path);
    void btndl_DelClick();
    void btndl_PrintClick();
    void cbReturnTimeClick();
    void btnClearSubCatClick();
    void btnMaximizeClick();
    // Fills the author and holder suggestion lists from the catalogue (when the main window is
    // created and after New or Open; in between they only grow). Each entry keeps its bytes.
    void FillSuggestionLists();
    // Refills cbSubCat with the sub-categories of a category, selecting the one whose bytes are
    // selected (none: no sub-category). Each entry keeps its bytes.
    void FillSubCategories(int category, const std::string& selected);
    // A disc whose content cannot be loaded: both disc pages are emptied and disabled.
    void ShowUnloadableDisc();
    // Refills cbMediaType from the catalogue without marking a change (the views are guarded);
    // the first entry is selected when there is one.
    void UpdateMediaTypes();
    // Appends an author to the suggestion list unless it is there (the typed text stays).
    void AddAuthorSuggestion(const QString& author);
    // After a disc was deleted: the content browser emptied, the disc information unchanged.
    void DiscDeleted();

    // ------------------------------------------------------- disc content (ContentBrowser.cpp)
    QWidget* pnlDiscContent = nullptr;
    QLabel* lbl_dc_DiscName = nullptr;
    QLabel* lblCDSize = nullptr;
    QTreeView* tvDiscContent = nullptr;
    FolderTreeModel* tvDiscContentModel = nullptr;
    QTreeView* lvFiles = nullptr;
    FileListModel* lvFilesModel = nullptr;
    // The folder's files as pictures: the same model and selection as lvFiles, shown instead of
    // it while tbtnThumbnails is down.
    QListView* lvThumbnails = nullptr;
    QStackedWidget* pcFileViews = nullptr;
    QToolButton* tbtnThumbnails = nullptr;
    QLabel* lblFiles = nullptr;
    QMenu* pmFile = nullptr;
    QAction* Info1 = nullptr;
    QAction* Copyname1 = nullptr;
    QAction* Copypath1 = nullptr;

    std::int32_t FolderFileCount = 0;
    std::int64_t FolderFileBytes = 0;

    // Rebuilds tvDiscContent for the disc (loading its content when needed) and selects the
    // root, which lists the top level.
    void FillFolderTree(TCDCDisc& disc);
    void ClearContentBrowser();
    // Lists the folder of that tvDiscContent row in lvFiles.
    void DC_DirChange(const QModelIndex& node);
    void lvFilesChange();
    // A file row's information: in a message box when asked for (double click, Enter, "Info..."),
    // in the status line and the list's hint on a single click (which must leave Ctrl/Shift
    // multi-selection alone). A folder row opens that folder (not on a click with Ctrl/Shift).
    void lvFilesClick(bool askedForInfo = true);
    // The status line describes the current file of the list (cleared when the current row is
    // a folder or there is none), after clicks, keys and a change of folder alike.
    void ShowFileStatus();
    void lvFilesColumnClick(int column);
    void Info1Click();
    void tvDiscContentDblClick();
    void Copyname1Click();
    void Copypath1Click();
    // The tvDiscContent row of a folder record (DiscContent::Root: the root row), or invalid.
    QModelIndex ContentNodeOf(std::uint32_t record) const;
    // The folder record of tvDiscContent's current row, or none (no content shown).
    std::optional<std::uint32_t> CurrentContentFolder() const;
    // Makes the row of a folder record current (its ancestors expanded), which lists it.
    void SelectContentFolder(std::uint32_t folder);
    // The content shown in tvDiscContent and lvFiles, or none.
    const std::shared_ptr<const DiscContent>& ShownContent() const { return shownContent_; }
    // The jump to a search hit: selects the disc at that catalogue index (GotoDisc), brings the
    // "Disc Content" tab forward, selects the folder holding record (of the tree hitTree) in
    // tvDiscContent and the record's row in lvFiles (record kNoRec: the root is selected). When
    // the disc now holds another tree than the search saw, the folder is found by its names'
    // bytes; a folder not found is logged and the deepest folder found is shown. False when the
    // disc did not become current (the unsaved-changes check refused) or has nothing to show.
    bool ShowContentHit(int discIndex, const std::shared_ptr<const DiscContent>& hitTree,
                        std::uint32_t record);
    // The same for a file known by its path within the disc ("folder/sub/name"), found by its
    // names' bytes.
    bool ShowContentFile(int discIndex, std::string_view path);
    bool ShowContent(int discIndex, const DiscContent* hitTree, std::uint32_t record,
                     std::string_view folderPath, std::string_view name);
    // Selects the lvFiles row of that record of that content and scrolls it into view; false
    // when the browser shows another content or the folder shown has no such row.
    bool SelectContentFile(const DiscContent* content, std::uint32_t record);
    // After Open: the tree's first node selected (when the tree is shown) and shown.
    void ShowFirstNode();
    // Shows the folder's files as pictures (on) or as the detail list, and keeps the choice in
    // the settings given to UseSettings.
    void SetThumbnailView(bool on);
    bool ThumbnailView() const;
    // Where the thumbnail view's choice is kept ("ThumbnailView" in [MAIN]); the kept choice is
    // shown at once. Not owned; null keeps nothing.
    void UseSettings(Settings* settings);

    // ---------------------------------------------------------- categories (CategoriesPage.cpp)
    QLabel* imCurCategory = nullptr;
    QLabel* lblCurCategory = nullptr;
    QLabel* lblCat_Total = nullptr;
    QPushButton* btnCat_CreateSub = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QListWidget* lbSubcat = nullptr;
    QToolButton* btnDelSubCat = nullptr;

    void ShowCategoryPage(QTreeWidgetItem* node);
    void btnCat_CreateSubClick();
    void btnDelSubCatClick();
    // After the disc views were rebuilt: the category's node selected and its page shown again.
    void ReselectCategory(int category);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* AddToolButton(const char* name, const QString& caption, const QString& icon);
    void BuildDiscViews();
    void BuildDiscInfoPage();
    void BuildContentPage();
    void BuildCategoryPage();
    void AttachToMainWindow(TfrmMain& main);
    // Rebuilds the disc views; within the main window also the lending list (its BaseRefresh).
    void RefreshAll();
    void SortList();
    void SortTreeChildren(QTreeWidgetItem* parent);
    void SetDiscPagesVisible(bool info, bool content, bool category);
    void trDiscsCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void trDiscsItemChanged(QTreeWidgetItem* item);
    void lvDiscsCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void lvDiscsItemChanged(QTreeWidgetItem* item);
    void pcDataCurrentChanged(int index);
    void ShowLogo(const std::string& jpeg);
    void WriteSuggestionFiles() const;
    void SetApplyBold(bool bold);

    std::vector<QTreeWidgetItem*> categoryNodes_; // Not owned (items of trDiscs)
    std::unordered_map<const TCDCDisc*, QTreeWidgetItem*> listItems_; // Not owned
    std::unordered_map<const TCDCDisc*, QTreeWidgetItem*> treeNodes_; // Not owned
    int listHeaderTag_ = 0;           // the direction bit of the list's one column
    int pcDataIndex_ = 0;             // the page shown before the one being changed to
    bool fileColumnsFitted_ = false;  // the file list's columns were fitted once (or restored)
    bool pcDataGuard_ = false;        // set while code changes pcData's page
    bool treeSelectionGuard_ = false; // set while a refused selection is put back
    std::string shownLogo_;
    // The texts PublishDiscInfo showed: a field still showing its text gives back the disc's
    // bytes unchanged.
    struct ShownTexts {
        QString Name, Author, Holder, Description;
    } shownTexts_;
    std::shared_ptr<const DiscContent> shownContent_;
    QString fileStatus_;                   // what ShowFileStatus last put into the status line
    int fileColumnBits_[4] = {0, 0, 0, 0}; // each column's direction bit
    int fileSortColumn_ = 0;               // FileSortColumn
    int fileSortDir_ = 1;                  // FileSortDir
    QObject* pmFileSource_ = nullptr;      // the view pmFile was opened on. Not owned.
    Settings* settings_ = nullptr;         // Not owned.
};

} // namespace tavrel
