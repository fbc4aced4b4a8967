/*
 * Adds a search text to the history, comparing texts through UpperCaseText so that entries
 * differing only in case count as one.
 */
#include "search/SearchHistory.h"

#include "search/NameMatcher.h"

#include <algorithm>

namespace tavrel {

void AddToSearchHistory(std::vector<std::string>& history, const std::string& text) {
    std::string key = UpperCaseText(text);
    bool known = std::any_of(history.begin(), history.end(),
                             [&](const std::string& h) { return UpperCaseText(h) == key; });
    // A known text is not moved to the end; the older entry keeps its place.
    if (!known)
        history.push_back(text);
    // Only one entry goes per call, so a longer list shrinks by one each time.
    if (history.size() > kSearchHistoryMax)
        history.erase(history.begin());
}

} // namespace tavrel
