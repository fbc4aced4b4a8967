/*
 * Implements the shared text helpers and the dispatcher behind ReadFileDetails. The dispatcher
 * picks a reader by the name's kind and always bounds the resulting line. CleanDetailsText steps
 * through its input one sequence at a time using Utf8SequenceAt. Valid sequences are copied
 * unchanged, while each invalid byte is replaced on its own.
 */
#include "probe/FileDetails.h"

#include "probe/DetailsText.h"

namespace tavrel {

namespace {

// The length of the UTF-8 sequence at s[i] (1 to 4), or 0 when it is not a valid one (overlong
// forms, surrogates and code points beyond U+10FFFF count as invalid).
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    std::size_t n;
    std::uint32_t cp;
    // Lead bytes C0, C1 and F5..FF are rejected here, which rules out every two-byte overlong
    // form. Longer overlong forms are caught after decoding.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, cp = c & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the string is invalid. Checking this before the loop keeps
    // every read inside s.
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // For example, E0 80 80 decodes to 0, below 0x800, so it is overlong. F4 90 80 80 decodes to
    // 0x110000, which is out of range.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

std::string CleanDetailsText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Because this starts as true, leading spaces and controls emit nothing.
    bool space = true; // drops leading spaces
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = Utf8SequenceAt(text, i);
        // When n is 2, the next byte exists and is a continuation byte, so the control test's read
        // of text[i+1] stays in range.
        auto c = static_cast<unsigned char>(text[i]);
        // Control characters: C0, DEL and C1 (U+0080..U+009F, encoded C2 80..C2 9F).
        bool control = (n == 1 && (c < 0x20 || c == 0x7F)) ||
                       (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        // An invalid byte becomes U+FFFD and advances by one byte only, so "A\xFFB" becomes "A",
        // U+FFFD, "B". Spaces and controls emit a single space, and only after non-space output.
        if (n == 0 || control || c == ' ') {
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                space = false;
            } else if (!space) {
                out += ' ';
                space = true;
            }
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(text.substr(i, n));
        space = false;
        i += n;
    }
    // Since runs collapse, at most one trailing space is left here.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string JoinDetails(const std::vector<std::string>& parts) {
    std::string line;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!line.empty())
            line += kDetailsSeparator;
        line += part;
    }
    return line;
}

std::string FormatDuration(std::uint64_t seconds) {
    // For example, 3725 seconds gives h 1, m 2, s 5, so "1:02:05"; 65 seconds gives "1:05".
    auto two = [](std::uint64_t v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
    std::uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return std::to_string(h) + ":" + two(m) + ":" + two(s);
    return std::to_string(m) + ":" + two(s);
}

std::string ProcFdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string LowerExtension(std::string_view name) {
    // The last dot wins, so "a.tar.GZ" gives "gz". A trailing dot gives "".
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string BoundedDetailsLine(std::string line) {
    if (line.size() <= kMaxDetailsLine)
        return line;
    static constexpr std::string_view ellipsis = "\xE2\x80\xA6";
    // This leaves room for the three-byte ellipsis, so cut starts at 509. It moves back while
    // line[cut] is a continuation byte, so the cut drops whole characters and the result stays
    // within 512 bytes.
    std::size_t cut = kMaxDetailsLine - ellipsis.size();
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
        --cut;
    line.resize(cut);
    line += ellipsis;
    return line;
}

FileDetails ReadFileDetails(int fd, std::string_view name, bool wantThumbnail) {
    FileDetails d;
    // Only pictures get a thumbnail. DetailKind::None leaves the line empty.
    switch (DetailKindOf(name)) {
    case DetailKind::Audio:
        d.Line = AudioDetailsLine(fd, name);
        break;
    case DetailKind::Picture:
        d.Line = PictureDetailsLine(fd, name);
        if (wantThumbnail)
            d.Thumbnail = MakeThumbnail(fd, name);
        break;
    case DetailKind::Video:
        d.Line = VideoDetailsLine(fd, name);
        break;
    case DetailKind::None:
        break;
    }
    // Every kind passes through here, so no reader can return a line over the limit.
    d.Line = BoundedDetailsLine(std::move(d.Line));
    return d;
}

} // namespace tavrel
