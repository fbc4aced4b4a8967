/*
 * Exports the open catalogue by saving its catalogue file under a path the user picks, then
 * copying every disc's content file into that file's folder under a modal progress dialog.
 * ExportCatalogue gathers the paths and calls CopyFilesWithProgress. That function sizes the whole
 * job first, then has CopyOne copy each file in 1 MiB pieces, moving one bar by bytes done over
 * all files. Cancel and the test probe are checked after every piece and after every file. The
 * first failure or cancel ends the run, and the result comes back as a CopyOutcome.
 */
#include "export/CatalogueExportDialog.h"

#include "catalogue/Base.h"
#include "catalogue/CatalogueCommands.h"
#include "localisation/Language.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "shell/Log.h"
#include "shell/Prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavrel {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Read buffer size for each copy; the bar and Cancel are checked once per piece.
constexpr std::size_t kPiece = 1 << 20;
// The bar runs from 0 to kBarSteps, so progress moves in tenths of a percent whatever the byte
// total is.
constexpr int kBarSteps = 1000;

// Copies one file; false when the user cancelled.
bool CopyOne(const std::string& source, const std::string& target, QProgressDialog& dialog,
             std::uint64_t& done, std::uint64_t total) {
    // O_CLOEXEC keeps the descriptor out of any process started while the copy runs; the Closer
    // below closes it on every exit, including throws.
    const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error("Cannot read " + source + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    AtomicFileWriter writer(target);
    std::string piece(kPiece, '\0');
    for (;;) {
        // Interrupted reads (EINTR) are retried; any other read error throws, which the caller
        // turns into a Failed outcome.
        const ssize_t n = read(fd, piece.data(), piece.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Error("Cannot read " + source + ": " + std::strerror(errno));
        }
        if (n == 0)
            break;
        writer.Write(piece.data(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
        // Bytes count across all files: with 12 MiB in total and 3 MiB done, the bar shows
        // 3*1000/12 = 250. The min caps done at total if a file grew after it was measured, and a
        // total of 0 skips the division.
        if (total > 0)
            dialog.setValue(
                static_cast<int>(std::min<std::uint64_t>(done, total) * kBarSteps / total));
        // Lets the dialog paint and take the Cancel click; without it, wasCanceled would not
        // change while a copy runs.
        QApplication::processEvents();
        if (ExportProgressProbe())
            ExportProgressProbe()(dialog);
        if (dialog.wasCanceled())
            return false; // the writer drops its temporary file
    }
    // Reached only after the whole source was read; a cancel or an exception never gets here.
    writer.Commit();
    return true;
}

} // namespace

std::function<void(QProgressDialog& dialog)>& ExportProgressProbe() {
    // Function-local static: one probe shared by every export, empty until something assigns to
    // the returned reference.
    static std::function<void(QProgressDialog&)> probe;
    return probe;
}

CopyOutcome CopyFilesWithProgress(QWidget* owner, const std::vector<std::string>& files,
                                  const std::string& folder) {
    // Missing files add nothing to the total; open throws when their turn comes, so the run ends
    // as Failed.
    std::uint64_t total = 0;
    for (const std::string& file : files)
        if (FileExists(file))
            total += FileSize(file);
    QProgressDialog dialog(QObject::tr("Copying files..."), QObject::tr("Cancel"), 0, kBarSteps,
                           owner);
    dialog.setObjectName(QStringLiteral("dlgExportCopy"));
    // Window-modal: blocks input to the owner's window while the copy loop runs.
    dialog.setWindowModality(Qt::WindowModal);
    // Shown at once. The dialog neither closes nor resets on reaching the maximum, so it stays up
    // and at its value until the end.
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);

    CopyOutcome outcome;
    std::uint64_t done = 0;
    for (const std::string& file : files) {
        dialog.setLabelText(Q(BaseNameOf(file)));
        try {
            // The folder is joined to the base name as it is, so it must end with a separator.
            if (!CopyOne(file, folder + BaseNameOf(file), dialog, done, total)) {
                outcome.Result = CopyResult::Cancelled;
                break;
            }
        } catch (const std::exception& e) {
            outcome.Result = CopyResult::Failed;
            outcome.Error = e.what();
            break;
        }
        // Checked again after each file, so a cancel pressed after a file's last piece stops the
        // run before the next file begins.
        if (ExportProgressProbe())
            ExportProgressProbe()(dialog);
        if (dialog.wasCanceled()) {
            outcome.Result = CopyResult::Cancelled;
            break;
        }
    }
    dialog.setValue(kBarSteps);
    return outcome;
}

void ExportCatalogue(QWidget* owner, const TCDCBase& base) {
    // An empty catalogue is refused before any file is asked for.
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
    if (chosen.isEmpty())
        return;
    const std::string file = chosen.toStdString();
    const std::string target = FolderOf(file);
    // Asks only when the chosen folder already holds content files; answering No (the default)
    // leaves them untouched.
    if (FolderHoldsContentFiles(target) &&
        !AskYesNo(owner, QMessageBox::Warning, QObject::tr("Warning"), Q(GetMsg("disc_exists")),
                  QMessageBox::No))
        return;
    std::vector<std::string> files;
    files.reserve(base.Discs.size());
    for (const auto& disc : base.Discs)
        files.push_back(TCDCBase::ContentFileName(disc->Number, base.BaseFolder));
    // Writes the copy's catalogue file; the open catalogue keeps its own Filename.
    base.Save(file);
    const CopyOutcome outcome = CopyFilesWithProgress(owner, files, target);
    // Failed and Cancelled both show the cancel message; only a failure is logged with its cause.
    if (outcome.Result == CopyResult::Failed)
        Log(outcome.Error, 2, false);
    ShowPlainMessage(owner, Q(GetMsg(outcome.Result == CopyResult::Succeeded ? "export_succes"
                                                                             : "export_cancel")));
}

} // namespace tavrel
