// The "Disc Content" page: the folder tree tvDiscContent and the file list lvFiles.
#include "browser/ui/ContentBrowser.h"

#include "browser/ui/BasePage.h"
#include "browser/ui/BrowserText.h"
#include "browser/ui/FileTypes.h"
#include "browser/ui/UserDialogs.h"
#include "catalogue/Base.h"
#include "catalogue/ThumbnailFile.h"
#include "localisation/Format.h"
#include "platform/Files.h"
#include "shell/Log.h"
#include "shell/Settings.h"
#include "shell/ui/MainWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCollator>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <numeric>

namespace tavrel {

namespace {

// Runs a command when Enter or Return is released on the watched view (the key events a user
// sends reach the view that holds the focus).
class EnterKeyFilter : public QObject {
public:
    // The filter is a child of the view passed as parent, so Qt deletes it with that view.
    EnterKeyFilter(std::function<void()> run, QObject* parent)
        : QObject(parent)
        , run_(std::move(run)) {}

protected:
    // Acts on the key's release, not its press, and ignores auto-repeat, so holding Enter runs the
    // command once. Only the keypad flag may accompany the key, so Enter on the number pad counts
    // while Ctrl+Enter passes through. A handled release returns true and goes no further; every
    // other event reaches the view as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !key->isAutoRepeat() &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                run_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> run_;
};

// The folder tree's role for a row's record index, given as a 32-bit unsigned value; DC_DirChange
// reads it back from the node.
constexpr int kRecordRole = Qt::UserRole;

// The cells of the thumbnail view: all of one size (the view lays them out without asking each
// row), the picture centred in a square above the name; a file without one shows its type icon
// at a modest size in that square.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    ThumbnailDelegate(QSize cell, QObject* parent)
        : QStyledItemDelegate(parent)
        , cell_(cell) {}
    // Every index gets the same size whatever its text or picture, which lets the view treat all
    // items as uniform.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return cell_; }

protected:
    // The decoration area is always a centred square of the thumbnail side. When the model gave a
    // type icon rather than a pixmap, the icon is rebuilt from a pixmap a third of that side.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        constexpr int kSide = FileListModel::kThumbnailSide;
        option->decorationSize = QSize(kSide, kSide);
        option->decorationAlignment = Qt::AlignCenter;
        if (index.data(Qt::DecorationRole).typeId() != QMetaType::QPixmap)
            option->icon = QIcon(option->icon.pixmap(QSize(kSide / 3, kSide / 3)));
    }

private:
    QSize cell_;
};

