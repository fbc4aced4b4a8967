#include "acquisition/TrayControl.h"

#include "acquisition/DriveInfo.h"
#include "platform/Mci.h"

#include <cctype>

namespace tavrel {

namespace {

void MoveDoor(char letter, char currentDrive, const char* door, const MciSender& send) {
    if (letter == 0)
        letter = currentDrive;
    const std::string alias = DriveAlias(letter);
    if (send("open " + std::string(1, letter) + ": type cdaudio alias " + alias +
             " shareable wait") != 0)
        return;
    send("set " + alias + " door " + door + " wait");
    send("close " + alias + " wait");
}

unsigned SystemSend(std::string_view command) {
    return mciSendString(command);
}

} // namespace

std::string DriveAlias(char letter) {
    return "KORVANE_DRIVE" + std::string(1, letter);
}

void EjectCD(char letter, char currentDrive, const MciSender& send) {
    MoveDoor(letter, currentDrive, "open", send);
}

void InjectCD(char letter, char currentDrive, const MciSender& send) {
    MoveDoor(letter, currentDrive, "closed", send);
}

void EjectCD(char letter, char currentDrive) {
    EjectCD(letter, currentDrive, SystemSend);
}
void InjectCD(char letter, char currentDrive) {
    InjectCD(letter, currentDrive, SystemSend);
}

char CurrentDriveFromSetting(const std::optional<std::string>& lastCurCD) {
    if (!lastCurCD || lastCurCD->empty())
        return ' ';
    return (*lastCurCD)[0];
}

DriveMenuSetup SetUpDriveMenu(const DriveTable& drives, char currentDrive) {
    DriveMenuSetup setup;
    setup.CurrentDrive = currentDrive;
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        if (!IsCDDrive(drives, letter))
            continue;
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
        DriveMenuItem inject = eject;
        inject.action = DriveMenuItem::Action::Inject;
        inject.messageKey = "dc.dr_inject";
        inject.imageIndex = -1;
        setup.Items.push_back(separator);
        setup.Items.push_back(eject);
        setup.Items.push_back(inject);
    }
    setup.AddNewDiscEnabled = !setup.CdDrives.empty();
    return setup;
}

} // namespace tavrel
