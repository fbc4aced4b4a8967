#pragma once

// The descriptions shareware and photo discs carry beside their files, read by a scan with file
// details on:
//   file_id.diz   the description of the folder it is in (BBS convention: up to 10 lines of 45
//                 characters, code page 437)
//   descript.ion  one line per file or folder of its folder: a name (in double quotes when it
//                 holds blanks), blanks, the description (4DOS / Total Commander; the latter's
//                 multi-line descriptions keep "\n" escapes and end in bytes 04 C2)
//   *.nfo         the description of its folder when it has no file_id.diz (code page 437)
// Each becomes one line: valid UTF-8 is kept, anything else decoded (code page 437 for .diz and
// .nfo, 1252 for descript.ion), control characters and runs of blanks become one blank, and the
// line is cut at kMaxDescription bytes on a character boundary (ending in "…"). Only the first
// kMaxDescriptionFile bytes of a file are read (kMaxDescriptIon for descript.ion).

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavrel {

inline constexpr std::size_t kMaxDescription = 1024;
inline constexpr std::size_t kMaxDescriptionFile = 64 << 10;
inline constexpr std::size_t kMaxDescriptIon = 4 << 20;

enum class DescriptionFile { None, Diz, DescriptIon, Nfo };

// Which kind of description file a name is (any letter case).
DescriptionFile DescriptionFileKind(std::string_view name);

// The one line of a file_id.diz or .nfo.
std::string FolderDescription(std::string_view bytes);

// The lines of a descript.ion, by name folded to lower case (ASCII letters).
using DescriptionMap = std::unordered_map<std::string, std::string>;
DescriptionMap ParseDescriptIon(std::string_view bytes);
// The description of name in map, or empty.
std::string_view DescriptionOf(const DescriptionMap& map, std::string_view name);

// A file's comment from its details line and its description: either alone, or both joined
// with " · ".
std::string JoinComment(std::string_view details, std::string_view description);

} // namespace tavrel
