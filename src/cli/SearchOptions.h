#pragma once

// Options shared by the verbs that run a search (search, export-html).

#include "cli/Cli.h"

#include <string>
#include <vector>

namespace tavrel {
class TCDCBase;
class FoundItems;
struct SearchOutcome;
} // namespace tavrel

namespace tavrel::cli {

std::vector<std::string> SearchValueOptions(std::vector<std::string> more = {});
std::vector<std::string> SearchFlagOptions(std::vector<std::string> more = {});
// Runs the search the options describe and sorts the rows when --sort is given.
SearchOutcome RunCliSearch(TCDCBase& base, const Args& args, const std::string& pattern,
                           FoundItems& results);

} // namespace tavrel::cli
