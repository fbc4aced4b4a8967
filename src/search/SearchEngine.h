#pragma once

// The name search over the discs of a catalogue: the three kinds of pattern, the size limits,
// the walk of a disc's content and FindItems, which runs a whole search and hands its hits to a
// result list.
//
// Matching rules, shared by all three kinds:
//   - Wildcards become a regular expression (WildcardToRegExpr); a regular expression matches
//     anywhere in the text, ignoring case, with "." matching line breaks too.
//   - Plain text is a case-insensitive substring test; an empty plain pattern matches anything.
//   - Case is folded the way the regular-expression engine folds it in UTF-8 mode (Unicode
//     simple case folding: "É" finds "é", "K" also finds the Kelvin sign). Plain text runs as an
//     escaped literal through the same engine, so the three kinds agree on what "ignoring case"
//     means.
//   - Names are bytes. A name that is valid UTF-8 is matched as UTF-8. A name that is not (a
//     disc catalogued on Windows with accented names in a code page) matches when the UTF-8
//     match finds it, or else when the pattern matches its bytes, one character a byte, with
//     ASCII case folding. A pattern that is not valid UTF-8 itself matches every name by bytes.
//
// Threads: a NameMatcher is immutable once built and may be shared by any number of threads,
// each with its own NameMatcher::Scratch.

#include "catalogue/ContentFile.h"
#include "catalogue/FileRec.h"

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

// The index of the "Find Files" page's type list.
enum class ExprType : int { Wildcard = 0, Regex = 1, Plain = 2 };

// Five replace-all steps: "\" -> "\\", "." -> "\.", "?" -> ".?", "*" -> ".*", "+" -> "\+".
// Nothing else is escaped and the result is not anchored.
std::string WildcardToRegExpr(std::string_view text);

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

// The history of cbFind, oldest first: text is appended unless an entry equal to it ignoring
// case is there already; then the oldest entry goes when there are more than 100.
inline constexpr std::size_t kSearchHistoryMax = 100;
void AddToSearchHistory(std::vector<std::string>& history, const std::string& text);

// Upper case of a text: every code point of valid UTF-8 through the C.UTF-8 upper-case table;
// text that is not valid UTF-8 gets ASCII upper case only.
std::string UpperCaseText(std::string_view text);

struct MatchSpan {
    std::size_t Position = 0; // in bytes
    std::size_t Length = 0;
};

// A compiled pattern of one of the three kinds. Construction compiles it and raises Error with
// the engine's message when the expression is invalid.
class NameMatcher {
public:
    NameMatcher(ExprType type, std::string_view text);
    ~NameMatcher();
    NameMatcher(const NameMatcher&) = delete;
    NameMatcher& operator=(const NameMatcher&) = delete;

    ExprType Type() const { return type_; }
    // The pattern as the search keeps it: the text, upper-cased for plain text.
    const std::string& Pattern() const { return pattern_; }
    // The expression handed to the engine (empty for an empty plain pattern).
    const std::string& Expression() const { return expression_; }
    bool MatchesAll() const { return matchesAll_; }
    // An ASCII text that occurs, ignoring ASCII case, in every text the matcher accepts; empty
    // when none could be proved. Used to skip names without running the expression.
    const std::string& Literal() const { return literal_; }

    // Per-thread match state.
    class Scratch {
    public:
        explicit Scratch(const NameMatcher& matcher);
        ~Scratch();
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;

    private:
        friend class NameMatcher;
        void* data_ = nullptr; // pcre2_match_data_8. Owned.
    };

    bool Match(std::string_view text, Scratch& scratch) const;
    bool Match(std::string_view text) const;
    // Position and length of the first match, for the preview of a hit.
    std::optional<MatchSpan> FirstMatch(std::string_view text) const;

private:
    int Run(const void* code, bool jit, std::string_view text, void* data) const;
    std::optional<MatchSpan> Find(std::string_view text, Scratch& scratch) const;

    ExprType type_;
    std::string pattern_;
    std::string expression_;
    std::string literal_;
    bool matchesAll_ = false;
    void* utf_ = nullptr;   // pcre2_code_8 in UTF mode; null when the pattern is not UTF-8. Owned.
    void* bytes_ = nullptr; // pcre2_code_8 in byte mode. Owned.
    bool utfJit_ = false;
    bool bytesJit_ = false;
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

// ---------------------------------------------------------------------------------------------
// Searching content files without loading them
//
// The same rules as SearchDiscContent, applied while the bytes of a content file are read: no
// tree is built. Folder sizes are only known at a folder's end, so the hits inside a folder stay
// provisional until then: a folder too small drops them, a folder that is itself a hit replaces
// them. The hits come out in stored order, as the tree walk gives them.

// A folder above a hit: its name and the folder above it (kNoBytesPath: the top level).
inline constexpr std::uint32_t kNoBytesPath = 0xFFFFFFFFu;
struct BytesPathNode {
    std::uint32_t Parent = kNoBytesPath;
    std::string_view Name;
};

struct BytesHit {
    std::string_view Name; // into the searched bytes
    std::int64_t Size = 0;
    std::uint32_t Parent = kNoBytesPath; // into BytesHits::Folders
    bool IsFolder = false;
};

struct BytesHits {
    std::vector<BytesHit> Hits;
    std::vector<BytesPathNode> Folders;
    ContentHeader Header;       // the file's header fields
    std::int64_t TotalSize = 0; // the total of every file, as a loaded tree gives it
    // Appends the folders above a hit to out, outermost first, each followed by "/" (as PathOf).
    void AppendPath(std::string& out, std::uint32_t parent) const;
};

// Searches the plain bytes of a content file. Raises what ParseContentBytes raises for damaged
// bytes (out is then cleared). Returns false when *stop became true first.
bool SearchContentBytes(std::string_view plainBytes, const std::string& fileName,
                        const std::string& discName, const NameMatcher& matcher,
                        const SizeLimits& limits, BytesHits& out,
                        const std::atomic<bool>* stop = nullptr);

// One row of SearchFiles. The views are valid during the call only.
struct FileSearchRow {
    int DiscIndex = 0;
    bool IsDisc = false;
    std::string_view Disc; // the disc's name
    std::string_view Name; // empty for a disc hit
    std::int64_t Size = 0;
    std::string_view Path; // as FoundItems' "Path" column: the folders above, or the category
};

// The search FindItems runs, with its rows in its order, for a caller that only reads the rows
// once (the command line): each marked disc's content file is searched from its bytes
// (ContentBytes, SearchContentBytes) instead of being loaded, several discs at a time on worker
// threads (threads 0: one per processor). A disc whose tree is in memory is walked there; one
// whose content file cannot be read is counted in UnsearchedDiscs, as FindItems does. row runs
// on the calling thread, disc after disc in catalogue order; when it returns false the search
// stops (Found counts the rows given). Memory: the bytes of at most threads + 2 discs and their
// hits. Raises Error for an invalid expression before any row.
SearchOutcome SearchFiles(TCDCBase& base, const SearchRequest& request,
                          const std::function<bool(const FileSearchRow&)>& row, int threads = 0);

// "Total %d item(s) found! %s\r\nTime = %d s".
std::string SearchSummary(int found, const std::string& suffix, std::int64_t elapsedMs);

} // namespace tavrel
