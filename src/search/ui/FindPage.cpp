/*
 * Builds the search page and runs searches from it: a pattern box with its history, the expression
 * type, where to look, size and date limits, a result list backed by FoundItemsModel, a one-row
 * preview of the chosen hit and an HTML export of all hits. FindItems turns the widgets into a
 * SearchRequest, locks the model so views show no rows while the engine refills them, and passes
 * callbacks that start the busy state, drive a throttled progress window and poll for
 * cancellation. After the search it restores the history, sorts by sort_, unlocks, and stores the
 * outcome's matcher and pattern, which the preview and the export use later. Attach must be called
 * to get the focus and language hooks; without a TfrmMain as top window, searches report an error.
 */
#include "search/ui/FindPage.h"

#include "browser/ui/BrowserText.h"
#include "catalogue/Disc.h"
#include "export/CatalogueCopy.h"
#include "export/HtmlExport.h"
#include "localisation/Language.h"
#include "localisation/ui/FormTranslation.h"
#include "platform/Error.h"
#include "shell/Log.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Progress.h"
#include "shell/ui/Prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCollator>
#include <QComboBox>
#include <QCompleter>
#include <QCursor>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <numeric>
#include <optional>

namespace tavrel {

namespace {

// Decodes the bytes as UTF-8; the size is passed explicitly, so the view need not end in a null
// byte.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A piece of a catalogue name, escaped for the preview.
QString Html(std::string_view whole, std::string_view part) {
    // The part is turned into text by ShowBytesPart, which also gets the whole name, and is then
    // escaped, so a '<' or '&' in a name stays text in the preview instead of becoming markup.
    return ShowBytesPart(whole, part).toHtmlEscaped();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// FoundItemsModel

FoundItemsModel::FoundItemsModel(QObject* parent)
    : QAbstractTableModel(parent) {
    // The group separator of the locale current when the model is built; FollowLocale updates it
    // later.
    items_.ThousandsSeparator = QLocale().groupSeparator().toStdString();
}

// Re-reads the separator and does nothing when it is unchanged; otherwise every cell is announced
// as changed, because the size texts are built with this separator.
void FoundItemsModel::FollowLocale() {
    const std::string separator = QLocale().groupSeparator().toStdString();
    if (separator == items_.ThousandsSeparator)
        return;
    items_.ThousandsSeparator = separator;
    // Only with rows: in an empty model index(rowCount() - 1, ...) would be invalid.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// The flag is set inside a reset, so views drop all rows; while it is set rowCount and data report
// nothing, and the search can rebuild items_ without a view reading half-built rows.
void FoundItemsModel::Lock() {
    beginResetModel();
    locked_ = true;
    endResetModel();
}

// The reset makes every view re-read the row count and all cells.
void FoundItemsModel::Unlock() {
    beginResetModel();
    locked_ = false;
    endResetModel();
}

// Layout signals are sent only while unlocked: a locked model shows no rows, and the reset in
// Unlock rebuilds the views anyway.
void FoundItemsModel::SortRows(const FoundSortState& state) {
    const bool shown = !locked_;
    if (shown)
        emit layoutAboutToBeChanged();
    items_.Sort(state, RankFn(LocaleRanks));
    if (shown)
        emit layoutChanged();
}

int FoundItemsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || locked_)
        return 0;
    // Qt counts rows as int, so a larger list is capped at INT_MAX rows.
    return static_cast<int>(std::min<std::size_t>(items_.size(), INT_MAX));
}

int FoundItemsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kFoundColumnCount;
}

QVariant FoundItemsModel::data(const QModelIndex& index, int role) const {
    // Any index out of range, or any index while locked, gets an empty value.
    if (!index.isValid() || locked_ || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= items_.size() || index.column() < 0 ||
        index.column() >= kFoundColumnCount)
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The cell's bytes go through ShowBytes to become display text.
        return ShowBytes(items_.Text(row, index.column()));
    case Qt::TextAlignmentRole:
        if (index.column() == kColSize)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    // An icon only in the disc column, picked by ImageIndex; any value other than disc or folder
    // gets the file icon.
    case Qt::DecorationRole: {
        if (index.column() != kColDisc)
            return {};
        QStyle* style = QApplication::style();
        const int image = items_.ImageIndex(row);
        if (image == kImageDisc)
            return style->standardIcon(QStyle::SP_DriveCDIcon);
        if (image == kImageFolder)
            return style->standardIcon(QStyle::SP_DirClosedIcon);
        return style->standardIcon(QStyle::SP_FileIcon);
    }
    default:
        return {};
    }
}

