#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace tavrel {

// Separators of %n (thousands and decimals) and of %f, %e, %g (decimals). The UI fills them from
// the user's locale; the core starts with "," and ".".
struct NumberFormat {
    std::string thousandsSeparator = ",";
    std::string decimalSeparator = ".";
};

const NumberFormat& CurrentNumberFormat();
void SetNumberFormat(NumberFormat format);

// One argument of a format: a signed or unsigned whole number, a floating-point number or a text.
class FormatArg {
public:
    using Value = std::variant<std::int64_t, std::uint64_t, double, std::string>;

    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
        FormatArg(T v) {
        if constexpr (std::is_signed_v<T>)
            value_ = static_cast<std::int64_t>(v);
        else
            value_ = static_cast<std::uint64_t>(v);
    }
    FormatArg(double v)
        : value_(v) {}
    FormatArg(float v)
        : value_(static_cast<double>(v)) {}
    FormatArg(long double v)
        : value_(static_cast<double>(v)) {}
    FormatArg(const char* s)
        : value_(std::string(s ? s : "")) {}
    FormatArg(std::string s)
        : value_(std::move(s)) {}
    FormatArg(std::string_view s)
        : value_(std::string(s)) {}
    // A single character is ambiguous (a letter or its code?): pass std::string(1, c) or int(c).
    FormatArg(char) = delete;
    FormatArg(bool) = delete;

    const Value& value() const { return value_; }

private:
    Value value_;
};

// Formats a printf-like format string that may come from a language file, so it is checked
// against its arguments as it is read; a format that does not fit raises Error naming
// keyForErrors (or quoting the format when no key is given). Never reads past an argument.
//
// Conversion:  "%" [index ":"] [flags "-" "0"] [width | "*"] ["." precision | ".*"] type
//   d, u      whole numbers; precision = minimum digits
//   x, X      whole numbers in hexadecimal, upper-case digits (negative numbers as 64-bit)
//   s         texts only; precision = most characters taken
//   f, e, g   numbers, precision default 2 (f) and 6 (e, g); the locale's decimal separator
//   n         a number with the locale's thousands separator and 2 decimals by default
//   %%        a percent sign
// An index ("%1:s") picks the argument; the conversions after it go on with the next one. Every
// argument must be used. Widths count characters (UTF-8 code points) and pad with blanks on the
// left, or on the right with "-". Widths and precisions above 1024 are refused.
std::string FormatText(std::string_view format, std::span<const FormatArg> args,
                       std::string_view keyForErrors = {});
std::string FormatText(std::string_view format, std::span<const FormatArg> args,
                       std::string_view keyForErrors, const NumberFormat& numbers);
// The same without raising: nothing when the format does not fit its arguments (why, when
// given, tells the reason). For callers that try formats, such as checks of a language file.
std::optional<std::string> TryFormatText(std::string_view format, std::span<const FormatArg> args,
                                         std::string* why = nullptr);

template <typename... Args>
std::string Format(std::string_view format, Args&&... args) {
    const FormatArg list[] = {FormatArg(std::forward<Args>(args))..., FormatArg(0)};
    return FormatText(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

} // namespace tavrel
