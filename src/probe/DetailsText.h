#pragma once

// Text helpers shared by the file-details readers (FileDetails.h has the line formats).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// The parts of a details line are joined by this (a middle dot with spaces).
inline constexpr std::string_view kDetailsSeparator = " \xC2\xB7 ";

// A text from a file's tags made fit for a line: invalid UTF-8 becomes U+FFFD, control characters
// (tabs and newlines too) become spaces, runs of spaces collapse, both ends are trimmed.
std::string CleanDetailsText(std::string_view text);

// The non-empty parts joined by kDetailsSeparator.
std::string JoinDetails(const std::vector<std::string>& parts);

// A play time: M:SS below an hour, H:MM:SS from an hour on.
std::string FormatDuration(std::uint64_t seconds);

// The name under which libraries that want a path open fd ("/proc/self/fd/N"): it works for
// memfds too, and gives the library no folder of siblings to open by name.
std::string ProcFdPath(int fd);

// The name's extension in ASCII lower case, without the dot ("" when it has none).
std::string LowerExtension(std::string_view name);

} // namespace tavrel
