// The "Disc Info" page: showing the current disc, tracking unsaved changes, "Apply", the logo.
#include "acquisition/DriveInfo.h"
#include "browser/BrowserRules.h"
#include "browser/ui/BasePage.h"
#include "browser/ui/BrowserText.h"
#include "browser/ui/EditMemoMaximized.h"
#include "browser/ui/UserDialogs.h"
#include "catalogue/Base.h"
#include "catalogue/Logo.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "shell/Log.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Pictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// Unpacks the stored DOS-style time field by field. A field set that makes no real day (zero
// month, day 31 of a 30-day month) gives a fixed fallback at midnight, so the date editor always
// gets a valid value. A valid day with an impossible time keeps the day and uses midnight.
QDateTime DosToDateTime(std::uint32_t packed) {
    const DosDateTime t = UnpackDosDateTime(packed);
    const QDate date(t.year, t.month, t.day);
    const QTime time(t.hour, t.minute, t.second);
    if (!date.isValid())
        return QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    return QDateTime(date, time.isValid() ? time : QTime(0, 0));
}

// Repacks the editor's date and time field by field. Milliseconds are dropped, so a value read
// back from DosToDateTime and written again round-trips unchanged.
std::uint32_t DateTimeToDos(const QDateTime& dt) {
    DosDateTime t;
    t.year = dt.date().year();
    t.month = dt.date().month();
    t.day = dt.date().day();
    t.hour = dt.time().hour();
    t.minute = dt.time().minute();
    t.second = dt.time().second();
    return PackDosDateTime(t);
}

// Built once on first use and shared by both day-count conversions, so they always count from the
// same day.
const QDate& DayZero() {
    static const QDate d(1899, 12, 30);
    return d;
}

// Turns a fractional day count into an exact time, rounding half a millisecond away from zero
// before truncating. Example: 1.5 days is 129,600,000 ms, so the result is one day and twelve
// hours after DayZero. For -0.25 the product is -21,600,000 and the -0.5 bias keeps the cast at
// -21,600,000, six hours before DayZero.
QDateTime DaysToDateTime(double days) {
    const qint64 ms = static_cast<qint64>(days * 86400000.0 + (days >= 0 ? 0.5 : -0.5));
    return QDateTime(DayZero(), QTime(0, 0)).addMSecs(ms);
}

// The inverse of DaysToDateTime: whole days between DayZero and the date, plus the time of day as
// a fraction of 86,400,000 ms. Noon on the day after DayZero gives 1.5.
double DateTimeToDays(const QDateTime& dt) {
    return static_cast<double>(DayZero().daysTo(dt.date())) +
           static_cast<double>(dt.time().msecsSinceStartOfDay()) / 86400000.0;
}

// Every combo box on the page keeps an entry's stored bytes under this role. Apply reads them back
// from here, so a display text that could not be encoded back exactly still saves the original
// bytes.
constexpr int kBytesRole = Qt::UserRole + 1; // an entry's bytes as stored (QByteArray)

// Copies exactly s.size() bytes, so embedded zero bytes and bytes that are not valid UTF-8 survive
// unchanged.
QByteArray Bytes(std::string_view s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Adds an entry showing stored bytes.
void AddStoredEntry(QComboBox* box, std::string_view bytes, const QIcon& icon = {}) {
    // The bytes go in twice: as the item's user data (Qt::UserRole) and under kBytesRole. Only
    // kBytesRole is read elsewhere on the page.
    box->addItem(icon, ShowBytes(bytes), Bytes(bytes));
    box->setItemData(box->count() - 1, Bytes(bytes), kBytesRole);
}

// The bytes for a field's text: its original bytes while it shows the text it was given, else
// the bytes of a suggestion showing exactly that text, else the text as typed (UTF-8).
std::string FieldBytes(const QString& text, const QString& shown, const std::string& original,
                       const QComboBox* suggestions = nullptr) {
    // Unchanged text keeps the disc's original bytes. Only a field the user changed is ever
    // re-encoded.
    if (text == shown)
        return original;
    if (suggestions) {
        // The match must be exact and case-sensitive, so "smith" typed over a suggestion "Smith"
        // is saved as typed, not with the suggestion's bytes.
        const int i = suggestions->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        const QVariant bytes = i >= 0 ? suggestions->itemData(i, kBytesRole) : QVariant();
        if (bytes.isValid())
            return bytes.toByteArray().toStdString();
    }
    return StoredText(text);
}

// The fields "Apply" writes, to put back what a failed write left in the disc.
struct EditedFields {
    // The aggregate initialisation in Of lists the fields in this declaration order. A new field
    // must go in at the same place in both places, and in Put.
    std::string Name, Description, Author, Holder, SubCategory, Logo;
    std::int32_t MediaTypeIndex = 0;
    std::uint32_t Category = 0;
    std::uint32_t Created = 0;
    double ReturnDate = 0;

    // Takes a copy of the fields, so the copy still holds the old values after the disc is edited.
    static EditedFields Of(const TCDCDisc& d) {
        return {d.Name, d.Description,    d.Author,   d.Holder,  d.SubCategory,
                d.Logo, d.MediaTypeIndex, d.Category, d.Created, d.ReturnDate};
    }
    // Writes back only these ten fields. Other members of the disc, such as its size or volume
    // data, are left as they are.
    void Put(TCDCDisc& d) const {
        d.Name = Name;
        d.Description = Description;
        d.Author = Author;
        d.Holder = Holder;
        d.SubCategory = SubCategory;
        d.Logo = Logo;
        d.MediaTypeIndex = MediaTypeIndex;
        d.Category = Category;
        d.Created = Created;
        d.ReturnDate = ReturnDate;
    }
};

// Selects the entry equal to text ignoring case, or shows the text as typed.
void ShowInSuggestionBox(QComboBox* box, const QString& text) {
    // The index may be -1 when nothing matches. Selecting it then clears any earlier selection
    // before the text is set.
    const int i = box->findText(text, Qt::MatchFixedString); // case-insensitive
    box->setCurrentIndex(i);
    // Sets the disc's own text after the selection, so a case-insensitive match does not replace
    // its spelling. The text shown here is what shownTexts_ later records and FieldBytes compares
    // against.
    box->setEditText(text);
}

// Lays the widgets side by side with no margins, each stretched by the horizontal stretch factor
// of its own size policy.
QWidget* Row(QWidget* parent, std::initializer_list<QWidget*> widgets) {
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget* c : widgets)
        l->addWidget(c, c->sizePolicy().horizontalStretch());
    return w;
}

