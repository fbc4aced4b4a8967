/*
 * Collects the properties of a disc about to be added. The constructor builds the widgets once and
 * wires OK and Cancel to this dialog's own handlers. EditNewDisc loads a scan's fields, runs the
 * dialog through AddDiscPrompts().ExecDialog, and copies the choices back after OK. On OK,
 * frameBottombtnOKClick first adds a typed media type or author to the lists, so the chosen index
 * is final. A grey placeholder stands in for an empty description: placeholderShown_ records it,
 * and focus events on the description add or remove it.
 */
#include "acquisition/ui/AddDisc.h"

#include "acquisition/ui/AcquisitionPrompts.h"
#include "browser/ui/BrowserText.h"
#include "catalogue/Base.h"
#include "catalogue/DosTime.h"
#include "localisation/Format.h"
#include "localisation/Language.h"
#include "localisation/ui/FormTranslation.h"
#include "shell/ui/BottomFrame.h"
#include "shell/ui/Pictures.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The picture of the media type button: a disc with a plus.
QIcon MediaTypeButtonIcon() {
    // A 16x16 transparent pixmap holds a shaded ring with a white hole, plus a 2-pixel green plus
    // whose arms run from 8.5 to 15.5 around (12,12) in the lower right. The half-pixel offsets
    // keep the antialiased 1-pixel outline sharp.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(QColor(210, 215, 235));
    p.drawEllipse(QRectF(0.5, 0.5, 12, 12));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(4.5, 4.5, 4, 4));
    p.setPen(QPen(QColor(20, 140, 40), 2));
    p.drawLine(QPointF(12, 8.5), QPointF(12, 15.5));
    p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
    return QIcon(pm);
}

} // namespace

TfrmAddDisc::TfrmAddDisc(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmAddDisc"));
    setWindowTitle(tr("New Disc Properties"));
    auto* layout = new QVBoxLayout(this);
    auto label = [this](const char* name, const QString& caption) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    lblbDiscName = label("lblbDiscName", tr("Disc name"));
    eName = new QLineEdit(this);
    eName->setObjectName(QStringLiteral("eName"));
    lblAuth_Publ = label("lblAuth_Publ", tr("Author/Publisher"));
    eAuthor = new QComboBox(this);
    eAuthor->setObjectName(QStringLiteral("eAuthor"));
    eAuthor->setEditable(true);
    eAuthor->setInsertPolicy(QComboBox::NoInsert);
    SetComponentTag(eAuthor, 128); // its list is the user's authors
    layout->addWidget(lblbDiscName);
    layout->addWidget(eName);
    layout->addWidget(lblAuth_Publ);
    layout->addWidget(eAuthor);

    auto* descrRow = new QHBoxLayout;
    lblDiscDescr = label("lblDiscDescr", tr("Disc description"));
    btnMaximize = new QPushButton(tr("Maximize description"), this);
    btnMaximize->setObjectName(QStringLiteral("btnMaximize"));
    descrRow->addWidget(lblDiscDescr, 1);
    descrRow->addWidget(btnMaximize);
    layout->addLayout(descrRow);
    mDiscDescr = new QPlainTextEdit(this);
    mDiscDescr->setObjectName(QStringLiteral("mDiscDescr"));
    mDiscDescr->setTabChangesFocus(true);
    mDiscDescr->installEventFilter(this);
    layout->addWidget(mDiscDescr, 1);

    auto* grid = new QFormLayout;
    lblCreated = label("lblCreated", tr("Created/Bought"));
    dtCreated = new QDateEdit(this);
    dtCreated->setObjectName(QStringLiteral("dtCreated"));
    dtCreated->setCalendarPopup(true);
    // The date range is the one a DOS date can hold (years 1980 to 2107), because EditNewDisc
    // packs this date with PackDosDateTime.
    dtCreated->setMinimumDate(QDate(1980, 1, 1));
    dtCreated->setMaximumDate(QDate(2107, 12, 31));
    grid->addRow(lblCreated, dtCreated);
    lblCategory = label("lblCategory", tr("Category"));
    cbCategory = new QComboBox(this);
    cbCategory->setObjectName(QStringLiteral("cbCategory"));
    const char* categories[] = {"Archive", "BackUp",   "Games", "Music", "Programming",
                                "System",  "Tutorial", "Video", "Work",  "Magazine Disc"};
    // The count 10 must match the categories array; the row index picks the icon and becomes
    // fields.Category.
    for (int i = 0; i < 10; ++i)
        cbCategory->addItem(CategoryIcon(i), QString::fromLatin1(categories[i]));
    grid->addRow(lblCategory, cbCategory);
    lblMediaType = label("lblMediaType", tr("Media Type"));
    auto* mediaRow = new QHBoxLayout;
    cbMediaType = new QComboBox(this);
    cbMediaType->setObjectName(QStringLiteral("cbMediaType"));
    cbMediaType->setEditable(true);
    cbMediaType->setInsertPolicy(QComboBox::NoInsert);
    SetComponentTag(cbMediaType, 128); // its list is the catalogue's media types
    btnAddMediaType = new QToolButton(this);
    btnAddMediaType->setObjectName(QStringLiteral("btnAddMediaType"));
    btnAddMediaType->setIcon(MediaTypeButtonIcon());
    btnAddMediaType->setToolTip(tr("Edit the media types"));
    mediaRow->addWidget(cbMediaType, 1);
    mediaRow->addWidget(btnAddMediaType);
    grid->addRow(lblMediaType, mediaRow);
    layout->addLayout(grid);
    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    SetComponentTag(lblInfo, 128); // set by the scan
    lblInfo->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(lblInfo);
    frameBottom = new TframeBottom(this);
    layout->addWidget(frameBottom);
    // OK and Cancel run this dialog's own handlers.
    disconnect(frameBottom->btnOK, &QPushButton::clicked, frameBottom, nullptr);
    disconnect(frameBottom->btnCancel, &QPushButton::clicked, frameBottom, nullptr);
    connect(frameBottom->btnOK, &QPushButton::clicked, this, &TfrmAddDisc::frameBottombtnOKClick);
    connect(frameBottom->btnCancel, &QPushButton::clicked, this,
            &TfrmAddDisc::frameBottombtnCancelClick);
    connect(eName, &QLineEdit::textChanged, this, &TfrmAddDisc::eNameChange);
    connect(btnMaximize, &QPushButton::clicked, this, &TfrmAddDisc::btnMaximizeClick);
    connect(btnAddMediaType, &QToolButton::clicked, this, &TfrmAddDisc::btnAddMediaTypeClick);
    resize(420, 460);

    // FormCreate
    TranslateForm(this, true);
    RegisterTranslatedWindow(this);
    // OK stays disabled until eNameChange sees a non-empty name.
    frameBottom->btnOK->setEnabled(false);
    dtCreated->setDate(QDate::currentDate());
    ShowPlaceholder();
}

