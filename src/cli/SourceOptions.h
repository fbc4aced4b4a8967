#pragma once

// What the verbs that read a drive share: a SOURCE argument (a drive letter, an ISO image or a
// folder) made into drives the scan can read, and the checksum and exclusion options.

#include "acquisition/Scanner.h"
#include "acquisition/TableScanDrives.h"
#include "cli/Cli.h"
#include "cli/Json.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {
struct ContentChanges;
}

namespace tavrel::cli {

struct Source {
    std::unique_ptr<TableScanDrives> Drives;
    char Letter = 0;
};

// A drive letter ("E" or "E:") names a drive; a path becomes a virtual drive for this run.
// Raises Error for a source that is neither.
Source ResolveSource(const std::string& source);

// --exclude PATTERN (repeatable) and --no-excludes, else the ScanExclude setting.
std::vector<std::string> ExcludeOption(const Args& args);
// --checksum-algorithm NAME, else the ChecksumAlgorithm setting.
ChecksumAlgorithm AlgorithmOption(const Args& args);

// One line a change, then the summary line.
void PrintChanges(const ContentChanges& changes, std::ostream& out);
// {"Summary": {...}, "Changes": [{"Kind": "changed", "Path": ..., ...}]}
Json ChangesJson(const ContentChanges& changes);

// verify and diff: DISC SOURCE [--json] [--progress] [--exclude P]... [--no-excludes]
// [--no-checksums]. Exit status 0 when nothing differs, 1 otherwise.
int RunDiscCompare(Context& ctx, const char* verb);

} // namespace tavrel::cli
