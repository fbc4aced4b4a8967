#pragma once

// Where a catalogued file is: the texts the mounted folders and the desktop's search show for a
// disc, in UTF-8 (catalogue bytes through ToDisplayUtf8).

#include <string>
#include <string_view>

namespace tavrel {

class TCDCDisc;

// "Disc 12 'Holiday 2009'".
std::string DiscTitleText(const TCDCDisc& disc);
// "lent to Ann until 2026-12-24", "lent to Ann", or empty when the disc is on the shelf.
std::string DiscLendingText(const TCDCDisc& disc);
// "Disc 12 'Holiday 2009'", followed by ", lent to Ann until 2026-12-24" when it is out.
std::string DiscLocationText(const TCDCDisc& disc);

// Catalogue bytes as one line of UTF-8 text: decoded as the windows show them, each control
// character (C0, DEL, C1) replaced by U+FFFD, so that a name cannot break a line or a terminal.
std::string DisplayLine(std::string_view bytes);

} // namespace tavrel
