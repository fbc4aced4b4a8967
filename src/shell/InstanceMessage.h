#pragma once

// The messages a later start of the program sends the running copy over its local socket, one
// per connection:
//   "R"                     come to the front
//   "D" + one byte          come to the front and take this drive letter
//   "P" + path + NUL byte   come to the front and scan this image file or folder (an absolute
//                           path in UTF-8, at most kMaxInstancePathBytes bytes)
//   "E" + id + NUL byte     come to the front and show this catalogue entry (an identifier of
//                           the desktop's search, desktop/ProviderSearch.h: printable ASCII, at
//                           most kMaxInstancePathBytes bytes)
// Any other first byte counts as "R". The receiving copy checks a path again before it uses it.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel {

inline constexpr std::size_t kMaxInstancePathBytes = 4096;

struct InstanceMessage {
    enum class Kind {
        Incomplete, // more bytes are needed: wait for them
        HandOver,   // "R", "D" + letter, or an unknown first byte: Letter is 0 for no drive
        Path,       // "P": Path holds the path's bytes
        Entry,      // "E": Path holds the entry's identifier
        Refused,    // a "P" or "E" message longer than any this program sends: drop it
    };
    Kind MessageKind = Kind::Incomplete;
    char Letter = 0;
    std::string Path;
};

// Reads a message from the bytes received so far on a connection; only the first
// kMaxInstancePathBytes + 2 bytes are looked at.
InstanceMessage ParseInstanceMessage(std::string_view bytes);

} // namespace tavrel
