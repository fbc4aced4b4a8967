#pragma once

// How a UDF volume (a UDF-only image or disc, or the UDF side of a UDF bridge) is read: through
// libudfread, which knows UDF 1.02 to 2.60 with metadata partitions, from its UDF tree, as
// Windows shows it (UDF names, not the ISO 9660 ones of a bridge).

#include "acquisition/Scanner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// True when any of sectors 16 to 31 of the image or device holds a UDF recognition descriptor
// ("BEA01" at bytes 1-5): Windows then reads the volume as UDF.
bool HoldsUdfVolume(const std::string& path);

// Writes the UDF tree of the image or device at path, depth first in each folder's recorded
// order. Exclusions and checksums apply as to any scan; files' times are their modification
// times. A volume libudfread cannot open raises Error; a folder that cannot be listed is stored
// empty and counted in UnreadableFolders.
void ScanUdfImage(const std::string& path, ContentEntryWriter& out, WalkCounters& counters,
                  const WalkProgress& everyFile, const WalkOptions& options = {});

// Turns libudfread's modified UTF-8 (surrogate pairs as two 3-byte sequences, NUL as C0 80)
// into UTF-8.
std::string UtfFromModifiedUtf8(std::string_view name);

// The time of an ECMA-167 timestamp (12 bytes: type and time zone, year, month, day, hour,
// minute, second, ...) as Unix seconds in UTC; nothing for an impossible date.
std::optional<std::int64_t> UdfTimestampToUnix(const unsigned char* stamp);

} // namespace tavrel
