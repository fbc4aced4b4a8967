// The tests an entry passes besides its size: where the pattern is looked for, and its date.

#include "search/SearchEngine.h"

namespace tavrel {

namespace {

bool Digits(std::string_view s, std::size_t at, std::size_t count, int& value) {
    if (at + count > s.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

bool LeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "YYYY-MM-DD HH:MM:SS" at the start of s, checked; nothing otherwise.
std::optional<DateKey> FullDateTimeAt(std::string_view s) {
    int y, mo, d, h, mi, se;
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' ||
        s[16] != ':' || !Digits(s, 0, 4, y) || !Digits(s, 5, 2, mo) || !Digits(s, 8, 2, d) ||
        !Digits(s, 11, 2, h) || !Digits(s, 14, 2, mi) || !Digits(s, 17, 2, se) ||
        !IsCivilDateTime(y, mo, d, h, mi, se))
        return std::nullopt;
    return DateKeyOf(y, mo, d, h, mi, se);
}

constexpr std::string_view kTaken = "taken ";
constexpr std::size_t kTakenPart = 6 + 19;                // "taken YYYY-MM-DD HH:MM:SS"
constexpr std::string_view kPartSeparator = " \xC2\xB7 "; // " · "

// The taken date of a details line that starts at line (and runs to the end of the comment).
std::optional<DateKey> TakenAt(std::string_view line) {
    if (line.size() < kTakenPart || line.substr(0, kTaken.size()) != kTaken)
        return std::nullopt;
    const std::string_view rest = line.substr(kTakenPart);
    // The part ends the line or is followed by the next part: a free text that merely begins
    // like it ("taken 2004-01-01 12:00:00 by Anna") is no details line.
    if (!rest.empty() && rest[0] != '\n' && rest[0] != '\r' &&
        rest.substr(0, kPartSeparator.size()) != kPartSeparator)
        return std::nullopt;
    return FullDateTimeAt(line.substr(kTaken.size()));
}

} // namespace

bool IsCivilDateTime(int year, int month, int day, int hour, int minute, int second) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    return day <= kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
}

std::optional<DateKey> ParseDateKey(std::string_view text) {
    int y, mo, d, h = 0, mi = 0, se = 0;
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, y) ||
        !Digits(text, 5, 2, mo) || !Digits(text, 8, 2, d))
        return std::nullopt;
    if (text.size() > 10) {
        // " HH:MM" or " HH:MM:SS"
        if ((text.size() != 16 && text.size() != 19) || (text[10] != ' ' && text[10] != 'T') ||
            text[13] != ':' || !Digits(text, 11, 2, h) || !Digits(text, 14, 2, mi))
            return std::nullopt;
        if (text.size() == 19 && (text[16] != ':' || !Digits(text, 17, 2, se)))
            return std::nullopt;
    }
    if (!IsCivilDateTime(y, mo, d, h, mi, se))
        return std::nullopt;
    return DateKeyOf(y, mo, d, h, mi, se);
}

std::optional<DateKey> EntryDate(std::uint32_t modified, std::string_view comment) {
    if (comment.size() >= kTakenPart) {
        if (auto taken = TakenAt(comment))
            return taken;
        for (std::size_t nl = comment.find('\n'); nl != std::string_view::npos;
             nl = comment.find('\n', nl + 1)) {
            if (auto taken = TakenAt(comment.substr(nl + 1)))
                return taken;
        }
    }
    // The packed fields, in the order the key needs; seconds are stored halved.
    const int month = static_cast<int>((modified >> 21) & 0x0F);
    const int day = static_cast<int>((modified >> 16) & 0x1F);
    const int hour = static_cast<int>((modified >> 11) & 0x1F);
    const int minute = static_cast<int>((modified >> 5) & 0x3F);
    const int second = static_cast<int>(modified & 0x1F) * 2;
    // As UnixFromDosDateTime: a day past the month's end is still read as a day.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return DateKeyOf(1980 + static_cast<int>(modified >> 25), month, day, hour, minute, second);
}

bool DiscMatches(const NameMatcher& matcher, NameMatcher::Scratch& scratch, SearchIn in,
                 std::string_view name, std::string_view description) {
    switch (in) {
    case SearchIn::Names:
        return matcher.Match(name, scratch);
    case SearchIn::Comments:
        return !description.empty() && matcher.Match(description, scratch);
    case SearchIn::NamesAndComments:
        break;
    }
    return matcher.Match(description, scratch) || matcher.Match(name, scratch);
}

} // namespace tavrel