// A thumbnail's JPEG as a picture; null for bytes that do not decode or a picture far larger
// than a thumbnail (its header is read first, so no large image is ever allocated).
QPixmap DecodeThumbnail(std::string_view jpeg) {
    // With nothing to decode, returns an empty picture, which callers treat as no thumbnail.
    if (jpeg.empty())
        return {};
    QByteArray bytes = QByteArray::fromRawData(jpeg.data(), static_cast<qsizetype>(jpeg.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // Reads only the header. An unreadable header gives an invalid size and returns null before
    // any pixels are decoded.
    const QSize size = reader.size();
    constexpr int kLargest = 4 * FileListModel::kThumbnailSide;
    if (!size.isValid() || size.width() > kLargest || size.height() > kLargest)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Larger pictures are shrunk to fit the thumbnail square, keeping their shape: an image twice
    // as wide as the side and as tall as it ends up one side wide and half a side tall. Smaller
    // ones stay as they are.
    if (image.width() > FileListModel::kThumbnailSide ||
        image.height() > FileListModel::kThumbnailSide)
        image = image.scaled(FileListModel::kThumbnailSide, FileListModel::kThumbnailSide,
                             Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(image);
}

// Lowers only A to Z; every other byte, including those of code-page or UTF-8 letters, is left
// alone. The result is the key for the file type lookup.
std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

// A packed date and time that does not convert gives an empty text. Otherwise the seconds become a
// local date and time, each in the locale's short format, joined by a space.
QString EntryTimeText(std::uint32_t packedTime) {
    const std::optional<std::int64_t> seconds = UnixFromDosDateTime(packedTime);
    if (!seconds)
        return {};
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(*seconds);
    const QLocale locale;
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(dt.time(), QLocale::ShortFormat);
}

// A record past the end gives an empty hint.
QString EntryHintText(const DiscContent& content, RecIndex record) {
    if (record >= content.Records.size())
        return {};
    const TCDCFileRec& r = content.Rec(record);
    // The name is decoded for display and turned back into UTF-8, because the message format takes
    // UTF-8 strings; the time and comment go the same way.
    const std::string name = StoredText(ShowBytes(content.Name(r)));
    // An archive shown as a folder gets an empty comment in place of its own.
    QString text =
        MsgFormat("ds_hint", name, static_cast<double>(r.Size), StoredText(EntryTimeText(r.Time)),
                  StoredText(ShowBytes(IsArchiveFolder(content, r) ? std::string_view()
                                                                   : content.Comment(r))));
    // The message text writes line breaks as a backslash and n; they become real CR LF breaks for
    // tooltips and dialogs.
    text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    return text;
}

FileListModel::FileListModel(QObject* parent)
    : QAbstractTableModel(parent) {}

// Rebuilds every row under a model reset: first the listing's folders, then its files, each in
// listing order. Each row keeps its record, a folder flag, its picture index and its type text. A
// null content leaves the model empty, and rows stay in listing order until SortRows.
void FileListModel::SetFolder(std::shared_ptr<const DiscContent> content,
                              const FolderListing& listing) {
    beginResetModel();
    rows_.clear();
    content_ = std::move(content);
    if (content_) {
        rows_.reserve(listing.Folders.size() + listing.Files.size());
        const QString folderType = MsgText("dir.folder");
        const QString archiveType = MsgText("dir.archive");
        const QString fileType = MsgText("dir.file");
        // Folder rows use picture 1 and the folder text. An archive recorded with its members uses
        // the archive picture and text instead.
        for (RecIndex f : listing.Folders) {
            // An archive recorded with its members opens like a folder; its size is its own.
            if (IsArchiveFolder(*content_, content_->Rec(f)))
                rows_.push_back(Row{f, true, kArchivePicture, archiveType});
            else
                rows_.push_back(Row{f, true, 1, folderType});
        }
        FileTypeCache& types = ProgramFileTypes();
        // Type names repeat: share one string per name.
        std::unordered_map<std::string, QString> typeTexts;
        for (RecIndex f : listing.Files) {
            // A file starts as picture 3 with the generic file text. A name that is empty or
            // unknown to the type cache keeps these.
            Row row{f, false, 3, fileType};
            const std::string_view name = content_->Name(f);
            if (!name.empty()) {
                // The key is the name with ASCII letters lowered, so README.TXT and readme.txt
                // find the same type.
                if (std::optional<recFileInfo> info = types.GetFileInfo(LowerAscii(name))) {
                    row.Icon = info->IconIndex;
                    // The first file of a type makes its QString; later files copy that one, which
                    // Qt shares instead of converting the name again.
                    auto it = typeTexts.find(info->TypeName);
                    if (it == typeTexts.end())
                        it = typeTexts
                                 .emplace(info->TypeName, QString::fromStdString(info->TypeName))
                                 .first;
                    row.Type = it->second;
                }
            }
            rows_.push_back(std::move(row));
        }
    }
    endResetModel();
}

void FileListModel::Clear() {
    beginResetModel();
    rows_.clear();
    content_.reset();
    endResetModel();
}

// A row outside the list, or no content, gives an empty name.
QString FileListModel::Name(int row) const {
    if (!content_ || row < 0 || row >= rowCount())
        return {};
    return ShowBytes(content_->Name(rows_[std::size_t(row)].Record));
}

// Only records the column and direction for headerData; the rows are not reordered here. The
// header signal repaints all four captions so the arrow moves.
void FileListModel::SetSortIndicator(int column, int direction) {
    sortColumn_ = column;
    sortDirection_ = direction;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// Captions are read from the language file on each headerData call, so announcing a change is
// enough.
void FileListModel::Retranslate() {
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// Reorders the rows in place rather than by a reset, so the selection and the current row survive.
// A direction of 1 is ascending and -1 descending, and folders come before files either way.
// Column 0 sorts by shown name and column 2 by type text, both collated; column 1 sorts by size
// and any other column by time. The sort is stable, so equal keys keep their earlier order.
void FileListModel::SortRows(int column, int direction) {
    if (!content_ || rows_.empty())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken before any row moves, so these indexes still name the old rows.
    const QModelIndexList before = persistentIndexList();

    const std::size_t n = rows_.size();
    std::vector<std::uint32_t> order(n);
    // order[i] is the old row that lands at row i; it starts as the identity.
    std::iota(order.begin(), order.end(), 0u);
    const DiscContent& c = *content_;
    if (column == 0 || column == 2) {
        // One sort key is made per row, once, so a comparison does not collate the strings again.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseSensitive);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            keys.push_back(
                collator.sortKey(column == 0 ? ShowBytes(c.Name(rows_[i].Record)) : rows_[i].Type));
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (rows_[a].Folder != rows_[b].Folder)
                return rows_[a].Folder;
            // Multiplying by the direction reverses the order for descending while leaving the
            // folder rule untouched.
            const int r = keys[a].compare(keys[b]) * direction;
            return r < 0;
        });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (rows_[a].Folder != rows_[b].Folder)
                return rows_[a].Folder;
            const TCDCFileRec& ra = c.Rec(rows_[a].Record);
            const TCDCFileRec& rb = c.Rec(rows_[b].Record);
            int r = 0;
            if (column == 1)
                r = ra.Size < rb.Size ? -1 : (ra.Size > rb.Size ? 1 : 0);
            else {
                // A time that does not convert counts as 0 and sorts before every real time when
                // ascending.
                const auto ta = UnixFromDosDateTime(ra.Time).value_or(0);
                const auto tb = UnixFromDosDateTime(rb.Time).value_or(0);
                r = ta < tb ? -1 : (ta > tb ? 1 : 0);
            }
            return r * direction < 0;
        });
    }
    std::vector<Row> sorted;
    sorted.reserve(n);
    for (std::uint32_t i : order)
        sorted.push_back(std::move(rows_[i]));
    rows_ = std::move(sorted);

    // Where each old row went: one pass, so re-mapping many persistent indexes (a large
    // selection) stays linear.
    std::vector<int> newRowOf(n);
    // This is the inverse of order. With order {2, 0, 1}, old row 2 went to 0, old row 0 to 1 and
    // old row 1 to 2, so newRowOf is {1, 2, 0}.
    for (std::size_t to = 0; to < n; ++to)
        newRowOf[order[to]] = static_cast<int>(to);
    QModelIndexList after;
    after.reserve(before.size());
    // A persistent index whose row is outside the list becomes invalid. Every other one keeps its
    // column at the row's new place.
    for (const QModelIndex& i : before)
        after.push_back(i.row() >= 0 && std::size_t(i.row()) < n
                            ? index(newRowOf[std::size_t(i.row())], i.column())
                            : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Drops every cached picture, since they belong to the previous file. The tree is kept only
// together with a file, and Thumbnail compares it with the listed content. Thumbnail searches
// these records with lower_bound, so ThumbnailRecords must give them in ascending order. Column 0
// is repainted only while pictures are shown.
void FileListModel::SetThumbnails(std::shared_ptr<const DiscContent> tree,
                                  std::shared_ptr<const ThumbnailFile> file) {
    thumbCache_.clear();
    thumbRecords_.clear();
    thumbFile_ = std::move(file);
    thumbTree_ = thumbFile_ ? std::move(tree) : nullptr;
    if (thumbFile_)
        thumbRecords_ = ThumbnailRecords(*thumbTree_, *thumbFile_);
    if (thumbMode_ && !rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

// A repeated call changes nothing; a real change repaints the column 0 pictures of every row.
void FileListModel::SetThumbnailMode(bool on) {
    if (thumbMode_ == on)
        return;
    thumbMode_ = on;
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

// Gives a picture only when thumbnails are loaded for the very tree the list shows, compared by
// pointer. The record is found by binary search, and its position in that sorted list is the slot
// read from the file. Each decode is counted and cached under the record.
QPixmap FileListModel::Thumbnail(RecIndex record) const {
    if (!thumbFile_ || !content_ || content_ != thumbTree_)
        return {};
    auto it = std::lower_bound(thumbRecords_.begin(), thumbRecords_.end(), record);
    if (it == thumbRecords_.end() || *it != record)
        return {};
    if (const QPixmap* cached = thumbCache_.object(record))
        return *cached;
    const auto slot = static_cast<std::size_t>(it - thumbRecords_.begin());
    const QPixmap picture = DecodeThumbnail(thumbFile_->Find(thumbFile_->FileAt(slot)));
    ++decoded_;
    // The cost is the picture's size in kilobytes at four bytes a pixel, at least 1; a 128 by 96
    // picture costs 48. A failed decode gives a null picture that still costs 1 and is cached, so
    // it is not decoded again while it stays in the cache.
    const qsizetype kilobytes =
        std::max<qsizetype>(1, qsizetype(picture.width()) * picture.height() * 4 / 1024);
    thumbCache_.insert(record, new QPixmap(picture), kilobytes);
    return picture;
}

// A linear scan that returns -1 when the record is not listed.
int FileListModel::RowOfRecord(RecIndex record) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Record == record)
            return static_cast<int>(i);
    return -1;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

// Column 0 shows the decoded name, 1 the formatted size, 2 the type text and 3 the time. Only
// column 0 has a decoration: a file's thumbnail when pictures are on and one exists, else the
// row's picture. The size is right-aligned, and every cell's tooltip is the entry's hint.
QVariant FileListModel::data(const QModelIndex& index, int role) const {
    // Rejects an invalid index, or one below a valid parent, before rows_ is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        !content_)
        return {};
    const Row& row = rows_[std::size_t(index.row())];
    const TCDCFileRec& r = content_->Rec(row.Record);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return ShowBytes(content_->Name(r));
        case 1:
            return QString::fromStdString(Format("%.0n", static_cast<double>(r.Size)));
        case 2:
            return row.Type;
        default:
            return EntryTimeText(r.Time);
        }
    case Qt::DecorationRole:
        if (index.column() != 0)
            return {};
        if (thumbMode_ && !row.Folder) {
            const QPixmap picture = Thumbnail(row.Record);
            if (!picture.isNull())
                return picture;
        }
        return ContentPicture(row.Icon);
    case Qt::TextAlignmentRole:
        if (index.column() == 1)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    case Qt::ToolTipRole:
        return EntryHintText(*content_, row.Record);
    default:
        return {};
    }
}

// Captions come from the language file, section frmMain, key lvFiles.column plus the section
// number, falling back to the English text. The sorted column also carries an arrow: picture 5
// when descending, 4 otherwise.
QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= 4)
        return {};
    if (role == Qt::DisplayRole) {
        static const char* const captions[] = {"Filename", "Size", "Type", "Modified"};
        return WindowText("frmMain", "lvFiles.column" + std::to_string(section),
                          QString::fromLatin1(captions[section]));
    }
    if (role == Qt::DecorationRole && section == sortColumn_)
        return ContentPicture(sortDirection_ < 0 ? 5 : 4);
    return {};
}

