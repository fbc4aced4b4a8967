/*
 * Implements a printf-like formatter for messages that takes typed arguments (FormatArg) and uses
 * a process-wide NumberFormat for decimal and thousands separators. Formatter walks the format
 * once, copying literal bytes and expanding each % conversion. Conversions take arguments in order
 * unless an "N:" index moves the cursor, and every argument must end up used. Faults are recorded,
 * not thrown: FormatText turns the first one into an Error, while TryFormatText returns nullopt
 * and can pass back the reason. Widths and precisions are capped at kMaxWidth and counted in UTF-8
 * code points.
 */
#include "localisation/Format.h"

#include "platform/Error.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace tavrel {

namespace {

// Caps widths and precisions; this bounds the padding and keeps fixed notation within FloatText's
// 1500-byte buffer.
constexpr int kMaxWidth = 1024;

// One shared store, created on first use; SetNumberFormat replaces it and every later call without
// explicit numbers reads it.
NumberFormat& NumberFormatStore() {
    static NumberFormat format;
    return format;
}

// Characters of a text for widths: UTF-8 code points (bytes that do not continue one).
std::size_t CharCount(std::string_view s) {
    // "é" is the bytes 0xC3 0xA9; 0xA9 & 0xC0 is 0x80, so it counts once.
    std::size_t n = 0;
    for (char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

// The first `chars` characters of s, never cutting a UTF-8 sequence.
std::string_view TakeChars(std::string_view s, std::size_t chars) {
    // TakeChars("aéb", 2): at 'b' two characters have been seen, so the first 3 bytes, "aé", are
    // returned. chars 0 gives an empty view, and a shorter text is returned whole.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == chars)
                return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

// Follows the alternative order of FormatArg::Value: indices 0 and 1 are the signed and unsigned
// whole numbers, 2 is double, and anything later is text.
const char* KindName(const FormatArg::Value& v) {
    switch (v.index()) {
    case 0:
    case 1:
        return "a whole number";
    case 2:
        return "a floating-point number";
    default:
        return "a text";
    }
}

class Formatter {
public:
    Formatter(std::string_view format, std::span<const FormatArg> args, std::string_view key,
              const NumberFormat& numbers)
        : format_(format)
        , args_(args)
        , key_(key)
        , numbers_(numbers)
        , used_(args.size(), false) {}

    std::string Run() {
        std::size_t i = 0;
        // Conversion returns format_.size() after a fault, so the loop ends at the first one.
        while (i < format_.size() && !failed_) {
            char c = format_[i];
            if (c != '%') {
                out_ += c;
                ++i;
                continue;
            }
            i = Conversion(i + 1);
        }
        // Checked only when the walk succeeded: "%s" given two arguments fails with "argument 1 is
        // not used".
        for (std::size_t a = 0; a < used_.size() && !failed_; ++a) {
            if (!used_[a])
                Fail("argument " + std::to_string(a) + " is not used");
        }
        // After a fault the partial text is still returned, but both public callers discard it.
        return std::move(out_);
    }

    // A format that does not fit its arguments: Run() stops at the first fault, and this tells
    // why. No exception is raised on the way: a caller that only checks pays for none.
    bool Failed() const { return failed_; }
    const std::string& Why() const { return why_; }

private:
    // Records the first fault; the caller returns at once with any value.
    void Fail(const std::string& why) {
        // Only the first fault is kept, so Why() names the cause and not its consequences.
        if (failed_)
            return;
        failed_ = true;
        std::string what;
        if (!key_.empty()) {
            what = "The message \"" + std::string(key_) + "\"";
        } else {
            // Without a key, the fault quotes at most 60 characters of the format, with "..." when
            // it was cut.
            std::string_view shown = TakeChars(format_, 60);
            what = "The format \"" + std::string(shown) +
                   (shown.size() < format_.size() ? "..." : "") + "\"";
        }
        why_ = what + " does not fit its arguments: " + why;
    }

    const FormatArg::Value& Next(char conversion) {
        // A harmless value that can be returned by reference after a fault; callers check failed_
        // before they use it.
        static const FormatArg::Value none = std::int64_t{0};
        if (next_ >= args_.size()) {
            Fail(std::string("%") + conversion + " has no argument left (" +
                 std::to_string(args_.size()) + " given)");
            return none;
        }
        // After an index jump the cursor continues from there: "%1:s %s" uses arguments 1 and then
        // 2.
        used_[next_] = true;
        return args_[next_++].value();
    }

    // Reads digits at i into value (bounded); returns the position after them.
    std::size_t Digits(std::size_t i, int& value, const char* what) {
        value = 0;
        while (i < format_.size() && format_[i] >= '0' && format_[i] <= '9') {
            value = value * 10 + (format_[i] - '0');
            // Checked after each digit, so the value never exceeds 1024 * 10 + 9 and the int
            // cannot overflow.
            if (value > kMaxWidth) {
                Fail(std::string(what) + " larger than " + std::to_string(kMaxWidth));
                return format_.size();
            }
            ++i;
        }
        return i;
    }

    int StarValue(const char* what) {
        const auto& v = Next('*');
        long long n;
        if (const auto* s = std::get_if<std::int64_t>(&v))
            n = *s;
        else if (const auto* u = std::get_if<std::uint64_t>(&v))
            n = *u > static_cast<std::uint64_t>(kMaxWidth) ? kMaxWidth + 1
                                                           : static_cast<long long>(*u);
        else {
            Fail(std::string("* takes a whole number, not ") + KindName(v));
            return 0;
        }
        // A negative * width is an error here; it does not mean left alignment.
        if (n < 0 || n > kMaxWidth) {
            Fail(std::string(what) + " out of range");
            return 0;
        }
        return static_cast<int>(n);
    }

    // Parses %%, or an optional "N:" index, the flags - and 0, a width or *, a precision after "."
    // (digits or *), and the type character, in that order.
    std::size_t Conversion(std::size_t i) {
        if (i < format_.size() && format_[i] == '%') {
            out_ += '%';
            return i + 1;
        }
        // An argument index: digits followed by ":".
        std::size_t j = i;
        while (j < format_.size() && format_[j] >= '0' && format_[j] <= '9')
            ++j;
        // Digits count as an index only when ":" follows. "%0:s" is argument 0, while in "%10d"
        // the digits are a width. Indices start at 0.
        if (j > i && j < format_.size() && format_[j] == ':') {
            int index;
            Digits(i, index, "an argument index");
            if (failed_)
                return format_.size();
            if (static_cast<std::size_t>(index) >= args_.size()) {
                Fail("argument index " + std::to_string(index) + " but only " +
                     std::to_string(args_.size()) + " arguments");
                return format_.size();
            }
            next_ = static_cast<std::size_t>(index);
            i = j + 1;
        }
        bool left = false;
        bool zero = false;
        // Flags may repeat and come in any order.
        while (i < format_.size() && (format_[i] == '-' || format_[i] == '0')) {
            (format_[i] == '-' ? left : zero) = true;
            ++i;
        }
        // -1 means no width. A width starts at 1-9 because a leading '0' was already taken as a
        // flag.
        int width = -1;
        if (i < format_.size() && format_[i] == '*') {
            width = StarValue("width");
            ++i;
        } else if (i < format_.size() && format_[i] >= '1' && format_[i] <= '9') {
            i = Digits(i, width, "a width");
        }
        int precision = -1;
        if (i < format_.size() && format_[i] == '.') {
            ++i;
            if (i < format_.size() && format_[i] == '*') {
                precision = StarValue("precision");
                ++i;
            } else {
                // A "." with no digits after it gives precision 0, because Digits sets the value
                // to 0 first.
                i = Digits(i, precision, "a precision");
            }
        }
        if (failed_)
            return format_.size();
        // For example, "50%" ends after the "%" and fails.
        if (i >= format_.size()) {
            Fail("the format ends inside a conversion");
            return format_.size();
        }
        char type = format_[i];
        // Zero fill is dropped when '-' asks for left alignment.
        std::string text = Convert(type, precision, zero && !left, width);
        if (failed_)
            return format_.size();
        Pad(text, width, left);
        return i + 1;
    }

    void Pad(const std::string& text, int width, bool left) {
        std::size_t chars = CharCount(text);
        // No fill when width is absent or the text already has at least that many code points.
        std::size_t fill = width > 0 && chars < static_cast<std::size_t>(width) ? width - chars : 0;
        if (!left)
            out_.append(fill, ' ');
        out_ += text;
        if (left)
            out_.append(fill, ' ');
    }

    // Whole numbers: sign, then digits zero-extended to `precision`, or to the width with "0".
    static std::string WholeNumber(bool negative, std::string digits, int precision, bool zero,
                                   int width) {
        // -42 with "%05d": minDigits becomes 5 - 1 = 4, giving "0042" and then "-0042". A
        // precision turns off width-based zero fill.
        std::size_t minDigits = precision > 0 ? static_cast<std::size_t>(precision) : 0;
        if (zero && precision < 0 && width > 0)
            minDigits = static_cast<std::size_t>(width) - (negative ? 1 : 0);
        if (digits.size() < minDigits)
            digits.insert(0, minDigits - digits.size(), '0');
        return negative ? "-" + digits : digits;
    }

    static std::string ToDigits(std::uint64_t v, int base) {
        char buf[32];
        // to_chars writes lowercase hex, which is upcased here, so %x and %X both give uppercase.
        // 32 bytes hold the 20 decimal digits of any 64-bit value.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, base);
        std::string s(buf, end);
        for (char& ch : s) {
            if (ch >= 'a' && ch <= 'f')
                ch = static_cast<char>(ch - 'a' + 'A');
        }
        return s;
    }

    std::string Convert(char type, int precision, bool zero, int width) {
        switch (type) {
        case 'd':
        case 'D':
        case 'u':
        case 'U':
        case 'x':
        case 'X': {
            const auto& v = Next(type);
            bool hex = type == 'x' || type == 'X';
            bool isUnsignedConv = type == 'u' || type == 'U' || hex;
            if (const auto* s = std::get_if<std::int64_t>(&v)) {
                // A negative signed value under %u, %x or %X is shown as its 64-bit two's
                // complement: -1 with %x gives "FFFFFFFFFFFFFFFF".
                if (*s < 0 && !isUnsignedConv) {
                    // The magnitude of the most negative value does not fit int64_t.
                    std::uint64_t mag = static_cast<std::uint64_t>(-(*s + 1)) + 1;
                    return WholeNumber(true, ToDigits(mag, 10), precision, zero, width);
                }
                return WholeNumber(false, ToDigits(static_cast<std::uint64_t>(*s), hex ? 16 : 10),
                                   precision, zero, width);
            }
            if (const auto* u = std::get_if<std::uint64_t>(&v))
                return WholeNumber(false, ToDigits(*u, hex ? 16 : 10), precision, zero, width);
            Fail(std::string("%") + type + " takes a whole number, not " + KindName(v));
            return {};
        }
        case 's':
        case 'S': {
            const auto& v = Next(type);
            // Numbers are rejected for %s rather than converted.
            const auto* s = std::get_if<std::string>(&v);
            if (!s) {
                Fail(std::string("%s takes a text, not ") + KindName(v));
                return {};
            }
            // The precision cuts by code points, never inside a UTF-8 sequence.
            if (precision >= 0)
                return std::string(TakeChars(*s, static_cast<std::size_t>(precision)));
            return *s;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'n':
        case 'N': {
            const auto& v = Next(type);
            double d;
            // Whole numbers are accepted and converted to double.
            if (const auto* f = std::get_if<double>(&v))
                d = *f;
            else if (const auto* s = std::get_if<std::int64_t>(&v))
                d = static_cast<double>(*s);
            else if (const auto* u = std::get_if<std::uint64_t>(&v))
                d = static_cast<double>(*u);
            else {
                Fail(std::string("%") + type + " takes a number, not " + KindName(v));
                return {};
            }
            return FloatText(type, d, precision, zero, width);
        }
        default:
            // A non-printable type byte is shown as \x and its hex digits in the fault text.
            Fail(
                std::string("unknown conversion %") +
                (static_cast<unsigned char>(type) >= 0x20 && static_cast<unsigned char>(type) < 0x7F
                     ? std::string(1, type)
                     : "\\x" + ToDigits(static_cast<unsigned char>(type), 16)));
            return {};
        }
    }

    std::string FloatText(char type, double d, int precision, bool zero, int width) {
        // OR-ing 0x20 lowercases the ASCII letter, so each upper and lower case pair shares one
        // branch.
        char lower = static_cast<char>(type | 0x20);
        // Non-finite values return fixed words and ignore width, zero fill and separators.
        if (!std::isfinite(d))
            return std::isnan(d) ? "NAN" : (d < 0 ? "-INF" : "INF");
        std::chars_format fmt = lower == 'e'   ? std::chars_format::scientific
                                : lower == 'g' ? std::chars_format::general
                                               : std::chars_format::fixed;
        // The default precision is 2 for f and n and 6 for e and g.
        if (precision < 0)
            precision = (lower == 'f' || lower == 'n') ? 2 : 6;
        // A g precision of 0 is taken as 1, as in printf.
        if (lower == 'g' && precision == 0)
            precision = 1;
        // Fixed notation of 1e308 with 1024 decimals stays below 1400 characters.
        char buf[1500];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, fmt, precision);
        if (ec != std::errc()) {
            Fail("a number that cannot be written");
            return {};
        }
        std::string raw(buf, end);
        // The sign is removed so that separators and zero fill act on the digits only; it is put
        // back in front at the end.
        bool negative = !raw.empty() && raw[0] == '-';
        if (negative)
            raw.erase(0, 1);
        if (type == 'E' || type == 'G') {
            for (char& ch : raw) {
                if (ch == 'e')
                    ch = 'E';
            }
        }
        std::size_t intEnd = raw.find_first_of(".eE");
        if (intEnd == std::string::npos)
            intEnd = raw.size();
        std::string intPart = raw.substr(0, intEnd);
        std::string rest = raw.substr(intEnd);
        // With a decimal separator of ",", "3.14" becomes "3,14".
        if (!rest.empty() && rest[0] == '.')
            rest = numbers_.decimalSeparator + rest.substr(1);
        if (lower == 'n' && !numbers_.thousandsSeparator.empty()) {
            std::string grouped;
            for (std::size_t k = 0; k < intPart.size(); ++k) {
                // A separator goes before each digit that leaves a multiple of three digits after
                // it: "1234567" with "." becomes "1.234.567".
                if (k > 0 && (intPart.size() - k) % 3 == 0)
                    grouped += numbers_.thousandsSeparator;
                grouped += intPart[k];
            }
            intPart = std::move(grouped);
        }
        std::string body = intPart + rest;
        // The sign counts toward the width: -3.5 with "%08.2f" gives body "3.50" (4 + 1
        // characters), which gets three zeros to make "-0003.50".
        if (zero && width > 0) {
            std::size_t chars = CharCount(body) + (negative ? 1 : 0);
            if (chars < static_cast<std::size_t>(width))
                body.insert(0, static_cast<std::size_t>(width) - chars, '0');
        }
        return negative ? "-" + body : body;
    }

    std::string_view format_;
    std::span<const FormatArg> args_;
    std::string_view key_;
    const NumberFormat& numbers_;
    std::vector<bool> used_;
    std::size_t next_ = 0;
    std::string out_;
    bool failed_ = false;
    std::string why_;
};

} // namespace

const NumberFormat& CurrentNumberFormat() {
    return NumberFormatStore();
}

void SetNumberFormat(NumberFormat format) {
    NumberFormatStore() = std::move(format);
}

std::string FormatText(std::string_view format, std::span<const FormatArg> args,
                       std::string_view keyForErrors) {
    return FormatText(format, args, keyForErrors, CurrentNumberFormat());
}

// Throws Error with the first fault; the key, when given, names the message in that text.
std::string FormatText(std::string_view format, std::span<const FormatArg> args,
                       std::string_view keyForErrors, const NumberFormat& numbers) {
    Formatter f(format, args, keyForErrors, numbers);
    std::string out = f.Run();
    if (f.Failed())
        throw Error(f.Why());
    return out;
}

std::optional<std::string> TryFormatText(std::string_view format, std::span<const FormatArg> args,
                                         std::string* why) {
    // No key is passed, so a fault quotes the format itself; why is filled only when it is
    // non-null.
    Formatter f(format, args, {}, CurrentNumberFormat());
    std::string out = f.Run();
    if (f.Failed()) {
        if (why)
            *why = f.Why();
        return std::nullopt;
    }
    return out;
}

} // namespace tavrel
