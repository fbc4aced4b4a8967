/*
 * Builds the three-page settings dialog: general, archives/ISO with the virtual-drive list, and
 * scan options. The caller loads current values through Fill and FillScanOptions. The virtual
 * drives live only in the tree widget until OK. The letter combo always lists the letters D to Z
 * not yet in that tree and is refilled after every change. OK copies the values into frmMain and
 * its Settings, rebuilds the drive table from the stored drives, then calls SetUpDriveItems.
 * Recompress runs the catalogue recompression with the shared progress window shown over this
 * modal dialog, using the values the dialog shows at that moment.
 */
#include "shell/ui/SettingsDialog.h"

#include "acquisition/Scanner.h"
#include "catalogue/CatalogueCommands.h"
#include "localisation/Language.h"
#include "localisation/ui/FormTranslation.h"
#include "platform/DriveTable.h"
#include "shell/Log.h"
#include "shell/ui/BottomFrame.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Progress.h"
#include "shell/ui/Prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

namespace tavrel {

namespace {

// Converts a std::string to QString, reading it as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Virtual drives take letters D to Z (C is the root file system).
constexpr char kFirstVirtualLetter = 'D';

QLabel* BoldLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// The constructor loads default scan options before TranslateForm runs, so a dialog that is never
// filled still shows valid values.
TfrmSettings::TfrmSettings(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(tr("Settings"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The ribbon strip over the pages: styling only.
    auto* strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("rbSettings"));
    strip->setFixedHeight(6);
    strip->setAutoFillBackground(true);
    strip->setBackgroundRole(QPalette::Highlight);
    layout->addWidget(strip);

    pcSettings = new QTabWidget(this);
    pcSettings->setObjectName(QStringLiteral("pcSettings"));
    layout->addWidget(pcSettings, 1);

    // "&General"
    tsGeneral = new QWidget(pcSettings);
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    auto* general = new QVBoxLayout(tsGeneral);
    cbUpdateHoldersOnStart = new QCheckBox(tr("Update holders list on start-up"), tsGeneral);
    cbUpdateHoldersOnStart->setObjectName(QStringLiteral("cbUpdateHoldersOnStart"));
    cbUpdateHoldersOnStart->hide(); // the list is rebuilt at every refresh anyway
    cbRestartOnShutdown =
        new QCheckBox(tr("Load with Windows, when program was not terminated manual"), tsGeneral);
    cbRestartOnShutdown->setObjectName(QStringLiteral("cbRestartOnShutdown"));
    cbRestartOnShutdown->setTristate(true);
    cbRestartOnShutdown->setCheckState(Qt::PartiallyChecked);
    cbRestartOnShutdown->hide(); // the program always restarts after a session end
    cbNoNotify = new QCheckBox(tr("Do not show notifications in system tray"), tsGeneral);
    cbNoNotify->setObjectName(QStringLiteral("cbNoNotify"));
    general->addWidget(cbUpdateHoldersOnStart);
    general->addWidget(cbRestartOnShutdown);
    general->addWidget(cbNoNotify);
    auto* compressRow = new QHBoxLayout;
    cbCompress = new QCheckBox(tr("Compress files greater then (kb)"), tsGeneral);
    cbCompress->setObjectName(QStringLiteral("cbCompress"));
    eCritFSize = new QSpinBox(tsGeneral);
    eCritFSize->setObjectName(QStringLiteral("eCritFSize"));
    // QSpinBox clamps any value outside 10..100000, including one passed to Fill.
    eCritFSize->setRange(10, 100000);
    eCritFSize->setValue(100);
    // The spin box starts disabled. cbCompressClick syncs it with the check box from Fill,
    // showEvent and every click.
    eCritFSize->setEnabled(false);
    compressRow->addWidget(cbCompress);
    compressRow->addWidget(eCritFSize);
    compressRow->addStretch(1);
    general->addLayout(compressRow);
    auto* recompressRow = new QHBoxLayout;
    btnRecompress = new QPushButton(tr("Recompress..."), tsGeneral);
    btnRecompress->setObjectName(QStringLiteral("btnRecompress"));
    recompressRow->addWidget(btnRecompress);
    recompressRow->addStretch(1);
    general->addLayout(recompressRow);
    general->addStretch(1);
    pcSettings->addTab(tsGeneral, tr("&General"));

    // "Archives/ISO"
    tsScanning = new QWidget(pcSettings);
    tsScanning->setObjectName(QStringLiteral("tsScanning"));
    auto* scanning = new QVBoxLayout(tsScanning);
    lblSupportedFormats = BoldLabel("lblSupportedFormats", tr("Supported formats :"), tsScanning);
    scanning->addWidget(lblSupportedFormats);
    lblImageFormats = new QLabel(QStringLiteral("ISO 9660 (Joliet), folders"), tsScanning);
    lblImageFormats->setObjectName(QStringLiteral("lblImageFormats"));
    scanning->addWidget(lblImageFormats);
    cbScanVirtual = new QGroupBox(tr("Scan virtual drives"), tsScanning);
    cbScanVirtual->setObjectName(QStringLiteral("cbScanVirtual"));
    auto* drives = new QVBoxLayout(cbScanVirtual);
    lvVirtualDrives = new QTreeWidget(cbScanVirtual);
    lvVirtualDrives->setObjectName(QStringLiteral("lvVirtualDrives"));
    lvVirtualDrives->setRootIsDecorated(false);
    lvVirtualDrives->setHeaderLabels({tr("Drive"), tr("ISO image or folder")});
    lvVirtualDrives->setColumnWidth(0, 50);
    drives->addWidget(lvVirtualDrives, 1);
    auto* driveButtons = new QHBoxLayout;
    cbDriveLetter = new QComboBox(cbScanVirtual);
    cbDriveLetter->setObjectName(QStringLiteral("cbDriveLetter"));
    SetComponentTag(cbDriveLetter, 128); // letters, not texts
    btnAddImage = new QPushButton(tr("Add image..."), cbScanVirtual);
    btnAddImage->setObjectName(QStringLiteral("btnAddImage"));
    btnAddFolder = new QPushButton(tr("Add folder..."), cbScanVirtual);
    btnAddFolder->setObjectName(QStringLiteral("btnAddFolder"));
    btnRemoveDrive = new QPushButton(tr("Remove"), cbScanVirtual);
    btnRemoveDrive->setObjectName(QStringLiteral("btnRemoveDrive"));
    driveButtons->addWidget(cbDriveLetter);
    driveButtons->addWidget(btnAddImage);
    driveButtons->addWidget(btnAddFolder);
    driveButtons->addStretch(1);
    driveButtons->addWidget(btnRemoveDrive);
    drives->addLayout(driveButtons);
    scanning->addWidget(cbScanVirtual, 1);
    Label2 = BoldLabel("Label2", tr("Supported formats :"), tsScanning);
    scanning->addWidget(Label2);
    // Format names are the same in every language.
    lblArchiveFormats = new QLabel(QStringLiteral("zip, 7z, rar, rar5, tar (gz, bz2, xz, zst, lz), "
                                                  "cab, lha/lzh, cpio, iso, xar"),
                                   tsScanning);
    lblArchiveFormats->setObjectName(QStringLiteral("lblArchiveFormats"));
    lblArchiveFormats->setWordWrap(true);
    scanning->addWidget(lblArchiveFormats);
    // Archives found while scanning are recorded with their members (setting ScanArchives).
    CheckBox1 = new QCheckBox(tr("Scan archives"), tsScanning);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    scanning->addWidget(CheckBox1);
    pcSettings->addTab(tsScanning, tr("Archives/ISO"));

    // "Scanning": what a scan reads beside the names, and what it leaves out.
    tsScanOptions = new QWidget(pcSettings);
    tsScanOptions->setObjectName(QStringLiteral("tsScanOptions"));
    auto* options = new QVBoxLayout(tsScanOptions);
    // Each file's checksum, stored beside the disc (settings ScanChecksums, ChecksumAlgorithm).
    auto* checksumRow = new QHBoxLayout;
    cbScanChecksums = new QCheckBox(tr("Compute checksums"), tsScanOptions);
    cbScanChecksums->setObjectName(QStringLiteral("cbScanChecksums"));
    cbChecksumAlgorithm = new QComboBox(tsScanOptions);
    cbChecksumAlgorithm->setObjectName(QStringLiteral("cbChecksumAlgorithm"));
    SetComponentTag(cbChecksumAlgorithm, 128); // algorithm names, the same in every language
    cbChecksumAlgorithm->addItem(QStringLiteral("XXH3-128"));
    cbChecksumAlgorithm->addItem(QStringLiteral("SHA-256"));
    checksumRow->addWidget(cbScanChecksums);
    checksumRow->addWidget(cbChecksumAlgorithm);
    checksumRow->addStretch(1);
    options->addLayout(checksumRow);
    // Tags, photo data, durations, descriptions and thumbnails (setting ScanDetails).
    cbScanDetails = new QCheckBox(tr("Read file details"), tsScanOptions);
    cbScanDetails->setObjectName(QStringLiteral("cbScanDetails"));
    cbScanDetails->setToolTip(tr("Music tags, photo data, video durations, file_id.diz and "
                                 "descript.ion texts, and thumbnails of pictures"));
    options->addWidget(cbScanDetails);
    // Names a scan skips (setting ScanExclude), one pattern a line.
    lblScanExclude =
        new QLabel(tr("Skip files and folders named (one pattern a line):"), tsScanOptions);
    lblScanExclude->setObjectName(QStringLiteral("lblScanExclude"));
    options->addWidget(lblScanExclude);
    mScanExclude = new QPlainTextEdit(tsScanOptions);
    mScanExclude->setObjectName(QStringLiteral("mScanExclude"));
    SetComponentTag(mScanExclude, 128);
    // Tab and Shift+Tab move on: a tab character never belongs in a name pattern.
    mScanExclude->setTabChangesFocus(true);
    options->addWidget(mScanExclude, 1);
    // The algorithm combo follows the check box while the dialog is open. FillScanOptions still
    // sets it enabled directly, because setChecked emits toggled only when the state actually
    // changes.
    connect(cbScanChecksums, &QCheckBox::toggled, cbChecksumAlgorithm, &QWidget::setEnabled);
    pcSettings->addTab(tsScanOptions, tr("&Scanning"));

    frameBottom1 = new TframeBottom(this);
    frameBottom1->setObjectName(QStringLiteral("frameBottom1"));
    layout->addWidget(frameBottom1);

    connect(cbCompress, &QCheckBox::clicked, this, [this] { cbCompressClick(); });
    connect(btnRecompress, &QPushButton::clicked, this, [this] { btnRecompressClick(); });
    connect(btnAddImage, &QPushButton::clicked, this, [this] { btnAddImageClick(); });
    connect(btnAddFolder, &QPushButton::clicked, this, [this] { btnAddFolderClick(); });
    connect(btnRemoveDrive, &QPushButton::clicked, this, [this] { btnRemoveDriveClick(); });
    // The strip's own default handlers are replaced by the dialog's.
    disconnect(frameBottom1->btnOK, nullptr, nullptr, nullptr);
    disconnect(frameBottom1->btnCancel, nullptr, nullptr, nullptr);
    connect(frameBottom1->btnOK, &QPushButton::clicked, this, [this] { frameBottom1btnOKClick(); });
    connect(frameBottom1->btnCancel, &QPushButton::clicked, this,
            [this] { frameBottom1btnCancelClick(); });

    FillScanOptions(false, ChecksumAlgorithm::Xxh3_128, DefaultScanExclude());
    resize(482, 305);
    TranslateForm(this, true);
    RegisterTranslatedWindow(this);
}

// Clears the drive rows and adds each given drive; SetVirtualDrive sorts the rows and refills the
// free letters as it goes.
void TfrmSettings::Fill(bool compress, int compressLimit, bool disableNotify,
                        const DriveList& drives, bool scanArchives) {
    CheckBox1->setChecked(scanArchives);
    cbCompress->setChecked(compress);
    eCritFSize->setValue(compressLimit);
    cbNoNotify->setChecked(disableNotify);
    lvVirtualDrives->clear();
    for (const auto& [letter, path] : drives)
        SetVirtualDrive(letter, path);
    cbCompressClick();
}

void TfrmSettings::FillScanOptions(bool checksums, ChecksumAlgorithm algorithm,
                                   const std::vector<std::string>& exclude, bool details) {
    cbScanChecksums->setChecked(checksums);
    cbScanDetails->setChecked(details);
    // Index 1 is SHA-256 and index 0 is XXH3-128, by the order the items were added; any other
    // algorithm shows as XXH3-128.
    cbChecksumAlgorithm->setCurrentIndex(algorithm == ChecksumAlgorithm::Sha256 ? 1 : 0);
    cbChecksumAlgorithm->setEnabled(checksums);
    QStringList lines;
    for (const std::string& p : exclude)
        lines << QString::fromUtf8(p.data(), static_cast<qsizetype>(p.size()));
    // One pattern per line, the same form that ScanExcludePatterns reads back.
    mScanExclude->setPlainText(lines.join(QLatin1Char('\n')));
}

// Example: the line "  *.tmp\t " becomes "*.tmp". Empty lines, and lines containing '|', are
// dropped.
std::vector<std::string> TfrmSettings::ScanExcludePatterns() const {
    std::vector<std::string> out;
    const QStringList lines = mScanExclude->toPlainText().split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // A tab that came in by pasting is no part of a name.
        QString clean = line;
        clean.remove(QLatin1Char('\t'));
        const QByteArray p = clean.trimmed().toUtf8();
        if (!p.isEmpty() && !p.contains('|'))
            out.emplace_back(p.constData(), static_cast<std::size_t>(p.size()));
    }
    return out;
}

// The map sorts the drives by letter (rows F, D give D, F) and keeps only the first row for a
// letter. Rows with an empty letter are skipped.
TfrmSettings::DriveList TfrmSettings::VirtualDrives() const {
    std::map<char, std::string> sorted;
    for (int i = 0; i < lvVirtualDrives->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lvVirtualDrives->topLevelItem(i);
        const QString letter = item->text(0);
        if (!letter.isEmpty())
            sorted.emplace(letter.at(0).toLatin1(), item->text(1).toStdString());
    }
    return DriveList(sorted.begin(), sorted.end());
}

void TfrmSettings::SetVirtualDrive(char letter, const std::string& path) {
    // The letter is upper-cased, so 'e' and 'E' name the same row. An existing row keeps its
    // place, and only its path is replaced.
    const QString key = QString(QLatin1Char(letter)).toUpper();
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < lvVirtualDrives->topLevelItemCount() && !item; ++i)
        if (lvVirtualDrives->topLevelItem(i)->text(0) == key)
            item = lvVirtualDrives->topLevelItem(i);
    if (!item) {
        item = new QTreeWidgetItem(lvVirtualDrives);
        item->setText(0, key);
    }
    item->setText(1, Q(path));
    // Sorting and refilling after every change keep the rows in letter order and keep the combo's
    // free letters in step.
    lvVirtualDrives->sortItems(0, Qt::AscendingOrder);
    FillFreeLetters();
}

// Offers the 23 letters D to Z that have no row. The previously selected letter stays selected
// while it is still free; otherwise the first free letter is chosen. When all 23 are taken, the
// combo is empty and both add buttons are disabled.
void TfrmSettings::FillFreeLetters() {
    const QString current = cbDriveLetter->currentText();
    cbDriveLetter->clear();
    for (char letter = kFirstVirtualLetter; letter <= 'Z'; ++letter) {
        const QString key(QLatin1Char{letter});
        if (lvVirtualDrives->findItems(key, Qt::MatchExactly, 0).isEmpty())
            cbDriveLetter->addItem(key);
    }
    const int index = cbDriveLetter->findText(current);
    cbDriveLetter->setCurrentIndex(index >= 0 ? index : 0);
    const bool free = cbDriveLetter->count() > 0;
    btnAddImage->setEnabled(free);
    btnAddFolder->setEnabled(free);
}

void TfrmSettings::showEvent(QShowEvent* event) {
    // Resyncs the spin box on every show, whatever Fill set while the dialog was hidden.
    cbCompressClick();
    QDialog::showEvent(event);
}

void TfrmSettings::cbCompressClick() {
    eCritFSize->setEnabled(cbCompress->isChecked());
}

// Without frmMain, OK only closes the dialog as accepted. The limit is taken from the spin box
// only while compression is checked; otherwise the previous limit is written back unchanged. The
// scan settings are written only when they differ from what is stored.
void TfrmSettings::frameBottom1btnOKClick() {
    if (frmMain) {
        Settings& settings = frmMain->AppSettings();
        frmMain->DisableNotifyInTray = cbNoNotify->isChecked();
        settings.SetDisableNotifyInTray(frmMain->DisableNotifyInTray);
        AppLog::Instance().SetNotificationsDisabled(frmMain->DisableNotifyInTray);
        // The compression values are taken over too, so that what the dialog shows is what the
        // program uses.
        frmMain->Compress = cbCompress->isChecked();
        if (frmMain->Compress)
            frmMain->CompressLimit = eCritFSize->value();
        settings.SetCompress(frmMain->Compress);
        settings.SetCompressLimit(frmMain->CompressLimit);
        if (settings.ScanArchives() != CheckBox1->isChecked())
            settings.SetScanArchives(CheckBox1->isChecked());
        if (settings.ScanChecksums() != cbScanChecksums->isChecked())
            settings.SetScanChecksums(cbScanChecksums->isChecked());
        if (settings.ScanDetails() != cbScanDetails->isChecked())
            settings.SetScanDetails(cbScanDetails->isChecked());
        const ChecksumAlgorithm algorithm = cbChecksumAlgorithm->currentIndex() == 1
                                                ? ChecksumAlgorithm::Sha256
                                                : ChecksumAlgorithm::Xxh3_128;
        if (settings.ChecksumAlgorithmSetting() != algorithm)
            settings.SetChecksumAlgorithm(algorithm);
        if (settings.ScanExclude() != ScanExcludePatterns())
            settings.SetScanExclude(ScanExcludePatterns());

        const DriveList drives = VirtualDrives();
        // Letters that are stored but no longer in the dialog are removed first. Every dialog
        // drive is then written, so the stored drives end up matching the dialog's list exactly.
        for (const auto& [letter, path] : settings.VirtualDrives()) {
            (void)path;
            bool kept = false;
            for (const auto& d : drives)
                kept = kept || d.first == letter;
            if (!kept)
                settings.RemoveVirtualDrive(letter);
        }
        for (const auto& [letter, path] : drives)
            settings.SetVirtualDrive(letter, path);
        // The drive table is rebuilt from the stored drives after the update, so the table matches
        // what the settings hold.
        DriveTableConfig config = GetDriveTableConfig();
        config.virtualDrives.clear();
        for (const auto& [letter, path] : settings.VirtualDrives())
            config.virtualDrives[letter] = path;
        SetDriveTableConfig(config);
        // An exception from SetUpDriveItems is reported through ApplicationEventsException, and
        // the dialog still closes as accepted.
        try {
            frmMain->SetUpDriveItems();
        } catch (const std::exception& e) {
            frmMain->ApplicationEventsException(Q(e.what()));
        }
    }
    done(QDialog::Accepted);
}

void TfrmSettings::frameBottom1btnCancelClick() {
    done(QDialog::Rejected);
}

void TfrmSettings::btnAddImageClick() {
    // Does nothing when no letter is free; otherwise the drive takes the combo's current letter.
    // With the filter below, ChooseFile remembers folders under the kind "isoiso": the letters of
    // "*.iso *.ISO", lower-cased.
    if (cbDriveLetter->count() == 0)
        return;
    FileRequest request;
    request.Owner = this;
    request.Filter = tr("ISO images (*.iso *.ISO);;All files (*)");
    const QString file = ChooseFile(request);
    if (!file.isEmpty())
        SetVirtualDrive(cbDriveLetter->currentText().at(0).toLatin1(), file.toStdString());
}

void TfrmSettings::btnAddFolderClick() {
    if (cbDriveLetter->count() == 0)
        return;
    QString folder;
    // A hook receives a request with the caption "folder" and no filter. The real dialog remembers
    // the chosen folder itself under "drivefolder", and a cancel stores nothing.
    if (Prompts().FileName) {
        FileRequest request;
        request.Owner = this;
        request.Caption = QStringLiteral("folder");
        folder = Prompts().FileName(request);
    } else {
        folder = ExistingFolder(this, QString(), RememberedFolder(QStringLiteral("drivefolder")));
        RememberFolder(QStringLiteral("drivefolder"), folder, true);
    }
    // The folder is stored as an absolute path, whether a hook or the dialog supplied it.
    if (!folder.isEmpty())
        SetVirtualDrive(cbDriveLetter->currentText().at(0).toLatin1(),
                        QFileInfo(folder).absoluteFilePath().toStdString());
}

void TfrmSettings::btnRemoveDriveClick() {
    // Deleting the item removes its row from the tree; with no current item this deletes a null
    // pointer and does nothing. The refill offers the freed letter again.
    delete lvVirtualDrives->currentItem();
    FillFreeLetters();
}

void TfrmSettings::btnRecompressClick() {
    if (!frmMain)
        return;
    TfrmMain::BusyScope busy(frmMain, QStringLiteral("recompression"));
    // Returns without doing anything when busy.Started() is false.
    if (!busy.Started())
        return;
    TfrmProgress* progress = frmMain->ProgressWindow();
    RecompressCallbacks cb;
    cb.ShowMessage = [this](const char* key) { ShowPlainMessage(this, Q(GetMsg(key))); };
    // Disables this dialog and resets the progress window before showing it, as the progress
    // window's usage requires. ShowFor(this) puts the window over this modal dialog, so its Cancel
    // stays reachable.
    cb.Begin = [this, progress](const char* captionPrefixKey) {
        setEnabled(false);
        progress->Cancelled = false;
        progress->pbProgress->setValue(0);
        progress->lblProgress->clear();
        ProgressCaptionPrefix = Q(GetMsg(captionPrefixKey));
        progress->setWindowTitle(ProgressCaptionPrefix);
        // Over this modal dialog, so that its Cancel can be clicked.
        progress->ShowFor(this);
    };
    // The caption is the prefix plus the disc-numbered message, falling back to the plain message
    // when formatting throws. processEvents keeps the window painting between steps.
    cb.Progress = [progress](const RecompressProgress& p) {
        QString caption;
        try {
            caption = Q(GetMsgFormat(p.CaptionKey, p.DiscNumber));
        } catch (const std::exception&) {
            caption = Q(GetMsg(p.CaptionKey));
        }
        progress->setWindowTitle(ProgressCaptionPrefix + caption);
        progress->pbProgress->setValue(p.Position);
        progress->lblProgress->setText(Q(p.PercentText));
        QApplication::processEvents();
    };
    // Events run first, so a pending Cancel click or Escape has already set Cancelled before it is
    // read.
    cb.Cancelled = [progress] {
        QApplication::processEvents();
        return progress->Cancelled;
    };
    // Each failure is logged under the disc's name.
    cb.DiscFailed = [](const TCDCDisc& disc, const std::string& error) {
        Log(disc.Name + ": " + error, 2, false);
    };
    // Undoes Begin: hides the progress window and re-enables this dialog.
    cb.End = [this, progress] {
        progress->hide();
        setEnabled(true);
    };
    // Formats the disc count and saved bytes into the message, falling back to the plain text when
    // formatting throws, and shows it as an information box owned by this dialog.
    cb.Summary = [this](const char* key, int discsDone, double savedBytes) {
        std::string text;
        try {
            text = GetMsgFormat(key, discsDone, savedBytes);
        } catch (const std::exception&) {
            text = GetMsg(key);
        }
        MessageRequest box;
        box.Owner = this;
        box.Icon = QMessageBox::Information;
        box.Text = Q(text);
        ShowMessage(box);
    };
    // The run uses the values the dialog shows now.
    const bool compress = cbCompress->isChecked();
    const std::int64_t limit = eCritFSize->value();
    // When the run throws, this restores the same state End would (hidden progress window, enabled
    // dialog), so the dialog is not left disabled, and then reports the error.
    try {
        RecompressCatalogue(frmMain->Catalogue(), compress, limit, cb);
    } catch (const std::exception& e) {
        progress->hide();
        setEnabled(true);
        frmMain->ApplicationEventsException(Q(e.what()));
    }
}

} // namespace tavrel
