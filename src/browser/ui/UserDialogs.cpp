#include "browser/ui/UserDialogs.h"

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
    d.InputText = [](QWidget* parent, const QString& title,
                     const QString& prompt) -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return text;
    };
    d.OpenFile = [](QWidget* parent, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    };
    d.SaveFile = [](QWidget* parent, const QString& filter, const QString& suffix) {
        QFileDialog dlg(parent, QString(), QString(), filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(suffix);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return QString();
        return dlg.selectedFiles().first();
    };
    return d;
}

} // namespace

UserDialogs& Dialogs() {
    static UserDialogs dialogs = RealDialogs();
    return dialogs;
}

void ResetDialogs() {
    Dialogs() = RealDialogs();
}

} // namespace tavrel
