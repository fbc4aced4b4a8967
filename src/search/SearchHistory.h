#pragma once

// The history of the search box.

#include <cstddef>
#include <string>
#include <vector>

namespace tavrel {

// The history of cbFind, oldest first: text is appended unless an entry equal to it ignoring
// case is there already; then the oldest entry goes when there are more than 100.
inline constexpr std::size_t kSearchHistoryMax = 100;
void AddToSearchHistory(std::vector<std::string>& history, const std::string& text);

} // namespace tavrel
