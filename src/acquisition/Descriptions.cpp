/*
 * Turns the bytes of description files into display lines and a lookup map. Decode keeps valid
 * UTF-8 as it is and decodes anything else, either through the local code page 437 table or
 * through CodePageToUtf8 with 1252. OneLine then collapses control characters and blanks and caps
 * the length. FolderDescription handles file_id.diz and .nfo text, and ParseDescriptIon builds a
 * map keyed by Lower(name). DescriptionOf folds its argument the same way, so lookups ignore ASCII
 * letter case.
 */
#include "acquisition/Descriptions.h"

#include "localisation/Encoding.h"

#include <cstdint>

namespace tavrel {

namespace {

// Code page 437, bytes 80 to FF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Writes only the one-, two- and three-byte forms, so c must stay below 0x10000; every table entry
// and every byte below 0x80 does. Example: 0xE9 becomes 0xC0|(0xE9>>6)=0xC3, then
// 0x80|(0xE9&0x3F)=0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Bytes below 0x80 pass through as ASCII; byte b from 0x80 up takes table entry b-0x80, so 0x80
// maps to entry 0 and 0xFF to entry 127. The reserve is only a lower bound, because each high byte
// grows to two or three bytes.
std::string Cp437ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        AppendUtf8(out, b < 0x80 ? b : kCp437High[b - 0x80]);
    }
    return out;
}

// Control characters and blanks become one blank; the ends are trimmed; the line is cut.
std::string OneLine(std::string_view utf8) {
    // Blanks are never written when met, only before the next visible byte, and only once out
    // already holds text. Leading and trailing blanks therefore vanish: "  a \t b\n" gives "a b".
    // Bytes from 0x80 up pass untouched, so multi-byte characters survive.
    std::string out;
    out.reserve(utf8.size());
    bool blank = false;
    for (char ch : utf8) {
        auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b == 0x7F) {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += ch;
    }
    // With kMaxDescription 1024 the cut starts at 1021, leaving room for the three ellipsis bytes.
    // It then steps back over UTF-8 continuation bytes so no character is split, and drops a
    // trailing blank, so the result is at most 1024 bytes.
    if (out.size() > kMaxDescription) {
        static constexpr std::string_view ellipsis = "\xE2\x80\xA6";
        std::size_t cut = kMaxDescription - ellipsis.size();
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        out += ellipsis;
    }
    return out;
}

// Pure ASCII is valid UTF-8, so it is never re-decoded; dos picks code page 437 over 1252.
std::string Decode(std::string_view bytes, bool dos) {
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return dos ? Cp437ToUtf8(bytes) : CodePageToUtf8(bytes, 1252);
}

// Only A to Z are folded; other bytes, UTF-8 included, must match exactly.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

// The .nfo test needs at least one character before the suffix, so a name of just ".nfo" is None.
DescriptionFile DescriptionFileKind(std::string_view name) {
    std::string lower = Lower(name);
    if (lower == "file_id.diz")
        return DescriptionFile::Diz;
    if (lower == "descript.ion")
        return DescriptionFile::DescriptIon;
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".nfo") == 0)
        return DescriptionFile::Nfo;
    return DescriptionFile::None;
}

// The size cap is applied before the end-of-file search, so a mark past kMaxDescriptionFile is
// never seen.
std::string FolderDescription(std::string_view bytes) {
    bytes = bytes.substr(0, kMaxDescriptionFile);
    // A DOS end-of-file mark ends the text.
    if (std::size_t eof = bytes.find('\x1A'); eof != std::string_view::npos)
        bytes = bytes.substr(0, eof);
    return OneLine(Decode(bytes, true));
}

// A last line with no newline is still parsed, and a trailing CR is dropped. A line whose opening
// quote is never closed is skipped. An unquoted name ends at the first blank or tab. Text after
// the name keeps its leading blank, which OneLine trims. A line holding only a name yields an
// empty description and is not stored. A repeated name keeps its last line, through
// insert_or_assign.
DescriptionMap ParseDescriptIon(std::string_view bytes) {
    bytes = bytes.substr(0, kMaxDescriptIon);
    DescriptionMap map;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view name;
        if (!line.empty() && line.front() == '"') {
            std::size_t close = line.find('"', 1);
            if (close == std::string_view::npos)
                continue;
            name = line.substr(1, close - 1);
            line = line.substr(close + 1);
        } else {
            std::size_t blank = line.find_first_of(" \t");
            name = line.substr(0, blank);
            line = blank == std::string_view::npos ? std::string_view() : line.substr(blank);
        }
        if (name.empty())
            continue;
        // Total Commander's multi-line descriptions: "\n" escapes, ended by 04 C2.
        std::string text;
        // Only the text before the 0x04 mark is kept, and each backslash-n pair becomes one blank:
        // "a\nb" then 04 C2 gives "a b".
        if (std::size_t mark = line.find('\x04'); mark != std::string_view::npos) {
            std::string_view body = line.substr(0, mark);
            for (std::size_t i = 0; i < body.size(); ++i) {
                if (body[i] == '\\' && i + 1 < body.size() && body[i + 1] == 'n') {
                    text += ' ';
                    ++i;
                } else {
                    text += body[i];
                }
            }
        } else {
            text.assign(line);
        }
        std::string description = OneLine(Decode(text, false));
        if (!description.empty())
            map.insert_or_assign(Lower(name), std::move(description));
    }
    return map;
}

// The empty-map check avoids building a lowered copy. The returned view points into map and is
// valid only while that entry is unchanged.
std::string_view DescriptionOf(const DescriptionMap& map, std::string_view name) {
    if (map.empty())
        return {};
    auto it = map.find(Lower(name));
    return it == map.end() ? std::string_view() : std::string_view(it->second);
}

// The separator is added only when both parts are present; either part alone comes back unchanged.
std::string JoinComment(std::string_view details, std::string_view description) {
    std::string out(details);
    if (!out.empty() && !description.empty())
        out += " \xC2\xB7 ";
    out += description;
    return out;
}

} // namespace tavrel