QVariant FoundItemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Column captions come from Captions, which UpdateTexts fills; anything else falls back to the
    // base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < Captions.size())
        return Captions[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---------------------------------------------------------------------------------------------
// LocaleRanks

std::vector<std::uint32_t> LocaleRanks(const std::vector<std::string_view>& texts) {
    // Gives each text its rank in the locale's collation order, with equal sort keys sharing a
    // rank and ranks counting up without gaps. For {"b", "a", "b"} the sorted order is [1, 0, 2],
    // "a" gets rank 0 and both "b" get rank 1, so the result is {1, 0, 1}. The collator is
    // case-sensitive.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (std::string_view text : texts)
        keys.push_back(collator.sortKey(ShowBytes(text)));
    std::vector<std::uint32_t> order(texts.size());
    // Indices 0 to n - 1, sorted below by their texts' keys instead of moving the keys themselves.
    std::iota(order.begin(), order.end(), 0u);
    // std::sort is not stable, but that does not matter: texts with equal keys get the same rank
    // anyway.
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<std::uint32_t> ranks(texts.size());
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        // The rank goes up only when a key differs from the one before it in sorted order.
        if (k > 0 && keys[order[k - 1]].compare(keys[order[k]]) != 0)
            ++rank;
        ranks[order[k]] = rank;
    }
    return ranks;
}

// ---------------------------------------------------------------------------------------------
// FindPage

