/*
 * Turns the command-line options of the search verbs into a SearchRequest and an optional sort
 * order, then runs the search and sorts the rows. SearchValueOptions and SearchFlagOptions list
 * the option names that Args must accept. CliSearchRequest and CliSortState check and convert
 * those options and throw UsageError on bad values. RunCliSearch builds both, runs FindItems with
 * a cancel hook, and only afterwards sorts the found items with the user's collation.
 */
#include "cli/SearchOptions.h"

#include "catalogue/Base.h"
#include "platform/Interrupt.h"
#include "search/FoundItems.h"
#include "search/SearchEngine.h"

#include <cstring>
#include <locale.h>

namespace tavrel::cli {
namespace {

// "N", "Nb", "Nk" or "Nm": N from 1 to 2147483647 in bytes, Kbytes or Mbytes.
std::int64_t ParseLimit(std::string text, const char* what) {
    // The unit index is 0 for bytes, 1 for Kbytes and 2 for Mbytes. It stays 0 when the text has
    // no suffix.
    int unit = 0;
    if (!text.empty()) {
        char u = text.back();
        const char* units = "bBkKmM";
        // strchr also matches the string's terminator, so the check u != '\0' keeps a NUL byte
        // from counting as a unit. Each unit letter appears twice, lower and upper case, so
        // dividing the position by 2 gives the unit: "k" at position 2 gives unit 1.
        if (const char* p = std::strchr(units, u); p != nullptr && u != '\0') {
            unit = static_cast<int>(p - units) / 2;
            text.pop_back();
        }
    }
    // The range is checked on the number before the unit applies, so "5m" passes as 5 and
    // Find_GetMinSize then applies unit 2.
    std::int64_t value = ParseInteger(text, what);
    if (value < 1 || value > 2147483647)
        throw UsageError(std::string(what) + " takes a number from 1 to 2147483647");
    return Find_GetMinSize(value, unit);
}

// --after / --before: a date, optionally with a time.
DateKey ParseDate(const std::string& text, const char* what) {
    if (auto key = ParseDateKey(text))
        return *key;
    throw UsageError(std::string(what) + " takes a date YYYY-MM-DD, optionally with a time " +
                     "HH:MM or HH:MM:SS (\"2004-05-06 13:30\")");
}

// The user's collation (LC_COLLATE / LANG), as the result list sorts; "C" compares bytes.
int CollateLocale(std::string_view a, std::string_view b) {
    // The locale is made once, on the first comparison, from the environment's collation. If that
    // fails, it falls back to the "C" locale.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_COLLATE_MASK, "", static_cast<locale_t>(nullptr));
        return l != static_cast<locale_t>(nullptr)
                   ? l
                   : newlocale(LC_COLLATE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    // strcoll_l needs NUL-terminated strings, so each view is copied into a std::string. The
    // result is reduced to -1, 0 or 1.
    int c = strcoll_l(std::string(a).c_str(), std::string(b).c_str(), loc);
    return (c > 0) - (c < 0);
}

} // namespace

std::vector<std::string> SearchValueOptions(std::vector<std::string> more) {
    // Extra options are appended after these, so each verb accepts the shared search options plus
    // its own.
    std::vector<std::string> v = {"type", "min", "max", "in", "after", "before", "sort"};
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

std::vector<std::string> SearchFlagOptions(std::vector<std::string> more) {
    std::vector<std::string> v = {"names-only"};
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

SearchRequest CliSearchRequest(const Args& args, const std::string& pattern) {
    SearchRequest request;
    request.Text = pattern;
    // With no --type the pattern is a wildcard. Any value other than the three names is a usage
    // error.
    std::string type = args.Value("type").value_or("wildcard");
    if (type == "wildcard")
        request.Type = ExprType::Wildcard;
    else if (type == "regex")
        request.Type = ExprType::Regex;
    else if (type == "plain")
        request.Type = ExprType::Plain;
    else
        throw UsageError("--type takes wildcard, regex or plain");
    if (auto v = args.Value("min"))
        request.Limits.MinSize = ParseLimit(*v, "--min");
    if (auto v = args.Value("max"))
        request.Limits.MaxSize = ParseLimit(*v, "--max");
    // With no --in, both names and comments are searched.
    std::string in = args.Value("in").value_or("all");
    if (in == "all")
        request.In = SearchIn::NamesAndComments;
    else if (in == "names")
        request.In = SearchIn::Names;
    else if (in == "comments")
        request.In = SearchIn::Comments;
    else
        throw UsageError("--in takes all, names or comments");
    if (auto v = args.Value("after"))
        request.Dates.From = ParseDate(*v, "--after");
    if (auto v = args.Value("before"))
        request.Dates.Until = ParseDate(*v, "--before");
    // Two equal dates count as an error too: "--after 2004-05-06 --before 2004-05-06" throws.
    if (request.Dates.From >= request.Dates.Until)
        throw UsageError("--before must be later than --after");
    request.OnlyNames = args.Flag("names-only");
    return request;
}

std::optional<FoundSortState> CliSortState(const Args& args) {
    std::optional<FoundSortState> sort;
    if (auto v = args.Value("sort")) {
        std::string column = *v;
        bool descending = false;
        // "size:desc" splits into column "size" and direction "desc". A colon followed by anything
        // else is rejected, while a plain "size" sorts ascending.
        if (auto colon = column.find(':'); colon != std::string::npos) {
            std::string dir = column.substr(colon + 1);
            if (dir != "desc" && dir != "asc")
                throw UsageError("--sort takes COLUMN, COLUMN:asc or COLUMN:desc");
            descending = dir == "desc";
            column.resize(colon);
        }
        // The position in this list is the column index handed to Set, so "disc" is 0 and "path"
        // is 3. Changing the order changes which column each name sorts.
        static const char* const names[] = {"disc", "name", "size", "path"};
        int index = -1;
        for (int i = 0; i < 4; ++i) {
            if (column == names[i])
                index = i;
        }
        if (index < 0)
            throw UsageError("--sort takes disc, name, size or path");
        sort.emplace();
        sort->Set(index, descending);
    }
    return sort;
}

SearchOutcome RunCliSearch(TCDCBase& base, const Args& args, const std::string& pattern,
                           FoundItems& results) {
    SearchRequest request = CliSearchRequest(args, pattern);
    std::optional<FoundSortState> sort = CliSortState(args);
    SearchCallbacks callbacks;
    // The search polls this hook, so an interrupt ends it early and the partial outcome comes
    // back.
    callbacks.Cancelled = [] { return Interrupted(); }; // Ctrl+C or SIGTERM
    SearchOutcome outcome = FindItems(base, request, results, callbacks);
    // Sorting happens only after FindItems returns, on whatever rows were found, including rows
    // from a cancelled search.
    if (sort)
        results.Sort(*sort, CollateLocale);
    return outcome;
}

} // namespace tavrel::cli
