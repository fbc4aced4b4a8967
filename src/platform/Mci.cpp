/*
 * Interprets the text commands that open a drive, move its door and close it. Send splits a
 * command into words and hands it to Open, Set or Close by its first word. Open files the device
 * node under the upper-cased alias in open_, which Set and Close look up, so a door moves only
 * between an open and a close of one alias. A door move tries the hook before the CD-ROM ioctls.
 * One process-wide interpreter serves the free functions under a mutex.
 */
#include "platform/Mci.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace {

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Splits on whitespace with no quoting, so an alias cannot contain a space.
std::vector<std::string> Words(std::string_view command) {
    std::istringstream ss{std::string(command)};
    std::vector<std::string> w;
    for (std::string t; ss >> t;)
        w.push_back(t);
    return w;
}

} // namespace

std::string DoorDeviceOf(const DriveTable& table, char letter) {
    const DriveEntry* e = table.Find(letter);
    if (e == nullptr || e->source != DriveSource::OpticalDevice)
        return {};
    return e->device;
}

MciInterpreter::MciInterpreter(DeviceResolver resolve, DoorHook door)
    : resolve_(std::move(resolve))
    , door_(std::move(door)) {}

MciInterpreter::~MciInterpreter() {
    for (auto& [alias, device] : open_)
        if (device.fd >= 0)
            ::close(device.fd);
}

// lastError_ is cleared on each command, so LastError() only describes the latest one; a blank
// command is unrecognized.
unsigned MciInterpreter::Send(std::string_view command) {
    lastError_.clear();
    const auto words = Words(command);
    if (words.empty())
        return MCIERR_UNRECOGNIZED_COMMAND;
    const std::string verb = Upper(words[0]);
    if (verb == "OPEN")
        return Open(words);
    if (verb == "SET")
        return Set(words);
    if (verb == "CLOSE")
        return Close(words);
    return MCIERR_UNRECOGNIZED_COMMAND;
}

// Example: "open e: type cdaudio alias Tray wait" opens the node behind E under the key "TRAY";
// without an alias the device text is the alias, here key "E:". Keywords are checked before the
// device name, so "open x y" reports an unrecognized keyword, not an invalid device.
unsigned MciInterpreter::Open(const std::vector<std::string>& words) {
    if (words.size() < 2)
        return MCIERR_MISSING_PARAMETER;
    const std::string& device = words[1];
    std::string alias = device;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string k = Upper(words[i]);
        if (k == "TYPE" || k == "ALIAS") {
            if (i + 1 >= words.size())
                return MCIERR_MISSING_PARAMETER;
            if (k == "TYPE" && Upper(words[i + 1]) != "CDAUDIO")
                return MCIERR_CANNOT_LOAD_DRIVER;
            if (k == "ALIAS")
                alias = words[i + 1];
            ++i;
        } else if (k != "SHAREABLE" && k != "WAIT") {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
    }
    if (device.size() != 2 || device[1] != ':' ||
        !std::isalpha(static_cast<unsigned char>(device[0])))
        return MCIERR_INVALID_DEVICE_NAME;
    const std::string key = Upper(alias);
    // Aliases collide without regard to case, and an entry whose node failed to open still holds
    // its alias until it is closed.
    if (open_.count(key))
        return MCIERR_DUPLICATE_ALIAS;
    // A letter with no resolver, or one the resolver maps to "", is refused as an invalid device.
    const std::string node = resolve_ ? resolve_(device[0]) : std::string();
    if (node.empty())
        return MCIERR_INVALID_DEVICE_NAME;
    // Without O_NONBLOCK, opening a drive with an open tray or no disc fails or waits.
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const std::string error = "cannot open " + node + ": " + std::strerror(errno);
        // The disk service moves doors of nodes the user may not open: the alias stands, and
        // the ioctl reports this error if it has to try.
        if (door_) {
            // Stored with fd -1 and the open error kept; MoveDoor reports that error only when the
            // hook cannot move the door.
            open_[key] = OpenDevice{-1, node, error};
            return 0;
        }
        lastError_ = error;
        return MCIERR_DEVICE_OPEN;
    }
    open_[key] = OpenDevice{fd, node, {}};
    return 0;
}