FindPage::FindPage(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tsFind"));
    // Gives a widget its object name and returns it.
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    auto* layout = new QVBoxLayout(this);

    auto* row1 = new QHBoxLayout;
    lblSearchFor = new QLabel(tr("Search for:"), this);
    named(lblSearchFor, "lblSearchFor");
    cbFind = new QComboBox(this);
    named(cbFind, "cbFind");
    cbFind->setEditable(true);
    // The combo box itself adds nothing to its list on Enter; the history is kept by the search,
    // through restoreHistory in FindItems.
    cbFind->setInsertPolicy(QComboBox::NoInsert);
    // The history is offered in a list below the box; it never completes the typed text in place
    // (Enter searches what was typed, not an earlier search that begins the same way).
    cbFind->completer()->setCompletionMode(QCompleter::PopupCompletion);
    cbFind->setMaxVisibleItems(20);
    cbFind->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lblSearchFor->setBuddy(cbFind);
    cbExprType = new QComboBox(this);
    named(cbExprType, "cbExprType");
    // The item order must match ExprType: FindItems casts the index to ExprType, and
    // cbFindKeyPress compares the index with ExprType values.
    cbExprType->addItems({tr("Search Expression"), tr("Regular Expression"), tr("Plain Text")});
    cbExprType->setCurrentIndex(0);
    // Where the pattern is looked for, on the pattern's row: the rows below keep their places.
    lblSearchIn = new QLabel(tr("Search in:"), this);
    named(lblSearchIn, "lblSearchIn");
    cbSearchIn = new QComboBox(this);
    named(cbSearchIn, "cbSearchIn");
    // The item order must match SearchIn, which FindItems casts the index to.
    cbSearchIn->addItems({tr("names and details"), tr("names only"), tr("details only")});
    cbSearchIn->setCurrentIndex(static_cast<int>(SearchIn::NamesAndComments));
    lblSearchIn->setBuddy(cbSearchIn);
    btnFind = new QPushButton(tr("Start search"), this);
    named(btnFind, "btnFind");
    // Off until a pattern is typed; cbFindPropertiesChange, FindSizeChange and FindDateChange
    // decide it after that.
    btnFind->setEnabled(false);
    row1->addWidget(lblSearchFor);
    row1->addWidget(cbFind, 1);
    row1->addWidget(cbExprType);
    row1->addSpacing(8);
    row1->addWidget(lblSearchIn);
    row1->addWidget(cbSearchIn);
    row1->addWidget(btnFind);
    layout->addLayout(row1);

    cbOnlyNames = new QCheckBox(tr("Don't scan discs content"), this);
    named(cbOnlyNames, "cbOnlyNames");
    layout->addWidget(cbOnlyNames);

    // A size limit and, beside it, one end of the date range (off until ticked; the field shows
    // today at first).
    auto limitRow = [&](QCheckBox*& use, const char* useName, const QString& caption,
                        QSpinBox*& box, const char* boxName, int value, QComboBox*& unit,
                        const char* unitName, QCheckBox*& useDate, const char* useDateName,
                        const QString& dateCaption, QDateEdit*& date, const char* dateName) {
        auto* row = new QHBoxLayout;
        use = new QCheckBox(caption, this);
        named(use, useName);
        box = new QSpinBox(this);
        named(box, boxName);
        // Sizes from 1 to INT_MAX; zero cannot be entered.
        box->setRange(1, 2147483647);
        box->setValue(value);
        box->setGroupSeparatorShown(false);
        unit = new QComboBox(this);
        named(unit, unitName);
        unit->addItems({tr("bytes"), tr("Kbytes"), tr("Mbytes")});
        // Index 2, Mbytes, is the default unit; the index goes to Find_GetMinSize and
        // Find_GetMaxSize as the unit.
        unit->setCurrentIndex(2);
        useDate = new QCheckBox(dateCaption, this);
        named(useDate, useDateName);
        date = new QDateEdit(QDate::currentDate(), this);
        named(date, dateName);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
        date->setCalendarPopup(true);
        row->addWidget(use);
        row->addWidget(box);
        row->addWidget(unit);
        row->addSpacing(24);
        row->addWidget(useDate);
        row->addWidget(date);
        row->addStretch(1);
        layout->addLayout(row);
    };
    // Minimum row: 1 in the default unit, with the "from" date beside it.
    limitRow(cbUseMin, "cbUseMin", tr("with minimal file size"), eMinSize, "eMinSize", 1, cbMinType,
             "cbMinType", cbUseDateFrom, "cbUseDateFrom", tr("taken or modified from"), eDateFrom,
             "eDateFrom");
    // Maximum row: 100 in the default unit, with the "before" date beside it.
    limitRow(cbUseMax, "cbUseMax", tr("with maximal file size"), eMaxSize, "eMaxSize", 100,
             cbMaxType, "cbMaxType", cbUseDateBefore, "cbUseDateBefore",
             tr("taken or modified before"), eDateBefore, "eDateBefore");

    // The model is a child of the page, so the page owns it.
    model_ = new FoundItemsModel(this);
    lvFounded = new QTreeView(this);
    named(lvFounded, "lvFounded");
    lvFounded->setRootIsDecorated(false);
    lvFounded->setUniformRowHeights(true);
    lvFounded->setAllColumnsShowFocus(true);
    lvFounded->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFounded->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFounded->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFounded->setModel(model_);
    lvFounded->header()->setSectionsClickable(true);
    lvFounded->header()->setSortIndicatorShown(true);
    // The list starts with column 0 shown as sorted ascending.
    lvFounded->header()->setSortIndicator(0, Qt::AscendingOrder);
    lvFounded->header()->resizeSection(kColDisc, 160);
    lvFounded->header()->resizeSection(kColName, 240);
    lvFounded->header()->resizeSection(kColSize, 110);
    layout->addWidget(lvFounded, 1);

    gbSearchResults = new QGroupBox(QStringLiteral("Search results       "), this);
    named(gbSearchResults, "gbSearchResults");
    auto* gbLayout = new QHBoxLayout(gbSearchResults);
    eSRMatch = new QTextEdit(gbSearchResults);
    named(eSRMatch, "eSRMatch");
    eSRMatch->setReadOnly(true);
    eSRMatch->setLineWrapMode(QTextEdit::NoWrap);
    eSRMatch->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    eSRMatch->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for two text lines plus 6 pixels, with no scroll bars.
    eSRMatch->setFixedHeight(eSRMatch->fontMetrics().height() * 2 + 6);
    SetComponentTag(eSRMatch, 128);
    btnPrintResults = new QPushButton(tr("Export results"), gbSearchResults);
    named(btnPrintResults, "btnPrintResults");
    btnPrintResults->setEnabled(false);
    // Off by default: the pictures make the page larger.
    cbExportThumbnails = new QCheckBox(tr("Include thumbnails"), gbSearchResults);
    named(cbExportThumbnails, "cbExportThumbnails");
    gbLayout->addWidget(eSRMatch, 1);
    gbLayout->addWidget(cbExportThumbnails);
    gbLayout->addWidget(btnPrintResults);
    // Hidden until a search ends; lvFoundedChange shows no preview while it is hidden.
    gbSearchResults->hide();
    layout->addWidget(gbSearchResults);

    dlgExport = new QFileDialog(this);
    dlgExport->setObjectName(QStringLiteral("dlgExport"));
    ShowDatesInLanguage(*dlgExport);
    dlgExport->setAcceptMode(QFileDialog::AcceptSave);
    dlgExport->setDefaultSuffix(QStringLiteral("htm"));
    dlgExport->setNameFilter(QStringLiteral("HTML Document (*.htm *.html)"));

    // Overwriting an existing file is still confirmed by the dialog.
    dlgExport->setOption(QFileDialog::DontConfirmOverwrite, false);
    dlgExport->setFileMode(QFileDialog::AnyFile);

    // Opens the dialog in the folder last remembered for "htm" and remembers the chosen file for
    // next time; a cancel gives an empty string, on which btnPrintResultsClick stops.
    AskExportFile = [this]() -> QString {
        const QString kind = QStringLiteral("htm");
        if (const QString folder = RememberedFolder(kind); !folder.isEmpty())
            dlgExport->setDirectory(folder);
        if (dlgExport->exec() != QDialog::Accepted)
            return {};
        RememberFolder(kind, dlgExport->selectedFiles().value(0));
        return dlgExport->selectedFiles().value(0);
    };
    ShowMessage = [this](const QString& text) {
        QMessageBox::information(this, TfrmMain::AppTitle(), text);
    };
    // Errors go to the main window's exception handler when there is one, otherwise to a message
    // box.
    ReportError = [this](const QString& text) {
        if (TfrmMain* main = Main())
            main->ApplicationEventsException(text);
        else
            QMessageBox::critical(this, TfrmMain::AppTitle(), text);
    };

    // Each edit of the pattern re-checks whether the search button may be enabled.
    connect(cbFind, &QComboBox::editTextChanged, this, [this] { cbFindPropertiesChange(); });
    // The key events of an editable combo box reach the combo box (it holds the focus) and go on
    // to its line edit by a direct call, past any filter on the line edit: watch both.
    cbFind->installEventFilter(this);
    cbFind->lineEdit()->installEventFilter(this);
    // The list is watched for Enter, which opens the current hit.
    lvFounded->installEventFilter(this);
    connect(btnFind, &QPushButton::clicked, this, [this] { FindItems(); });
    connect(cbUseMin, &QCheckBox::toggled, this, [this] { FindSizeChange(); });
    connect(cbUseMax, &QCheckBox::toggled, this, [this] { FindSizeChange(); });
    connect(eMinSize, &QSpinBox::valueChanged, this, [this] { FindSizeChange(); });
    connect(eMaxSize, &QSpinBox::valueChanged, this, [this] { FindSizeChange(); });
    connect(cbMinType, &QComboBox::currentIndexChanged, this, [this] { FindSizeChange(); });
    connect(cbMaxType, &QComboBox::currentIndexChanged, this, [this] { FindSizeChange(); });
    connect(cbUseDateFrom, &QCheckBox::toggled, this, [this] { FindDateChange(); });
    connect(cbUseDateBefore, &QCheckBox::toggled, this, [this] { FindDateChange(); });
    connect(eDateFrom, &QDateEdit::dateChanged, this, [this] { FindDateChange(); });
    connect(eDateBefore, &QDateEdit::dateChanged, this, [this] { FindDateChange(); });
    // A header click changes the sort; see lvFoundedColumnClick.
    connect(lvFounded->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { lvFoundedColumnClick(column); });
    // Moving the current row updates the preview.
    connect(lvFounded->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { lvFoundedChange(); });
    connect(lvFounded, &QTreeView::doubleClicked, this, [this] { lvFoundedDblClick(); });
    connect(btnPrintResults, &QPushButton::clicked, this, [this] { btnPrintResultsClick(); });

    pmFound = new QMenu(this);
    pmFound->setObjectName(QStringLiteral("pmFound"));
    miGotoFound = pmFound->addAction(tr("&Go to found file"));
    miGotoFound->setObjectName(QStringLiteral("miGotoFound"));
    pmFound->addSeparator();
    miCopyFoundName = pmFound->addAction(tr("Copy &name"));
    miCopyFoundName->setObjectName(QStringLiteral("miCopyFoundName"));
    miCopyFoundPath = pmFound->addAction(tr("Copy &path"));
    miCopyFoundPath->setObjectName(QStringLiteral("miCopyFoundPath"));
    connect(miGotoFound, &QAction::triggered, this, [this] { lvFoundedDblClick(); });
    // The texts as shown (catalogue bytes through the display decoder).
    auto shown = [this](int column) {
        const QModelIndex current = lvFounded->currentIndex();
        return model_->index(current.row(), column).data().toString();
    };
    connect(miCopyFoundName, &QAction::triggered, this, [this, shown] {
        // Copies the name, or the disc name when the name column is empty.
        if (HasCurrentHit())
            QGuiApplication::clipboard()->setText(shown(kColName).isEmpty() ? shown(kColDisc)
                                                                            : shown(kColName));
    });
    connect(miCopyFoundPath, &QAction::triggered, this, [this, shown] {
        if (HasCurrentHit())
            QGuiApplication::clipboard()->setText(shown(kColPath) + shown(kColName));
    });
    lvFounded->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvFounded, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A right click makes the row under it the current one first.
        const QModelIndex under = lvFounded->indexAt(at);
        if (under.isValid())
            lvFounded->setCurrentIndex(under);
        // The menu's actions work only on a valid row of an unlocked model.
        const bool hit = HasCurrentHit();
        for (QAction* a : {miGotoFound, miCopyFoundName, miCopyFoundPath})
            a->setEnabled(hit);
        pmFound->exec(lvFounded->viewport()->mapToGlobal(at));
    });
}

