#pragma once

// The name search over the discs of a catalogue: the size limits, the walk of a disc's content
// in memory and FindItems, which runs a whole search and hands its hits to a result list. The
// patterns are NameMatcher's (NameMatcher.h); the search from content files' bytes without
// loading them is in ByteWalk.h.

#include "catalogue/ContentFile.h"
#include "catalogue/FileRec.h"
#include "search/NameMatcher.h"
#include "search/SearchHistory.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

class TCDCBase;
class TCDCDisc;
class FoundItems;

inline constexpr std::int64_t kNoMinSize = -1;
inline constexpr std::int64_t kNoMaxSize = INT64_MAX;

// A limit in bytes: value x 2^(10 x unitIndex), unitIndex 0 bytes, 1 Kbytes, 2 Mbytes. Raises
// Error for a value outside 1..2147483647 or an unknown unit.
std::int64_t Find_GetMinSize(std::int64_t value, int unitIndex);
std::int64_t Find_GetMaxSize(std::int64_t value, int unitIndex);
// "Start search" is disabled exactly when both limits are on and the maximum is below the
// minimum.
bool FindSizeLimitsAllowSearch(bool useMin, std::int64_t minBytes, bool useMax,
                               std::int64_t maxBytes);

// Inclusive limits on a node's size. MinSize -1 and MaxSize INT64_MAX mean no limit.
struct SizeLimits {
    std::int64_t MinSize = kNoMinSize;
    std::int64_t MaxSize = kNoMaxSize;

    bool TooSmall(std::int64_t s) const { return MinSize >= 0 && s < MinSize; }
    bool TooLarge(std::int64_t s) const { return MaxSize != kNoMaxSize && s > MaxSize; }
};

// Where the pattern is looked for: the index of the "Find Files" page's "Search in:" list.
//   NamesAndComments  an entry's name, or else its comment; a disc's description, or else its name
//   Names             an entry's name; a disc's name
//   Comments          an entry's comment (the details a scan read, or the user's text); a disc's
//                     description. Without a comment an entry is never a hit, whatever the
//                     pattern. An archive's marker is no comment.
enum class SearchIn : int { NamesAndComments = 0, Names = 1, Comments = 2 };

// A moment as the date range compares it: a civil date and time (local time, no zone), ordered as
// the moments are. Built only from checked fields.
using DateKey = std::int64_t;
inline constexpr DateKey DateKeyOf(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<DateKey>(year) << 26) | (static_cast<DateKey>(month) << 22) |
           (static_cast<DateKey>(day) << 17) | (static_cast<DateKey>(hour) << 12) |
           (static_cast<DateKey>(minute) << 6) | static_cast<DateKey>(second);
}
// Whether the fields make a date and time of the proleptic Gregorian calendar, years 1 to 9999.
bool IsCivilDateTime(int year, int month, int day, int hour, int minute, int second);
// "YYYY-MM-DD", optionally followed by " HH:MM" or " HH:MM:SS" (or "T" instead of the space); the
// missing parts are 0. Nothing for any other text or an impossible date.
std::optional<DateKey> ParseDateKey(std::string_view text);

// The date of an entry in the date range: the date a picture was taken, when its comment holds the
// details line's "taken YYYY-MM-DD HH:MM:SS" part (at its start or at the start of one of its
// lines, ending there or followed by " · "); else the stored modified time (packed DOS date-time).
// Nothing when neither is a date (a stored time of 0, as entries entered without one have).
std::optional<DateKey> EntryDate(std::uint32_t modified, std::string_view comment);

// Entries dated from From (inclusive) to Until (exclusive); either end may be open. An entry
// without a date is outside every range that is not open at both ends.
inline constexpr DateKey kNoDateFrom = INT64_MIN;
inline constexpr DateKey kNoDateUntil = INT64_MAX;
struct DateRange {
    DateKey From = kNoDateFrom;
    DateKey Until = kNoDateUntil;

    bool Active() const { return From != kNoDateFrom || Until != kNoDateUntil; }
    bool Contains(std::uint32_t modified, std::string_view comment) const {
        const std::optional<DateKey> d = EntryDate(modified, comment);
        return d && *d >= From && *d < Until;
    }
};

// What an entry must pass besides the pattern. The size limits prune folders (a folder too small
// is not entered); where the pattern is looked for and the date range only decide whether an
// entry is a hit (a folder outside the range is entered, as one too large is). Made from size
// limits alone, it searches as before they existed: names and comments, any date.
struct EntryFilter {
    SizeLimits Limits;
    SearchIn In = SearchIn::NamesAndComments;
    DateRange Dates;

    EntryFilter() = default;
    EntryFilter(const SizeLimits& limits) // NOLINT(google-explicit-constructor): size alone
        : Limits(limits) {}
    // Only the size limits apply: the walks take their plain path, with no test of their own.
    bool SizeOnly() const { return In == SearchIn::NamesAndComments && !Dates.Active(); }
};

