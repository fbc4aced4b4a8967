/*
 * Routes every message box and file dialog through the hooks in Prompts(). When a hook is set, it
 * answers and no dialog appears; when it is empty, a real QMessageBox or QFileDialog runs. File
 * dialogs can remember their last folder per "kind", derived from the filter by DialogKind and
 * stored through whatever Read/Write functions DialogFolders() holds. Every file dialog built here
 * gets a proxy model that shows modification dates in the program's default locale.
 */
#include "shell/ui/Prompts.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace tavrel {

// Function-local static: one set for the whole program, created on first use and shared by every
// caller.
PromptHooks& Prompts() {
    static PromptHooks hooks;
    return hooks;
}

QMessageBox::StandardButton ShowMessage(const MessageRequest& request) {
    // A set Message hook replaces the box entirely; its return value is passed on unchanged.
    if (Prompts().Message)
        return Prompts().Message(request);
    QMessageBox box(request.Icon, request.Caption, request.Text, request.Buttons, request.Owner);
    box.setEnabled(true); // usable even while its owner is disabled by a running operation
    if (request.DefaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.DefaultButton);
    // For boxes built from standard buttons, exec returns the clicked button's StandardButton
    // value, which is why the cast holds.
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
    // Any answer other than Yes, including closing the box, counts as No.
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
    // With no Read function, or when the remembered folder no longer exists as a directory, the
    // result is empty and the dialog opens at its own default.
    if (!DialogFolders().Read)
        return {};
    const QString folder = DialogFolders().Read(kind);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

// A cancelled choice (empty) writes nothing. For a file, the stored value is its containing
// folder's absolute path.
void RememberFolder(const QString& kind, const QString& chosen, bool isFolder) {
    if (!DialogFolders().Write || chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    DialogFolders().Write(kind, isFolder ? info.absoluteFilePath() : info.absolutePath());
}

namespace {

// The modification dates of a file dialog's views, written in the program's language.
class DatesInLanguage : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        // Column 3 is QFileSystemModel's date-modified column. QLocale() is the current default
        // locale, read at each call; all other columns and roles pass straight through.
        if (role == Qt::DisplayRole && index.column() == 3)
            if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
                const QDateTime time = files->lastModified(mapToSource(index));
                if (time.isValid())
                    return QLocale().toString(time, QLocale::ShortFormat);
            }
        return QIdentityProxyModel::data(index, role);
    }
};

// The first selected path, or empty when the dialog is cancelled or nothing was selected.
QString Run(QFileDialog& dialog) {
    ShowDatesInLanguage(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

} // namespace

void ShowDatesInLanguage(QFileDialog& dialog) {
    // The type check keeps repeated calls from stacking a second proxy. The proxy is parented to
    // the dialog, so it is destroyed with it.
    if (!dynamic_cast<DatesInLanguage*>(dialog.proxyModel()))
        dialog.setProxyModel(new DatesInLanguage(&dialog));
}

QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter) {
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return Run(dialog);
}

QString SaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter) {
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    return Run(dialog);
}

QString ExistingFolder(QWidget* parent, const QString& caption, const QString& folder) {
    QFileDialog dialog(parent, caption, folder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return Run(dialog);
}

// A hook's result skips the folder memory but still goes through the suffix and absolute-path
// steps below. Example: with DefaultSuffix "cdb", "base" becomes "base.cdb", while "base.old"
// already has a suffix and stays as it is.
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
        ShowDatesInLanguage(dialog);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            file = dialog.selectedFiles().front();
            RememberFolder(kind, file);
        }
    }
    // Returning early keeps a cancel empty, instead of running it through the suffix and path
    // steps.
    if (file.isEmpty())
        return file;
    if (!request.DefaultSuffix.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += QLatin1Char('.') + request.DefaultSuffix;
    return QFileInfo(file).absoluteFilePath();
}

} // namespace tavrel