bool FindPage::HasCurrentHit() const {
    // True only for a valid current row inside the items while the model is unlocked; the menu and
    // its actions check this.
    const QModelIndex current = lvFounded->currentIndex();
    return !model_->Locked() && current.isValid() &&
           static_cast<std::size_t>(current.row()) < model_->Items().size();
}

FindPage::~FindPage() = default;

TfrmMain* FindPage::Main() const {
    // Null when the top window is not a TfrmMain; every caller checks.
    return qobject_cast<TfrmMain*>(window());
}

void FindPage::Attach(TfrmMain& main) {
    // The focus hook and the language hook of the main window are set here, and the texts are
    // brought up to date at once.
    main.Hooks.FocusSearchInput = [this] { FocusSearchInput(); };
    auto previous = main.Hooks.LanguageChanged;
    // The earlier language handler is kept and called first, so other pages still get the change.
    main.Hooks.LanguageChanged = [this, previous] {
        if (previous)
            previous();
        UpdateTexts();
    };
    UpdateTexts();
}

void FindPage::UpdateTexts() {
    // Sizes in the list with the chosen language's thousands separator.
    model_->FollowLocale();
    // The export dialog's filter name in the chosen language.
    if (const std::string name = GetMsg("html_filter"); name != "html_filter")
        dlgExport->setNameFilter(QString::fromStdString(name) + QStringLiteral(" (*.htm *.html)"));
    // Per column, a key in the language file and the English caption used when the key is missing.
    static const char* const keys[kFoundColumnCount] = {"lvFounded.column0", "lvFounded.column1",
                                                        "lvFounded.column2", "lvFounded.column3"};
    static const char* const english[kFoundColumnCount] = {"Disc", "File or Folder", "Size",
                                                           "Path"};
    for (int i = 0; i < kFoundColumnCount; ++i) {
        const auto text = LanguageText("frmMain", keys[i]);
        model_->Captions[i] = text ? Q(*text) : QString::fromLatin1(english[i]);
    }
    // Lets the views repaint all header captions.
    emit model_->headerDataChanged(Qt::Horizontal, 0, kFoundColumnCount - 1);
}

