/*
 * A dialog that shows a ContentChanges result: a word-wrapped summary with an optional note, a
 * read-only list with one line per change, and buttons to save the same text or close. The
 * constructor builds the shown lines and the text_ string in one pass over changes.Items, so
 * Text() and SaveTo() give exactly what was built when the dialog was made. Where the language
 * file has a message, it replaces the English word. Otherwise the English default or
 * ContentChanges::Summary() is used.
 */
#include "acquisition/ui/ChangesWindow.h"

#include "browser/ui/BrowserText.h"
#include "localisation/ui/FormTranslation.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "shell/ui/Prompts.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// A message of the language file, or the English text when it has none.
std::string Word(const char* key, const std::string& english) {
    const std::string text = GetMsg(key);
    // A lookup that returns the key itself, or an empty text, counts as missing. For example,
    // GetMsg("ch.added") returning "ch.added" yields the English text.
    return text == key || text.empty() ? english : text;
}

// The summary line in the language of the windows.
std::string SummaryText(const ContentChanges& c) {
    // With no "ch.summary" message at all, the summary stays the English one of ContentChanges,
    // and no words are looked up.
    if (GetMsg("ch.summary") == "ch.summary")
        return c.Summary();
    // The last format argument names what the comparison went by, chosen on ChecksumsCompared.
    const std::string by = c.ChecksumsCompared ? Word("ch.by_checksum", "checksum, size and time")
                                               : Word("ch.by_name", "name, size and time");
    // A translated format that raises a std::exception while formatting falls back to the English
    // summary, so the window still opens.
    try {
        return GetMsgFormat("ch.summary", c.Added, c.Removed, c.Changed, c.Unreadable,
                            c.FilesCompared, by);
    } catch (const std::exception&) {
        return c.Summary();
    }
}

// Starts from the English defaults of ChangeWords and passes each one as the fallback, so any word
// the language file lacks stays English.
ChangeWords WordsOfTheLanguage() {
    ChangeWords w;
    w.Added = Word("ch.added", w.Added);
    w.Missing = Word("ch.missing", w.Missing);
    w.Unreadable = Word("ch.unreadable", w.Unreadable);
    w.Changed = Word("ch.changed", w.Changed);
    w.NowFolder = Word("ch.now_folder", w.NowFolder);
    w.NowFile = Word("ch.now_file", w.NowFile);
    w.Checksum = Word("ch.checksum", w.Checksum);
    w.Size = Word("ch.size", w.Size);
    w.Time = Word("ch.time", w.Time);
    w.AtByte = Word("ch.at_byte", w.AtByte);
    return w;
}

} // namespace

TfrmChanges::TfrmChanges(QWidget* parent, const QString& title, const ContentChanges& changes,
                         const QString& note)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmChanges"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    // Kept as a std::string so the same summary also starts text_.
    const std::string summaryText = SummaryText(changes);
    QString summary = QString::fromStdString(summaryText);
    // The note goes on its own line below the summary, both in the label and in the saved text.
    if (!note.isEmpty())
        summary += QLatin1Char('\n') + note;
    lblSummary = new QLabel(summary, this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    layout->addWidget(lblSummary);
    // The paths are catalogue bytes: shown through the display decoder.
    QStringList lines;
    // One list entry per change.
    lines.reserve(static_cast<qsizetype>(changes.Items.size()));
    text_ = summaryText + "\n";
    const ChangeWords words = WordsOfTheLanguage();
    if (!note.isEmpty())
        text_ += note.toStdString() + "\n";
    for (const ContentChange& c : changes.Items) {
        const std::string line = DescribeChange(c, words);
        // The same described line feeds both outputs, in the same order: the list gets it through
        // ShowBytes, the saved text through DisplayUtf8.
        lines << ShowBytes(line);
        text_ += DisplayUtf8(line) + "\n";
    }
    model_ = new QStringListModel(lines, this);
    lvChanges = new QListView(this);
    lvChanges->setObjectName(QStringLiteral("lvChanges"));
    lvChanges->setModel(model_);
    lvChanges->setUniformItemSizes(true);
    // The lines pad their first word to a column: in a font of one width they line up.
    lvChanges->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The lines are read-only.
    lvChanges->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(lvChanges, 1);
    auto* buttons = new QHBoxLayout;
    btnSave = new QPushButton(tr("&Save as text..."), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnClose = new QPushButton(tr("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(btnSave);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    TranslateForm(this, false);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    // Close only accepts the dialog; nothing is written.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(640, 420);
}

std::string TfrmChanges::SummaryOf(const ContentChanges& changes) {
    return SummaryText(changes);
}

std::string TfrmChanges::Text() const {
    return text_;
}

void TfrmChanges::SaveTo(const QString& path) const {
    // QFile::encodeName gives the path in the local 8-bit file-name encoding. Its bytes are passed
    // with an explicit size.
    const QByteArray name = QFile::encodeName(path);
    WriteFileAtomically(std::string(name.constData(), static_cast<std::size_t>(name.size())),
                        text_);
}

void TfrmChanges::btnSaveClick() {
    const QString filter = WindowText("frmChanges", "dlgSave.filter",
                                      QStringLiteral("Text files (*.txt);;All files (*)"));
    const QString path =
        SaveFileName(this, btnSave->text().remove(QLatin1Char('&')).remove(QStringLiteral("...")),
                     QString(), filter);
    // A cancelled dialog gives an empty path, and nothing is written.
    if (path.isEmpty())
        return;
    try {
        SaveTo(path);
    } catch (const std::exception& e) {
        // A failed write shows the exception's message in a warning, and the dialog stays open.
        QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

} // namespace tavrel
