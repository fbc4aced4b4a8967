/*
 * Builds the drive dialog's rows from one DriveTable snapshot and decides which row is selected
 * and which controls are enabled; the window only shows these results.
 */
#include "acquisition/DriveList.h"

#include <cctype>

namespace tavrel {

int DriveImageIndex(unsigned kind) {
    switch (kind) {
    case DRIVE_FIXED:
        return 0;
    case DRIVE_CDROM:
        return 1;
    case DRIVE_RAMDISK:
        return 2;
    case DRIVE_REMOVABLE:
        return 3;
    case DRIVE_REMOTE:
        return 4;
    default:
        return -1;
    }
}

DriveListUpdate UpdateDrives(const DriveTable& drives, bool onlyRemovables, char preferred,
                             int previousSelectedRow, char decimalSeparator) {
    DriveListUpdate result;
    // Bit n of the mask stands for the letter 'A' + n; the scan starts at C.
    const std::uint32_t mask = drives.GetLogicalDrives();
    const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(preferred)));
    std::size_t reselect =
        previousSelectedRow < 0 ? 0 : static_cast<std::size_t>(previousSelectedRow);
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if ((mask & (1u << (letter - 'A'))) == 0)
            continue;
        // The preferred letter is matched before the filter, so its index is the number of rows
        // listed so far. With C and D listed, E preferred but filtered out, and F listed, row 2
        // (F) is selected. If no row follows the preferred drive, nothing is selected.
        if (letter == wanted)
            reselect = result.Rows.size();
        const unsigned kind = drives.GetDriveType(letter);
        if (onlyRemovables && kind != DRIVE_REMOVABLE && kind != DRIVE_CDROM)
            continue;
        const VolumeSummary summary = GetVolumeSummary(drives, letter);
        DriveRow row;
        row.Caption = std::string(1, letter);
        row.ImageIndex = DriveImageIndex(kind);
        row.Kind = kind;
        row.Label = summary.Label;
        row.SizeText = SizeText(summary.Size, decimalSeparator);
        row.SerialText = summary.SerialText;
        row.Size = summary.Size;
        result.Rows.push_back(std::move(row));
    }
    // Without a preferred match, the previous row stays selected if it still exists.
    if (reselect < result.Rows.size())
        result.SelectedRow = static_cast<int>(reselect);
    return result;
}

bool EjectEnabledFor(unsigned kind) {
    return kind == DRIVE_REMOVABLE || kind == DRIVE_CDROM;
}

bool OkEnabledFor(const DriveRow* selected) {
    return selected != nullptr && selected->Size != 0 &&
           selected->SerialText != kNoVolumeSerialText;
}

DriveRowChange lvDrivesChange(const DriveRow* changed, const DriveRow* selected,
                              char selectedDrive) {
    DriveRowChange r;
    r.EjectEnabled = changed != nullptr && EjectEnabledFor(changed->Kind);
    r.OkEnabled = OkEnabledFor(selected);
    // The selected drive changes only when OK is enabled, so picking a drive without a volume
    // keeps the earlier letter.
    r.SelectedDrive = r.OkEnabled ? selected->Letter() : selectedDrive;
    return r;
}

} // namespace tavrel
