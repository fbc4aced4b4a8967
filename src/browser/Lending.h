#pragma once
// The rules of the "Lended Discs" list, without windows: which discs are listed, when a disc is
// overdue, and the texts of its row.
//
// A disc is lent when its Holder is not empty. It is overdue when it has a return date and the
// day of that date is earlier than today (a disc due today is not overdue yet). Dates are day
// counts since 1899-12-30 with the time of day as the fraction (catalogue/DosTime.h).
#include "catalogue/Base.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

// Today's local date as a whole day count.
double LocalToday();

// The whole day of a date (time of day dropped).
double DayOf(double date);

// True when returnDate is set and its day comes before today's day.
bool IsOverdue(double returnDate, double today);

// One row of the list.
struct LendingRow {
    std::shared_ptr<TCDCDisc> Disc; // kept alive while the row exists
    std::string Name;
    std::string Holder;
    double ReturnDate = NoReturnDate();
    bool Overdue = false;
};

struct LendingList {
    std::vector<LendingRow> Rows; // catalogue order
    bool AnyOverdue = false;
};

// The lent discs of base, in catalogue order.
LendingList BuildLendingList(const TCDCBase& base, double today);

// The "Time" column: "N/A" without a return date, else shortDate(year, month, day).
using ShortDateFn = std::function<std::string(int year, int month, int day)>;
std::string LendingTimeText(const LendingRow& row, const ShortDateFn& shortDate);

// The "Note" column: the message "expired" for an overdue disc, else empty.
std::string LendingNoteText(const LendingRow& row);

// The log line after a rebuild: the message "lend_total" formatted with the number of rows (the
// bare message when the translation's format does not fit).
std::string LendingTotalText(std::size_t rows);

// Whether a rebuild shows the "lend_info" box: a listed disc is overdue and the rebuild was not
// asked for with the page's own button.
bool ShowOverdueNotice(const LendingList& list, bool fromUpdateButton);

} // namespace tavrel
