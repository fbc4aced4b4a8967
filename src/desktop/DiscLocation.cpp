/*
 * Turns a disc's catalogue fields into one-line UTF-8 texts. DisplayLine decodes the bytes with
 * ToDisplayUtf8 and replaces control characters. DiscTitleText and DiscLendingText build the two
 * parts, and DiscLocationText joins them with a comma.
 */
#include "desktop/DiscLocation.h"

#include "catalogue/Disc.h"
#include "catalogue/DosTime.h"
#include "localisation/Encoding.h"

#include <cstdio>

namespace tavrel {

std::string DisplayLine(std::string_view bytes) {
    std::string text = ToDisplayUtf8(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL are single bytes in UTF-8, so testing the byte alone is enough.
        // Every byte of a multibyte sequence is 0x80 or above and never matches here.
        if (c < 0x20 || c == 0x7F) {
            out += "\xEF\xBF\xBD";
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += "\xEF\xBF\xBD"; // U+0080..U+009F
            // C1 controls arrive as the pair C2 80..C2 9F. Skipping the second byte keeps it from
            // being copied after the replacement.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string DiscTitleText(const TCDCDisc& disc) {
    return "Disc " + std::to_string(disc.Number) + " '" + DisplayLine(disc.Name) + "'";
}

std::string DiscLendingText(const TCDCDisc& disc) {
    if (disc.Holder.empty())
        return {};
    std::string text = "lent to " + DisplayLine(disc.Holder);
    if (disc.HasReturnDate()) {
        int y = 0, m = 0, d = 0;
        CivilFromDays(disc.ReturnDate, y, m, d);
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
        text += " until ";
        text += date;
    }
    return text;
}

std::string DiscLocationText(const TCDCDisc& disc) {
    std::string text = DiscTitleText(disc);
    std::string lent = DiscLendingText(disc);
    if (!lent.empty())
        text += ", " + lent;
    return text;
}

} // namespace tavrel