// ------------------------------------------------------------------------------ the folder tree

FolderTreeModel::FolderTreeModel(QObject* parent)
    : QAbstractItemModel(parent) {}

// SubFolders fills the sub-folder lists and each folder's row lazily, so a reset only clears them.
void FolderTreeModel::SetContent(std::shared_ptr<const DiscContent> content,
                                 const QString& rootCaption) {
    beginResetModel();
    content_ = std::move(content);
    rootCaption_ = rootCaption;
    subFolders_.clear();
    rowOf_.clear();
    endResetModel();
}

void FolderTreeModel::Clear() {
    SetContent(nullptr, {});
}

// Filled once per folder and cached, with an empty entry made first. A folder that is out of
// range, not a folder, or without a valid head keeps an empty list for good. A folder's children
// form a chain that starts at a head record: the record itself for the root, Child for other
// folders. Each folder after the head that is not itself a head joins the list, and its row is
// noted in rowOf_.
const std::vector<RecIndex>& FolderTreeModel::SubFolders(RecIndex folder) const {
    auto [it, added] = subFolders_.try_emplace(folder);
    if (!added || !content_)
        return it->second;
    const DiscContent& c = *content_;
    const std::size_t n = c.Records.size();
    if (folder >= n || (folder != DiscContent::Root && !c.Rec(folder).IsFolder()))
        return it->second;
    const RecIndex head = folder == DiscContent::Root ? DiscContent::Root : c.Rec(folder).Child;
    if (head >= n)
        return it->second;
    std::vector<RecIndex>& list = it->second;
    // A list is at most as long as the tree; the bound keeps a damaged chain from looping.
    std::size_t steps = 0;
    for (RecIndex i = c.Rec(head).Next; i != kNoRec && i < n && steps < n;
         i = c.Rec(i).Next, ++steps) {
        if (c.Rec(i).IsFolder() && !c.Rec(i).IsHead()) {
            rowOf_[i] = static_cast<int>(list.size());
            list.push_back(i);
        }
    }
    return list;
}

// The root is always row 0 at the top. For any other folder the parent's list is filled first,
// since that records the folder's row; a file or head record has no index.
QModelIndex FolderTreeModel::IndexOf(RecIndex folder) const {
    if (!content_ || folder >= content_->Records.size())
        return {};
    if (folder == DiscContent::Root)
        return createIndex(0, 0, quintptr(DiscContent::Root));
    const TCDCFileRec& r = content_->Rec(folder);
    if (!r.IsFolder() || r.IsHead())
        return {};
    SubFolders(r.Parent);
    const auto it = rowOf_.find(folder);
    if (it == rowOf_.end())
        return {};
    return createIndex(it->second, 0, quintptr(folder));
}

// There is a single top-level row, the root. Below it the rows are the parent's sub-folders, each
// with its record index as the internal id.
QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!content_ || row < 0 || column != 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, quintptr(DiscContent::Root)) : QModelIndex();
    const std::vector<RecIndex>& list = SubFolders(RecordOf(parent));
    if (std::size_t(row) >= list.size())
        return {};
    return createIndex(row, 0, quintptr(list[std::size_t(row)]));
}

