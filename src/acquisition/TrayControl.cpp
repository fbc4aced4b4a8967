/*
 * Moves drive trays with media-control commands and builds the drive items of the tray menu. Eject
 * and inject both go through MoveDoor, which opens the drive under its alias, sets the door and
 * then closes the alias. The overloads differ only in the sender and in how an error number
 * becomes text. SetUpDriveMenu looks for CD drives from c to z and picks the current drive.
 */
#include "acquisition/TrayControl.h"

#include "acquisition/DriveInfo.h"
#include "platform/Mci.h"

#include <cctype>

namespace tavrel {

namespace {

using Explainer = std::function<std::string(unsigned error)>;

std::string MoveDoor(char letter, char currentDrive, const char* door, const MciSender& send,
                     const Explainer& explain) {
    // A zero letter stands for the current drive.
    if (letter == 0)
        letter = currentDrive;
    const std::string alias = DriveAlias(letter);
    const std::string drive =
        std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) + ":";
    // Only a successful open creates the alias, so a failed open returns at once with nothing to
    // close.
    if (unsigned e = send("open " + std::string(1, letter) + ": type cdaudio alias " + alias +
                          " shareable wait");
        e != 0) {
        if (e == MCIERR_INVALID_DEVICE_NAME)
            return {}; // a letter without a tray (a virtual drive, no drive): nothing to move
        return drive + " " + explain(e);
    }
    std::string reason;
    // A failed door move is only remembered, so the alias opened above is still closed below.
    if (unsigned e = send("set " + alias + " door " + door + " wait"); e != 0)
        reason = drive + " " + explain(e);
    send("close " + alias + " wait");
    return reason;
}

// The forms that take a sender use this, so their text depends only on the number: error 5 gives
// "media control error 5".
std::string NumberOnly(unsigned error) {
    return "media control error " + std::to_string(error);
}

unsigned SystemSend(std::string_view command) {
    return mciSendString(command);
}

// The media-control layer's last error text, or the bare number when that text is empty.
std::string SystemExplain(unsigned error) {
    std::string reason = MciLastError();
    return reason.empty() ? NumberOnly(error) : reason;
}

} // namespace

std::string DriveAlias(char letter) {
    return "KORVANE_DRIVE" + std::string(1, letter);
}

std::string EjectCD(char letter, char currentDrive, const MciSender& send) {
    return MoveDoor(letter, currentDrive, "open", send, NumberOnly);
}

std::string InjectCD(char letter, char currentDrive, const MciSender& send) {
    return MoveDoor(letter, currentDrive, "closed", send, NumberOnly);
}

std::string EjectCD(char letter, char currentDrive) {
    return MoveDoor(letter, currentDrive, "open", SystemSend, SystemExplain);
}
std::string InjectCD(char letter, char currentDrive) {
    return MoveDoor(letter, currentDrive, "closed", SystemSend, SystemExplain);
}

// Only the first character counts, so "d:" gives 'd'. A missing or empty value gives the blank
// that SetUpDriveMenu treats as unset.
char CurrentDriveFromSetting(const std::optional<std::string>& lastCurCD) {
    if (!lastCurCD || lastCurCD->empty())
        return ' ';
    return (*lastCurCD)[0];
}

DriveMenuSetup SetUpDriveMenu(const DriveTable& drives, char currentDrive) {
    DriveMenuSetup setup;
    setup.CurrentDrive = currentDrive;
    // Letters go up from c, so CdDrives comes out in letter order, and a and b are never tried.
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        if (!IsCDDrive(drives, letter))
            continue;
        // Only the first CD drive found can replace CurrentDrive, and only when it is blank or
        // names no CD drive. For example, 'x' with CD drives e and f becomes 'e', while 'f' stays.
        if (setup.CdDrives.empty() &&
            (setup.CurrentDrive == ' ' || !IsCDDrive(drives, setup.CurrentDrive)))
            setup.CurrentDrive = letter;
        setup.CdDrives.push_back(letter);
        const std::string driveText =
            std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) +
            ":";
        DriveMenuItem separator;
        separator.caption = "-";
        separator.enabled = false;
        DriveMenuItem eject;
        eject.action = DriveMenuItem::Action::Eject;
        eject.messageKey = "dc.dr_eject";
        eject.driveText = driveText;
        eject.imageIndex = 8;
        eject.tag = letter;
        // The inject item keeps the eject item's drive text and tag, and differs in its action,
        // its key and its lack of an image.
        DriveMenuItem inject = eject;
        inject.action = DriveMenuItem::Action::Inject;
        inject.messageKey = "dc.dr_inject";
        inject.imageIndex = -1;
        setup.Items.push_back(separator);
        setup.Items.push_back(eject);
        setup.Items.push_back(inject);
    }
    // Adding a disc needs at least one CD drive.
    setup.AddNewDiscEnabled = !setup.CdDrives.empty();
    return setup;
}

} // namespace tavrel
