#pragma once

#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>

namespace tavrel {

// Packed DOS date-time, as stored in files (stable): date in the high 16 bits (bits 9-15 year
// since 1980, 5-8 month, 0-4 day), time in the low 16 bits (bits 11-15 hour, 5-10 minute, 0-4
// seconds divided by two).
struct DosDateTime {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

std::uint32_t PackDosDateTime(const DosDateTime& t);
DosDateTime UnpackDosDateTime(std::uint32_t packed);

// A file-system time (seconds since the epoch) in local time, packed. Times before 1980 or after
// 2107 are clamped to the first or last representable moment.
std::uint32_t DosDateTimeFromUnix(std::int64_t seconds);
// Local time of a packed value, as seconds since the epoch; nothing for an impossible value.
std::optional<std::int64_t> UnixFromDosDateTime(std::uint32_t packed);

// Return dates: days since 1899-12-30, the fraction the local time of day. No date is the quiet
// NaN 0xFFF8000000000000 (stable: stored in files); any NaN reads as no date.
double NoReturnDate();
bool HasDate(double days);
// The day of a civil date as a day count (whole number).
double DaysFromCivil(int year, int month, int day);
void CivilFromDays(double days, int& year, int& month, int& day);

} // namespace tavrel