// The root and any out-of-range record have no parent; the others find theirs through the record's
// Parent.
QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    if (!content_ || !child.isValid())
        return {};
    const RecIndex folder = RecordOf(child);
    if (folder == DiscContent::Root || folder >= content_->Records.size())
        return {};
    return IndexOf(content_->Rec(folder).Parent);
}

// Without content there are no rows. With it there is one top row, and only column 0 has children.
int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (!content_)
        return 0;
    if (!parent.isValid())
        return 1;
    if (parent.column() != 0)
        return 0;
    return static_cast<int>(SubFolders(RecordOf(parent)).size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

// Answers by filling the folder's list, which SubFolders then keeps.
bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

// The root shows the caption given to SetContent and picture 0. Other folders show their decoded
// name and the folder or archive picture.
QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    if (!content_ || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const RecIndex folder = RecordOf(index);
    switch (role) {
    case Qt::DisplayRole:
        return folder == DiscContent::Root ? rootCaption_ : ShowBytes(content_->Name(folder));
    case Qt::DecorationRole:
        if (folder == DiscContent::Root)
            return ContentPicture(0);
        return ContentPicture(IsArchiveFolder(*content_, content_->Rec(folder)) ? kArchivePicture
                                                                                : 1);
    case kRecordRole:
        return QVariant::fromValue(std::uint32_t(folder));
    default:
        return {};
    }
}

// A row at or deeper than the limit is not scrolled to itself; its ancestor one level above the
// limit is. With a limit of 3, a row at depth 5 has a path of 6 and scrolls to path[3], its
// ancestor at depth 2.
void FolderTreeView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    std::vector<QModelIndex> path; // the row and its ancestors, innermost first
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        path.push_back(i);
    if (path.size() <= std::size_t(kMaxShownDepth)) {
        QTreeView::scrollTo(index, hint);
        return;
    }
    QTreeView::scrollTo(path[path.size() - std::size_t(kMaxShownDepth)], hint);
}

int FolderTreeView::DepthOf(const QModelIndex& index) {
    int depth = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++depth;
    return depth;
}

// Expands the subtree below index, but no row at or past kMaxShownDepth and no more than
// kMaxExpandAll rows in all. Rows without children are skipped and not counted. When a limit stops
// it, ExpansionCut is sent once and false is returned; an invalid index or no model returns true
// with nothing done.
bool FolderTreeView::ExpandBelow(const QModelIndex& index) {
    if (!index.isValid() || model() == nullptr)
        return true;
    bool complete = true;
    int expanded = 0;
    // Depth first with an explicit stack; the rows are expanded parents first, so the layout
    // Qt does afterwards sees whole levels.
    std::vector<std::pair<QModelIndex, int>> stack{{index, DepthOf(index)}};
    while (!stack.empty()) {
        auto [row, depth] = stack.back();
        stack.pop_back();
        if (!model()->hasChildren(row))
            continue;
        if (depth >= kMaxShownDepth || expanded >= kMaxExpandAll) {
            complete = false;
            continue;
        }
        expand(row);
        ++expanded;
        const int n = model()->rowCount(row);
        // Children are pushed last to first so they are popped, and expanded, in row order.
        for (int i = n - 1; i >= 0; --i)
            stack.emplace_back(model()->index(i, 0, row), depth + 1);
    }
    if (!complete)
        emit ExpansionCut();
    return complete;
}

// The asterisk, which would otherwise expand everything, goes through the bounded ExpandBelow.
// Plus or Right on a closed row at or past the depth limit only sends ExpansionCut. All other
// keys, and these keys elsewhere, get the tree view's own handling.
void FolderTreeView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Asterisk:
        ExpandBelow(current);
        event->accept();
        return;
    case Qt::Key_Plus:
    case Qt::Key_Right:
        if (current.isValid() && !isExpanded(current) && DepthOf(current) >= kMaxShownDepth) {
            emit ExpansionCut();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTreeView::keyPressEvent(event);
}

// ------------------------------------------------------------------------------------ the page

