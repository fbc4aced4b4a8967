/*
 * Imports discs into the open catalogue from a cdcat catalogue or a delimited text list.
 * ImportDiscs asks for the file, then shows ImportOptionsDialog, which preselects a format from
 * the extension or, failing that, from the first 4096 bytes of the file. The chosen reader then
 * fills a CatalogueImport while a cancellable progress dialog runs. The progress callback throws a
 * local Cancelled error to stop the reader. Commit runs only after the reader returns, so any
 * exception skips it. Two static probes let tests drive the options dialog and the progress
 * dialog.
 */
#include "export/ui/ImportDialog.h"

#include "catalogue/Base.h"
#include "export/CdcatImport.h"
#include "localisation/Encoding.h"
#include "localisation/Language.h"
#include "platform/Files.h"
#include "shell/Log.h"
#include "shell/ui/Prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QVBoxLayout>
#include <algorithm>

namespace tavrel {

namespace {

QString Msg(const char* key) {
    return QString::fromStdString(GetMsg(key));
}

// A message with its arguments; a translation whose format does not fit them shows as it is.
template <typename... Args>
QString MsgFormat(const char* key, Args&&... args) {
    try {
        return QString::fromStdString(GetMsgFormat(key, std::forward<Args>(args)...));
    } catch (const Error&) {
        return Msg(key);
    }
}

constexpr int kBarSteps = 1000;

// Derives from Error, so in ImportDiscs the Cancelled handler has to come before the Error
// handler; in the other order a cancel would be reported as a failure.
class Cancelled : public Error {
public:
    Cancelled()
        : Error("cancelled") {}
};

} // namespace

// Function-local statics returned by reference; an empty std::function tests false, and the normal
// path runs.
std::function<void(QProgressDialog& dialog)>& ImportProgressProbe() {
    static std::function<void(QProgressDialog&)> probe;
    return probe;
}

std::function<int(ImportOptionsDialog& dialog)>& ImportOptionsProbe() {
    static std::function<int(ImportOptionsDialog&)> probe;
    return probe;
}

// Every widget is parented to the dialog or to gbText, so Qt deletes them together with the
// dialog.
ImportOptionsDialog::ImportOptionsDialog(const QString& file, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dlgImport"));
    setWindowTitle(Msg("imp.caption"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    cbFormat = new QComboBox(this);
    cbFormat->setObjectName(QStringLiteral("cbFormat"));
    // Index 0 is cdcat and index 1 is text; IsCdcat and the enable toggle at the end of the
    // constructor depend on this order.
    cbFormat->addItem(Msg("imp.fmt_cdcat"));
    cbFormat->addItem(Msg("imp.fmt_text"));
    top->addRow(Msg("imp.l_format"), cbFormat);
    layout->addLayout(top);

    gbText = new QGroupBox(Msg("imp.fmt_text"), this);
    gbText->setObjectName(QStringLiteral("gbText"));
    auto* form = new QFormLayout(gbText);
    cbSeparator = new QComboBox(gbText);
    cbSeparator->setObjectName(QStringLiteral("cbSeparator"));
    // Editable, so any separator can be typed; index 2 holds the translated Tab label, which
    // Options() maps to '\t'.
    cbSeparator->setEditable(true);
    cbSeparator->addItems(
        {QStringLiteral(","), QStringLiteral(";"), Msg("imp.tab"), QStringLiteral("|")});
    form->addRow(Msg("imp.l_separator"), cbSeparator);
    chHeader = new QCheckBox(Msg("imp.l_header"), gbText);
    chHeader->setObjectName(QStringLiteral("chHeader"));
    chHeader->setChecked(true);
    form->addRow(chHeader);
    edColumns = new QLineEdit(gbText);
    edColumns->setObjectName(QStringLiteral("edColumns"));
    edColumns->setPlaceholderText(QStringLiteral("path,size,date,time,comment"));
    form->addRow(Msg("imp.l_columns"), edColumns);
    edDateFormat = new QLineEdit(QStringLiteral("YYYY-MM-DD"), gbText);
    edDateFormat->setObjectName(QStringLiteral("edDateFormat"));
    form->addRow(Msg("imp.l_date"), edDateFormat);
    cbEncoding = new QComboBox(gbText);
    cbEncoding->setObjectName(QStringLiteral("cbEncoding"));
    cbEncoding->setEditable(true);
    // Item data holds the encoding name that is passed on. The first item's data is empty, so
    // choosing it passes an empty encoding rather than its translated label.
    cbEncoding->addItem(Msg("imp.enc_keep"), QString());
    for (const char* e : {"UTF-8", "windows-1252", "windows-1250", "windows-1251", "ISO-8859-1",
                          "ISO-8859-2", "ISO-8859-15", "CP437", "CP850", "UTF-16"})
        cbEncoding->addItem(QString::fromLatin1(e), QString::fromLatin1(e));
    form->addRow(Msg("imp.l_encoding"), cbEncoding);
    // Defaults to the file name without its last suffix: "list.v2.csv" gives "list.v2".
    edDiscName = new QLineEdit(QFileInfo(file).completeBaseName(), gbText);
    edDiscName->setObjectName(QStringLiteral("edDiscName"));
    form->addRow(Msg("imp.l_disc"), edDiscName);
    layout->addWidget(gbText);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    const QString ext = QFileInfo(file).suffix().toLower();
    // .hcf and .xml mean cdcat, and .csv, .tsv and .txt mean text. Any other extension is decided
    // by LooksLikeCdcat on the first 4096 bytes.
    bool cdcat = ext == QLatin1String("hcf") || ext == QLatin1String("xml");
    if (ext != QLatin1String("csv") && ext != QLatin1String("tsv") && ext != QLatin1String("txt") &&
        !cdcat)
        cdcat = LooksLikeCdcat(ReadFileRange(file.toStdString(), 0, 4096));
    if (ext == QLatin1String("tsv"))
        cbSeparator->setCurrentIndex(2);
    cbFormat->setCurrentIndex(cdcat ? 0 : 1);
    // The text options apply only to delimited files, so the group is disabled for cdcat; the
    // connection keeps it in step with later changes of format.
    gbText->setEnabled(!cdcat);
    connect(cbFormat, &QComboBox::currentIndexChanged, this,
            [this](int index) { gbText->setEnabled(index == 1); });
}

bool ImportOptionsDialog::IsCdcat() const {
    return cbFormat->currentIndex() == 0;
}

DelimitedOptions ImportOptionsDialog::Options() const {
    DelimitedOptions o;
    const QString sep = cbSeparator->currentText();
    // Tab is used only when index 2 is selected and its text is still the label. Otherwise a
    // single ASCII character other than the double quote is taken, and anything else, such as "::"
    // or an empty text, leaves o.Separator as DelimitedOptions sets it.
    if (cbSeparator->currentIndex() == 2 && sep == cbSeparator->itemText(2))
        o.Separator = '\t';
    else if (sep.size() == 1 && sep[0].unicode() < 0x80 && sep[0] != QLatin1Char('"'))
        o.Separator = static_cast<char>(sep[0].unicode());
    o.HeaderRow = chHeader->isChecked();
    // Each comma-separated field gets its 1-based position as a string: "path,-,size" sets
    // PathColumn to "1" and SizeColumn to "3". "-" and unknown names match nothing, so their
    // column is skipped. A repeated name keeps its last position. Empty text splits into one empty
    // field, which leaves every column empty.
    const QStringList fields = edColumns->text().split(QLatin1Char(','));
    for (int i = 0; i < fields.size(); ++i) {
        const QString f = fields[i].trimmed().toLower();
        const std::string column = std::to_string(i + 1);
        const std::pair<const char*, std::string*> known[] = {
            {"disc", &o.DiscColumn}, {"disc_number", &o.DiscNumberColumn},
            {"path", &o.PathColumn}, {"folder", &o.FolderColumn},
            {"name", &o.NameColumn}, {"type", &o.TypeColumn},
            {"size", &o.SizeColumn}, {"date", &o.DateColumn},
            {"time", &o.TimeColumn}, {"comment", &o.CommentColumn}};
        for (const auto& [name, target] : known)
            if (f == QLatin1String(name))
                *target = column;
    }
    o.DateFormat = edDateFormat->text().trimmed().toStdString();
    // A cleared date field falls back to the dialog's initial format.
    if (o.DateFormat.empty())
        o.DateFormat = "YYYY-MM-DD";
    // Typed text that matches an item's label uses that item's data, so the "keep" label yields an
    // empty string; other text, such as "KOI8-R", is passed as typed.
    int enc = cbEncoding->findText(cbEncoding->currentText());
    o.Encoding = (enc >= 0 ? cbEncoding->itemData(enc).toString() : cbEncoding->currentText())
                     .trimmed()
                     .toStdString();
    // A name the user typed: stored as UTF-8, as typed names are.
    o.DiscName = edDiscName->text().trimmed().toStdString();
    return o;
}

bool ImportDiscs(QWidget* owner, TCDCBase& base) {
    FileRequest request;
    request.Owner = owner;
    request.Caption = Msg("imp.caption");
    request.Filter = Msg("imp.filter") + QStringLiteral(" (*.hcf *.xml *.csv *.tsv *.txt);;* (*)");
    const QString chosen = ChooseFile(request);
    if (chosen.isEmpty())
        return false;
    ImportOptionsDialog options(chosen, owner);
    // The probe stands in for exec() and must return a dialog code; anything but Accepted ends the
    // command.
    int answer = ImportOptionsProbe() ? ImportOptionsProbe()(options) : options.exec();
    if (answer != QDialog::Accepted)
        return false;
    const std::string file = chosen.toStdString();

    // The Cancel label comes from Qt's own translation context, not from the message file.
    QProgressDialog dialog(Msg("imp.progress"), QProgressDialog::tr("Cancel"), 0, kBarSteps, owner);
    dialog.setObjectName(QStringLiteral("dlgImportProgress"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);
    // Scaled into 0..1000 as in the export; for example, done 1 of total 4 gives 250.
    ImportProgressFn progress = [&dialog](std::uint64_t done, std::uint64_t total) {
        if (total > 0)
            dialog.setValue(static_cast<int>(std::min(done, total) * kBarSteps / total));
        QApplication::processEvents();
        if (ImportProgressProbe())
            ImportProgressProbe()(dialog);
        // Raised between two reads of the file; the import takes everything back.
        if (dialog.wasCanceled())
            throw Cancelled();
    };
    std::size_t discs = 0, entries = 0, renamed = 0;
    try {
        // Too many discs: refused before anything is written.
        constexpr std::size_t kMax = CatalogueImport::kDefaultMaxDiscs;
        // Counted before CatalogueImport is built, so a file over the limit never reaches the
        // catalogue.
        if (options.IsCdcat() && CountCdcatDiscs(file, kMax) > kMax)
            throw ImportError(file + ": the file holds more than " + std::to_string(kMax) +
                              " discs, more than one import adds");
        CatalogueImport import(base, false);
        if (options.IsCdcat())
            ImportCdcatFile(file, import, progress);
        else
            ImportDelimitedFile(file, options.Options(), import, progress);
        import.Commit();
        // Totals come only from the summaries of the discs that were added.
        for (const ImportedSummary& s : import.Added()) {
            ++discs;
            entries += s.Entries;
            renamed += s.RenamedNames;
        }
    } catch (const Cancelled&) {
        dialog.hide();
        ShowPlainMessage(owner, Msg("imp.cancelled"));
        return false;
    } catch (const Error& e) {
        dialog.hide();
        Log(e.what(), 2, false);
        // The error text is converted for display the same way catalogue bytes are, before it is
        // formatted into the message.
        ShowPlainMessage(owner, MsgFormat("imp.failed", ToDisplayUtf8(e.what())));
        return false;
    }
    dialog.setValue(kBarSteps);
    dialog.hide();
    // Only the count is logged; the level and wording are separate from the user's message.
    if (renamed > 0)
        Log("Import: " + std::to_string(renamed) +
                " names held \"/\", which separates folders: it is stored as \"_\"",
            1, false);
    // Nothing added: false is returned, so the caller has no views to refresh.
    if (discs == 0) {
        ShowPlainMessage(owner, Msg("imp.none"));
        return false;
    }
    // The disc and entry counts are narrowed to int for the message arguments.
    const QString done = MsgFormat("imp.done", static_cast<int>(discs), static_cast<int>(entries));
    Log(done.toStdString(), 0, false);
    ShowPlainMessage(owner, done);
    return true;
}

} // namespace tavrel