unsigned MciInterpreter::Set(const std::vector<std::string>& words) {
    if (words.size() < 4)
        return MCIERR_MISSING_PARAMETER;
    auto it = open_.find(Upper(words[1]));
    if (it == open_.end())
        return MCIERR_INVALID_DEVICE_NAME;
    if (Upper(words[2]) != "DOOR")
        return MCIERR_UNRECOGNIZED_KEYWORD;
    const std::string how = Upper(words[3]);
    for (std::size_t i = 4; i < words.size(); ++i)
        if (Upper(words[i]) != "WAIT")
            return MCIERR_UNRECOGNIZED_KEYWORD;
    // Only "open" and "closed" are accepted; "close" as the state is an unrecognized keyword.
    DoorMove move;
    if (how == "OPEN")
        move = DoorMove::Open;
    else if (how == "CLOSED")
        move = DoorMove::Close;
    else
        return MCIERR_UNRECOGNIZED_KEYWORD;
    return MoveDoor(it->second, move);
}

// The hook decides first: Done succeeds without touching the fd, Failed ends with its reason, and
// Unavailable keeps its reason to append after the other error. Example: a node that did not open
// plus an unavailable hook give "cannot open NODE: REASON; HOOKREASON" with MCIERR_HARDWARE.
unsigned MciInterpreter::MoveDoor(const OpenDevice& device, DoorMove move) {
    const std::string& node = device.node;
    std::string hookError;
    if (door_) {
        DoorOutcome outcome = door_(node, move);
        if (outcome.kind == DoorOutcome::Kind::Done)
            return 0;
        if (outcome.kind == DoorOutcome::Kind::Failed) {
            lastError_ = std::move(outcome.reason);
            return MCIERR_HARDWARE;
        }
        hookError = outcome.reason;
    }
    if (device.fd < 0) {
        lastError_ = device.openError;
        if (!hookError.empty())
            lastError_ += "; " + hookError;
        return MCIERR_HARDWARE;
    }
    const unsigned long request = move == DoorMove::Open ? CDROMEJECT : CDROMCLOSETRAY;
    if (::ioctl(device.fd, request, 0) == 0)
        return 0;
    const int error = errno;
    lastError_ = std::string(move == DoorMove::Open ? "cannot eject " : "cannot close ") + node +
                 ": " + std::strerror(error);
    if (error == EBUSY)
        lastError_ += " (a file system on it is mounted)";
    if (!hookError.empty())
        lastError_ += "; " + hookError;
    return MCIERR_HARDWARE;
}

unsigned MciInterpreter::Close(const std::vector<std::string>& words) {
    if (words.size() < 2)
        return MCIERR_MISSING_PARAMETER;
    // Trailing words other than WAIT are refused before the alias is looked up.
    for (std::size_t i = 2; i < words.size(); ++i)
        if (Upper(words[i]) != "WAIT")
            return MCIERR_UNRECOGNIZED_KEYWORD;
    auto it = open_.find(Upper(words[1]));
    if (it == open_.end())
        return MCIERR_INVALID_DEVICE_NAME;
    if (it->second.fd >= 0)
        ::close(it->second.fd);
    // The entry goes whether or not it owned a descriptor, which frees its alias.
    open_.erase(it);
    return 0;
}

namespace {

// Resolves letters through CurrentDrives() at each open, so a drive table changed since start is
// seen; it has no door hook until SetMciDoorHook installs one.
struct SystemMci {
    std::mutex mutex;
    MciInterpreter interpreter{[](char letter) { return DoorDeviceOf(CurrentDrives(), letter); }};
};

SystemMci& System() {
    static SystemMci mci;
    return mci;
}

} // namespace

unsigned mciSendString(std::string_view command) {
    SystemMci& mci = System();
    std::lock_guard lock(mci.mutex);
    return mci.interpreter.Send(command);
}

// Returns a copy taken under the lock, because the interpreter's string changes with the next
// command.
std::string MciLastError() {
    SystemMci& mci = System();
    std::lock_guard lock(mci.mutex);
    return mci.interpreter.LastError();
}

void SetMciDoorHook(DoorHook door) {
    SystemMci& mci = System();
    std::lock_guard lock(mci.mutex);
    mci.interpreter.SetDoorHook(std::move(door));
}

} // namespace tavrel