void BasePage::BuildContentPage() {
    // Builds the page header, the folder tree beside a stack of two file views over one model, the
    // status line and the context menu, then wires them; every handler below uses the widgets made
    // here.
    auto* layout = new QVBoxLayout(tsContent);
    pnlDiscContent = new QWidget(tsContent);
    pnlDiscContent->setObjectName(QStringLiteral("pnlDiscContent"));
    auto* top = new QHBoxLayout(pnlDiscContent);
    top->setContentsMargins(0, 0, 0, 0);
    lbl_dc_DiscName = new QLabel(pnlDiscContent);
    lbl_dc_DiscName->setObjectName(QStringLiteral("lbl_dc_DiscName"));
    SetComponentTag(lbl_dc_DiscName, 128);
    QFont bold = lbl_dc_DiscName->font();
    bold.setBold(true);
    lbl_dc_DiscName->setFont(bold);
    lbl_dc_DiscName->setStyleSheet(QStringLiteral("color: navy"));
    lbl_dc_DiscName->setMinimumWidth(250);
    lblCDSize = new QLabel(pnlDiscContent);
    lblCDSize->setObjectName(QStringLiteral("lblCDSize"));
    SetComponentTag(lblCDSize, 128);
    tbtnThumbnails = new QToolButton(pnlDiscContent);
    tbtnThumbnails->setObjectName(QStringLiteral("tbtnThumbnails"));
    tbtnThumbnails->setText(tr("Thumbnails"));
    tbtnThumbnails->setToolTip(tr("Show the folder's files as pictures"));
    tbtnThumbnails->setIcon(QIcon::fromTheme(
        QStringLiteral("view-preview"), style()->standardIcon(QStyle::SP_FileDialogContentsView)));
    tbtnThumbnails->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbtnThumbnails->setCheckable(true);
    tbtnThumbnails->setFocusPolicy(Qt::StrongFocus);
    top->addWidget(lbl_dc_DiscName);
    top->addWidget(lblCDSize, 1);
    top->addWidget(tbtnThumbnails);
    layout->addWidget(pnlDiscContent);

    auto* split = new QSplitter(Qt::Horizontal, tsContent);
    tvDiscContent = new FolderTreeView(split);
    tvDiscContent->setObjectName(QStringLiteral("tvDiscContent"));
    SetComponentTag(tvDiscContent, 128);
    tvDiscContentModel = new FolderTreeModel(tvDiscContent);
    tvDiscContent->setModel(tvDiscContentModel);
    tvDiscContent->setHeaderHidden(true);
    tvDiscContent->setUniformRowHeights(true);
    tvDiscContent->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvDiscContent->setContextMenuPolicy(Qt::CustomContextMenu);
    // The stack holds the detail list and the thumbnail grid, one showing at a time; ThumbnailView
    // tells which by the current widget.
    pcFileViews = new QStackedWidget(split);
    pcFileViews->setObjectName(QStringLiteral("pcFileViews"));
    lvFiles = new QTreeView(pcFileViews);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    SetComponentTag(lvFiles, 128);
    lvFilesModel = new FileListModel(lvFiles);
    lvFiles->setModel(lvFilesModel);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setUniformRowHeights(true);
    lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setAlternatingRowColors(true);
    lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    lvFiles->header()->setSectionsClickable(true);
    // Qt's own sort indicator stays hidden; the sort arrow comes from headerData as the column's
    // decoration.
    lvFiles->header()->setSortIndicatorShown(false);
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->header()->resizeSection(0, 300);
    pcFileViews->addWidget(lvFiles);
    // Pictures in a grid of equal cells: only the rows on screen are asked for their picture,
    // so a folder of thousands of files opens at once.
    lvThumbnails = new QListView(pcFileViews);
    lvThumbnails->setObjectName(QStringLiteral("lvThumbnails"));
    SetComponentTag(lvThumbnails, 128);
    lvThumbnails->setModel(lvFilesModel);
    // The grid shares the list's selection model, so both views have one selection and one current
    // row. Handlers read them through lvFiles even while the grid shows.
    lvThumbnails->setSelectionModel(lvFiles->selectionModel());
    lvThumbnails->setViewMode(QListView::IconMode);
    lvThumbnails->setMovement(QListView::Static);
    lvThumbnails->setResizeMode(QListView::Adjust);
    lvThumbnails->setUniformItemSizes(true);
    lvThumbnails->setIconSize(QSize(FileListModel::kThumbnailSide, FileListModel::kThumbnailSide));
    // The cell is 16 pixels wider than the picture and one text line plus 12 taller. The grid adds
    // 8 more each way as space between cells.
    const QSize cell(FileListModel::kThumbnailSide + 16,
                     FileListModel::kThumbnailSide + lvThumbnails->fontMetrics().height() + 12);
    lvThumbnails->setGridSize(cell + QSize(8, 8));
    lvThumbnails->setItemDelegate(new ThumbnailDelegate(cell, lvThumbnails));
    lvThumbnails->setTextElideMode(Qt::ElideMiddle);
    lvThumbnails->setWordWrap(false);
    lvThumbnails->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvThumbnails->setSelectionBehavior(QAbstractItemView::SelectRows); // whole rows, as lvFiles
    lvThumbnails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvThumbnails->setContextMenuPolicy(Qt::CustomContextMenu);
    pcFileViews->addWidget(lvThumbnails);
    pcFileViews->setCurrentWidget(lvFiles);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);
    lblFiles = new QLabel(tsContent);
    lblFiles->setObjectName(QStringLiteral("lblFiles"));
    SetComponentTag(lblFiles, 128);
    layout->addWidget(lblFiles);

    // One menu serves the tree and both file views. pmFileSource_, set just before it opens, tells
    // the commands which view it came from.
    pmFile = new QMenu(this);
    pmFile->setObjectName(QStringLiteral("pmFile"));
    Info1 = pmFile->addAction(tr("In&fo..."));
    Info1->setObjectName(QStringLiteral("Info1"));
    pmFile->addSeparator();
    Copyname1 = pmFile->addAction(tr("Copy name"));
    Copyname1->setObjectName(QStringLiteral("Copyname1"));
    Copypath1 = pmFile->addAction(tr("Copy path"));
    Copypath1->setObjectName(QStringLiteral("Copypath1"));
    pmFile->addSeparator();
    connect(Info1, &QAction::triggered, this, [this] { Info1Click(); });
    connect(Copyname1, &QAction::triggered, this, [this] { Copyname1Click(); });
    connect(Copypath1, &QAction::triggered, this, [this] { Copypath1Click(); });

    connect(tvDiscContent->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur) {
                // Changes made while the tree is locked, as during the reset in FillFolderTree, do
                // not list a folder.
                if (!CompLocked(tvDiscContent) && cur.isValid()) {
                    // Opened as it is selected, down to the depth the view shows.
                    if (FolderTreeView::DepthOf(cur) < FolderTreeView::kMaxShownDepth)
                        tvDiscContent->expand(cur);
                    DC_DirChange(cur);
                }
            });
    connect(tvDiscContent, &QTreeView::doubleClicked, this, [this] { tvDiscContentDblClick(); });
    connect(
        static_cast<FolderTreeView*>(tvDiscContent), &FolderTreeView::ExpansionCut, this, [this] {
            lblFiles->setText(tr("Folders nested deeper than %1 levels (or past %2 folders) stay "
                                 "closed")
                                  .arg(FolderTreeView::kMaxShownDepth)
                                  .arg(FolderTreeView::kMaxExpandAll));
        });
    // A right-click on a row makes it current first, which also lists it, so the menu commands act
    // on that row.
    connect(tvDiscContent, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        const QModelIndex item = tvDiscContent->indexAt(p);
        if (item.isValid())
            tvDiscContent->setCurrentIndex(item);
        pmFileSource_ = tvDiscContent;
        pmFile->exec(tvDiscContent->viewport()->mapToGlobal(p));
    });
    connect(lvFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        pmFileSource_ = lvFiles;
        pmFile->exec(lvFiles->viewport()->mapToGlobal(p));
    });
    // Selection changes update the totals. A new current row also updates the status line, and so
    // does every model reset.
    connect(lvFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { lvFilesChange(); });
    connect(lvFiles->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        lvFilesChange();
        ShowFileStatus();
    });
    connect(lvFilesModel, &QAbstractItemModel::modelReset, this, [this] { ShowFileStatus(); });
    connect(lvFiles, &QTreeView::clicked, this, [this] { lvFilesClick(false); });
    connect(lvFiles, &QTreeView::doubleClicked, this, [this] { lvFilesClick(true); });
    lvFiles->installEventFilter(new EnterKeyFilter([this] { lvFilesClick(true); }, lvFiles));
    connect(lvFiles->header(), &QHeaderView::sectionClicked, this, &BasePage::lvFilesColumnClick);

    // The icon view acts on the same rows and selection: its commands are the list's.
    connect(lvThumbnails, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        pmFileSource_ = lvFiles;
        pmFile->exec(lvThumbnails->viewport()->mapToGlobal(p));
    });
    connect(lvThumbnails, &QListView::clicked, this, [this] { lvFilesClick(false); });
    connect(lvThumbnails, &QListView::doubleClicked, this, [this] { lvFilesClick(true); });
    lvThumbnails->installEventFilter(
        new EnterKeyFilter([this] { lvFilesClick(true); }, lvThumbnails));
    connect(tbtnThumbnails, &QToolButton::toggled, this, [this](bool on) { SetThumbnailView(on); });
}