// Whether a disc is a hit: its description, or else its name, as in says.
bool DiscMatches(const NameMatcher& matcher, NameMatcher::Scratch& scratch, SearchIn in,
                 std::string_view name, std::string_view description);

// The first record after a folder's subtree: the folder's Next, else the Next of the nearest
// folder above it that has one, else Records.size().
RecIndex SubtreeEnd(const DiscContent& content, RecIndex record);

// Walks one disc's content in stored order and appends the hits to hits:
//   - head records are not tested;
//   - a record too small is no hit and, being a folder, is not entered (nothing below it can
//     reach the minimum);
//   - a record within the limits and the date range whose name (or else comment; filter.In
//     says which) matches is a hit, and a folder that is a hit is not entered.
// Returns false when *stop became true before the walk finished (the hits so far are kept).
bool SearchDiscContent(const DiscContent& content, const NameMatcher& matcher,
                       const EntryFilter& filter, std::vector<RecIndex>& hits,
                       const std::atomic<bool>* stop = nullptr);
// The same walk, record after record, without the literal prefilter: the reference the fast walk
// is tested against.
bool SearchDiscContentPlain(const DiscContent& content, const NameMatcher& matcher,
                            const EntryFilter& filter, std::vector<RecIndex>& hits,
                            const std::atomic<bool>* stop = nullptr);

// The texts FindItems shows while it runs, from the language messages "search_for" (with the
// pattern), "search_status" (with the found count), "search_proc" (with the disc's name) and
// "search_cancel". Empty functions give English texts.
struct SearchTexts {
    std::function<std::string(const std::string& pattern)> SearchFor;
    std::function<std::string(int found)> SearchStatus;
    std::function<std::string(const std::string& discName)> SearchProc;
    std::function<std::string()> SearchCancel;
};

// The texts of the current language (GetMsg with the checked formatter).
SearchTexts LanguageSearchTexts();

struct SearchRequest {
    std::string Text; // the text of cbFind
    ExprType Type = ExprType::Wildcard;
    SizeLimits Limits;
    SearchIn In = SearchIn::NamesAndComments; // "Search in:"
    DateRange Dates;        // "taken or modified from" / "before"; not applied to disc hits
    bool OnlyNames = false; // "Don't scan discs content"

    EntryFilter Filter() const {
        EntryFilter f(Limits);
        f.In = In;
        f.Dates = Dates;
        return f;
    }
};

// What the progress window shows after each searched disc.
struct SearchProgress {
    std::string Caption;     // prefix + "search_status"
    int Position = 0;        // bar, 0..100
    std::string PercentText; // "%3d %%"
    std::string Info;        // "search_proc" with the disc's name
    int Found = 0;
    int DiscIndex = 0;
};

struct SearchCallbacks {
    // Called on the calling thread once before the walk with the caption prefix, then once per
    // searched disc, in catalogue order.
    std::function<void(const std::string& captionPrefix)> Started;
    std::function<void(const SearchProgress&)> Progress;
    // Asked on the calling thread after every disc and at least every 40 ms meanwhile.
    std::function<bool()> Cancelled;
    SearchTexts Texts;
    // Worker threads for the content walks; 0: one per processor.
    int Threads = 0;
};

struct SearchOutcome {
    ExprType Type = ExprType::Wildcard;
    std::string Pattern; // as kept for the preview and the export
    std::shared_ptr<const NameMatcher> Matcher;
    int Found = 0;
    std::string StatusSuffix; // "\r\n" + "search_cancel" after a cancel, and the unsearched note
    bool Cancelled = false;
    int UnsearchedDiscs = 0; // discs whose content file could not be read
    std::int64_t ElapsedMs = 0;
    // "Total %d item(s) found! %s\r\nTime = %d s"
    std::string Summary;
};

// Runs a search over every disc of base whose SearchMark is set, in catalogue order, and puts the
// hits into results (emptied first, once the pattern has compiled), disc after disc in catalogue
// order and each disc's content hits in stored order. history, when given, gets the text first.
// A disc whose content is not in memory is loaded (EnsureContent) before its walk; one whose
// content file cannot be read still has its name and description tested and is counted in
// UnsearchedDiscs. Raises Error for an invalid expression, before results change.
// Content walks run on worker threads; every callback runs on the calling thread. The discs and
// trees searched are held by shared_ptr for the length of the search; the caller must not
// change base's disc list meanwhile.
SearchOutcome FindItems(TCDCBase& base, const SearchRequest& request, FoundItems& results,
                        const SearchCallbacks& callbacks = {},
                        std::vector<std::string>* history = nullptr);

// "Total %d item(s) found! %s\r\nTime = %d s".
std::string SearchSummary(int found, const std::string& suffix, std::int64_t elapsedMs);

} // namespace tavrel
