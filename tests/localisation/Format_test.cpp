/*
 * Tests the printf-like formatter over lists of FormatArg values. A table of conversions is
 * checked against expected text, and separators are taken from a NumberFormat. Formats that don't
 * fit their arguments must raise an Error naming the message key, or quoting the format when there
 * is no key. TryFormatText must report the same reason without raising. Format's variadic form
 * takes plain C++ values.
 */
#include "localisation/Format.h"
#include "platform/Error.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace tavrel {
namespace {

// Formats with no key. The default NumberFormat gives ',' for thousands and '.' for decimals, as
// the %n cases show.
std::string F(std::string_view fmt, std::vector<FormatArg> args, const NumberFormat& nf = {}) {
    return FormatText(fmt, args, {}, nf);
}

// Several results differ from C printf. %x gives upper-case digits, %f defaults to two decimals
// (1/3 gives 0.33), and %X of -1 prints all 64 bits. %n groups thousands with two decimals by
// default, so 999.999 rounds to 1,000.00.
TEST(FormatTest, Conversions) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* want;
    } cases[] = {
        {"%d files", {42}, "42 files"},
        {"%5d|%-5d|%05d", {42, 42, -42}, "   42|42   |-0042"},
        {"%.4d", {7}, "0007"},
        {"%d", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        {"%u", {std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
        {"%4X-%4X", {0x1A2, 0xBEEF}, " 1A2-BEEF"},
        {"%x", {255}, "FF"},
        {"%X", {-1}, "FFFFFFFFFFFFFFFF"},
        {"[%s]", {"text"}, "[text]"},
        {"[%6s][%-6s][%.2s]", {"ab", "ab", "abcdef"}, "[    ab][ab    ][ab]"},
        // Widths and precisions count characters, not bytes.
        {"[%4s][%.1s]", {"\xC3\xA4", "\xC3\xA4\xC3\xB6"}, "[   \xC3\xA4][\xC3\xA4]"},
        {"%.1f Mb", {650.04}, "650.0 Mb"},
        {"%f", {1.0 / 3}, "0.33"},
        {"%.3e", {12345.678}, "1.235e+04"},
        {"%g", {0.5}, "0.5"},
        {"%3d %%", {7}, "  7 %"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%.0n bytes", {std::int64_t{9876543210}}, "9,876,543,210 bytes"},
        {"%.0n", {-1234.0}, "-1,234"},
        {"%n", {999.999}, "1,000.00"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%*d|%.*s", {4, 7, 2, "xyz"}, "   7|xy"},
        {"no conversions", {}, "no conversions"},
    };
    // The format is streamed with any failure, so the failing case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(F(c.format, c.args), c.want) << c.format;
}

TEST(FormatTest, SeparatorsComeFromTheNumberFormat) {
    // The first string is the thousands separator and the second the decimal one, as 1.234.567,50
    // shows.
    NumberFormat german{".", ","};
    EXPECT_EQ(F("%n", {1234567.5}, german), "1.234.567,50");
    // 2.25 is exact in binary, and this tie rounds to the even digit, giving 2,2.
    EXPECT_EQ(F("%.1f", {2.25}, german), "2,2");
    NumberFormat narrow{"\xE2\x80\xAF", "."}; // a narrow no-break space
    // The width counts characters. The separator is three bytes but one character, so 12 345 fills
    // six of the eight places and gets two spaces of padding.
    EXPECT_EQ(F("%8.0n", {12345.0}, narrow), "  12\xE2\x80\xAF"
                                             "345");
    NumberFormat none{"", "."};
    // An empty thousands separator means no grouping at all.
    EXPECT_EQ(F("%.0n", {12345.0}, none), "12345");
}

TEST(FormatTest, FormatsThatDoNotFitTheirArgumentsRaiseNamingTheKey) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
    } cases[] = {
        {"%d and %d", {1}}, // missing
        {"%d", {1, 2}},     // extra
        {"%s", {5}},        // number for a text
        {"%d", {"five"}},   // text for a number
        {"%d", {2.5}},      // fraction for a whole number
        {"%n", {"1,000"}},  // text for %n
        {"%x", {"ff"}},
        {"%q", {1}},  // unknown conversion
        {"100%", {}}, // ends inside a conversion
        {"%5", {1}},
        {"%2:s", {"a", "b"}}, // index out of range
        {"%99999999999999999999d", {1}},
        {"%2000d", {1}}, // width above the limit
        {"%.5000f", {1.0}},
        {"%*d", {"wide", 1}},
        {"%*d", {-3, 1}},
        {"%s%s%s%s%s", {"a"}},
    };
    // For each case, FormatText with a key must raise an Error whose text quotes the key.
    // TryFormatText must return false, and its reason must equal the message FormatText raises
    // without a key.
    for (const auto& c : cases) {
        try {
            FormatText(c.format, c.args, "ds_found");
            ADD_FAILURE() << "no error for " << c.format;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("\"ds_found\""), std::string::npos) << e.what();
        }
        // The check that raises nothing finds the same fault.
        std::string why;
        EXPECT_FALSE(TryFormatText(c.format, c.args, &why)) << c.format;
        try {
            FormatText(c.format, c.args);
        } catch (const Error& e) {
            EXPECT_EQ(why, e.what());
        }
    }
    const std::vector<FormatArg> args = {"disc", 3};
    // On success, TryFormatText yields the formatted text, which compares equal to the expected
    // string.
    EXPECT_EQ(TryFormatText("%s has %d files", args), "disc has 3 files");
}

TEST(FormatTest, ErrorsWithoutAKeyQuoteTheFormat) {
    try {
        Format("%d items", "many");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("%d items"), std::string::npos) << e.what();
    }
}

TEST(FormatTest, HugeNumbersStayInBounds) {
    // 1e308 has 309 integer digits; with the point and 1024 decimals that makes 1334 characters.
    std::string s = Format("%.1024f", 1e308);
    EXPECT_EQ(s.size(), 309u + 1 + 1024);
    EXPECT_EQ(Format("%f", std::numeric_limits<double>::quiet_NaN()), "NAN");
    // A width of 1024 is accepted, while 2000 is refused in the error table above.
    EXPECT_EQ(Format("%1024s", "x").size(), 1024u);
}

// Format accepts std::string, std::string_view, int, unsigned and double arguments directly, and a
// format with no arguments.
TEST(FormatTest, VariadicConvenience) {
    EXPECT_EQ(Format("%s: %d of %u, %.2f", std::string("disc"), 3, 10u, 0.5),
              "disc: 3 of 10, 0.50");
    EXPECT_EQ(Format("%s", std::string_view("view")), "view");
    EXPECT_EQ(Format("plain"), "plain");
}

} // namespace
} // namespace tavrel
