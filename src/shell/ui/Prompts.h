#pragma once
// The questions, message boxes and file dialogs of the commands, behind replaceable functions so
// that the commands run without a person in front of them (window tests set the functions and
// answer; an empty function means the real dialog).
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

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
QString ChooseFile(const FileRequest& request);

} // namespace tavrel
