#pragma once
// The new-disc dialog TfrmAddDisc ("New Disc Properties"): made once at start-up and reused for
// every new disc. The scan fills the name, the information line and the category through
// EditNewDisc; the description, the created date and the author list keep what the previous use
// left.
#include "acquisition/Scanner.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tavrel {

class TCDCBase;
class TframeBottom;

class TfrmAddDisc : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddDisc(QWidget* parent = nullptr);

    // What the dialog needs of the rest of the program (set by whoever owns it).
    std::function<TCDCBase*()> Catalogue;
    // The author field of the disc information editor (FormShow takes its text).
    std::function<QString()> EditorAuthor;
    // A new author also joins the editor's author list.
    std::function<void(const QString&)> AddEditorAuthor;
    // The media types dialog on the catalogue's list; true when its list was taken over.
    std::function<bool()> EditMediaTypes;
    // The description in a large editor; true when the text was changed there.
    std::function<bool(QString& text)> EditMaximized;

    QLabel* lblbDiscName = nullptr; // children
    QLineEdit* eName = nullptr;
    QLabel* lblAuth_Publ = nullptr;
    QComboBox* eAuthor = nullptr;
    QPushButton* btnMaximize = nullptr;
    QLabel* lblDiscDescr = nullptr;
    QPlainTextEdit* mDiscDescr = nullptr;
    QLabel* lblCreated = nullptr;
    QDateEdit* dtCreated = nullptr;
    QLabel* lblCategory = nullptr;
    QComboBox* cbCategory = nullptr;
    QLabel* lblMediaType = nullptr;
    QComboBox* cbMediaType = nullptr;
    QToolButton* btnAddMediaType = nullptr;
    QLabel* lblInfo = nullptr;
    TframeBottom* frameBottom = nullptr;

    // The placeholder shown in grey while the description is empty.
    QString PlaceholderText() const;
    // True while the description shows the placeholder this dialog put there (in the language
    // of that moment: a language switch meanwhile does not make it a description).
    bool ShowsPlaceholder() const;

    // Prepares the dialog for one new disc, shows it modally (through AddDiscPrompts().ExecDialog)
    // and on OK copies the user's choices into fields. False when the user cancels.
    bool EditNewDisc(NewDiscFields& fields);

    void FormShow();
    void UpdateMediaTypes();
    void eNameChange();
    void mDiscDescrEnter();
    void mDiscDescrExit();
    void btnMaximizeClick();
    void btnAddMediaTypeClick();
    void frameBottombtnOKClick();
    void frameBottombtnCancelClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPlaceholder();
    QString placeholderShown_; // the placeholder as put there; empty: none
    void SetDescriptionGrey(bool grey);
};

} // namespace tavrel
