/*
 * Keeps one process-wide set of dialog functions. RealDialogs fills each slot with a lambda over
 * Qt dialogs, and Dialogs returns a reference to a function-local static built from it on the
 * first call. Callers, tests among them, may overwrite any slot through that reference until
 * ResetDialogs copies a fresh real set over it. The two file slots derive a kind from the filter,
 * start in the folder remembered for that kind, and hand the chosen path back to be remembered
 * under it.
 */
#include "browser/ui/UserDialogs.h"

#include "shell/ui/Prompts.h"

#include <QFileDialog>
#include <QInputDialog>

namespace tavrel {

namespace {

UserDialogs RealDialogs() {
    UserDialogs d;
    d.Question = [](QWidget* parent, const QString& title, const QString& text,
                    QMessageBox::StandardButtons buttons,
                    QMessageBox::StandardButton defaultButton) {
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    };
    d.Information = [](QWidget* parent, const QString& text) {
        QMessageBox::information(parent, QString(), text);
    };
    d.InformationWithPicture = [](QWidget* parent, const QString& text, const QPixmap& picture) {
        QMessageBox box(QMessageBox::Information, QString(), text, QMessageBox::Ok, parent);
        box.setIconPixmap(picture);
        box.exec();
    };
    d.InputText = [](QWidget* parent, const QString& title,
                     const QString& prompt) -> std::optional<QString> {
        // ok stays false when the dialog is cancelled, so an accepted empty text still comes back
        // as a value while a cancel gives nullopt.
        bool ok = false;
        const QString text =
            QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return text;
    };
    d.OpenFile = [](QWidget* parent, const QString& filter) {
        const QString kind = DialogKind(filter);
        const QString file = OpenFileName(parent, QString(), RememberedFolder(kind), filter);
        RememberFolder(kind, file);
        return file;
    };
    d.SaveFile = [](QWidget* parent, const QString& filter, const QString& suffix) {
        const QString kind = DialogKind(filter);
        QFileDialog dlg(parent, QString(), RememberedFolder(kind), filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(suffix);
        ShowDatesInLanguage(dlg);
        // Cancelling or accepting with no selection returns empty before RememberFolder, so only
        // an accepted choice updates the remembered folder.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return QString();
        RememberFolder(kind, dlg.selectedFiles().first());
        return dlg.selectedFiles().first();
    };
    return d;
}

} // namespace

UserDialogs& Dialogs() {
    // Built on the first call only; C++11 makes this initialisation run once even with several
    // threads.
    static UserDialogs dialogs = RealDialogs();
    return dialogs;
}

void ResetDialogs() {
    Dialogs() = RealDialogs();
}

} // namespace tavrel
