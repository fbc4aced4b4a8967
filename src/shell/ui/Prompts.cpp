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

FolderStore& DialogFolders() {
    static FolderStore store;
    return store;
}

QString DialogKind(const QString& filter) {
    const int open = filter.indexOf(QLatin1Char('('));
    const int close = filter.indexOf(QLatin1Char(')'), open + 1);
    const QString patterns =
        open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
    QString kind;
    for (QChar c : patterns)
        if (c.isLetterOrNumber() && c.unicode() < 128)
            kind += c.toLower();
    return kind.isEmpty() ? QStringLiteral("any") : kind.left(40);
}

QString RememberedFolder(const QString& kind) {
    if (!DialogFolders().Read)
        return {};
    const QString folder = DialogFolders().Read(kind);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberFolder(const QString& kind, const QString& chosen, bool isFolder) {
    if (!DialogFolders().Write || chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    DialogFolders().Write(kind, isFolder ? info.absoluteFilePath() : info.absolutePath());
}

QString ChooseFile(const FileRequest& request) {
    QString file;
    if (Prompts().FileName) {
        file = Prompts().FileName(request);
    } else {
        const QString kind = DialogKind(request.Filter);
        QFileDialog dialog(request.Owner, request.Caption, RememberedFolder(kind), request.Filter);
        dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(request.DefaultSuffix);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            file = dialog.selectedFiles().front();
            RememberFolder(kind, file);
        }
    }
    if (file.isEmpty())
        return file;
    if (!request.DefaultSuffix.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += QLatin1Char('.') + request.DefaultSuffix;
    return QFileInfo(file).absoluteFilePath();
}

} // namespace tavrel
