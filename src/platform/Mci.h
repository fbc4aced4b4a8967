#pragma once

// The media control interface on Linux: a small interpreter of the three command forms Tavrel
// sends to move a drive's tray,
//
//   open D: type cdaudio alias NAME [shareable] [wait]   opens the drive's device node
//   set NAME door open|closed [wait]                     the door hook, else CDROMEJECT /
//                                                        CDROMCLOSETRAY
//   close NAME [wait]                                    closes the device node
//
// Keywords and aliases are compared without regard to case. Every call returns 0 or an
// MCIERR_* number; "wait" is the only behaviour there is (the ioctls return when the door has
// moved).

#include "platform/DriveTable.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrel {

// Error numbers (values as the Windows media control interface has them).
constexpr unsigned MCIERR_BASE = 256;
constexpr unsigned MCIERR_UNRECOGNIZED_KEYWORD = MCIERR_BASE + 3;
constexpr unsigned MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5;
constexpr unsigned MCIERR_HARDWARE = MCIERR_BASE + 6;
constexpr unsigned MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;
constexpr unsigned MCIERR_DEVICE_OPEN = MCIERR_BASE + 9;
constexpr unsigned MCIERR_CANNOT_LOAD_DRIVER = MCIERR_BASE + 10;
constexpr unsigned MCIERR_MISSING_PARAMETER = MCIERR_BASE + 17;
constexpr unsigned MCIERR_DUPLICATE_ALIAS = MCIERR_BASE + 33;

// How "set NAME door open|closed" reaches the drive when something other than the kernel's
// ioctls should move the door: the desktop program installs one that goes through the desktop's
// disk service (which unmounts the disc first, as a file manager does). Unavailable lets the
// ioctl try; Failed ends the command with MCIERR_HARDWARE and the reason.
enum class DoorMove { Open, Close };
struct DoorOutcome {
    enum class Kind { Done, Failed, Unavailable } kind = Kind::Unavailable;
    std::string reason; // for Failed
};
using DoorHook = std::function<DoorOutcome(const std::string& deviceNode, DoorMove move)>;

// The device node with a door behind a drive letter: the node of an optical drive, "" for every
// other letter (virtual drives have no door).
std::string DoorDeviceOf(const DriveTable& table, char letter);

class MciInterpreter {
public:
    // Maps a drive letter to the device node to open ("" when the letter has no door).
    using DeviceResolver = std::function<std::string(char letter)>;

    explicit MciInterpreter(DeviceResolver resolve, DoorHook door = {});
    ~MciInterpreter();
    MciInterpreter(const MciInterpreter&) = delete;
    MciInterpreter& operator=(const MciInterpreter&) = delete;

    unsigned Send(std::string_view command);
    // Number of devices open under an alias.
    std::size_t OpenCount() const { return open_.size(); }
    // Why the last command failed, in words ("" after a success).
    const std::string& LastError() const { return lastError_; }
    void SetDoorHook(DoorHook door) { door_ = std::move(door); }

private:
    unsigned Open(const std::vector<std::string>& words);
    unsigned Set(const std::vector<std::string>& words);
    unsigned Close(const std::vector<std::string>& words);

    struct OpenDevice {
        int fd = -1; // owned; -1 when the node did not open but a door hook may move it
        std::string node;
        std::string openError; // why it did not open
    };
    unsigned MoveDoor(const OpenDevice& device, DoorMove move);

    DeviceResolver resolve_;
    DoorHook door_;
    std::map<std::string, OpenDevice> open_; // upper-case alias -> device
    std::string lastError_;
};

// The process-wide interpreter over the current drive table.
unsigned mciSendString(std::string_view command);
// Why the process-wide interpreter's last command failed ("" after a success).
std::string MciLastError();
// Installs the door hook of the process-wide interpreter ({} for the ioctls alone).
void SetMciDoorHook(DoorHook door);

} // namespace tavrel
