#include "acquisition/ui/AcquisitionPrompts.h"

#include "acquisition/TrayControl.h"
#include "shell/Log.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace tavrel {

namespace {

AcquisitionPrompts RealPrompts() {
    AcquisitionPrompts p;
    p.AskYesNo = [](QWidget* parent, const QString& caption, const QString& text) {
        return QMessageBox::warning(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    };
    p.Warning = [](QWidget* parent, const QString& caption, const QString& text) {
        QMessageBox::warning(parent, caption, text);
    };
    p.Information = [](QWidget* parent, const QString& caption, const QString& text) {
        QMessageBox::information(parent, caption, text);
    };
    p.OpenFile = [](QWidget* parent, const QString& caption, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
    };
    p.Folder = [](QWidget* parent, const QString& caption) {
        return QFileDialog::getExistingDirectory(parent, caption);
    };
    p.ExecDialog = [](QDialog& dialog) { return dialog.exec(); };
    p.Eject = [](char letter, char currentDrive) {
        // The user asked for the eject ("Eject Media When Finished"): a failure is logged and
        // shown.
        const std::string failure = EjectCD(letter, currentDrive);
        if (!failure.empty())
            AppLog::Instance().Add(failure, 2, true);
    };
    return p;
}

} // namespace

AcquisitionPrompts& AddDiscPrompts() {
    static AcquisitionPrompts prompts = RealPrompts();
    return prompts;
}

void ResetAddDiscPrompts() {
    AddDiscPrompts() = RealPrompts();
}

} // namespace tavrel
