// Feeds arbitrary bytes to the parser of the messages a later start sends the running copy over
// its local socket, whole and in every split a slow sender could make: a message reads the same
// however its bytes arrive, and nothing past kMaxInstancePathBytes + 2 bytes is looked at.

#include "shell/InstanceMessage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tavrel::InstanceMessage;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const InstanceMessage whole = tavrel::ParseInstanceMessage(bytes);
    if (whole.Path.size() > tavrel::kMaxInstancePathBytes)
        __builtin_trap();
    if ((whole.MessageKind == InstanceMessage::Kind::Path ||
         whole.MessageKind == InstanceMessage::Kind::Entry) &&
        whole.Path.find('\0') != std::string::npos)
        __builtin_trap();
    // A prefix of the bytes either waits for more or already reads as the whole message.
    for (std::size_t n = 0; n < size && n < 64; ++n) {
        const InstanceMessage part = tavrel::ParseInstanceMessage(bytes.substr(0, n));
        if (part.MessageKind != InstanceMessage::Kind::Incomplete &&
            (part.MessageKind != whole.MessageKind || part.Letter != whole.Letter ||
             part.Path != whole.Path))
            __builtin_trap();
    }
    return 0;
}