void FindPage::showEvent(QShowEvent* event) {
    // The texts are refreshed on each show, so a language change made while the page was hidden is
    // seen.
    UpdateTexts();
    QWidget::showEvent(event);
}

std::vector<std::string> FindPage::History() const {
    // The combo box's entries as UTF-8 strings, in list order.
    std::vector<std::string> history;
    history.reserve(static_cast<std::size_t>(cbFind->count()));
    for (int i = 0; i < cbFind->count(); ++i)
        history.push_back(cbFind->itemText(i).toStdString());
    return history;
}

void FindPage::FocusSearchInput() {
    cbFind->setFocus(Qt::OtherFocusReason);
    // Selects the whole text, so typing replaces it.
    cbFind->lineEdit()->selectAll();
}

bool FindPage::eventFilter(QObject* watched, QEvent* event) {
    // Enter on the list opens the hit like a double click; a repeated key is ignored, and so is
    // the keypad modifier, so the keypad Enter works too; returning true consumes the key.
    if (watched == lvFounded && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat() &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            lvFoundedDblClick();
            return true;
        }
    }
    // Both objects are watched because the line edit can get the keys without passing its own
    // filter.
    if (watched == cbFind || watched == cbFind->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Only characters typed one by one: a paste shortcut carries a control character.
            const QString text = key->text();
            // Only a single printable character counts as typed.
            if (text.size() == 1 && text[0].isPrint())
                cbFindKeyPress(text[0]);
        } else if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The search starts on the key's release, not its press, and the release is consumed.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !key->isAutoRepeat()) {
                FindItems();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindPage::cbFindKeyPress(QChar typed) {
    // A '*' or '?' typed while Plain is chosen switches to Wildcard; a backslash switches to Regex
    // from any type.
    if ((typed == QLatin1Char('*') || typed == QLatin1Char('?')) &&
        cbExprType->currentIndex() == static_cast<int>(ExprType::Plain))
        cbExprType->setCurrentIndex(static_cast<int>(ExprType::Wildcard));
    else if (typed == QLatin1Char('\\'))
        cbExprType->setCurrentIndex(static_cast<int>(ExprType::Regex));
}

void FindPage::UpdateFindEnabled() {
    // The button is on only when the text, the size limits and the dates all allow a search.
    btnFind->setEnabled(textEnabled_ && sizeEnabled_ && dateEnabled_);
}

void FindPage::cbFindPropertiesChange() {
    textEnabled_ = !cbFind->currentText().isEmpty();
    UpdateFindEnabled();
}

void FindPage::FindSizeChange() {
    // Each size is turned into bytes by its value and unit; FindSizeLimitsAllowSearch decides
    // whether the ticked limits leave a search possible.
    sizeEnabled_ = FindSizeLimitsAllowSearch(
        cbUseMin->isChecked(), Find_GetMinSize(eMinSize->value(), cbMinType->currentIndex()),
        cbUseMax->isChecked(), Find_GetMaxSize(eMaxSize->value(), cbMaxType->currentIndex()));
    UpdateFindEnabled();
}

void FindPage::FindDateChange() {
    // Both dates ticked with "before" not after "from", for instance the same day in both, leave
    // no day in range and turn the search off.
    dateEnabled_ = !(cbUseDateFrom->isChecked() && cbUseDateBefore->isChecked() &&
                     eDateBefore->date() <= eDateFrom->date());
    UpdateFindEnabled();
}

