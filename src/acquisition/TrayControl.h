#pragma once

// Opening and closing drive trays, and the set-up of the drive items of the tray menu.

#include "platform/DriveTable.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Sends one media-control command, returning 0 or an error number.
using MciSender = std::function<unsigned(std::string_view command)>;

// The media-control alias of a drive: "KORVANE_DRIVE" + the letter in the case given.
std::string DriveAlias(char letter);

// Opens the tray of the drive (0 means currentDrive): open, "door open", close. Returns "" when
// the door moved or the letter has no tray (nothing to move), else why it did not ("D: cannot eject
// /dev/sr0: Device or resource busy"): the caller logs it, and shows it when the user asked for the
// eject. The forms without a sender go through mciSendString (and its door hook).
std::string EjectCD(char letter, char currentDrive, const MciSender& send);
// Closes the tray the same way with "door closed".
std::string InjectCD(char letter, char currentDrive, const MciSender& send);
std::string EjectCD(char letter, char currentDrive);
std::string InjectCD(char letter, char currentDrive);

// One item of the tray menu for a CD drive.
struct DriveMenuItem {
    enum class Action { None, Eject, Inject } action = Action::None;
    std::string caption;    // "-" for the separator, else filled by the window from messageKey
    std::string messageKey; // "dc.dr_eject" / "dc.dr_inject", formatted with driveText
    std::string driveText;  // the letter in upper case followed by ":"
    int imageIndex = -1;    // 8 for eject
    bool enabled = true;
    char tag = 0; // the letter in lower case; 0 for the separator
};

struct DriveMenuSetup {
    char CurrentDrive = ' ';
    std::vector<char> CdDrives;       // lower case, letter order
    std::vector<DriveMenuItem> Items; // three per CD drive, in order
    bool AddNewDiscEnabled = true;    // the main menu's "Add new disc..."
};

// The first character of the "LastCurCD" value, or a blank when there is none or it is empty.
char CurrentDriveFromSetting(const std::optional<std::string>& lastCurCD);

// The drive menu set-up: CD drives c..z, the menu items of each, and CurrentDrive (the value
// from the settings, replaced by the first CD drive when it is blank or not a CD drive).
DriveMenuSetup SetUpDriveMenu(const DriveTable& drives, char currentDrive);

} // namespace tavrel
