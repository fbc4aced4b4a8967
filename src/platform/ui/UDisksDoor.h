#pragma once
// Moving a drive's door through the desktop's disk service, UDisks2 on the system bus, as a file
// manager does: the medium's mounted file systems are unmounted first, then the drive ejects.
// The kernel refuses to eject a disc that is mounted, and the desktop mounts almost every disc,
// so the plain ioctl alone rarely works; UDisks2 does this without root for the user at the
// seat. UDisks2 has no "close tray" call: closing stays with the ioctl.
#include "platform/Mci.h"

#include <QString>
#include <string>

namespace tavrel {

class UDisksDoor {
public:
    // Talks to org.freedesktop.UDisks2 on the D-Bus connection of that name (as QDBusConnection
    // names them: the system bus in the program, a private bus in tests).
    explicit UDisksDoor(QString connectionName);

    // Unavailable when the bus or the service is not there, or the service does not know the
    // device node (the ioctl tries then); Failed with UDisks2's reason; Done when the drive
    // ejected.
    DoorOutcome Move(const std::string& deviceNode, DoorMove move);

    // Installs a door hook over the system bus into the process-wide media control interface.
    static void InstallSystemHook();

private:
    QString connectionName_;
};

} // namespace tavrel