namespace {

DateKey MidnightOf(const QDate& day) {
    // The date's start, at 00:00:00, as a DateKey.
    return DateKeyOf(day.year(), day.month(), day.day(), 0, 0, 0);
}

} // namespace

void FindPage::FindItems() {
    TfrmMain* main = Main();
    // No second search while one runs, none while the page is not the main window's current tab,
    // and none when the main window refuses to be used for a search.
    if (searching_)
        return;
    if (main != nullptr && main->pcGeneral->currentWidget() != this)
        return;
    if (main != nullptr && !main->Free(QStringLiteral("search")))
        return;

    SearchRequest request;
    request.Text = cbFind->currentText().toStdString();
    // The indices are clamped to 0 to 2 before the cast, so the enum never gets a value outside
    // its range.
    request.Type = static_cast<ExprType>(std::clamp(cbExprType->currentIndex(), 0, 2));
    request.In = static_cast<SearchIn>(std::clamp(cbSearchIn->currentIndex(), 0, 2));
    request.OnlyNames = cbOnlyNames->isChecked();
    if (cbUseDateFrom->isChecked())
        request.Dates.From = MidnightOf(eDateFrom->date());
    if (cbUseDateBefore->isChecked())
        request.Dates.Until = MidnightOf(eDateBefore->date());
    if (cbUseMin->isChecked())
        request.Limits.MinSize = Find_GetMinSize(eMinSize->value(), cbMinType->currentIndex());
    if (cbUseMax->isChecked())
        request.Limits.MaxSize = Find_GetMaxSize(eMaxSize->value(), cbMaxType->currentIndex());
    gbSearchResults->hide();

    TfrmProgress* progress = nullptr;
    if (main != nullptr)
        progress = main->ProgressWindow();
    // The widget disabled during a search: the main window, or this page's own window when there
    // is none.
    QWidget* disabled = main != nullptr ? static_cast<QWidget*>(main) : window();

    // The main window's busy state lasts from the search's start to its end.
    std::optional<TfrmMain::BusyScope> busy;
    // Ends whichever busy state Started set up: it releases the main window's busy scope, or it
    // enables the window it disabled.
    auto endBusy = [&] {
        if (busy)
            busy.reset();
        else
            disabled->setEnabled(true);
    };
    SearchCallbacks callbacks;
    callbacks.Texts = LanguageSearchTexts();
    // Called by the engine when the search really starts: marks the page busy, resets and shows
    // the progress window, and handles pending events so the window is painted before the scan.
    callbacks.Started = [&](const std::string& prefix) {
        searching_ = true;
        if (main != nullptr)
            busy.emplace(main, QStringLiteral("search"));
        else
            disabled->setEnabled(false);
        if (progress != nullptr) {
            progress->Cancelled = false;
            progress->pbProgress->setValue(0);
            progress->lblProgress->clear();
            progress->lblInfo->clear();
            ProgressCaptionPrefix = Q(prefix);
            progress->setWindowTitle(ProgressCaptionPrefix);
            // A window of its own: it stays usable while the main window is disabled.
            progress->ShowFor(this);
        }
        QCoreApplication::processEvents();
    };
    // The progress window's texts change at most ten times a second: each change is a round
    // trip to the display and its window manager, which a fast search would otherwise wait for
    // about a hundred times.
    QElapsedTimer progressShown;
    callbacks.Progress = [&](const SearchProgress& p) {
        // The first call always shows, since the timer is not started yet; later calls within 100
        // ms of the last shown one are dropped.
        if (progress == nullptr || (progressShown.isValid() && progressShown.elapsed() < 100))
            return;
        progressShown.start();
        progress->setWindowTitle(Q(p.Caption));
        progress->pbProgress->setValue(p.Position);
        progress->lblProgress->setText(Q(p.PercentText));
        progress->lblInfo->setText(Q(p.Info));
    };
    callbacks.Cancelled = [&] {
        // Handles pending events, so a click on the progress window's cancel button is seen; true
        // only when there is a progress window and it was cancelled.
        QCoreApplication::processEvents();
        return progress != nullptr && progress->Cancelled;
    };

    // A copy of the history, passed to the engine, which may change it; restoreHistory writes it
    // back to the combo box.
    std::vector<std::string> history = History();
    const QString shownText = cbFind->currentText();
    auto restoreHistory = [&] {
        // Nothing is done when the combo box already holds the same entries; otherwise the list is
        // rebuilt with signals blocked, so no edit-text handler runs halfway, and the typed text
        // is put back.
        if (static_cast<int>(history.size()) == cbFind->count() && History() == history)
            return;
        const QSignalBlocker block(cbFind);
        cbFind->clear();
        for (const std::string& entry : history)
            cbFind->addItem(Q(entry));
        cbFind->setEditText(shownText);
    };

    // The list is guarded before the search empties its rows; a pattern that does not compile
    // leaves the rows as they were.
    model_->Lock();
    SearchOutcome outcome;
    try {
        if (main != nullptr)
            outcome =
                tavrel::FindItems(main->Catalogue(), request, model_->Items(), callbacks, &history);
        else
            throw Error("No catalogue is open.");
    } catch (const std::exception& e) {
        // searching_ is set only by Started, so a failure before it (such as a pattern that does
        // not compile) just unlocks; after it, the busy state, the progress window, the sort and
        // the export button are put right too.
        const bool started = searching_;
        restoreHistory();
        if (started) {
            searching_ = false;
            endBusy();
            if (progress != nullptr)
                progress->hide();
            model_->SortRows(sort_);
            btnPrintResults->setEnabled(!model_->Items().empty());
        }
        model_->Unlock();
        ReportError(QString::fromUtf8(e.what()));
        return;
    }
    restoreHistory();

    searching_ = false;
    endBusy();
    if (main != nullptr) {
        // The main window is brought to the front again, ahead of the progress window.
        main->show();
        main->raise();
        main->activateWindow();
    }
    if (progress != nullptr)
        progress->hide();
    // Sorted while still locked, so no layout signals are sent; the unlock below shows the sorted
    // rows.
    model_->SortRows(sort_);
    // The results group first: the list takes its final size while it still shows no rows, and
    // is laid out and painted once.
    eSRMatch->clear();
    gbSearchResults->show();
    model_->Unlock();
    // Kept for the preview, which marks lastMatcher_'s first match, and for the export, which uses
    // lastPattern_.
    lastType_ = outcome.Type;
    lastIn_ = request.In;
    lastPattern_ = outcome.Pattern;
    lastMatcher_ = outcome.Matcher;
    lastOutcome_ = outcome;
    btnPrintResults->setEnabled(!model_->Items().empty());
    // The summary in the chosen language, the time with one decimal; the engine's own English
    // text where the language file has none.
    std::string summary = outcome.Summary;
    std::string title = "Searching Results";
    // The translated summary only when the message exists; a formatting error falls back to the
    // engine's own text.
    if (GetMsg("search_total") != "search_total") {
        try {
            summary = GetMsgFormat(
                "search_total", outcome.Found, outcome.StatusSuffix,
                QLocale().toString(double(outcome.ElapsedMs) / 1000.0, 'f', 1).toStdString());
        } catch (const std::exception&) {
            summary = outcome.Summary;
        }
    }
    if (GetMsg("search_title") != "search_title")
        title = GetMsg("search_title");
    // The summary goes to the log under the title.
    Log(summary, 0, true, title);
}

