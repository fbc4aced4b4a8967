#pragma once
// The file list of the "Disc Content" page (lvFiles) as a model over one folder of a disc's
// content: folders first, then files, each row a content record. Display texts are made when a
// row is painted, so a folder of 100,000 files fills at once.
#include "browser/BrowserRules.h"
#include "catalogue/FileRec.h"

#include <QAbstractTableModel>
#include <QString>
#include <memory>
#include <vector>

namespace tavrel {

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
};

} // namespace tavrel
