/*
 * Runs two commands on the open catalogue: a full copy of it into another folder, and a list of
 * its files and folders written as CSV or JSON lines. Each command refuses an empty catalogue,
 * asks for a target file, then does the work inside a window-modal progress dialog. The dialog's
 * callbacks pump the event loop, so it repaints and its Cancel button can be pressed while the
 * work runs on this thread. An Error raised by the work is logged, and the user sees the same
 * "export_cancel" message as after a cancel.
 */
#include "export/ui/CatalogueExportDialog.h"

#include "catalogue/Base.h"
#include "export/CatalogueCopy.h"
#include "export/ListExport.h"
#include "localisation/Language.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "shell/Log.h"
#include "shell/ui/Prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <algorithm>

namespace tavrel {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A message of the loaded language, or the English text when it has none.
QString MsgOr(const char* key, const char* english) {
    // A missing translation is detected by GetMsg handing back the key unchanged; MsgOr("warning",
    // "Warning") then shows "Warning".
    const std::string text = GetMsg(key);
    return text == key ? QString::fromLatin1(english) : Q(text);
}

// The bar runs from 0 to 1000 so that byte counts of any size fit an int range; the Progress
// callback scales into it.
constexpr int kBarSteps = 1000;

} // namespace

// A function-local static, created on first use and returned by reference so a test can assign to
// it; an empty std::function tests false and is skipped.
std::function<void(QProgressDialog& dialog)>& ExportProgressProbe() {
    static std::function<void(QProgressDialog&)> probe;
    return probe;
}

void ExportCatalogue(QWidget* owner, const TCDCBase& base) {
    // With no discs there is nothing to copy, so the user is told and no file dialog opens.
    if (base.Count() == 0) {
        ShowPlainMessage(owner, Q(GetMsg("no_discs")));
        return;
    }
    FileRequest request;
    request.Owner = owner;
    request.Save = true;
    request.Filter = QStringLiteral("Korvane Base (*.cdb)");
    request.DefaultSuffix = QStringLiteral("cdb");
    const QString chosen = ChooseFile(request);
    // An empty name means the file dialog was dismissed; the command ends without a message.
    if (chosen.isEmpty())
        return;
    const std::string file = chosen.toStdString();
    try {
        // Never over one of the open catalogue's own files, before anything is asked.
        CheckCopyTarget(base, file);
    } catch (const Error& e) {
        // The reason goes to the log, while the user gets only the generic cancel message.
        Log(e.what(), 2, false);
        ShowPlainMessage(owner, Q(GetMsg("export_cancel")));
        return;
    }
    // A target folder that already holds content files needs a Yes to go on; No is the default
    // button, so pressing Enter stops the command.
    if (FolderHoldsContentFiles(FolderOf(file)) &&
        !AskYesNo(owner, QMessageBox::Warning, MsgOr("warning", "Warning"),
                  Q(GetMsg("disc_exists")), QMessageBox::No))
        return;

    QProgressDialog dialog(MsgOr("export_copying", "Copying files..."),
                           MsgOr("export_stop", "Cancel"), 0, kBarSteps, owner);
    dialog.setObjectName(QStringLiteral("dlgExportCopy"));
    dialog.setWindowTitle(MsgOr("export_caption", "Export"));
    dialog.setWindowModality(Qt::WindowModal);
    // A minimum duration of 0 shows the dialog at once. With auto close and auto reset off,
    // reaching the maximum neither hides nor resets it; the command hides it itself once
    // CopyCatalogue returns.
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);
    CatalogueCopyCallbacks callbacks;
    // done is clamped to total before scaling, and multiplying before dividing keeps the fraction:
    // done 3 of total 8 gives 3 * 1000 / 8 = 375. A total of 0 leaves the bar alone and avoids a
    // division by zero.
    callbacks.Progress = [&dialog](std::uint64_t done, std::uint64_t total,
                                   const std::string& from) {
        dialog.setLabelText(Q(BaseNameOf(from)));
        if (total > 0)
            dialog.setValue(static_cast<int>(std::min(done, total) * kBarSteps / total));
        // Lets the modal dialog repaint and register a Cancel click while the copy blocks this
        // thread.
        QApplication::processEvents();
        if (ExportProgressProbe())
            ExportProgressProbe()(dialog);
    };
    // Polled by the copy; events are processed first so that a click made just now is seen.
    callbacks.Cancelled = [&dialog] {
        QApplication::processEvents();
        return dialog.wasCanceled();
    };
    // Writes the copy's catalogue file first (an error there ends the command before any copy),
    // then the content files; the open catalogue keeps its own Filename.
    const CatalogueCopyResult result = CopyCatalogue(base, file, callbacks);
    // The bar is set full whatever the outcome, just before the dialog is hidden.
    dialog.setValue(kBarSteps);
    dialog.hide();
    // Only a failure has its error logged; any status other than Copied, whether cancelled or
    // failed, shows "export_cancel".
    if (result.Status == CatalogueCopyStatus::Failed)
        Log(result.Error, 2, false);
    ShowPlainMessage(owner,
                     Q(GetMsg(result.Status == CatalogueCopyStatus::Copied ? "export_succes"
                                                                           : "export_cancel")));
}

void ExportCatalogueListCommand(QWidget* owner, const TCDCBase& base) {
    if (base.Count() == 0) {
        ShowPlainMessage(owner, Q(GetMsg("no_discs")));
        return;
    }
    FileRequest request;
    request.Owner = owner;
    request.Save = true;
    // The first filter entry is CSV and the second JSON lines, but the format is decided from the
    // chosen name alone, not from the selected filter.
    request.Filter =
        Q(GetMsg("exp.list_filter")) + QStringLiteral(" (*.csv);;JSON lines (*.jsonl)");
    request.DefaultSuffix = QStringLiteral("csv");
    const QString chosen = ChooseFile(request);
    if (chosen.isEmpty())
        return;
    // Compared without case: "Out.JSONL" gives JsonLines, and anything else, such as "out.txt",
    // gives Csv.
    const ListFormat format = chosen.endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive)
                                  ? ListFormat::JsonLines
                                  : ListFormat::Csv;
    // A null cancel text gives a dialog without a Cancel button. The range is 0..Count, so the
    // value is simply the disc index reached.
    QProgressDialog dialog(Q(GetMsg("exp.list_progress")), QString(), 0, base.Count(), owner);
    dialog.setObjectName(QStringLiteral("dlgExportList"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(0);
    std::uint64_t rows = 0;
    try {
        rows = ExportCatalogueList(
            base, format, chosen.toStdString(),
            [&dialog](int disc, int) {
                dialog.setValue(disc);
                QApplication::processEvents();
            },
            // A disc that cannot be read is left out; the log names it.
            [](int disc, const std::string& reason) {
                Log("Export: disc " + std::to_string(disc) + " skipped: " + reason, 2, false);
            });
    } catch (const Error& e) {
        dialog.hide();
        Log(e.what(), 2, false);
        ShowPlainMessage(owner, Q(GetMsg("export_cancel")));
        return;
    }
    dialog.hide();
    QString done;
    // GetMsgFormat throws Error when the translated format does not fit one whole-number argument;
    // the untranslated key text is shown instead.
    try {
        done = Q(GetMsgFormat("exported", static_cast<std::int64_t>(rows)));
    } catch (const Error&) {
        done = Q(GetMsg("exported")); // a translation whose format does not fit shows as it is
    }
    ShowPlainMessage(owner, done);
}

} // namespace tavrel