void FindPage::lvFoundedColumnClick(int column) {
    if (column < 0 || column >= kFoundColumnCount)
        return;
    // The sort state and its header indicator change even while the model is locked; the rows are
    // sorted when the search ends.
    sort_.ColumnClick(column);
    lvFounded->header()->setSortIndicator(
        sort_.Column(), sort_.Direction() > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    if (model_->Locked())
        return;
    // Keep the selected hit selected after the sort.
    const QModelIndex current = lvFounded->currentIndex();
    const recFoundItem* selected = nullptr;
    // A copy of the current hit, as sorting moves the rows; it is found again by disc, content,
    // node and the disc flag.
    recFoundItem keep;
    if (current.isValid()) {
        keep = model_->Items()[static_cast<std::size_t>(current.row())];
        selected = &keep;
    }
    model_->SortRows(sort_);
    if (selected != nullptr) {
        const FoundItems& rows = model_->Items();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].Disc == keep.Disc && rows[i].Content == keep.Content &&
                rows[i].Node == keep.Node && rows[i].IsDisc == keep.IsDisc) {
                const QModelIndex index = model_->index(static_cast<int>(i), 0);
                // Selection signals are blocked, so restoring the row does not call
                // lvFoundedChange again.
                const QSignalBlocker block(lvFounded->selectionModel());
                lvFounded->selectionModel()->setCurrentIndex(
                    index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                lvFounded->scrollTo(index);
                break;
            }
        }
    }
}

void FindPage::lvFoundedChange() {
    // No preview while locked or before any search's results are shown.
    if (model_->Locked() || gbSearchResults->isHidden())
        return;
    const QModelIndex current = lvFounded->currentIndex();
    if (!current.isValid() || static_cast<std::size_t>(current.row()) >= model_->Items().size())
        return;
    SetPreview(static_cast<std::size_t>(current.row()));
}