// Returns the same pointer, so a widget can be created, named and assigned in one expression.
template <typename T>
T* Named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Hands the text to the main window when one exists. Before it exists, or after it is gone, the
// text only goes to the log at level 2.
void ReportError(const QString& text) {
    if (frmMain)
        frmMain->ApplicationEventsException(text);
    else
        Log(text.toStdString(), 2, false);
}

} // namespace

// Builds the page on a grid. Column 0 holds the captions, column 1 the fields and column 2 the
// logo box and Apply. The row counter advances once per field row, so inserting a row shifts every
// later row, the logo's span and the stretched row.
void BasePage::BuildDiscInfoPage() {
    QWidget* page = tbDiscInfo;
    auto* grid = new QGridLayout(page);
    int row = 0;
    auto label = [&](const char* name, const QString& caption) {
        return Named(new QLabel(caption, page), name);
    };
    lblDiscName = label("lblDiscName", tr("Disc Name"));
    eDiscName = Named(new QLineEdit(page), "eDiscName");
    grid->addWidget(lblDiscName, row, 0);
    grid->addWidget(eDiscName, row++, 1);

    lblVolTitle = label("lblVolTitle", tr("Volume Title"));
    lblVolumeTitle = label("lblVolumeTitle", QString());
    // SetComponentTag is applied with 128 to every field that holds catalogue text.
    SetComponentTag(lblVolumeTitle, 128);
    lblVolumeTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(lblVolTitle, row, 0);
    grid->addWidget(lblVolumeTitle, row++, 1);

    lblSerialNCap = label("lblSerialNCap", tr("Serial Number"));
    lblSerialN = label("lblSerialN", QString());
    SetComponentTag(lblSerialN, 128);
    lblSerialN->setFont(QFont(QStringLiteral("monospace")));
    lblSerialN->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(lblSerialNCap, row, 0);
    grid->addWidget(lblSerialN, row++, 1);

    lblMediaType = label("lblMediaType", tr("Media Type"));
    cbMediaType = Named(new QComboBox(page), "cbMediaType");
    SetComponentTag(cbMediaType, 128); // its entries are the catalogue's
    cbMediaType->setEditable(true);
    cbMediaType->setInsertPolicy(QComboBox::NoInsert);
    cbMediaType->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnAddMediaType = Named(new QPushButton(tr("Add new..."), page), "btnAddMediaType");
    grid->addWidget(lblMediaType, row, 0);
    grid->addWidget(Row(page, {cbMediaType, btnAddMediaType}), row++, 1);

    lblCategory = label("lblCategory", tr("Category"));
    cbCategory = Named(new QComboBox(page), "cbCategory");
    // The category entries are added in caption order, so an entry's index is the category number.
    // PublishDiscInfo and Apply use the index directly as the disc's category.
    for (int i = 0; i < CategoryCaptions().size(); ++i)
        cbCategory->addItem(CategoryIcon(i), CategoryCaptions()[i]);
    cbSubCat = Named(new QComboBox(page), "cbSubCat");
    SetComponentTag(cbSubCat, 128);
    cbSubCat->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cbCategory->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnClearSubCat = Named(new QToolButton(page), "btnClearSubCat");
    btnClearSubCat->setText(QStringLiteral("x"));
    btnClearSubCat->setToolTip(tr("No sub-category"));
    grid->addWidget(lblCategory, row, 0);
    grid->addWidget(Row(page, {cbCategory, cbSubCat, btnClearSubCat}), row++, 1);

    lblAuth_Publ = label("lblAuth_Publ", tr("Author/Publisher"));
    eAuthor = Named(new QComboBox(page), "eAuthor");
    SetComponentTag(eAuthor, 128);
    eAuthor->setEditable(true);
    eAuthor->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(lblAuth_Publ, row, 0);
    grid->addWidget(eAuthor, row++, 1);

    lblDiscHolder = label("lblDiscHolder", tr("Disc Lended  To"));
    eHolder = Named(new QComboBox(page), "eHolder");
    SetComponentTag(eHolder, 128);
    eHolder->setEditable(true);
    eHolder->setInsertPolicy(QComboBox::NoInsert);
    eHolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cbReturnTime = Named(new QCheckBox(tr("Set Return Time"), page), "cbReturnTime");
    // Starts a day ahead of the current time. PublishDiscInfo replaces this only for a disc that
    // has a return date.
    dtReturnTime =
        Named(new QDateTimeEdit(QDateTime::currentDateTime().addDays(1), page), "dtReturnTime");
    dtReturnTime->setCalendarPopup(true);
    // Date pickers: the date alone is shown; the time of day is kept as stored.
    dtReturnTime->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    dtReturnTime->setEnabled(false);
    grid->addWidget(lblDiscHolder, row, 0);
    grid->addWidget(Row(page, {eHolder, cbReturnTime, dtReturnTime}), row++, 1);

    lblCreated = label("lblCreated", tr("Created/Bought"));
    dtCreated = Named(new QDateTimeEdit(page), "dtCreated");
    dtCreated->setCalendarPopup(true);
    dtCreated->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    // Bounds the dates the picker allows before DateTimeToDos packs the chosen value.
    dtCreated->setMinimumDate(QDate(1980, 1, 1));
    dtCreated->setMaximumDate(QDate(2107, 12, 31));
    grid->addWidget(lblCreated, row, 0);
    grid->addWidget(dtCreated, row++, 1, Qt::AlignLeft);

    lblDiscDescr = label("lblDiscDescr", tr("Description"));
    mDiscDescr = Named(new QPlainTextEdit(page), "mDiscDescr");
    // The description and the logo label both route their events through BasePage::eventFilter.
    mDiscDescr->installEventFilter(this);
    // Tab goes on to the next control; Ctrl+Tab types a tab (BasePage::eventFilter).
    mDiscDescr->setTabChangesFocus(true);
    btnMaximize = Named(new QPushButton(tr("Maximize description..."), page), "btnMaximize");
    grid->addWidget(lblDiscDescr, row, 0, Qt::AlignTop);
    grid->addWidget(mDiscDescr, row++, 1);
    grid->addWidget(btnMaximize, row++, 1, Qt::AlignLeft);

    gbDiskLogo = Named(new QGroupBox(tr("Disk Logo"), page), "gbDiskLogo");
    auto* logoLayout = new QVBoxLayout(gbDiskLogo);
    imDiscLogo = Named(new QLabel(gbDiskLogo), "imDiscLogo");
    imDiscLogo->setFixedSize(160, 160);
    imDiscLogo->setAlignment(Qt::AlignCenter);
    imDiscLogo->setFrameShape(QFrame::StyledPanel);
    imDiscLogo->installEventFilter(this);
    logoLayout->addWidget(imDiscLogo);
    QStyle* style = QApplication::style();
    btndl_Open = Named(new QToolButton(gbDiskLogo), "btndl_Open");
    btndl_Open->setIcon(style->standardIcon(QStyle::SP_DialogOpenButton));
    btndl_Open->setToolTip(tr("Open image..."));
    btndl_Del = Named(new QToolButton(gbDiskLogo), "btndl_Del");
    btndl_Del->setIcon(style->standardIcon(QStyle::SP_TrashIcon));
    btndl_Del->setToolTip(tr("Delete image"));
    btndl_Print = Named(new QToolButton(gbDiskLogo), "btndl_Print");
    btndl_Print->setIcon(QIcon::fromTheme(QStringLiteral("document-print"),
                                          style->standardIcon(QStyle::SP_FileIcon)));
    btndl_Print->setToolTip(tr("Print image..."));
    logoLayout->addWidget(Row(gbDiskLogo, {btndl_Open, btndl_Del, btndl_Print}));
    // The logo box spans rows 0 to 5 of column 2, beside the fields from the name down to the
    // holder.
    grid->addWidget(gbDiskLogo, 0, 2, 6, 1, Qt::AlignTop);

    btnSaveDiscInfo = Named(new QPushButton(tr("Apply"), page), "btnSaveDiscInfo");
    // Row is already past the maximize button here, so Apply sits below everything in column 2.
    grid->addWidget(btnSaveDiscInfo, row++, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    // Row 7 is the description row, so only the description grows when the page is made taller.
    grid->setRowStretch(7, 1);

    // Every field change funnels into DiscInfoChanged, which ignores the change while trDiscs or
    // lvDiscs is locked.
    auto changed = [this] { DiscInfoChanged(); };
    // textEdited fires only for user edits, unlike the combo boxes' editTextChanged, which also
    // fires when the code sets a text. That is why the code locks the disc views while it fills
    // the combo boxes.
    connect(eDiscName, &QLineEdit::textEdited, this, changed);
    connect(cbMediaType, &QComboBox::currentIndexChanged, this, changed);
    connect(cbMediaType, &QComboBox::editTextChanged, this, changed);
    // Locked means the category is being set by PublishDiscInfo, which then fills the
    // sub-categories itself with the disc's own value.
    connect(cbCategory, &QComboBox::currentIndexChanged, this, [this](int category) {
        if (CompLocked(trDiscs) || CompLocked(lvDiscs))
            return;
        // The sub-category chooser follows the category; a sub-category of the same name stays.
        const QVariant kept = cbSubCat->currentData(kBytesRole);
        // The chooser follows the category: a sub-category of the same name (ASCII case
        // ignored) stays chosen, any other is dropped.
        std::string keep = kept.isValid() ? kept.toByteArray().toStdString() : "";
        // Example: switching from one category to another that also lists "live", while "Live" is
        // chosen, keeps "Live". If the new category has no such entry, the chooser is left empty.
        bool present = false;
        if (TCDCBase* base = Catalogue(); base && category >= 0)
            for (const std::string& name : GetCategoryNames(base->CategoriesFull, category))
                present = present || SameTextNoCase(name, keep);
        // FillSubCategories blocks the chooser's signals, so the change is marked here once.
        FillSubCategories(category, present ? keep : std::string());
        DiscInfoChanged();
    });
    // activated fires only on a user's choice, so the programmatic refills in FillSubCategories
    // never mark an edit.
    connect(cbSubCat, &QComboBox::activated, this, changed);
    connect(eHolder, &QComboBox::editTextChanged, this, changed);
    connect(eAuthor, &QComboBox::editTextChanged, this, changed);
    connect(dtReturnTime, &QDateTimeEdit::dateTimeChanged, this, changed);
    connect(dtCreated, &QDateTimeEdit::dateTimeChanged, this, changed);
    connect(mDiscDescr, &QPlainTextEdit::textChanged, this, changed);
    // clicked fires only on the user's click, unlike toggled, so setChecked in PublishDiscInfo
    // does not run this.
    connect(cbReturnTime, &QCheckBox::clicked, this, [this] { cbReturnTimeClick(); });
    connect(btnClearSubCat, &QToolButton::clicked, this, [this] { btnClearSubCatClick(); });
    connect(btndl_Open, &QToolButton::clicked, this, [this] { imDiscLogoClick(); });
    connect(btndl_Del, &QToolButton::clicked, this, [this] { btndl_DelClick(); });
    connect(btndl_Print, &QToolButton::clicked, this, [this] { btndl_PrintClick(); });
    connect(btnMaximize, &QPushButton::clicked, this, [this] { btnMaximizeClick(); });
    connect(btnSaveDiscInfo, &QPushButton::clicked, this,
            [this] { btnSaveDiscInfoClick(btnSaveDiscInfo); });
    connect(btnAddMediaType, &QPushButton::clicked, this, [this] {
        // The button does nothing when no media-types handler has been set.
        if (MediaTypesCommand)
            MediaTypesCommand();
    });
    // Both start disabled; ShowLogo is what enables them, once there are logo bytes.
    btndl_Del->setEnabled(false);
    btndl_Print->setEnabled(false);
}

// The bold Apply caption is the visible sign of InfoChanged. Every place that sets or clears the
// flag calls this to match.
void BasePage::SetApplyBold(bool bold) {
    QFont f = btnSaveDiscInfo->font();
    f.setBold(bold);
    btnSaveDiscInfo->setFont(f);
}

// Refills both suggestion lists from the catalogue while keeping whatever text the user is typing.
void BasePage::FillSuggestionLists() {
    // The earlier lock state is saved so a caller that already holds the lock keeps it. The unlock
    // at the end runs only if this call took the lock.
    const bool treeLocked = CompLocked(trDiscs);
    LockComponent(trDiscs); // refilling is no edit
    const QString author = eAuthor->currentText();
    const QString holder = eHolder->currentText();
    eAuthor->clear();
    eHolder->clear();
    if (TCDCBase* base = Catalogue()) {
        for (const std::string& s : base->Publishers)
            AddStoredEntry(eAuthor, s);
        for (const std::string& s : base->Holders)
            AddStoredEntry(eHolder, s);
    }
    // Index -1 plus the saved text keeps the field showing the typed text rather than the first
    // suggestion.
    eAuthor->setCurrentIndex(-1);
    eHolder->setCurrentIndex(-1);
    eAuthor->setEditText(author);
    eHolder->setEditText(holder);
    if (!treeLocked)
        UnLockComponent(trDiscs);
}

// Selects an entry by matching in three passes: an exact byte match first, then the first match
// ignoring ASCII case, then, failing both, the disc's own value appended as the last entry.
// Example: the catalogue lists "Jazz" and the disc holds "jazz", so the second pass selects
// "Jazz". A disc value of "Blues" that is not listed is appended and selected. An empty value
// leaves nothing selected.
void BasePage::FillSubCategories(int category, const std::string& selected) {
    // Blocks currentIndexChanged and editTextChanged during the refill, so clearing and
    // reselecting marks no edit.
    const QSignalBlocker block(cbSubCat);
    cbSubCat->clear();
    int current = -1;
    if (TCDCBase* base = Catalogue(); base && category >= 0) {
        for (const std::string& name : GetCategoryNames(base->CategoriesFull, category)) {
            AddStoredEntry(cbSubCat, name);
            if (current < 0 && !selected.empty() && name == selected)
                current = cbSubCat->count() - 1;
        }
        // A disc's sub-category is matched as the catalogue matches it (ASCII case ignored).
        for (int i = 0; current < 0 && !selected.empty() && i < cbSubCat->count(); ++i)
            if (SameTextNoCase(cbSubCat->itemData(i, kBytesRole).toByteArray().toStdString(),
                               selected))
                current = i;
    }
    // A sub-category the catalogue's list lacks stays the disc's until the user changes it.
    if (current < 0 && !selected.empty()) {
        AddStoredEntry(cbSubCat, selected);
        current = cbSubCat->count() - 1;
    }
    cbSubCat->setCurrentIndex(current);
}

// shownLogo_ is what Apply writes as the disc's logo, even when the bytes fail to decode as JPEG.
void BasePage::ShowLogo(const std::string& jpeg) {
    shownLogo_ = jpeg;
    QPixmap pm;
    if (!jpeg.empty())
        pm.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()), static_cast<uint>(jpeg.size()),
                        "JPEG");
    if (pm.isNull()) {
        imDiscLogo->clear();
    } else {
        imDiscLogo->setPixmap(
            pm.scaled(imDiscLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // Delete and print follow the bytes, not the decoded picture. Print therefore checks the
    // decoding again itself.
    btndl_Del->setEnabled(!shownLogo_.empty());
    btndl_Print->setEnabled(!shownLogo_.empty());
}

// Fills every control from the current disc with lvDiscs locked, so their change handlers mark
// nothing. It then records the shown texts as the baseline for FieldBytes and clears the changed
// state.
void BasePage::PublishDiscInfo() {
    if (!CurrentDisc)
        return;
    TCDCDisc& d = *CurrentDisc;
    const bool listLocked = CompLocked(lvDiscs);
    LockComponent(lvDiscs); // the controls' change handlers must not mark this as an edit
    try {
        FillFolderTree(d);
    } catch (const std::exception& e) {
        // A disc whose folder tree cannot be read leaves every field blank and disabled. Its lock
        // must be released here because this path returns early.
        ShowUnloadableDisc();
        if (!listLocked)
            UnLockComponent(lvDiscs);
        ReportError(QString::fromStdString(e.what()));
        return;
    }
    tbDiscInfo->setEnabled(true);
    tsContent->setEnabled(true);

    lbl_dc_DiscName->setText(ShowBytes(d.Name));
    eDiscName->setText(ShowBytes(d.Name));
    ShowInSuggestionBox(eAuthor, ShowBytes(d.Author));
    ShowInSuggestionBox(eHolder, ShowBytes(d.Holder));
    mDiscDescr->setPlainText(ShowBytes(d.Description));
    mDiscDescr->setToolTip(ShowBytes(d.Description));
    dtCreated->setDateTime(DosToDateTime(d.Created));
    // An index the combo box does not have shows no category rather than a wrong one.
    cbCategory->setCurrentIndex(d.GetCategory() < cbCategory->count() ? d.GetCategory() : -1);
    FillSubCategories(d.GetCategory(), d.SubCategory);
    // UpdateMediaTypes selects entry 0 by default, so the disc's own index must be set after it.
    UpdateMediaTypes();
    cbMediaType->setCurrentIndex(d.MediaTypeIndex < cbMediaType->count() ? d.MediaTypeIndex : -1);
    if (cbMediaType->currentIndex() < 0)
        cbMediaType->setEditText(QString());
    UpdateDiscSummary(d);
    lblVolumeTitle->setText(ShowBytes(d.VolumeLabel));
    lblSerialN->setText(QString::fromStdString(SerialText(d.VolumeSerial)));
    cbReturnTime->setChecked(d.HasReturnDate());
    if (d.HasReturnDate())
        dtReturnTime->setDateTime(DaysToDateTime(d.ReturnDate));
    dtReturnTime->setEnabled(cbReturnTime->isChecked());
    ShowLogo(d.Logo);
    // Recorded after every box has been filled, because ShowInSuggestionBox may select a
    // case-insensitive match. These exact texts are what FieldBytes treats as unchanged.
    shownTexts_ = {eDiscName->text(), eAuthor->currentText(), eHolder->currentText(),
                   mDiscDescr->toPlainText()};
    // Re-shows the tooltip of whatever widget is under the mouse, so an open tooltip (the
    // description's, for one) shows the new disc's text at once.
    if (QWidget* under = QApplication::widgetAt(QCursor::pos());
        under && !under->toolTip().isEmpty())
        QToolTip::showText(QCursor::pos(), under->toolTip(), under);
    InfoChanged = false;
    SetApplyBold(false);
    if (!listLocked)
        UnLockComponent(lvDiscs);
}

// Builds the disc's summary tooltip from the catalogue's media-type name, the size and the
// creation time. The same text is set on the disc list and the disc-name label.
void BasePage::UpdateDiscSummary(const TCDCDisc& d) {
    TCDCBase* base = Catalogue();
    QString mediaName;
    // A media-type index outside the catalogue's list leaves the name empty instead of reading
    // past the list.
    if (base && d.MediaTypeIndex >= 0 &&
        d.MediaTypeIndex < static_cast<int>(base->MediaType.size()))
        mediaName = ShowBytes(base->MediaType[std::size_t(d.MediaTypeIndex)]);
    lblCDSize->setText(
        MsgFormat("ds_size", static_cast<double>(d.Size) / 1048576.0, static_cast<double>(d.Size)));
    const QDateTime created = DosToDateTime(d.Created);
    const QLocale locale;
    const QString createdText = locale.toString(created.date(), QLocale::ShortFormat) +
                                QLatin1Char(' ') +
                                locale.toString(created.time(), QLocale::ShortFormat);
    const QString summary = MsgFormat("ds_info", DisplayUtf8(d.Name), StoredText(lblCDSize->text()),
                                      DisplayUtf8(d.Author), StoredText(createdText),
                                      StoredText(mediaName), DisplayUtf8(d.Description));
    lvDiscs->setToolTip(summary);
    lbl_dc_DiscName->setToolTip(summary);
}

// Locks both disc views because refilling fires currentIndexChanged and editTextChanged, which
// would otherwise mark an edit. Each lock is released only if this call took it.
void BasePage::UpdateMediaTypes() {
    const bool treeLocked = CompLocked(trDiscs);
    const bool listLocked = CompLocked(lvDiscs);
    LockComponent(trDiscs);
    LockComponent(lvDiscs);
    cbMediaType->clear();
    if (TCDCBase* base = Catalogue()) {
        const QIcon mediaIcon = QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon);
        for (const std::string& m : base->MediaType)
            AddStoredEntry(cbMediaType, m, mediaIcon);
    }
    cbMediaType->setCurrentIndex(cbMediaType->count() > 0 ? 0 : -1);
    if (!treeLocked)
        UnLockComponent(trDiscs);
    if (!listLocked)
        UnLockComponent(lvDiscs);
}

// Adds a new author without changing the text being typed. The check is an exact, case-sensitive
// match, so only a text that is not yet listed is added.
void BasePage::AddAuthorSuggestion(const QString& author) {
    if (author.isEmpty() || eAuthor->findText(author, Qt::MatchExactly) >= 0)
        return;
    const QString shown = eAuthor->currentText();
    // The blocker keeps addItem and setEditText from reaching DiscInfoChanged.
    const QSignalBlocker block(eAuthor);
    eAuthor->addItem(author);
    eAuthor->setItemData(eAuthor->count() - 1, Bytes(StoredText(author)), kBytesRole);
    eAuthor->setCurrentIndex(-1);
    eAuthor->setEditText(shown);
}

void BasePage::DiscDeleted() {
    ClearContentBrowser();
    InfoChanged = false;
    SetApplyBold(false);
}

// Clears every editable field and disables both pages, so Apply cannot write an earlier disc's
// values into a disc that failed to load.
void BasePage::ShowUnloadableDisc() {
    // Nothing of an earlier disc may stay on show for editing.
    ClearContentBrowser();
    eDiscName->clear();
    eAuthor->setEditText(QString());
    eHolder->setEditText(QString());
    mDiscDescr->clear();
    cbSubCat->clear();
    cbMediaType->setCurrentIndex(-1);
    lblVolumeTitle->clear();
    lblSerialN->clear();
    lbl_dc_DiscName->clear();
    lblCDSize->clear();
    lblFiles->clear();
    ShowLogo({});
    cbReturnTime->setChecked(false);
    tbDiscInfo->setEnabled(false);
    tsContent->setEnabled(false);
    InfoChanged = false;
    SetApplyBold(false);
}

// Every control change lands here. Changes made while either disc view is locked come from code
// filling the page and are not edits.
void BasePage::DiscInfoChanged() {
    if (CompLocked(trDiscs) || CompLocked(lvDiscs))
        return;
    InfoChanged = true;
    SetApplyBold(true);
}

// Gathers every field into a copy of the disc's values, then writes them through the catalogue, or
// straight into the disc's header for a disc outside it. Returns false when nothing was saved.
bool BasePage::btnSaveDiscInfoClick(QObject* sender) {
    if (!CurrentDisc) {
        const char* cls = sender ? sender->metaObject()->className() : "TfrmMain";
        Log(GetMsg("save_failed") + " " + cls, 1, false);
        return false;
    }
    TCDCDisc& d = *CurrentDisc;
    const EditedFields before = EditedFields::Of(d);
    EditedFields after = before;
    after.Author = FieldBytes(eAuthor->currentText(), shownTexts_.Author, d.Author, eAuthor);
    after.Holder = FieldBytes(eHolder->currentText(), shownTexts_.Holder, d.Holder, eHolder);
    // The media type is the index of the entry whose text matches exactly. A typed name that is
    // not listed gives -1.
    after.MediaTypeIndex = cbMediaType->findText(cbMediaType->currentText(),
                                                 Qt::MatchExactly | Qt::MatchCaseSensitive);
    after.Name = FieldBytes(eDiscName->text(), shownTexts_.Name, d.Name);
    after.Description =
        FieldBytes(mDiscDescr->toPlainText(), shownTexts_.Description, d.Description);
    const QVariant sub =
        cbSubCat->currentIndex() < 0 ? QVariant() : cbSubCat->currentData(kBytesRole);
    after.SubCategory = sub.isValid() ? sub.toByteArray().toStdString() : std::string();
    after.ReturnDate =
        cbReturnTime->isChecked() ? DateTimeToDays(dtReturnTime->dateTime()) : NoReturnDate();
    after.Created = DateTimeToDos(dtCreated->dateTime());
    after.Logo = shownLogo_;
    const int category = cbCategory->currentIndex();
    // One edit step shared by all three write paths. The category is set only when an entry is
    // chosen, so a disc whose category was not shown keeps its own.
    auto put = [&](TCDCDisc& disc) {
        after.Put(disc);
        if (category >= 0)
            disc.SetCategory(static_cast<std::uint32_t>(category));
    };
    // The disc takes the values only when its content file holds them. Under the catalogue's
    // lock, on the disc as it is now: another program may have changed the catalogue.
    TCDCBase* base = Catalogue();
    try {
        if (base && d.Base == base) {
            // UpdateDisc returns the catalogue's updated disc, and CurrentDisc is repointed to it.
            CurrentDisc = base->UpdateDisc(d, put).get();
        } else {
            // This path changes d in place before writing it. That is why the failure handler
            // below puts the old values back only on this path.
            put(d);
            d.RewriteHeader();
        }
    } catch (const DiscGoneError&) {
        // Deleted by another program meanwhile: the user says whether the edits bring it back.
        QString question = MsgText("disc.gone");
        // MsgText gives back the key itself when no text exists for it, so the English question is
        // used instead.
        if (question == QLatin1String("disc.gone"))
            question = QStringLiteral("The disc \"%1\" was deleted from the catalogue by another "
                                      "program. Add it again with your changes?");
        // Message texts may carry either a %s or a %1 placeholder for the disc name.
        question = question.contains(QLatin1String("%s"))
                       ? question.replace(QLatin1String("%s"), ShowBytes(d.Name))
                       : question.arg(ShowBytes(d.Name));
        const bool again =
            Dialogs().Question(window(), QString(), question, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
        try {
            // Declining drops the edits and refreshes the views. The disc is left deleted.
            if (!again) {
                InfoChanged = false;
                SetApplyBold(false);
                RefreshAll();
                return false;
            }
            // The old values are put back on d first, and the edits are applied to a copy. d
            // itself stays as it was, and the copy is the disc that is added.
            before.Put(d);
            TCDCDisc edited(d);
            put(edited);
            CurrentDisc = base->AddDiscAgain(edited).get();
        } catch (const std::exception& e) {
            ReportError(MsgText("save_failed") + QLatin1Char(' ') +
                        QString::fromStdString(e.what()));
            return false;
        }
    } catch (const std::exception& e) {
        // A failed catalogue write leaves d untouched. A failed direct header write has already
        // changed d, so its old values are restored.
        if (!base || d.Base != base)
            before.Put(d);
        ReportError(MsgText("save_failed") + QLatin1Char(' ') + QString::fromStdString(e.what()));
        return false;
    }
    InfoChanged = false;
    SetApplyBold(false);
    TCDCDisc& applied = *CurrentDisc;
    Log(MsgFormat("applied", DisplayUtf8(applied.Name)).toStdString(), 0, false);

    // The locks stop the combo boxes' editTextChanged from marking the just-saved page as changed
    // again.
    LockComponent(trDiscs);
    LockComponent(lvDiscs);
    // Adds the text just saved to its suggestion list, with the bytes the disc now holds. A text
    // already listed, ignoring case, is not added again.
    auto remember = [](QComboBox* box, const std::string& bytes) {
        const QString text = box->currentText();
        if (text.isEmpty() || box->findText(text, Qt::MatchFixedString) >= 0)
            return;
        box->addItem(text);
        box->setItemData(box->count() - 1, Bytes(bytes), kBytesRole);
        box->setEditText(text);
    };
    remember(eAuthor, applied.Author);
    remember(eHolder, applied.Holder);
    if (base)
        base->NoteSuggestions(applied); // the new-disc dialog offers the catalogue's lists
    // The index is read before RefreshAll rebuilds the disc views, and SelCurDisc then selects the
    // disc by it.
    const int index = applied.Index;
    UnLockComponent(trDiscs);
    UnLockComponent(lvDiscs);
    RefreshAll(); // the disc views and the lending list
    SelCurDisc(index);
    // Failing to write the suggestion files is reported, but the disc itself is saved, so the
    // result is still true.
    try {
        WriteSuggestionFiles();
    } catch (const std::exception& e) {
        ReportError(QString::fromStdString(e.what()));
    }
    return true;
}

// Writes each list's entries one per line, ending with CRLF, using each entry's stored bytes. An
// entry without stored bytes is encoded from its shown text.
void BasePage::WriteSuggestionFiles() const {
    const std::string folder = SuggestionFolder.empty() ? ConfigFolder() : SuggestionFolder;
    auto write = [&](const char* name, const QComboBox* box) {
        std::string text;
        for (int i = 0; i < box->count(); ++i) {
            const QVariant bytes = box->itemData(i, kBytesRole);
            text += (bytes.isValid() ? bytes.toByteArray().toStdString()
                                     : StoredText(box->itemText(i))) +
                    "\r\n";
        }
        WriteFileAtomically(folder + name, text);
    };
    write("Publishers.txt", eAuthor);
    write("Holders.txt", eHolder);
}

// Asks before leaving a disc with unsaved edits. Yes saves, No discards, and Cancel or closing the
// dialog keeps the page. Returns whether the caller may go on.
bool BasePage::pcDataChanging(QObject* sender) {
    if (!InfoChanged || !CurrentDisc)
        return true;
    const QMessageBox::StandardButton answer = Dialogs().Question(
        this, QString(), MsgFormat("info_ch", StoredText(ShowBytes(CurrentDisc->Name))),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return false;
    // A failed Apply keeps the page changed and the page where it is.
    if (answer == QMessageBox::Yes && !btnSaveDiscInfoClick(window()))
        return false;
    InfoChanged = false;
    SetApplyBold(false);
    // After No, the edits are still in the controls. Unless the move came from a disc view, which
    // shows its new disc anyway, the current disc is shown again from whichever view is active, so
    // the discarded values disappear.
    if (sender != trDiscs && sender != lvDiscs) {
        if (nbDiscs->currentIndex() == 0)
            trDiscsChange(trDiscs->currentItem());
        else
            lvDiscsChange(lvDiscs->currentItem());
    }
    return true;
}

bool BasePage::AskSaveDiscInfo() {
    // window() is never a disc view, so after No the current disc is always shown again.
    return pcDataChanging(window());
}

// Keeps the data tabs from switching away from unsaved edits. pcDataIndex_ holds the tab shown
// before the switch.
void BasePage::pcDataCurrentChanged(int index) {
    // Setting the tab back below fires this signal again. The guard lets that call only record the
    // index, without asking a second time.
    if (pcDataGuard_) {
        pcDataIndex_ = index;
        return;
    }
    if (!pcDataChanging(pcData)) {
        pcDataGuard_ = true;
        pcData->setCurrentIndex(pcDataIndex_);
        pcDataGuard_ = false;
        return;
    }
    pcDataIndex_ = pcData->currentIndex();
}

void BasePage::imDiscLogoClick() {
    // The filter lists every format the image reader supports, as in "*.bmp *.jpg *.png".
    QStringList patterns;
    for (const QByteArray& f : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(f);
    const QString file = Dialogs().OpenFile(this, tr("Pictures") + QStringLiteral(" (") +
                                                      patterns.join(' ') + QStringLiteral(")"));
    if (file.isEmpty())
        return;
    try {
        LoadLogoFile(file);
    } catch (const std::exception& e) {
        ReportError(QString::fromStdString(e.what()));
    }
}

// Reads any supported picture, flattens it onto white, repacks it as tightly packed RGB and stores
// it as JPEG bytes. The change is only shown and marked; the disc gets the logo on Apply.
void BasePage::LoadLogoFile(const QString& path) {
    QImageReader reader(path);
    // Applies the file's stored orientation, so a rotated photo is shown upright.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throw Error("The file " + path.toStdString() +
                    " is no picture: " + reader.errorString().toStdString());
    // Transparent parts turn white, as they would on paper.
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    RgbImage rgb;
    rgb.Width = flat.width();
    rgb.Height = flat.height();
    // QImage scanlines are padded to a multiple of four bytes, so the rows are copied one by one.
    // Example: a width of 5 has 15 pixel bytes per row in a 16-byte scanline.
    rgb.Pixels.resize(std::size_t(rgb.Width) * std::size_t(rgb.Height) * 3);
    for (int y = 0; y < rgb.Height; ++y)
        std::memcpy(rgb.Pixels.data() + std::size_t(y) * std::size_t(rgb.Width) * 3,
                    flat.constScanLine(y), std::size_t(rgb.Width) * 3);
    ShowLogo(EncodeJpeg(rgb));
    DiscInfoChanged();
}

void BasePage::btndl_DelClick() {
    // The default button is No, so pressing Enter does not delete the logo.
    if (Dialogs().Question(this, QString(), MsgText("del_pic"), QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No) != QMessageBox::Yes)
        return;
    // Only the shown logo is cleared.
    ShowLogo({}); // the disc loses its logo on Apply
    DiscInfoChanged();
}

void BasePage::btndl_PrintClick() {
    if (shownLogo_.empty())
        return;
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(shownLogo_.data()),
                       static_cast<int>(shownLogo_.size()), "JPEG");
    if (image.isNull())
        return;
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Scales the picture to the largest size that fits the page without distortion. The viewport
    // is set to that size and the window to the image's pixels, so drawing at 0,0 fills it.
    // Example: a 400×200 image on a 4000×6000 page is drawn at 4000×2000.
    QPainter p(&printer);
    const QRect page = p.viewport();
    const QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
    p.setViewport(page.x(), page.y(), size.width(), size.height());
    p.setWindow(image.rect());
    p.drawImage(0, 0, image);
}

// Only an enabled date counts on Apply. Unchecking stores no return date.
void BasePage::cbReturnTimeClick() {
    dtReturnTime->setEnabled(cbReturnTime->isChecked());
    DiscInfoChanged();
}

// Clearing the selection makes Apply store an empty sub-category. The change is marked explicitly.
void BasePage::btnClearSubCatClick() {
    {
        const QSignalBlocker block(cbSubCat);
        cbSubCat->setCurrentIndex(-1);
    }
    DiscInfoChanged();
}

void BasePage::btnMaximizeClick() {
    // The description editor is handed over itself.
    EditMemoMaximized(mDiscDescr);
}

} // namespace tavrel
