#pragma once

// Reads delimited text (CSV, tab-separated and the like) with one row per file or folder, as
// most cataloguers export their lists.
//
// Rows are read per RFC 4180 (fields in double quotes may hold the separator, line breaks and
// doubled quotes) with any one-character separator. Each field's column is given by number
// (1 = first) or, with a header row, by its header text; with a header row, columns whose
// headers carry the usual names are found without being given:
//   disc number   "disc number", "disc_number"
//   disc          "disc", "disc name", "disc_name", "volume", "media"
//   path          "path", "full path": the entry's whole path, or, when there is a name column,
//                 the folder that holds it
//   folder        "folder", "directory"
//   name          "name", "file name", "filename"
//   type          "type", "kind": "folder", "directory", "dir" or "d" mark a folder row
//   size          "size", "bytes": bytes, or a number with a unit ("1.1 MB"); "<DIR>" marks a
//                 folder row
//   date          "date", "date_time", "date time", "modified": as the date format says; a time
//                 may follow after a space or "T"
//   time          "time": "hh:mm" or "hh:mm:ss", with an optional AM/PM
//   comment       "comment", "comments", "description"
// Paths split at "/" and "\" (a leading drive letter "D:" is dropped); a path ending with one of
// them is a folder. Folders named on the way are made when missing. Rows of one disc (same disc
// number and name) form one tree, in the order of the file; without a disc column every row belongs
// to one disc named after the file.
// The text is read and decoded in pieces: only the row being read is held beside the discs
// gathered. A field over 1 MB, a row over 4 MB or with more than 1024 fields is an error naming
// the line; a file with more discs than the sink takes (ImportSink::MaxDiscs) is refused before
// any disc is handed over.

#include "export/Import.h"

#include <string>
#include <string_view>

namespace tavrel {

struct DelimitedOptions {
    char Separator = ',';
    bool HeaderRow = true;
    // A column number from 1 or a header text; empty: found by its header, or absent.
    std::string DiscNumberColumn, DiscColumn, PathColumn, FolderColumn, NameColumn, TypeColumn,
        SizeColumn, DateColumn, TimeColumn, CommentColumn;
    // Tokens YYYY, YY, MM, DD, hh, mm, ss; other characters must match themselves.
    std::string DateFormat = "YYYY-MM-DD";
    // Any name iconv knows; empty: the bytes are kept as they are (a UTF-8 byte order mark is
    // dropped), as the catalogue keeps names.
    std::string Encoding;
    std::string DiscName; // the disc's name without a disc column; default: the file's
};

// Reads the file, handing each disc to the sink at the end. Raises ImportError naming the file
// and the line for damaged input, and Error for options that do not fit the file.
void ImportDelimitedFile(const std::string& path, const DelimitedOptions& options, ImportSink& sink,
                         const ImportProgressFn& progress = {});
void ImportDelimitedBytes(std::string_view bytes, const std::string& fileName,
                          const DelimitedOptions& options, ImportSink& sink);

} // namespace tavrel
