/*
 * Implements OutBuffer's integer output and flushing, and the two ways catalogue bytes become
 * output text: escaped for a terminal and quoted for JSON. Both text functions skip decoding when
 * the bytes are printable ASCII without a quote or backslash. Otherwise they decode with
 * ToDisplayUtf8 and escape the result byte by byte.
 */
#include "cli/Output.h"

#include "localisation/Encoding.h"

#include <charconv>

namespace tavrel::cli {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool PlainAscii(std::string_view s) {
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        // Any byte outside 0x20 to 0x7E, or a quote or backslash, sends the text down the decoding
        // and escaping path.
        if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\')
            return false;
    }
    return true;
}

void AppendHexEscape(std::string& out, const char* prefix, unsigned value, int digits) {
    out.append(prefix);
    // Digits are written from the most significant one. For example, 0x1b with 2 digits gives
    // "1b".
    for (int d = digits - 1; d >= 0; --d)
        out += kHex[(value >> (4 * d)) & 0xF];
}

} // namespace

OutBuffer& OutBuffer::operator<<(std::int64_t v) {
    char digits[24];
    // 24 characters hold any int64 with its sign, so the error code is not checked.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    (void)ec;
    buf_.append(digits, end);
    return *this;
}

void OutBuffer::Flush() {
    // The buffer is emptied after the write, whatever the stream's state.
    if (!buf_.empty())
        os_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
}

void AppendDisplayText(std::string& out, std::string_view bytes) {
    if (PlainAscii(bytes)) {
        out.append(bytes);
        return;
    }
    const std::string text = ToDisplayUtf8(bytes, 1252);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto u = static_cast<unsigned char>(text[i]);
        if (u == '\n') {
            out.append("\\n");
        } else if (u == '\r') {
            out.append("\\r");
        } else if (u == '\t') {
            out.append("\\t");
        } else if (u < 0x20 || u == 0x7F) {
            AppendHexEscape(out, "\\x", u, 2);
        } else if (u == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the C1 controls (CSI 0x9B among them).
            AppendHexEscape(out, "\\x", static_cast<unsigned char>(text[++i]), 2);
        } else {
            out += text[i];
        }
    }
}

void AppendJsonText(std::string& out, std::string_view bytes) {
    out += '"';
    if (PlainAscii(bytes)) {
        out.append(bytes);
        out += '"';
        return;
    }
    const std::string text = ToDisplayUtf8(bytes, 1252);
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (u < 0x20)
                AppendHexEscape(out, "\\u", u, 4);
            else
                out += c;
        }
    }
    out += '"';
}

} // namespace tavrel::cli