bool BasePage::ThumbnailView() const {
    return pcFileViews->currentWidget() == lvThumbnails;
}

// When the button disagrees, only the button is changed; its toggled signal calls this again with
// the same value, and the switch happens then, once. Focus moves with the view if the old one had
// it, and the current row is scrolled into sight. The choice is written under MAIN, ThumbnailView
// as 1 or 0, and a write that throws is logged.
void BasePage::SetThumbnailView(bool on) {
    if (tbtnThumbnails->isChecked() != on) {
        tbtnThumbnails->setChecked(on); // comes back here through toggled
        return;
    }
    QWidget* from = on ? static_cast<QWidget*>(lvFiles) : lvThumbnails;
    QWidget* to = on ? static_cast<QWidget*>(lvThumbnails) : lvFiles;
    const bool hadFocus = from->hasFocus();
    lvFilesModel->SetThumbnailMode(on);
    pcFileViews->setCurrentWidget(to);
    if (hadFocus)
        to->setFocus();
    const QModelIndex current = lvFiles->currentIndex();
    if (current.isValid())
        static_cast<QAbstractItemView*>(to)->scrollTo(current);
    if (settings_) {
        try {
            settings_->WriteString("MAIN", "ThumbnailView", on ? "1" : "0");
        } catch (const std::exception& e) {
            Log(e.what(), 1, false);
        }
    }
}

// A missing value reads as 0, the list view. A read that throws is logged and the view stays as it
// was. The settings are kept only afterwards, so later switches are written.
void BasePage::UseSettings(Settings* settings) {
    settings_ = nullptr; // showing the kept choice does not write it back
    if (settings) {
        try {
            SetThumbnailView(settings->ReadString("MAIN", "ThumbnailView", "0") == "1");
        } catch (const std::exception& e) {
            Log(e.what(), 1, false);
        }
    }
    settings_ = settings;
}

// Both models are emptied under their locks, so their handlers ignore the resets; the thumbnails
// are dropped with the rows.
void BasePage::ClearContentBrowser() {
    LockComponent(lvFiles);
    lvFilesModel->Clear();
    lvFilesModel->SetThumbnails(nullptr, nullptr);
    UnLockComponent(lvFiles);
    LockComponent(tvDiscContent);
    tvDiscContentModel->Clear();
    shownContent_.reset();
    UnLockComponent(tvDiscContent);
}

QModelIndex BasePage::ContentNodeOf(std::uint32_t record) const {
    return tvDiscContentModel->IndexOf(record);
}

std::optional<std::uint32_t> BasePage::CurrentContentFolder() const {
    const QModelIndex current = tvDiscContent->currentIndex();
    if (!current.isValid() || !shownContent_)
        return std::nullopt;
    return FolderTreeModel::RecordOf(current);
}

// A folder without an index, such as a file record, is ignored. Making it current lists its files
// through the tree's currentChanged handler.
void BasePage::SelectContentFolder(std::uint32_t folder) {
    const QModelIndex node = ContentNodeOf(folder);
    if (!node.isValid())
        return;
    // Expands the ancestors from the top down (as deep as the view shows), each once.
    std::vector<QModelIndex> above;
    for (QModelIndex p = node.parent(); p.isValid(); p = p.parent())
        above.push_back(p);
    int depth = 0;
    // Counted from the root: with a limit of 3, a folder at depth 5 gets its top three ancestors
    // opened, not the two nearest it.
    for (auto it = above.rbegin(); it != above.rend() && depth < FolderTreeView::kMaxShownDepth;
         ++it, ++depth)
        tvDiscContent->expand(*it);
    tvDiscContent->setCurrentIndex(node);
    tvDiscContent->scrollTo(node);
}

// After EnsureContent, thumbnails are loaded only when the list's thumbnail tree is not this one,
// so showing the same tree again reuses them. A load failure is logged only when a thumbnail file
// lies beside the content file, so discs without one stay quiet.
void BasePage::FillFolderTree(TCDCDisc& disc) {
    disc.EnsureContent();
    // The disc's thumbnails, once for each tree shown.
    if (!disc.Content || lvFilesModel->ThumbnailTree() != disc.Content) {
        std::shared_ptr<const ThumbnailFile> thumbnails;
        std::string reason;
        if (disc.Content) {
            if (std::optional<ThumbnailFile> file = LoadDiscThumbnails(disc, &reason))
                thumbnails = std::make_shared<const ThumbnailFile>(std::move(*file));
            else if (FileExists(ThumbnailFileBeside(disc.ContentFile())))
                LogDebug("No thumbnails: " + reason);
        }
        lvFilesModel->SetThumbnails(disc.Content, std::move(thumbnails));
    }
    // The tree is reset under its lock so the reset lists nothing. The root is then opened and
    // made current, which lists it through currentChanged.
    LockComponent(tvDiscContent);
    shownContent_ = disc.Content;
    tvDiscContentModel->SetContent(shownContent_, ShowBytes(disc.VolumeLabel));
    UnLockComponent(tvDiscContent);
    const QModelIndex root = ContentNodeOf(DiscContent::Root);
    tvDiscContent->expand(root);
    tvDiscContent->setCurrentIndex(root);
    // Lists the root here only when the list still holds another tree, so the folder is not listed
    // twice.
    if (tvDiscContent->currentIndex() == root && lvFilesModel->Content() != shownContent_)
        DC_DirChange(root);
}

