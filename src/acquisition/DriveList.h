#pragma once

// What the drive selection dialog shows and allows, without the window: the rows its list is
// rebuilt with, which row is selected afterwards, and when "Eject Media When Finished" and OK
// are enabled.

#include "acquisition/DriveInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

struct DriveRow {
    std::string Caption; // the letter, upper case
    int ImageIndex = -1; // see DriveImageIndex
    unsigned Kind = DRIVE_UNKNOWN;
    std::string Label;
    std::string SizeText;
    std::string SerialText;
    std::int64_t Size = 0; // the row's data

    char Letter() const { return Caption.empty() ? 0 : Caption[0]; }
};

struct DriveListUpdate {
    std::vector<DriveRow> Rows;
    int SelectedRow = -1; // -1: no row selected
};

// Image of a drive kind in the dialog's image list: fixed 0, CD-ROM 1, RAM disk 2, removable 3,
// remote 4, anything else -1.
int DriveImageIndex(unsigned kind);

// Rebuilds the rows (UpdateDrives): letters C..Z in use, all of them or only removable and
// CD-ROM drives. previousSelectedRow is the row selected before (-1 for none); the preferred
// letter (either case, 0 for none) moves the selection to the row at its position in the
// enumeration, counted before the filter, so a filtered-out preferred drive selects the next
// listed one.
DriveListUpdate UpdateDrives(const DriveTable& drives, bool onlyRemovables, char preferred,
                             int previousSelectedRow, char decimalSeparator = '.');

// "Eject Media When Finished" is enabled for removable and CD-ROM drives only.
bool EjectEnabledFor(unsigned kind);

// OK is enabled only for a selected row with a size and a serial text other than "-".
bool OkEnabledFor(const DriveRow* selected);

struct DriveRowChange {
    bool EjectEnabled = false;
    bool OkEnabled = false;
    char SelectedDrive = 0; // the new SelectedDrive: the row's letter when OK is enabled,
                            // otherwise the value it had
};

// The row-change handler's decisions (lvDrivesChange). changed is the row whose state changed,
// selected the selected row (either may be null).
DriveRowChange lvDrivesChange(const DriveRow* changed, const DriveRow* selected,
                              char selectedDrive);

} // namespace tavrel
