#pragma once
// The file list of the "Disc Content" page (lvFiles) as a model over one folder of a disc's
// content: folders first, then files, each row a content record. Display texts are made when a
// row is painted, so a folder of 100,000 files fills at once.
//
// The same model feeds the icon view of the folder (the "Thumbnails" toggle): in thumbnail mode
// the first column's decoration is the file's thumbnail from the disc's thumbnail file, decoded
// when a row is first painted and kept in a bounded cache, or the file's type icon when it has
// none.
#include "browser/BrowserRules.h"
#include "catalogue/FileRec.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QCache>
#include <QPixmap>
#include <QString>
#include <QTreeView>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tavrel {

class ThumbnailFile;

// The time of an entry as the user reads it (short date, blank, short time); empty for a value
// that is no date.
QString EntryTimeText(std::uint32_t packedTime);
// The information text of an entry ("ds_hint").
QString EntryHintText(const DiscContent& content, RecIndex record);

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        RecIndex Record = kNoRec;
        bool Folder = false;
        std::int32_t Icon = 3;
        QString Type;
    };

    explicit FileListModel(QObject* parent = nullptr);

    // Shows the folder's listing of content (none: empty).
    void SetFolder(std::shared_ptr<const DiscContent> content, const FolderListing& listing);
    void Clear();
    // Sorts by column (0 name, 1 size, 2 type, 3 time) in direction (+1 or -1); folders always
    // come first.
    void SortRows(int column, int direction);
    void SetSortIndicator(int column, int direction);
    // After a language switch: the column headers read again.
    void Retranslate();

    // The thumbnails of the disc whose tree is tree (no file: no file has one). Kept until the
    // next call; they apply while the folder shown is of that tree.
    void SetThumbnails(std::shared_ptr<const DiscContent> tree,
                       std::shared_ptr<const ThumbnailFile> file);
    const std::shared_ptr<const DiscContent>& ThumbnailTree() const { return thumbTree_; }
    // On: the first column's decoration is the file's thumbnail (or its type icon).
    void SetThumbnailMode(bool on);
    bool ThumbnailMode() const { return thumbMode_; }
    // The thumbnail of a record of the folder shown, decoded once; null when it has none (or its
    // bytes are damaged or no picture of thumbnail size).
    QPixmap Thumbnail(RecIndex record) const;
    // How many thumbnails were decoded so far (the view asks only for the rows on screen).
    int ThumbnailsDecoded() const { return decoded_; }
    // The longest side of a thumbnail.
    static constexpr int kThumbnailSide = 160;

    const Row& RowAt(int row) const { return rows_[std::size_t(row)]; }
    int RowOfRecord(RecIndex record) const;
    const std::shared_ptr<const DiscContent>& Content() const { return content_; }
    QString Name(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<const DiscContent> content_;
    std::vector<Row> rows_;
    int sortColumn_ = 0;
    int sortDirection_ = 1;
    std::shared_ptr<const DiscContent> thumbTree_;
    std::shared_ptr<const ThumbnailFile> thumbFile_;
    std::vector<RecIndex> thumbRecords_; // the record of each thumbnail, increasing
    bool thumbMode_ = false;
    mutable int decoded_ = 0;
    // Decoded pictures (a null one: none), at most about 48 MB of them.
    mutable QCache<RecIndex, QPixmap> thumbCache_{48 * 1024};
};

// The folder tree of the "Disc Content" page (tvDiscContent) as a model over one disc's content:
// one root row (the disc), below it each folder's sub-folders in stored order. A row is a folder
// record (its internal id is the record's index); nothing is copied from the content, and a
// folder's sub-folders are looked up when the view first asks for them (when it is shown or
// expanded) and remembered as record indices. Nothing walks the tree recursively, so a folder
// nested 100,000 deep costs no deeper stack than a flat one.
class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit FolderTreeModel(QObject* parent = nullptr);

    // Shows content under a root row with that caption (none: the model is empty).
    void SetContent(std::shared_ptr<const DiscContent> content, const QString& rootCaption);
    void Clear();
    const std::shared_ptr<const DiscContent>& Content() const { return content_; }

    // The row of a folder record (DiscContent::Root: the root row); invalid for any other record.
    QModelIndex IndexOf(RecIndex folder) const;
    // The folder record of a row (the root row: DiscContent::Root).
    static RecIndex RecordOf(const QModelIndex& index) {
        return static_cast<RecIndex>(index.internalId());
    }
    // The sub-folders of a folder record, in stored order.
    const std::vector<RecIndex>& SubFolders(RecIndex folder) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::shared_ptr<const DiscContent> content_;
    QString rootCaption_;
    // Filled as the view asks: a folder's sub-folders, and each listed folder's row.
    mutable std::unordered_map<RecIndex, std::vector<RecIndex>> subFolders_;
    mutable std::unordered_map<RecIndex, int> rowOf_;
};

// The view of the folder tree. Qt lays out expanded rows recursively, one call per level, so the
// view never expands more than kMaxShownDepth levels by itself: a deeper current row (a search
// hit, a folder opened in the file list) is listed, and the view scrolls to its ancestor at that
// depth.
//
// Qt's expand-all key ("*") would expand the whole subtree and lay it out recursively: the view
// does it itself, without recursion, down to kMaxShownDepth and at most kMaxExpandAll folders,
// and tells through ExpansionCut when folders below stay closed. "+" and Right do not expand a
// row at that depth.
class FolderTreeView : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kMaxShownDepth = 1000;
    static constexpr int kMaxExpandAll = 100000;
    using QTreeView::QTreeView;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // Expands index and the folders below it as described above; false when some stay closed.
    bool ExpandBelow(const QModelIndex& index);
    // The row's depth: 0 for a top-level row.
    static int DepthOf(const QModelIndex& index);

signals:
    void ExpansionCut();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tavrel
