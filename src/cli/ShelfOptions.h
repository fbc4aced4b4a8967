#pragma once

// Options and texts shared by the verbs duplicates, redundant and stats.

#include "cli/Cli.h"
#include "cli/Json.h"
#include "search/Duplicates.h"

#include <cstdint>
#include <string>

namespace tavrel::cli {

// --key name-size|size-time and --min-size N[k|m|g] (binary units) into options.
void ReadDuplicateOptions(const Args& args, DuplicateOptions& options);
// "1.50 GiB"-style text of a byte count.
std::string HumanBytes(std::int64_t bytes);
// "Disc 3 (Name)": the index and the disc's name.
std::string DiscLabel(const TCDCBase& base, int index);
// The skipped discs as JSON ([{"DiscIndex", "Disc"}]) and as a note on standard error.
Json SkippedJson(const std::vector<SkippedDisc>& skipped);
void NoteSkipped(std::ostream& err, const std::vector<SkippedDisc>& skipped);

} // namespace tavrel::cli
