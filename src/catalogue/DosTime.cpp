/*
 * Converts between file-system times, packed DOS date-times and day-count return dates. Packing
 * moves each field into its bit range, and unpacking moves it back out. The conversions to and
 * from file-system time go through the C library's local-time functions, and they clamp or reject
 * what the packed form cannot hold. Return dates are doubles in which NaN means no date.
 */
#include "catalogue/DosTime.h"

#include <cmath>
#include <cstring>

namespace tavrel {

// Each field is masked to its width, so an out-of-range value wraps instead of spilling into its
// neighbour. Example: 2024-03-15 10:30:45 gives date (44<<9)|(3<<5)|15 = 22639 and time
// (10<<11)|(30<<5)|22 = 21462; the odd second is lost and reads back as 44.
std::uint32_t PackDosDateTime(const DosDateTime& t) {
    std::uint32_t date = static_cast<std::uint32_t>(((t.year - 1980) & 0x7F) << 9) |
                         static_cast<std::uint32_t>((t.month & 0x0F) << 5) |
                         static_cast<std::uint32_t>(t.day & 0x1F);
    std::uint32_t time = static_cast<std::uint32_t>((t.hour & 0x1F) << 11) |
                         static_cast<std::uint32_t>((t.minute & 0x3F) << 5) |
                         static_cast<std::uint32_t>((t.second / 2) & 0x1F);
    return (date << 16) | time;
}

DosDateTime UnpackDosDateTime(std::uint32_t packed) {
    DosDateTime t;
    std::uint32_t date = packed >> 16, time = packed & 0xFFFF;
    t.year = 1980 + static_cast<int>(date >> 9);
    t.month = static_cast<int>((date >> 5) & 0x0F);
    t.day = static_cast<int>(date & 0x1F);
    t.hour = static_cast<int>(time >> 11);
    t.minute = static_cast<int>((time >> 5) & 0x3F);
    t.second = static_cast<int>((time & 0x1F) * 2);
    return t;
}

std::uint32_t DosDateTimeFromUnix(std::int64_t seconds) {
    std::time_t tt = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // A failed conversion packs the default, midnight of the first representable day.
    if (!localtime_r(&tt, &tm))
        return PackDosDateTime({});
    int year = tm.tm_year + 1900;
    if (year < 1980)
        return PackDosDateTime({1980, 1, 1, 0, 0, 0});
    if (year > 2107)
        return PackDosDateTime({2107, 12, 31, 23, 59, 58});
    return PackDosDateTime({year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

std::optional<std::int64_t> UnixFromDosDateTime(std::uint32_t packed) {
    DosDateTime t = UnpackDosDateTime(packed);
    // The 5-bit day and the doubled seconds can hold 0, 60 and 62, and those are rejected; a day
    // such as 31 February passes and mktime normalises it.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

double NoReturnDate() {
    const std::uint64_t bits = 0xFFF8000000000000ULL;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool HasDate(double days) {
    return !std::isnan(days);
}

// Howard Hinnant's days_from_civil, shifted to the 1899-12-30 epoch.
double DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days1970 = static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
    return static_cast<double>(days1970 + 25569);
}

void CivilFromDays(double days, int& year, int& month, int& day) {
    // floor drops the time-of-day fraction, so a negative fraction falls to the previous day.
    long z = static_cast<long>(std::floor(days)) - 25569 + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

} // namespace tavrel