// Lists the folder named by the node's record role into the file view, noting its file count and
// bytes for the status line; a node without a record empties the list. Painting is off and the
// list is locked while rows are replaced. The rows are then sorted again by the current column,
// since SetFolder keeps listing order.
void BasePage::DC_DirChange(const QModelIndex& node) {
    if (!node.isValid() || !shownContent_)
        return;
    QElapsedTimer timer;
    timer.start();
    LockComponent(lvFiles);
    lvFiles->setUpdatesEnabled(false);
    const QVariant rec = node.data(kRecordRole);
    FolderFileCount = 0;
    FolderFileBytes = 0;
    if (rec.isValid()) {
        const FolderListing listing = ListFolder(*shownContent_, rec.value<std::uint32_t>());
        lvFilesModel->SetFolder(shownContent_, listing);
        FolderFileCount = listing.FileCount;
        FolderFileBytes = listing.FileBytes;
        lblFiles->setText(MsgFormat("files_info", static_cast<double>(FolderFileBytes) / 1024.0,
                                    FolderFileCount));
    } else {
        lvFilesModel->Clear();
    }
    // Logs the listing time in milliseconds with the node's internal id, which is its record
    // index.
    LogDebug(Format("DC_DirChange: Time = %d ms; Node : $%x", timer.elapsed(),
                    static_cast<std::uint64_t>(node.internalId())));
    lvFilesModel->SortRows(fileSortColumn_, fileSortDir_);
    lvFilesModel->SetSortIndicator(fileSortColumn_, fileSortDir_);
    lvFiles->setUpdatesEnabled(true);
    // The columns fit the first folder shown; afterwards they keep the widths the user gives
    // them (or those kept from the last session), folder after folder.
    if (!fileColumnsFitted_ && !lvFiles->property("columnsRestored").toBool() &&
        lvFilesModel->rowCount() > 0) {
        // Only columns 1 to 3 are fitted; column 0 keeps the width set when the page was built.
        for (int col = 1; col < 4; ++col)
            lvFiles->resizeColumnToContents(col);
        fileColumnsFitted_ = true;
    }
    UnLockComponent(lvFiles);
}

// Returns at once while the list is locked, so rebuilding rows does not trigger a count. Otherwise
// it sets the list's tooltip to the current row's hint and totals the selected files, leaving
// folders out. Two selected files of 1024 and 3072 bytes give 2 files and 4.0 kilobytes, shown
// beside the folder's totals.
void BasePage::lvFilesChange() {
    if (CompLocked(lvFiles))
        return;
    LockComponent(lvFiles);
    const QModelIndex current = lvFiles->currentIndex();
    if (current.isValid() && shownContent_)
        lvFiles->setToolTip(
            EntryHintText(*shownContent_, lvFilesModel->RowAt(current.row()).Record));
    if (lvFilesModel->rowCount() > 0 && shownContent_) {
        std::int64_t bytes = 0;
        int count = 0;
        for (const QItemSelectionRange& range : lvFiles->selectionModel()->selection()) {
            for (int row = range.top(); row <= range.bottom(); ++row) {
                const FileListModel::Row& r = lvFilesModel->RowAt(row);
                if (r.Folder)
                    continue;
                ++count;
                bytes += shownContent_->Rec(r.Record).Size;
            }
        }
        lblFiles->setText(MsgFormat("files_info2", static_cast<double>(bytes) / 1024.0,
                                    static_cast<double>(FolderFileBytes) / 1024.0, count,
                                    FolderFileCount));
    }
    UnLockComponent(lvFiles);
}

// Acts on the current row when it is selected, else on the first selected row. A folder is opened
// in the tree, except on a single click with Ctrl or Shift held, which only extends the selection.
// For a file, a request for information shows its hint in a dialog, with the thumbnail when there
// is one and the dialogs provide a picture variant; a plain click only updates the status.
void BasePage::lvFilesClick(bool askedForInfo) {
    const QModelIndexList selected = lvFiles->selectionModel()->selectedRows();
    if (selected.isEmpty() || !shownContent_)
        return;
    QModelIndex index = lvFiles->currentIndex();
    if (!index.isValid() || !lvFiles->selectionModel()->isRowSelected(index.row(), {}))
        index = selected.first();
    const FileListModel::Row& row = lvFilesModel->RowAt(index.row());
    const bool extending =
        QApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    if (row.Folder) {
        if (extending && !askedForInfo)
            return;
        SelectContentFolder(row.Record);
        return;
    }
    const QString hint = EntryHintText(*shownContent_, row.Record);
    if (askedForInfo) {
        // With the file's picture when it has one.
        const QPixmap picture = lvFilesModel->Thumbnail(row.Record);
        if (!picture.isNull() && Dialogs().InformationWithPicture)
            Dialogs().InformationWithPicture(this, hint, picture);
        else
            Dialogs().Information(this, hint);
        return;
    }
    // Not modal: the status line and the list's hint.
    ShowFileStatus();
}

// Each column keeps its own direction bit, where 0 sorts ascending and 1 descending. Clicking the
// sorted column flips its bit; clicking another column reuses the bit that column had.
void BasePage::lvFilesColumnClick(int column) {
    if (column < 0 || column > 3)
        return;
    if (column == fileSortColumn_)
        fileColumnBits_[column] = 1 - fileColumnBits_[column];
    fileSortDir_ = fileColumnBits_[column] == 0 ? 1 : -1;
    fileSortColumn_ = column;
    LockComponent(lvFiles);
    lvFilesModel->SetSortIndicator(fileSortColumn_, fileSortDir_);
    lvFilesModel->SortRows(fileSortColumn_, fileSortDir_);
    UnLockComponent(lvFiles);
}

void BasePage::Info1Click() {
    if (pmFileSource_ == lvFiles)
        lvFilesClick();
    else if (pmFileSource_ == tvDiscContent)
        tvDiscContentDblClick();
}

// A folder other than the root shows its hint; the root switches to tab 0 when that tab is
// visible.
void BasePage::tvDiscContentDblClick() {
    const std::optional<std::uint32_t> folder = CurrentContentFolder();
    if (!folder)
        return;
    tvDiscContent->setFocus();
    if (*folder != DiscContent::Root) {
        Dialogs().Information(this, EntryHintText(*shownContent_, *folder));
        return;
    }
    if (pcData->isTabVisible(0))
        pcData->setCurrentIndex(0);
}

