#pragma once
// The "Media Types" dialog TfrmMediaTypes: the catalogue's media types being edited, a text
// field, "Add media", "Delete", "Replace" and OK/Cancel. Made once and reused; it keeps the
// text field and the buttons' states between uses. Edits touch only its list until the owner
// takes the list over after OK (ApplyMediaTypes).
//
// "Delete" removes an entry only when no disc uses it (the discs above it are renumbered when
// the list is taken over); otherwise it says which discs use it.
#include "browser/MediaTypeList.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace tavrel {

class TframeBottom;

class TfrmMediaTypes : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMediaTypes(QWidget* parent = nullptr);

    QListWidget* lbMedia = nullptr; // children
    QWidget* pnlCtrls = nullptr;
    QLabel* lblMedia = nullptr;
    QLineEdit* eMedia = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnReplace = nullptr;
    TframeBottom* frameBottom1 = nullptr;

    // Fills the list from the catalogue, which Delete asks about the discs using an entry.
    void SetEntries(const TCDCBase& base);
    // The list as edited, each entry with the position it came from.
    std::vector<MediaTypeEntry> Entries() const;

    void lbMediaClick();
    void eMediaChange();
    void btnAddClick();
    void btnDeleteClick();
    void btnReplaceClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const TCDCBase* base_ = nullptr; // Not owned; set by SetEntries for the use
};

// The dialog on the catalogue's list, and on OK the list taken over and saved (see
// ApplyMediaTypes, which may raise Error). Returns true when the list was taken over.
bool EditCatalogueMediaTypes(TfrmMediaTypes& dialog, TCDCBase& base);

} // namespace tavrel