void FindPage::SetPreview(std::size_t row) {
    const FoundItems& items = model_->Items();
    const recFoundItem& hit = items[row];
    // A disc hit, or a hit with no content, shows just the disc name.
    if (hit.IsDisc || !hit.Content) {
        eSRMatch->setHtml(QStringLiteral("<span style=\"color:#000000\">%1</span>")
                              .arg(Html(hit.Disc->Name, hit.Disc->Name)));
        return;
    }
    const std::string_view name = hit.Content->Name(hit.Node);
    // The text with the pattern's first occurrence highlighted.
    auto marked = [this](std::string_view text) {
        std::optional<MatchSpan> span;
        if (lastMatcher_)
            span = lastMatcher_->FirstMatch(text);
        if (!span || span->Position > text.size())
            return Html(text, text);
        const std::size_t end = std::min(text.size(), span->Position + span->Length);
        return Html(text, text.substr(0, span->Position)) +
               QStringLiteral("<span style=\"color:#ff0000; font-weight:bold; "
                              "text-decoration:underline\">%1</span>")
                   .arg(Html(text, text.substr(span->Position, end - span->Position))) +
               Html(text, text.substr(end));
    };
    QString html = QStringLiteral("<span style=\"color:#000000; font-weight:bold\">");
    // When the search looked in the details, the name is shown plain and the marked details below
    // it.
    if (lastIn_ == SearchIn::Comments) {
        // Found in the details: they are shown, marked, below the name.
        html += Html(name, name) + QStringLiteral("</span><br><span style=\"color:#000000\">") +
                marked(hit.Content->Comment(hit.Content->Rec(hit.Node)));
    } else {
        html += marked(name);
    }
    html += QStringLiteral("</span>");
    eSRMatch->setHtml(html);
    QTextCursor cursor = eSRMatch->textCursor();
    // No selection, so nothing but the match stands out.
    cursor.clearSelection();
    eSRMatch->setTextCursor(cursor);
    // Focus goes back to the list so the keys keep moving through the hits.
    lvFounded->setFocus(Qt::OtherFocusReason);

    std::string hint;
    try {
        // The hint with name, path, disc and size; if the message cannot be formatted, just the
        // name.
        hint =
            GetMsgFormat("founded_hint", DisplayUtf8(name), DisplayUtf8(items.Text(row, kColPath)),
                         DisplayUtf8(hit.Disc->Name), items.Text(row, kColSize));
    } catch (const std::exception&) {
        hint = DisplayUtf8(name);
    }
    lvFounded->setToolTip(Q(hint));
    // Besides setting it for hovering, the tooltip is shown at once at the mouse position while
    // the list is visible.
    if (lvFounded->isVisible())
        QToolTip::showText(QCursor::pos(), Q(hint), lvFounded);
}

void FindPage::lvFoundedDblClick() {
    const QModelIndex current = lvFounded->currentIndex();
    // Nothing happens while locked or without a valid current row.
    if (model_->Locked() || !current.isValid() ||
        static_cast<std::size_t>(current.row()) >= model_->Items().size())
        return;
    TfrmMain* main = Main();
    if (main == nullptr || !main->Hooks.ShowContentHit)
        return;
    const auto row = static_cast<std::size_t>(current.row());
    // A copy of the hit, taken before the main window is asked to show it.
    const recFoundItem hit = model_->Items()[row];
    // The disc's place now: the list may have changed since the search.
    TCDCBase& base = main->Catalogue();
    int discIndex = -1;
    // Finds the disc by pointer among the catalogue's discs; a disc no longer in the catalogue
    // gives -1 and nothing is shown.
    for (int i = 0; i < base.Count(); ++i) {
        if (base.DiscPtr(i) == hit.Disc) {
            discIndex = i;
            break;
        }
    }
    if (discIndex < 0)
        return;
    // A disc hit is passed with no content and kNoRec as its node.
    main->Hooks.ShowContentHit(discIndex, hit.IsDisc ? nullptr : hit.Content,
                               hit.IsDisc ? kNoRec : hit.Node);
}

void FindPage::btnPrintResultsClick() {
    // An empty name, from a cancel or from no dialog, ends the export.
    const QString file = AskExportFile ? AskExportFile() : QString();
    if (file.isEmpty())
        return;
    try {
        // Never over the open catalogue or one of its content files.
        if (TfrmMain* main = Main())
            CheckCopyTarget(main->Catalogue(), file.toStdString());
        const std::vector<ExportRow> rows = ExportRowsOf(model_->Items());
        std::vector<std::string> thumbnails;
        const bool withThumbnails = cbExportThumbnails->isChecked();
        // Thumbnails are gathered only when ticked; otherwise a null pointer tells the export to
        // leave them out.
        if (withThumbnails)
            thumbnails = ExportThumbnailsOf(model_->Items());
        const int written =
            ExportResultsHtml(file.toStdString(), LanguageFolder(AppLanguage()), lastPattern_, rows,
                              withThumbnails ? &thumbnails : nullptr);
        // The message reports the count the export returned.
        ShowMessage(Q(GetMsgFormat("exported", written)));
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    }
}

} // namespace tavrel