void TfrmAddDisc::ShowPlaceholder() {
    // The exact inserted text is kept, so ShowsPlaceholder compares against it and not against the
    // current language's hint.
    placeholderShown_ = PlaceholderText();
    mDiscDescr->setPlainText(placeholderShown_);
    SetDescriptionGrey(true);
}

QString TfrmAddDisc::PlaceholderText() const {
    const std::string text = GetMsg("ad.descr_hint");
    // GetMsg returning the key itself is taken as "no translation", and the English hint is used.
    return text == "ad.descr_hint" ? QStringLiteral("Enter disc description here...") : Q(text);
}

bool TfrmAddDisc::ShowsPlaceholder() const {
    // Once focus clears placeholderShown_, text the user types that equals the hint still counts
    // as a real description.
    return !placeholderShown_.isEmpty() && mDiscDescr->toPlainText() == placeholderShown_;
}

void TfrmAddDisc::SetDescriptionGrey(bool grey) {
    QPalette pal = mDiscDescr->palette();
    // Normal text takes the dialog's own palette colour, so leaving grey restores the theme's
    // colour.
    pal.setColor(QPalette::Text, grey ? QColor(Qt::gray) : palette().color(QPalette::Text));
    mDiscDescr->setPalette(pal);
}

// Installed on mDiscDescr only. Focus in removes the placeholder and focus out restores it when
// empty. The event is still passed on, so the editor receives its focus changes.
bool TfrmAddDisc::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mDiscDescr) {
        if (event->type() == QEvent::FocusIn)
            mDiscDescrEnter();
        else if (event->type() == QEvent::FocusOut)
            mDiscDescrExit();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAddDisc::FormShow() {
    if (EditorAuthor)
        eAuthor->setCurrentText(EditorAuthor());
}

void TfrmAddDisc::UpdateMediaTypes() {
    // The combo is refilled in the catalogue's order, so a combo index is also an index into
    // base->MediaType. With no catalogue or no types, the text stays empty, which means no media
    // type.
    cbMediaType->clear();
    if (TCDCBase* base = Catalogue ? Catalogue() : nullptr)
        for (const std::string& m : base->MediaType)
            cbMediaType->addItem(ShowBytes(m));
    if (cbMediaType->count() > 0)
        cbMediaType->setCurrentIndex(0);
}

void TfrmAddDisc::eNameChange() {
    frameBottom->btnOK->setEnabled(!eName->text().isEmpty());
}

void TfrmAddDisc::mDiscDescrEnter() {
    if (ShowsPlaceholder()) {
        placeholderShown_.clear();
        mDiscDescr->clear();
        SetDescriptionGrey(false);
    }
}

void TfrmAddDisc::mDiscDescrExit() {
    if (mDiscDescr->toPlainText().isEmpty())
        ShowPlaceholder();
}

void TfrmAddDisc::btnMaximizeClick() {
    if (!EditMaximized)
        return;
    // The placeholder is never handed to the large editor as description text.
    QString text = ShowsPlaceholder() ? QString() : mDiscDescr->toPlainText();
    if (EditMaximized(text)) {
        mDiscDescr->setPlainText(text);
        SetDescriptionGrey(false);
        // If the large editor returned an empty text, this puts the placeholder back.
        mDiscDescrExit();
    }
    UpdateMediaTypes(); // the dialog becomes active again
}

void TfrmAddDisc::btnAddMediaTypeClick() {
    if (EditMediaTypes)
        EditMediaTypes();
    // The list is reloaded whatever the dialog answered, since the catalogue's list may have been
    // replaced.
    UpdateMediaTypes();
}

void TfrmAddDisc::frameBottombtnOKClick() {
    // Clearing the placeholder here means EditNewDisc later reads an empty description.
    if (ShowsPlaceholder())
        mDiscDescr->clear();
    const QString media = cbMediaType->currentText();
    // An empty text means no media type; it is not made an entry.
    if (!media.isEmpty() && cbMediaType->findText(media, Qt::MatchExactly) < 0) {
        cbMediaType->addItem(media);
        if (TCDCBase* base = Catalogue ? Catalogue() : nullptr)
            base->MediaType.push_back(ListEntryText(StoredText(media)));
        cbMediaType->setCurrentIndex(cbMediaType->count() - 1);
    } else if (!media.isEmpty()) {
        // Typed text matching an entry selects that entry, so currentIndex agrees with the text.
        cbMediaType->setCurrentIndex(cbMediaType->findText(media, Qt::MatchExactly));
    }
    const QString author = eAuthor->currentText();
    // An author not yet listed joins this combo and, through AddEditorAuthor, the editor's list.
    if (eAuthor->findText(author, Qt::MatchExactly) < 0) {
        eAuthor->addItem(author);
        eAuthor->setCurrentText(author);
        if (AddEditorAuthor)
            AddEditorAuthor(author);
    }
    accept();
}

void TfrmAddDisc::frameBottombtnCancelClick() {
    reject();
}

bool TfrmAddDisc::EditNewDisc(NewDiscFields& fields) {
    // The volume's label as the name: it keeps its bytes unless edited.
    const QString shownName = ShowBytes(fields.Name);
    // eNameChange is called directly so OK's enabled state follows the preset name at once.
    eName->setText(shownName);
    eNameChange();
    // Every new disc starts without a description (the hint in the language of now).
    ShowPlaceholder();
    // The volume's figures in the chosen language where the language file words them.
    QString info = Q(fields.InfoLine);
    // The worded line is used only when the language file has "ad.info". Any formatting exception
    // falls back to the scan's own InfoLine.
    if (GetMsg("ad.info") != "ad.info") {
        try {
            const QLocale locale;
            info = Q(GetMsgFormat(
                "ad.info", locale.toString(qlonglong(fields.Size)).toStdString(),
                locale.formattedDataSize(fields.Size, 2, QLocale::DataSizeTraditionalFormat)
                    .toStdString(),
                Format("%4X-%4X", fields.VolumeSerial >> 16, fields.VolumeSerial & 0xFFFF),
                fields.FileSystem));
        } catch (const std::exception&) {
            info = Q(fields.InfoLine);
        }
    }
    // Carriage returns in the line are turned into newlines so the label breaks there.
    lblInfo->setText(info.replace(QLatin1Char('\r'), QLatin1Char('\n')));
    cbCategory->setCurrentIndex(0);
    FormShow();
    UpdateMediaTypes();
    eName->setFocus();
    // Going through the replaceable prompt lets tests accept or cancel without showing a window.
    if (AddDiscPrompts().ExecDialog(*this) != QDialog::Accepted)
        return false;
    // An unedited name is left untouched, so the volume label keeps its original bytes rather than
    // a round trip through QString.
    if (eName->text() != shownName)
        fields.Name = StoredText(eName->text());
    const QString media = cbMediaType->currentText();
    // -1 means no media type; otherwise the index is valid in the catalogue's list, as arranged on
    // OK.
    fields.MediaTypeIndex = media.isEmpty() ? -1 : cbMediaType->currentIndex();
    fields.Category = cbCategory->currentIndex() < 0 ? 0 : cbCategory->currentIndex();
    fields.Description = ShowsPlaceholder() ? std::string() : StoredText(mDiscDescr->toPlainText());
    fields.Author = StoredText(eAuthor->currentText());
    const QDate d = dtCreated->date();
    // Only the date is kept; the time of day is stored as midnight.
    fields.Created = PackDosDateTime({d.year(), d.month(), d.day(), 0, 0, 0});
    return true;
}

} // namespace tavrel
