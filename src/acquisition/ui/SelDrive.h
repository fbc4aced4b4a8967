#pragma once
// The drive selection dialog TfrmSelDrive ("Select Drive"): the drives with their volumes, "Eject
// Media When Finished", "Only Removables" and a five-second refresh. Created by the add-disc
// command for one use and freed after it closes.
//
// Before showing it the caller sets SelectedDrive and the refresh mark (SetComponentTag(dialog,
// 1)); afterwards it reads the result, SelectedRowLetter() and cbEjectWhenFinished.
#include "acquisition/DriveList.h"

#include <QDialog>
#include <QIcon>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavrel {

class TframeBottom;

class TfrmSelDrive : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelDrive(QWidget* parent = nullptr);

    // The choice of "Eject Media When Finished", kept for the program's run (never saved).
    static bool EjectWhenFinished;
    // Where the drives come from (the current system unless a test sets another).
    std::function<DriveTable()> Drives = [] { return CurrentDrives(); };

    char SelectedDrive = 0;
    // The other ways to add a disc, offered in the dialog (most of all when it lists no drive):
    // the button chosen closes the dialog (rejected) and the caller adds the disc that way.
    enum Alternative { kNoAlternative, kFolder, kImage, kManual };
    Alternative ChosenAlternative = kNoAlternative;
    QLabel* lblNoDrives = nullptr;   // shown while no drive is listed
    QTreeWidget* lvDrives = nullptr; // children
    QCheckBox* cbEjectWhenFinished = nullptr;
    QCheckBox* cbOnlyRemovables = nullptr;
    QTimer* Timer1 = nullptr;
    TframeBottom* frameBottom = nullptr;

    void FormShow();
    void UpdateDrives(char preferred);
    // The refresh keeps the row the user chose (even a drive without a disc yet); only while the
    // user has chosen none does it select the preferred drive.
    void Timer1Timer() { UpdateDrives(UserDrive ? UserDrive : SelectedDrive); }
    void cbOnlyRemovablesClick() { UpdateDrives(UserDrive ? UserDrive : SelectedDrive); }
    // The drive letter of the row the user last selected (0: none yet).
    char UserDrive = 0;
    void cbEjectWhenFinishedClick();
    void lvDrivesChange(QTreeWidgetItem* changed);
    // The letter of the selected row (its caption's first character); 0 when none is selected.
    char SelectedRowLetter() const;
    // The rows as last built.
    const std::vector<DriveRow>& Rows() const { return rows_; }

    // The picture of a drive image index (0 fixed, 1 CD-ROM, 2 RAM disk, 3 removable, 4 remote).
    static QIcon DriveIcon(int imageIndex);

protected:
    void showEvent(QShowEvent* event) override;

private:
    const DriveRow* RowOf(const QTreeWidgetItem* item) const;
    std::vector<DriveRow> rows_;
    bool refreshing_ = false;
};

} // namespace tavrel
