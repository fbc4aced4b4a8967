/*
 * Writes every disc of the open catalogue into one web page. The command refuses an empty
 * catalogue and asks for an .html or .htm target. It fills SiteExportOptions from the loaded
 * language: its code page, its code in lower case and its page texts. ExportSite then runs with
 * callbacks that drive a cancellable progress dialog counted in discs. Errors are logged and shown
 * as the cancel message. Discs whose content could not be read are logged one by one, but they do
 * not stop the page.
 */
#include "export/ui/SiteExportCommand.h"

#include "catalogue/Base.h"
#include "export/SiteExport.h"
#include "localisation/Language.h"
#include "platform/Error.h"
#include "shell/Log.h"
#include "shell/ui/Prompts.h"

#include <QApplication>
#include <cctype>

namespace tavrel {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A GetMsg result equal to the key counts as untranslated, and the English text is used.
QString MsgOr(const char* key, const char* english) {
    const std::string text = GetMsg(key);
    return text == key ? QString::fromLatin1(english) : Q(text);
}

} // namespace

std::function<void(QProgressDialog& dialog)>& SiteExportProgressProbe() {
    static std::function<void(QProgressDialog&)> probe;
    return probe;
}

void ExportSiteCommand(QWidget* owner, const TCDCBase& base) {
    if (base.Count() == 0) {
        ShowPlainMessage(owner, Q(GetMsg("no_discs")));
        return;
    }
    FileRequest request;
    request.Owner = owner;
    request.Save = true;
    request.Filter = MsgOr("exp.site_filter", "Web page") + QStringLiteral(" (*.html *.htm)");
    request.DefaultSuffix = QStringLiteral("html");
    const QString chosen = ChooseFile(request);
    if (chosen.isEmpty())
        return;
    // The range is 0..Count, so the Progress callback sets the number of discs written directly.
    QProgressDialog dialog(MsgOr("exp.site_progress", "Writing the web page..."),
                           MsgOr("export_stop", "Cancel"), 0, base.Count(), owner);
    dialog.setObjectName(QStringLiteral("dlgExportSite"));
    dialog.setWindowTitle(MsgOr("export_caption", "Export"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);

    SiteExportOptions options;
    options.CodePage = LanguageCodePage();
    options.Lang = LanguageCode();
    // Lower-cased byte by byte, so "EN" becomes "en". The cast to unsigned char keeps std::tolower
    // defined for bytes above 0x7F.
    for (char& c : options.Lang)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    options.Texts = SiteTexts();
    SiteExportCallbacks callbacks;
    callbacks.Progress = [&dialog](int done, int) {
        dialog.setValue(done);
        QApplication::processEvents();
        if (SiteExportProgressProbe())
            SiteExportProgressProbe()(dialog);
    };
    // Polled by ExportSite; events are processed first so that a fresh click is seen.
    callbacks.Cancelled = [&dialog] {
        QApplication::processEvents();
        return dialog.wasCanceled();
    };
    SiteExportResult result;
    try {
        // A file path chosen in the dialog, not catalogue text.
        result = ExportSite(base, chosen.toStdString(), options, callbacks);
    } catch (const Error& e) {
        dialog.hide();
        Log(e.what(), 2, false);
        ShowPlainMessage(owner, Q(GetMsg("export_cancel")));
        return;
    }
    dialog.hide();
    // Logged even when the export was cancelled afterwards.
    for (const std::string& disc : result.Unreadable)
        Log("Web page export: left out the content of " + disc, 1, false);
    // A cancel arrives as a flag in the result, not as an exception, and it shows the same message
    // as an error.
    if (result.Cancelled) {
        ShowPlainMessage(owner, Q(GetMsg("export_cancel")));
        return;
    }
    QString done;
    // A translation whose format does not fit one whole number falls back to the bare message
    // text.
    try {
        done = Q(GetMsgFormat("exp.site_done", static_cast<std::int64_t>(result.Discs)));
    } catch (const Error&) {
        done = Q(GetMsg("exp.site_done"));
    }
    ShowPlainMessage(owner, done);
}

} // namespace tavrel
