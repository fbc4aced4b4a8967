#pragma once

#include "catalogue/ChecksumFile.h"
// The dialog "Settings" (TfrmSettings), created once and shown again by the main window's
// SettingsClick, which fills it from the current values first.
//
// "&General": notifications, the compression of large content files and "Recompress...", which
// rewrites the catalogue's content files now. OK takes over the notification switch and the two
// compression values and writes them to the settings file; Cancel takes over nothing.
// "Archives/ISO": the table of virtual drives (settings section [DRIVES]): a drive letter standing
// for an ISO image file or a folder, treated like a disc in a drive. OK writes the table and the
// drive list uses it from then on.
#include <QDialog>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QPlainTextEdit;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace tavrel {

class TframeBottom;

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    using DriveList = std::vector<std::pair<char, std::string>>;

    explicit TfrmSettings(QWidget* parent = nullptr);

    // The values SettingsClick fills in before each showing.
    void Fill(bool compress, int compressLimit, bool disableNotify, const DriveList& drives,
              bool scanArchives = false);
    // The virtual drives as the table holds them now, in letter order.
    DriveList VirtualDrives() const;
    // Adds or replaces the drive of a letter in the table (not yet in the settings file).
    void SetVirtualDrive(char letter, const std::string& path);

    void cbCompressClick();
    void frameBottom1btnOKClick();
    void frameBottom1btnCancelClick();
    void btnRecompressClick();
    void btnAddImageClick();
    void btnAddFolderClick();
    void btnRemoveDriveClick();

    QTabWidget* pcSettings = nullptr; // Not owned (children), like all below.
    QWidget* tsGeneral = nullptr;
    QCheckBox* cbUpdateHoldersOnStart = nullptr; // hidden: it has no effect
    QCheckBox* cbRestartOnShutdown = nullptr;    // hidden: it has no effect
    QCheckBox* cbNoNotify = nullptr;
    QCheckBox* cbCompress = nullptr;
    QSpinBox* eCritFSize = nullptr;
    QPushButton* btnRecompress = nullptr;
    QWidget* tsScanning = nullptr;
    QWidget* tsScanOptions = nullptr; // "Scanning": checksums, details, skipped names
    QLabel* lblSupportedFormats = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblImageFormats = nullptr;
    QLabel* lblArchiveFormats = nullptr;
    QGroupBox* cbScanVirtual = nullptr; // "Scan virtual drives": the table of virtual drives
    QTreeWidget* lvVirtualDrives = nullptr;
    QComboBox* cbDriveLetter = nullptr;
    QPushButton* btnAddImage = nullptr;
    QPushButton* btnAddFolder = nullptr;
    QPushButton* btnRemoveDrive = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* cbScanChecksums = nullptr;     // "Compute checksums" (ScanChecksums)
    QCheckBox* cbScanDetails = nullptr;       // "Read file details" (ScanDetails)
    QComboBox* cbChecksumAlgorithm = nullptr; // XXH3-128 / SHA-256 (ChecksumAlgorithm)
    QLabel* lblScanExclude = nullptr;
    QPlainTextEdit* mScanExclude = nullptr; // one name pattern a line (ScanExclude)
    TframeBottom* frameBottom1 = nullptr;

    // The checksum and exclusion settings of the scan page.
    void FillScanOptions(bool checksums, ChecksumAlgorithm algorithm,
                         const std::vector<std::string>& exclude, bool details = false);
    std::vector<std::string> ScanExcludePatterns() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillFreeLetters();
};

} // namespace tavrel
