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

// The first record after a folder's subtree: the folder's Next, else the Next of the nearest
// folder above it that has one, else Records.size().
RecIndex SubtreeEnd(const DiscContent& content, RecIndex record);

// Walks one disc's content in stored order and appends the hits to hits:
//   - head records are not tested;
//   - a record too small is no hit and, being a folder, is not entered (nothing below it can
//     reach the minimum);
//   - a record within the limits whose name (or else comment) matches is a hit, and a folder
//     that is a hit is not entered.
// Returns false when *stop became true before the walk finished (the hits so far are kept).
bool SearchDiscContent(const DiscContent& content, const NameMatcher& matcher,
                       const SizeLimits& limits, std::vector<RecIndex>& hits,
                       const std::atomic<bool>* stop = nullptr);
// The same walk, record after record, without the literal prefilter: the reference the fast walk
// is tested against.
bool SearchDiscContentPlain(const DiscContent& content, const NameMatcher& matcher,
                            const SizeLimits& limits, std::vector<RecIndex>& hits,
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
    bool OnlyNames = false; // "Don't scan discs content"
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
    // Asked on the calling thread after every disc and at least every 100 ms meanwhile.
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
