/*
 * Turns a catalogue's discs into the rows of the lent-disc list and the texts of its columns.
 * BuildLendingList keeps only discs with a holder, marks each row overdue through IsOverdue and
 * records whether any row is overdue, which ShowOverdueNotice reads. Dates are compared on their
 * whole day through DayOf.
 */
#include "browser/Lending.h"

#include "localisation/Language.h"

#include <cmath>
#include <ctime>

namespace tavrel {

double LocalToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r gives the user's local date; tm counts months from 0 and years from 1900, hence
    // the offsets.
    localtime_r(&now, &local);
    return DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

double DayOf(double date) {
    // Dates before 1899-12-30 carry a negative day with a positive time fraction, so the day is
    // the whole part towards zero.
    return std::trunc(date);
}

bool IsOverdue(double returnDate, double today) {
    // A date HasDate rejects, or a NaN or infinite one, is never overdue.
    if (!HasDate(returnDate) || !std::isfinite(returnDate))
        return false;
    // Example: due 45000.75 with today 45001.2 gives 45000 < 45001, overdue; due 45001.9 is not.
    return DayOf(returnDate) < DayOf(today);
}

LendingList BuildLendingList(const TCDCBase& base, double today) {
    LendingList list;
    for (const auto& disc : base.Discs) {
        if (!disc || disc->Holder.empty())
            continue;
        LendingRow row;
        row.Disc = disc;
        row.Name = disc->Name;
        row.Holder = disc->Holder;
        row.ReturnDate = disc->ReturnDate;
        row.Overdue = IsOverdue(disc->ReturnDate, today);
        list.AnyOverdue = list.AnyOverdue || row.Overdue;
        list.Rows.push_back(std::move(row));
    }
    return list;
}

std::string LendingTimeText(const LendingRow& row, const ShortDateFn& shortDate) {
    if (!HasDate(row.ReturnDate) || !std::isfinite(row.ReturnDate))
        return "N/A";
    int year = 0, month = 0, day = 0;
    CivilFromDays(DayOf(row.ReturnDate), year, month, day);
    return shortDate(year, month, day);
}

std::string LendingNoteText(const LendingRow& row) {
    return row.Overdue ? GetMsg("expired") : std::string();
}

std::string LendingTotalText(std::size_t rows) {
    try {
        return GetMsgFormat("lend_total", static_cast<std::int64_t>(rows));
    } catch (const std::exception&) {
        return GetMsg("lend_total");
    }
}

bool ShowOverdueNotice(const LendingList& list, bool fromUpdateButton) {
    return list.AnyOverdue && !fromUpdateButton;
}

} // namespace tavrel
