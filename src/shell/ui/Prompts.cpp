#include "shell/ui/Prompts.h"

#include <QFileDialog>
#include <QFileInfo>

namespace tavrel {

PromptHooks& Prompts() {
    static PromptHooks hooks;
    return hooks;
}

QMessageBox::StandardButton ShowMessage(const MessageRequest& request) {
    if (Prompts().Message)
        return Prompts().Message(request);
    QMessageBox box(request.Icon, request.Caption, request.Text, request.Buttons, request.Owner);
    box.setEnabled(true); // usable even while its owner is disabled by a running operation
    if (request.DefaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.DefaultButton);
    const int result = box.exec();
    return static_cast<QMessageBox::StandardButton>(result);
}

void ShowPlainMessage(QWidget* owner, const QString& text, const QString& caption) {
    MessageRequest request;
    request.Owner = owner;
    request.Caption = caption;
    request.Text = text;
    ShowMessage(request);
}

bool AskYesNo(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
              QMessageBox::StandardButton defaultButton) {
    MessageRequest request;
    request.Owner = owner;
    request.Icon = icon;
    request.Caption = caption;
    request.Text = text;
    request.Buttons = QMessageBox::Yes | QMessageBox::No;
    request.DefaultButton = defaultButton;
    return ShowMessage(request) == QMessageBox::Yes;
}

QString ChooseFile(const FileRequest& request) {
    QString file;
    if (Prompts().FileName) {
        file = Prompts().FileName(request);
    } else {
        QFileDialog dialog(request.Owner, request.Caption, QString(), request.Filter);
        dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(request.DefaultSuffix);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().front();
    }
    if (file.isEmpty())
        return file;
    if (!request.DefaultSuffix.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += QLatin1Char('.') + request.DefaultSuffix;
    return QFileInfo(file).absoluteFilePath();
}

} // namespace tavrel
