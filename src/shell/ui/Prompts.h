#pragma once
// The questions, message boxes and file dialogs of the commands, behind replaceable functions so
// that the commands run without a person in front of them (window tests set the functions and
// answer; an empty function means the real dialog).
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

class QFileDialog;

namespace tavrel {

struct MessageRequest {
    QWidget* Owner = nullptr; // Not owned.
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Caption;
    QString Text;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
};

struct FileRequest {
    QWidget* Owner = nullptr; // Not owned.
    bool Save = false;        // save dialog (overwrite prompt) or open dialog
    QString Caption;
    QString Filter;        // Qt filter text, e.g. "Korvane Base (*.cdb)"
    QString DefaultSuffix; // without the dot
};

struct PromptHooks {
    // Returns the button chosen (QMessageBox::NoButton when the box was closed).
    std::function<QMessageBox::StandardButton(const MessageRequest&)> Message;
    // Returns the chosen file's full path, or an empty text when cancelled.
    std::function<QString(const FileRequest&)> FileName;
};

// The program's one set; tests replace its members.
PromptHooks& Prompts();

QMessageBox::StandardButton ShowMessage(const MessageRequest& request);
// A plain message box with the text and an OK button.
void ShowPlainMessage(QWidget* owner, const QString& text, const QString& caption = QString());
// A box with Yes and No; true when the answer is Yes.
bool AskYesNo(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
              QMessageBox::StandardButton defaultButton = QMessageBox::Yes);
// The file chosen, with the default suffix added when the name has none; empty when cancelled.
// The dialog opens in the folder of the file last chosen in a dialog with the same filter.
QString ChooseFile(const FileRequest& request);

// Qt's own file dialog writes the files' dates in the system's locale, read once at start; this
// shows them in the program's language.
void ShowDatesInLanguage(QFileDialog& dialog);
// QFileDialog's getOpenFileName, getSaveFileName and getExistingDirectory, with the dates in the
// program's language. Empty when cancelled.
QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter);
QString SaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter);
QString ExistingFolder(QWidget* parent, const QString& caption, const QString& folder);

// The last folders of the file dialogs, by the dialog's kind (e.g. "cdb", "logo"); the main
// window keeps them in the settings file. Without a store nothing is remembered.
struct FolderStore {
    std::function<QString(const QString& kind)> Read;
    std::function<void(const QString& kind, const QString& folder)> Write;
};
FolderStore& DialogFolders();
// The kind of a dialog by its filter: the letters and digits of the first pattern list,
// "cdb" for "Korvane Base (*.cdb)"; "any" for none.
QString DialogKind(const QString& filter);
// The folder to open a dialog of that kind in; empty when none is remembered.
QString RememberedFolder(const QString& kind);
// Remembers the folder of a chosen file (or a chosen folder itself when isFolder).
void RememberFolder(const QString& kind, const QString& chosen, bool isFolder = false);

} // namespace tavrel
