#pragma once

// The media control interface on Linux: a small interpreter of the three command forms Tavrel
// sends to move a drive's tray,
//
//   open D: type cdaudio alias NAME [shareable] [wait]   opens the drive's device node
//   set NAME door open|closed [wait]                     CDROMEJECT / CDROMCLOSETRAY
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

// The device node with a door behind a drive letter: the node of an optical drive, "" for every
// other letter (virtual drives have no door).
std::string DoorDeviceOf(const DriveTable& table, char letter);

class MciInterpreter {
public:
    // Maps a drive letter to the device node to open ("" when the letter has no door).
    using DeviceResolver = std::function<std::string(char letter)>;

    explicit MciInterpreter(DeviceResolver resolve);
    ~MciInterpreter();
    MciInterpreter(const MciInterpreter&) = delete;
    MciInterpreter& operator=(const MciInterpreter&) = delete;

    unsigned Send(std::string_view command);
    // Number of devices open under an alias.
    std::size_t OpenCount() const { return open_.size(); }

private:
    unsigned Open(const std::vector<std::string>& words);
    unsigned Set(const std::vector<std::string>& words);
    unsigned Close(const std::vector<std::string>& words);

    DeviceResolver resolve_;
    std::map<std::string, int> open_; // upper-case alias -> descriptor (owned)
};

// The process-wide interpreter over the current drive table.
unsigned mciSendString(std::string_view command);

} // namespace tavrel
