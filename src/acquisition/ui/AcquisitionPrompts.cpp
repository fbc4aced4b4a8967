#include "acquisition/ui/AcquisitionPrompts.h"

#include "acquisition/TrayControl.h"
#include "shell/ui/MainWindow.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QWindow>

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
    p.ExecDialog = [](QDialog& dialog) {
        // A dialog made without a parent (kept for the program's life) still opens over the
        // window that asked for it.
        if (!dialog.parentWidget() && frmMain) {
            QWidget* owner = frmMain->DialogOwner();
            if (owner && owner != &dialog) {
                dialog.winId();
                if (QWindow* handle = dialog.windowHandle())
                    handle->setTransientParent(owner->window()->windowHandle());
            }
        }
        return dialog.exec();
    };
    p.Eject = [](char letter, char currentDrive) { EjectCD(letter, currentDrive); };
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
