#include "platform/Mci.h"

#include <cctype>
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

MciInterpreter::MciInterpreter(DeviceResolver resolve)
    : resolve_(std::move(resolve)) {}

MciInterpreter::~MciInterpreter() {
    for (auto& [alias, fd] : open_)
        ::close(fd);
}

unsigned MciInterpreter::Send(std::string_view command) {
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
    if (open_.count(key))
        return MCIERR_DUPLICATE_ALIAS;
    const std::string node = resolve_ ? resolve_(device[0]) : std::string();
    if (node.empty())
        return MCIERR_INVALID_DEVICE_NAME;
    // Without O_NONBLOCK, opening a drive with an open tray or no disc fails or waits.
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return MCIERR_DEVICE_OPEN;
    open_[key] = fd;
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
    unsigned long request;
    if (how == "OPEN")
        request = CDROMEJECT;
    else if (how == "CLOSED")
        request = CDROMCLOSETRAY;
    else
        return MCIERR_UNRECOGNIZED_KEYWORD;
    return ::ioctl(it->second, request, 0) == 0 ? 0 : MCIERR_HARDWARE;
}

unsigned MciInterpreter::Close(const std::vector<std::string>& words) {
    if (words.size() < 2)
        return MCIERR_MISSING_PARAMETER;
    for (std::size_t i = 2; i < words.size(); ++i)
        if (Upper(words[i]) != "WAIT")
            return MCIERR_UNRECOGNIZED_KEYWORD;
    auto it = open_.find(Upper(words[1]));
    if (it == open_.end())
        return MCIERR_INVALID_DEVICE_NAME;
    ::close(it->second);
    open_.erase(it);
    return 0;
}

unsigned mciSendString(std::string_view command) {
    static std::mutex mutex;
    static MciInterpreter interpreter(
        [](char letter) { return DoorDeviceOf(CurrentDrives(), letter); });
    std::lock_guard lock(mutex);
    return interpreter.Send(command);
}

} // namespace tavrel
