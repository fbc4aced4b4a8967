#include "acquisition/ui/ChangesWindow.h"

#include "browser/ui/BrowserText.h"
#include "platform/Error.h"
#include "platform/Files.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

namespace tavrel {

TfrmChanges::TfrmChanges(QWidget* parent, const QString& title, const ContentChanges& changes,
                         const QString& note)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmChanges"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    QString summary = QString::fromStdString(changes.Summary());
    if (!note.isEmpty())
        summary += QLatin1Char('\n') + note;
    lblSummary = new QLabel(summary, this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    layout->addWidget(lblSummary);
    // The paths are catalogue bytes: shown through the display decoder.
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(changes.Items.size()));
    text_ = changes.Summary() + "\n";
    if (!note.isEmpty())
        text_ += note.toStdString() + "\n";
    for (const ContentChange& c : changes.Items) {
        const std::string line = DescribeChange(c);
        lines << ShowBytes(line);
        text_ += DisplayUtf8(line) + "\n";
    }
    model_ = new QStringListModel(lines, this);
    lvChanges = new QListView(this);
    lvChanges->setObjectName(QStringLiteral("lvChanges"));
    lvChanges->setModel(model_);
    lvChanges->setUniformItemSizes(true);
    lvChanges->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(lvChanges, 1);
    auto* buttons = new QHBoxLayout;
    btnSave = new QPushButton(tr("Save as text..."), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnClose = new QPushButton(tr("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(btnSave);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(640, 420);
}

std::string TfrmChanges::Text() const {
    return text_;
}

void TfrmChanges::SaveTo(const QString& path) const {
    const QByteArray name = QFile::encodeName(path);
    WriteFileAtomically(std::string(name.constData(), static_cast<std::size_t>(name.size())),
                        text_);
}

void TfrmChanges::btnSaveClick() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Save as text"), QString(),
                                                      tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    try {
        SaveTo(path);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

} // namespace tavrel
