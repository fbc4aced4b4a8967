/*
 * Edits a catalogue's media type list in a dialog and hands the result back. SetEntries loads the
 * entries, and each item carries its original position under kOrigin. Add, Replace and Delete
 * change only the list widget, and lbMediaClick and eMediaChange keep the buttons and the text
 * field in step after each change. EditCatalogueMediaTypes runs the dialog and, on OK only, gives
 * Entries to ApplyMediaTypes. base_ lets Delete refuse an entry that discs still use.
 */
#include "browser/ui/MediaTypes.h"

#include "acquisition/ui/AcquisitionPrompts.h"
#include "localisation/ui/FormTranslation.h"
#include "localisation/Language.h"
#include "shell/ui/BottomFrame.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Item data role holding an entry's original position; entries added in the dialog hold -1.
constexpr int kOrigin = Qt::UserRole;

// GetMsg returns the key itself when the language lacks the text; in that case the English
// fallback is used.
QString Msg(const char* key, const char* fallback) {
    const std::string text = GetMsg(key);
    return text == key ? QString::fromLatin1(fallback) : Q(text);
}

} // namespace

TfrmMediaTypes::TfrmMediaTypes(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmMediaTypes"));
    setWindowTitle(tr("Media Types"));
    auto* layout = new QVBoxLayout(this);
    lbMedia = new QListWidget(this);
    lbMedia->setObjectName(QStringLiteral("lbMedia"));
    SetComponentTag(lbMedia, 128); // the list is the catalogue's
    layout->addWidget(lbMedia, 1);
    pnlCtrls = new QWidget(this);
    pnlCtrls->setObjectName(QStringLiteral("pnlCtrls"));
    auto* ctrls = new QVBoxLayout(pnlCtrls);
    ctrls->setContentsMargins(0, 0, 0, 0);
    lblMedia = new QLabel(tr("Media"), pnlCtrls);
    lblMedia->setObjectName(QStringLiteral("lblMedia"));
    eMedia = new QLineEdit(pnlCtrls);
    eMedia->setObjectName(QStringLiteral("eMedia"));
    eMedia->installEventFilter(this);
    ctrls->addWidget(lblMedia);
    ctrls->addWidget(eMedia);
    auto* buttons = new QHBoxLayout;
    btnAdd = new QPushButton(tr("Add media"), pnlCtrls);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnDelete = new QPushButton(tr("Delete"), pnlCtrls);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnReplace = new QPushButton(tr("Replace"), pnlCtrls);
    btnReplace->setObjectName(QStringLiteral("btnReplace"));
    for (QPushButton* b : {btnAdd, btnDelete, btnReplace}) {
        b->setEnabled(false);
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    ctrls->addLayout(buttons);
    layout->addWidget(pnlCtrls);
    frameBottom1 = new TframeBottom(this);
    frameBottom1->setObjectName(QStringLiteral("frameBottom1"));
    layout->addWidget(frameBottom1);
    resize(320, 380);

    // Both signals lead to lbMediaClick, so a mouse click and a keyboard move update the buttons
    // and the field alike.
    connect(lbMedia, &QListWidget::itemClicked, this, &TfrmMediaTypes::lbMediaClick);
    connect(lbMedia, &QListWidget::currentRowChanged, this, &TfrmMediaTypes::lbMediaClick);
    connect(eMedia, &QLineEdit::textChanged, this, &TfrmMediaTypes::eMediaChange);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmMediaTypes::btnAddClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmMediaTypes::btnDeleteClick);
    connect(btnReplace, &QPushButton::clicked, this, &TfrmMediaTypes::btnReplaceClick);

    // FormCreate
    TranslateForm(this, true);
    RegisterTranslatedWindow(this);
}

void TfrmMediaTypes::SetEntries(const TCDCBase& base) {
    base_ = &base;
    lbMedia->clear();
    for (const MediaTypeEntry& e : MediaTypeEntries(base)) {
        auto* item = new QListWidgetItem(Q(e.Text), lbMedia);
        item->setData(kOrigin, e.Origin);
    }
    eMediaChange(); // the list changed under the text
}

std::vector<MediaTypeEntry> TfrmMediaTypes::Entries() const {
    std::vector<MediaTypeEntry> out;
    for (int i = 0; i < lbMedia->count(); ++i) {
        const QListWidgetItem* item = lbMedia->item(i);
        out.push_back({item->text().toStdString(), item->data(kOrigin).toInt()});
    }
    return out;
}

void TfrmMediaTypes::lbMediaClick() {
    QListWidgetItem* item = lbMedia->currentItem();
    // Delete and Replace need a selected current item. Selecting one copies its text into the
    // field, which through textChanged also re-checks Add.
    const bool selected = item != nullptr && item->isSelected();
    btnDelete->setEnabled(selected);
    btnReplace->setEnabled(selected);
    if (selected)
        eMedia->setText(item->text());
}

void TfrmMediaTypes::eMediaChange() {
    const QString text = eMedia->text();
    bool present = false;
    // Add is enabled only for non-empty text that no entry matches, ignoring case: with "CD"
    // listed, "cd" leaves Add off, while "DVD" turns it on.
    for (int i = 0; i < lbMedia->count() && !present; ++i)
        present = lbMedia->item(i)->text().compare(text, Qt::CaseInsensitive) == 0;
    btnAdd->setEnabled(!text.isEmpty() && !present);
}

void TfrmMediaTypes::btnAddClick() {
    // The new entry has no original position, so its origin is -1; the re-check right after turns
    // Add off, because the text is now listed.
    auto* item = new QListWidgetItem(eMedia->text(), lbMedia);
    item->setData(kOrigin, -1);
    eMediaChange();
}

void TfrmMediaTypes::btnReplaceClick() {
    if (QListWidgetItem* item = lbMedia->currentItem())
        item->setText(eMedia->text());
    eMediaChange();
}

void TfrmMediaTypes::btnDeleteClick() {
    QListWidgetItem* item = lbMedia->currentItem();
    if (!item)
        return;
    const int origin = item->data(kOrigin).toInt();
    // Without base_ nothing is checked and the entry is removed. With it, any disc using the
    // entry's origin blocks the delete, and each such disc is named in the message.
    if (base_) {
        const auto users = DiscsUsingMediaType(*base_, origin);
        if (!users.empty()) {
            QString names;
            for (const TCDCDisc* d : users)
                names += QStringLiteral("\n") + Q(d->Name);
            AddDiscPrompts().Information(
                this, windowTitle(),
                Msg("mt.in_use", "The media type is used by these discs:") + names);
            return;
        }
    }
    // takeItem removes the item from the list and hands it over, so it is deleted here; the button
    // and field checks then follow the new current item.
    delete lbMedia->takeItem(lbMedia->row(item));
    lbMediaClick();
    eMediaChange();
}

bool TfrmMediaTypes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == eMedia && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (btnAdd->isEnabled())
                btnAddClick();
            return true; // Enter in the field never closes the dialog
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool EditCatalogueMediaTypes(TfrmMediaTypes& dialog, TCDCBase& base) {
    // The list is reloaded from base at every use, and base changes only when the dialog returns
    // Accepted.
    dialog.SetEntries(base);
    if (AddDiscPrompts().ExecDialog(dialog) != QDialog::Accepted)
        return false;
    ApplyMediaTypes(base, dialog.Entries());
    return true;
}

} // namespace tavrel