// From the list it copies the current row's decoded name; from the tree it copies the row's shown
// text, which for the root is the disc's caption. An empty text leaves the clipboard alone.
void BasePage::Copyname1Click() {
    if (!shownContent_)
        return;
    QString text;
    if (pmFileSource_ == lvFiles) {
        const QModelIndex i = lvFiles->currentIndex();
        if (!i.isValid())
            return;
        text = lvFilesModel->Name(i.row());
    } else if (tvDiscContent->currentIndex().isValid()) {
        text = tvDiscContent->currentIndex().data(Qt::DisplayRole).toString();
    }
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// Copies a folder's path, or a file's folder path followed by its name, decoded for display. The
// root in the tree copies a single slash.
void BasePage::Copypath1Click() {
    if (!shownContent_)
        return;
    const DiscContent& c = *shownContent_;
    QString text;
    if (pmFileSource_ == lvFiles) {
        const QModelIndex i = lvFiles->currentIndex();
        if (!i.isValid())
            return;
        const FileListModel::Row& row = lvFilesModel->RowAt(i.row());
        if (row.Folder)
            text = ShowBytes(PathOf(c, row.Record));
        else
            text = ShowBytes(PathOf(c, c.Rec(row.Record).Parent)) + ShowBytes(c.Name(row.Record));
    } else if (const std::optional<std::uint32_t> rec = CurrentContentFolder()) {
        text = *rec == DiscContent::Root ? QStringLiteral("/") : ShowBytes(PathOf(c, *rec));
    }
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// A hit that is null, kNoRec or out of range falls back to showing the disc at its root.
bool BasePage::ShowContentHit(int discIndex, const std::shared_ptr<const DiscContent>& hitTree,
                              std::uint32_t record) {
    if (hitTree && record != kNoRec && record < hitTree->Records.size())
        return ShowContent(discIndex, hitTree.get(), record, {}, {});
    return ShowContent(discIndex, nullptr, kNoRec, {}, {});
}

// Splits at the last slash, with the folder part keeping it: a/b/c.txt gives a/b/ and c.txt. A
// path with no slash names a file in the root.
bool BasePage::ShowContentFile(int discIndex, std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ShowContent(discIndex, nullptr, kNoRec, {}, path);
    return ShowContent(discIndex, nullptr, kNoRec, path.substr(0, slash + 1),
                       path.substr(slash + 1));
}

// Goes to the disc first, and returns false when the index is out of range or the disc was not
// shown after all. A hit in the very tree shown is used by record; a hit in another tree becomes a
// folder path and a name, matched byte for byte. The path is walked one part at a time through the
// sub-folders. A part that is not found is logged, and the deepest folder reached is selected. The
// result is true even when the file itself is not found.
bool BasePage::ShowContent(int discIndex, const DiscContent* hitTree, std::uint32_t record,
                           std::string_view folderPathIn, std::string_view nameIn) {
    TCDCBase* base = Catalogue();
    if (!base || discIndex < 0 || discIndex >= base->Count())
        return false;
    TCDCDisc* disc = &base->Disc(discIndex);
    GotoDisc(discIndex);
    // The unsaved-changes check may have kept the disc that was shown.
    if (CurrentDisc != disc || !shownContent_)
        return false;
    if (pcData->isTabVisible(1))
        pcData->setCurrentIndex(1);
    const DiscContent& shown = *shownContent_;
    RecIndex folder = DiscContent::Root;
    RecIndex file = kNoRec;
    std::string path(folderPathIn);
    std::string_view name = nameIn;
    if (hitTree == shownContent_.get() && hitTree) {
        folder = hitTree->Rec(record).Parent;
        file = record;
        name = {};
    } else if (hitTree) {
        // The disc got another tree since the search: follow the names, byte for byte.
        path = PathOf(*hitTree, hitTree->Rec(record).Parent);
        name = hitTree->Name(record);
    }
    if (!name.empty()) {
        std::size_t from = 0;
        bool found = true;
        // With path a/b/ the parts are a and b; the trailing slash ends the walk once from reaches
        // the end.
        while (from < path.size()) {
            const std::size_t slash = path.find('/', from);
            const std::string_view part = std::string_view(path).substr(from, slash - from);
            from = slash + 1;
            RecIndex next = kNoRec;
            for (RecIndex sub : tvDiscContentModel->SubFolders(folder))
                if (shown.Name(sub) == part) {
                    next = sub;
                    break;
                }
            if (next == kNoRec) {
                found = false;
                std::string line;
                try {
                    line = GetMsgFormat("nf2", DisplayUtf8(path), DisplayUtf8(disc->Name));
                } catch (const std::exception&) {
                    line = "nf2: " + DisplayUtf8(path);
                }
                Log(line, 0, false);
                break;
            }
            folder = next;
        }
        if (found) {
            // The folder's own chain, files included, is scanned for the name, with the same bound
            // against a looping chain.
            const RecIndex head =
                folder == DiscContent::Root ? DiscContent::Root : shown.Rec(folder).Child;
            std::size_t steps = 0;
            for (RecIndex i = shown.Rec(head).Next;
                 i != kNoRec && i < shown.Records.size() && steps < shown.Records.size();
                 i = shown.Rec(i).Next, ++steps)
                if (shown.Name(i) == name) {
                    file = i;
                    break;
                }
        }
    }
    SelectContentFolder(folder);
    if (file != kNoRec)
        SelectContentFile(&shown, file);
    return true;
}

// Works only on the tree currently shown. The row becomes current and the only one selected. The
// list is scrolled to it, and the grid too when it shows.
bool BasePage::SelectContentFile(const DiscContent* content, std::uint32_t record) {
    if (!content || content != shownContent_.get())
        return false;
    const int row = lvFilesModel->RowOfRecord(record);
    if (row < 0)
        return false;
    const QModelIndex index = lvFilesModel->index(row, 0);
    lvFiles->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    lvFiles->scrollTo(index);
    if (ThumbnailView())
        lvThumbnails->scrollTo(index);
    return true;
}

} // namespace tavrel
