/*
 * Turns the bytes received so far into a message kind, letter or path; too few bytes give
 * Incomplete.
 */
#include "shell/InstanceMessage.h"

namespace tavrel {

InstanceMessage ParseInstanceMessage(std::string_view bytes) {
    InstanceMessage m;
    // The longest valid message is 4098 bytes: the letter, 4096 path bytes and the NUL.
    bytes = bytes.substr(0, kMaxInstancePathBytes + 2);
    if (bytes.empty())
        return m;
    if (bytes[0] == 'P' || bytes[0] == 'E') {
        const std::size_t end = bytes.find('\0');
        if (end == std::string_view::npos) {
            // With 4098 bytes and no NUL, the path has passed 4096 bytes.
            if (bytes.size() <= kMaxInstancePathBytes + 1)
                return m; // the path is still on its way
            m.MessageKind = InstanceMessage::Kind::Refused;
            return m;
        }
        m.MessageKind =
            bytes[0] == 'P' ? InstanceMessage::Kind::Path : InstanceMessage::Kind::Entry;
        m.Path.assign(bytes.substr(1, end - 1));
        return m;
    }
    if (bytes[0] == 'D') {
        if (bytes.size() < 2)
            return m; // the letter is still on its way
        m.Letter = bytes[1];
    }
    m.MessageKind = InstanceMessage::Kind::HandOver;
    return m;
}

} // namespace tavrel
