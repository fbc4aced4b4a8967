#pragma once

// Options shared by the verbs that run a search (search, export-html).

#include "cli/Cli.h"
#include "search/FoundItems.h"

#include <optional>
#include <string>
#include <vector>

namespace tavrel {
class TCDCBase;
class FoundItems;
struct SearchOutcome;
struct SearchRequest;
class FoundSortState;
} // namespace tavrel

namespace tavrel::cli {

std::vector<std::string> SearchValueOptions(std::vector<std::string> more = {});
std::vector<std::string> SearchFlagOptions(std::vector<std::string> more = {});
// The search the options and the pattern describe.
SearchRequest CliSearchRequest(const Args& args, const std::string& pattern);
// The order --sort asks for; none without --sort.
std::optional<FoundSortState> CliSortState(const Args& args);
// Runs the search the options describe and sorts the rows when --sort is given.
SearchOutcome RunCliSearch(TCDCBase& base, const Args& args, const std::string& pattern,
                           FoundItems& results);

} // namespace tavrel::cli
