// The "Disc Content" page: the folder tree tvDiscContent and the file list lvFiles.
#include "browser/ui/ContentBrowser.h"

#include "browser/ui/BasePage.h"
#include "browser/ui/BrowserText.h"
#include "browser/ui/FileTypes.h"
#include "browser/ui/UserDialogs.h"
#include "catalogue/Base.h"
#include "localisation/Format.h"
#include "shell/Log.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

namespace tavrel {

namespace {

constexpr int kRecordRole = Qt::UserRole;

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

QString EntryTimeText(std::uint32_t packedTime) {
    const std::optional<std::int64_t> seconds = UnixFromDosDateTime(packedTime);
    if (!seconds)
        return {};
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(*seconds);
    const QLocale locale;
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(dt.time(), QLocale::ShortFormat);
}

QString EntryHintText(const DiscContent& content, RecIndex record) {
    if (record >= content.Records.size())
        return {};
    const TCDCFileRec& r = content.Rec(record);
    const std::string name = StoredText(ShowBytes(content.Name(r)));
    QString text =
        MsgFormat("ds_hint", name, static_cast<double>(r.Size), StoredText(EntryTimeText(r.Time)),
                  StoredText(ShowBytes(IsArchiveFolder(content, r) ? std::string_view()
                                                                   : content.Comment(r))));
    text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    return text;
}

FileListModel::FileListModel(QObject* parent)
    : QAbstractTableModel(parent) {}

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
            Row row{f, false, 3, fileType};
            const std::string_view name = content_->Name(f);
            if (!name.empty()) {
                if (std::optional<recFileInfo> info = types.GetFileInfo(LowerAscii(name))) {
                    row.Icon = info->IconIndex;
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

QString FileListModel::Name(int row) const {
    if (!content_ || row < 0 || row >= rowCount())
        return {};
    return ShowBytes(content_->Name(rows_[std::size_t(row)].Record));
}

void FileListModel::SetSortIndicator(int column, int direction) {
    sortColumn_ = column;
    sortDirection_ = direction;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void FileListModel::SortRows(int column, int direction) {
    if (!content_ || rows_.empty())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<RecIndex> beforeRecords;
    for (const QModelIndex& i : before)
        beforeRecords.push_back(rows_[std::size_t(i.row())].Record);

    const std::size_t n = rows_.size();
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    const DiscContent& c = *content_;
    if (column == 0 || column == 2) {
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

    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(index(RowOfRecord(beforeRecords[std::size_t(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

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

QVariant FileListModel::data(const QModelIndex& index, int role) const {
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
        if (index.column() == 0)
            return ContentPicture(row.Icon);
        return {};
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

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= 4)
        return {};
    if (role == Qt::DisplayRole) {
        static const char* const captions[] = {"Filename", "Size", "Type", "Modified"};
        return tr(captions[section]);
    }
    if (role == Qt::DecorationRole && section == sortColumn_)
        return ContentPicture(sortDirection_ < 0 ? 5 : 4);
    return {};
}

// ------------------------------------------------------------------------------------ the page

void BasePage::BuildContentPage() {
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
    top->addWidget(lbl_dc_DiscName);
    top->addWidget(lblCDSize, 1);
    layout->addWidget(pnlDiscContent);

    auto* split = new QSplitter(Qt::Horizontal, tsContent);
    tvDiscContent = new QTreeWidget(split);
    tvDiscContent->setObjectName(QStringLiteral("tvDiscContent"));
    SetComponentTag(tvDiscContent, 128);
    tvDiscContent->setHeaderHidden(true);
    tvDiscContent->setContextMenuPolicy(Qt::CustomContextMenu);
    lvFiles = new QTreeView(split);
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
    lvFiles->header()->setSortIndicatorShown(false);
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->header()->resizeSection(0, 300);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);
    lblFiles = new QLabel(tsContent);
    lblFiles->setObjectName(QStringLiteral("lblFiles"));
    SetComponentTag(lblFiles, 128);
    layout->addWidget(lblFiles);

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

    connect(tvDiscContent, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur) {
        if (!CompLocked(tvDiscContent) && cur) {
            cur->setExpanded(true);
            DC_DirChange(cur);
        }
    });
    connect(tvDiscContent, &QTreeWidget::itemDoubleClicked, this,
            [this] { tvDiscContentDblClick(); });
    connect(tvDiscContent, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (QTreeWidgetItem* item = tvDiscContent->itemAt(p))
            tvDiscContent->setCurrentItem(item);
        pmFileSource_ = tvDiscContent;
        pmFile->exec(tvDiscContent->viewport()->mapToGlobal(p));
    });
    connect(lvFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        pmFileSource_ = lvFiles;
        pmFile->exec(lvFiles->viewport()->mapToGlobal(p));
    });
    connect(lvFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { lvFilesChange(); });
    connect(lvFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { lvFilesChange(); });
    connect(lvFiles, &QTreeView::clicked, this, [this] { lvFilesClick(); });
    connect(lvFiles->header(), &QHeaderView::sectionClicked, this, &BasePage::lvFilesColumnClick);
}

void BasePage::ClearContentBrowser() {
    LockComponent(lvFiles);
    lvFilesModel->Clear();
    UnLockComponent(lvFiles);
    LockComponent(tvDiscContent);
    tvDiscContent->clear();
    contentNodes_.clear();
    shownContent_.reset();
    UnLockComponent(tvDiscContent);
}

QTreeWidgetItem* BasePage::ContentNodeOf(std::uint32_t record) const {
    const auto it = contentNodes_.find(record);
    return it == contentNodes_.end() ? nullptr : it->second;
}

void BasePage::FillFolderTree(TCDCDisc& disc) {
    disc.EnsureContent();
    LockComponent(tvDiscContent);
    tvDiscContent->setUpdatesEnabled(false);
    tvDiscContent->clear();
    contentNodes_.clear();
    shownContent_ = disc.Content;
    const DiscContent& c = *shownContent_;
    auto* root = new QTreeWidgetItem(tvDiscContent, {ShowBytes(disc.VolumeLabel)});
    root->setIcon(0, ContentPicture(0));
    root->setData(0, kRecordRole, QVariant::fromValue(std::uint32_t(DiscContent::Root)));
    contentNodes_[DiscContent::Root] = root;
    const QIcon folder = ContentPicture(1);
    const QIcon archive = ContentPicture(kArchivePicture);
    // Records are in pre-order: a folder's node exists before its sub-folders are met.
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Records[i];
        if (r.IsHead() || !r.IsFolder())
            continue;
        QTreeWidgetItem* parent = ContentNodeOf(r.Parent);
        if (!parent)
            continue;
        auto* node = new QTreeWidgetItem(parent, {ShowBytes(c.Name(r))});
        node->setIcon(0, IsArchiveFolder(c, r) ? archive : folder);
        node->setData(0, kRecordRole, QVariant::fromValue(std::uint32_t(i)));
        contentNodes_[i] = node;
    }
    tvDiscContent->setUpdatesEnabled(true);
    UnLockComponent(tvDiscContent);
    root->setExpanded(true);
    tvDiscContent->setCurrentItem(root);
    if (tvDiscContent->currentItem() == root && lvFilesModel->Content() != shownContent_)
        DC_DirChange(root);
}

void BasePage::DC_DirChange(QTreeWidgetItem* node) {
    if (!node || !shownContent_)
        return;
    QElapsedTimer timer;
    timer.start();
    LockComponent(lvFiles);
    lvFiles->setUpdatesEnabled(false);
    const QVariant rec = node->data(0, kRecordRole);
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
    Log(Format("DC_DirChange: Time = %d ms; Node : $%x", timer.elapsed(),
               static_cast<std::uint64_t>(reinterpret_cast<quintptr>(node))),
        1, false);
    lvFilesModel->SortRows(fileSortColumn_, fileSortDir_);
    lvFilesModel->SetSortIndicator(fileSortColumn_, fileSortDir_);
    lvFiles->setUpdatesEnabled(true);
    for (int col = 1; col < 4; ++col)
        lvFiles->resizeColumnToContents(col);
    UnLockComponent(lvFiles);
}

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

void BasePage::lvFilesClick() {
    const QModelIndexList selected = lvFiles->selectionModel()->selectedRows();
    if (selected.isEmpty() || !shownContent_)
        return;
    QModelIndex index = lvFiles->currentIndex();
    if (!index.isValid() || !lvFiles->selectionModel()->isRowSelected(index.row(), {}))
        index = selected.first();
    const FileListModel::Row& row = lvFilesModel->RowAt(index.row());
    if (row.Folder) {
        if (QTreeWidgetItem* node = ContentNodeOf(row.Record))
            tvDiscContent->setCurrentItem(node);
        return;
    }
    Dialogs().Information(this, EntryHintText(*shownContent_, row.Record));
}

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

void BasePage::tvDiscContentDblClick() {
    QTreeWidgetItem* node = tvDiscContent->currentItem();
    if (!node || !shownContent_)
        return;
    tvDiscContent->setFocus();
    if (node->parent()) {
        Dialogs().Information(
            this, EntryHintText(*shownContent_, node->data(0, kRecordRole).value<std::uint32_t>()));
        return;
    }
    if (pcData->isTabVisible(0))
        pcData->setCurrentIndex(0);
}

void BasePage::Copyname1Click() {
    if (!shownContent_)
        return;
    QString text;
    if (pmFileSource_ == lvFiles) {
        const QModelIndex i = lvFiles->currentIndex();
        if (!i.isValid())
            return;
        text = lvFilesModel->Name(i.row());
    } else if (QTreeWidgetItem* node = tvDiscContent->currentItem()) {
        text = node->text(0);
    }
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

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
    } else if (QTreeWidgetItem* node = tvDiscContent->currentItem()) {
        const RecIndex rec = node->data(0, kRecordRole).value<std::uint32_t>();
        text = rec == DiscContent::Root ? QStringLiteral("/") : ShowBytes(PathOf(c, rec));
    }
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QTreeWidgetItem* BasePage::ShowDiscContent(int discIndex) {
    TCDCBase* base = Catalogue();
    if (!base || discIndex < 0 || discIndex >= base->Count())
        return nullptr;
    TCDCDisc* disc = &base->Disc(discIndex);
    GotoDisc(discIndex);
    // The unsaved-changes check may have kept the disc that was shown.
    if (CurrentDisc != disc || !shownContent_)
        return nullptr;
    if (pcData->isTabVisible(1))
        pcData->setCurrentIndex(1);
    return ContentNodeOf(DiscContent::Root);
}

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
    return true;
}

} // namespace tavrel
