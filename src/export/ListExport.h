#pragma once

// The whole catalogue as a list: one row per file or folder of every disc, for spreadsheets and
// scripts.
//
// Columns, in this order (CSV: a header row with these names, then one row per entry, per
// RFC 4180: fields holding a comma, a quote or a line break are quoted, quotes doubled, rows end
// with CR LF; JSON lines: one object per entry with these keys):
//   disc_number  the disc's number
//   disc_name    the disc's name
//   path         the folder holding the entry, "/" between folders; empty at the top
//   name         the entry's name
//   type         "file" or "folder"
//   size         bytes (a folder: the total of the files below it)
//   date_time    ISO 8601 local time, "2003-05-17T14:30:00"; empty when unknown
//   comment      the entry's comment
// Texts are UTF-8: names are decoded as the catalogue shows them (Encoding.h).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrel {

class TCDCBase;

enum class ListFormat { Csv, JsonLines };

// Called with each disc's index before it is written, and the disc count.
using ListProgressFn = std::function<void(int disc, int count)>;
// Called for a disc whose content file cannot be read (its index and the read's error): the
// disc is left out of the list and the others are written.
using ListSkipFn = std::function<void(int disc, const std::string& reason)>;

// Hands the list to write in pieces. Discs whose content is not in memory are read one at a
// time and let go of afterwards.
void WriteCatalogueList(const TCDCBase& base, ListFormat format,
                        const std::function<void(std::string_view)>& write,
                        const ListProgressFn& progress = {}, const ListSkipFn& skipped = {});
// The same into a file, written atomically. Returns the number of entries written. Raises Error
// (writing nothing) when path is the open catalogue or one of its files (CheckCopyTarget).
std::uint64_t ExportCatalogueList(const TCDCBase& base, ListFormat format, const std::string& path,
                                  const ListProgressFn& progress = {},
                                  const ListSkipFn& skipped = {});

// A CSV field per RFC 4180.
void AppendCsvField(std::string& out, std::string_view field);

} // namespace tavrel
