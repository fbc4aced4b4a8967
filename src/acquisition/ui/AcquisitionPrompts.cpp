#include "acquisition/ui/AcquisitionPrompts.h"

#include "acquisition/TrayControl.h"
#include "shell/Log.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Prompts.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QWindow>

namespace tavrel {

namespace {

// A message box over its owner, usable even while the owner is disabled (the main window while a
// scan runs).
int Box(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, caption, text, buttons, owner);
    box.setDefaultButton(defaultButton);
    box.setEnabled(true);
    return box.exec();
}

AcquisitionPrompts RealPrompts() {
    AcquisitionPrompts p;
    p.AskYesNo = [](QWidget* parent, const QString& caption, const QString& text) {
        return Box(parent, QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) == QMessageBox::Yes;
    };
    p.Warning = [](QWidget* parent, const QString& caption, const QString& text) {
        Box(parent, QMessageBox::Warning, caption, text, QMessageBox::Ok, QMessageBox::Ok);
    };
    p.Information = [](QWidget* parent, const QString& caption, const QString& text) {
        Box(parent, QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
    };
    p.OpenFile = [](QWidget* parent, const QString& caption, const QString& filter) {
        const QString kind = DialogKind(filter);
        const QString file = OpenFileName(parent, caption, RememberedFolder(kind), filter);
        RememberFolder(kind, file);
        return file;
    };
    p.Folder = [](QWidget* parent, const QString& caption, const QString& start) {
        const QString folder = ExistingFolder(
            parent, caption,
            start.isEmpty() ? RememberedFolder(QStringLiteral("scanfolder")) : start);
        RememberFolder(QStringLiteral("scanfolder"), folder, true);
        return folder;
    };
    p.ExecDialog = [](QDialog& dialog) {
        // A dialog made without a parent (kept for the program's life) still opens over the
        // window that asked for it.
        if (!dialog.parentWidget() && frmMain) {
            // Not the progress window: it goes first, and the window manager would hand the
            // focus back to a window that is gone.
            QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                               : static_cast<QWidget*>(frmMain);
            if (owner && owner != &dialog) {
                dialog.winId();
                if (QWindow* handle = dialog.windowHandle())
                    handle->setTransientParent(owner->window()->windowHandle());
            }
        }
        return dialog.exec();
    };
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
