#pragma once

// The HTML page of a search result, assembled from three template files of a language folder:
// export_htm.template1 (once, with the pattern), export_htm.item (once a row, with the texts of
// the four columns) and export_htm.template2 (as it is). Each template is the file's lines, each
// followed by CR LF; each formatted block is followed by one more CR LF.
//
// Every argument is HTML-escaped before it goes into the page, so a file named "<script>" stays
// text. The file is written to a temporary file and renamed into place.
//
// With thumbnails, a found file that has one gets it as an inline picture at the start of its
// "File or Folder" cell (<img src="data:image/jpeg;base64,...">), so the page stays one file and
// every language's templates keep working.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

class FoundItems;

// text, or "&nbsp;" when it is empty.
std::string NbspIfEmpty(const std::string& text);
// & < > " ' as character references.
std::string HtmlEscape(std::string_view text);

// One row of the page: the texts of "Disc", "File or Folder", "Size" and "Path".
using ExportRow = std::array<std::string, 4>;

// The rows of a result list in its order, texts as shown (UTF-8).
std::vector<ExportRow> ExportRowsOf(const FoundItems& items);

// The thumbnail of each row of a result list (JPEG bytes), empty for a disc, a folder or a file
// without one; each disc's thumbnail file is opened once. A disc whose thumbnail file is
// missing or belongs to another tree than the hit's gives none.
std::vector<std::string> ExportThumbnailsOf(const FoundItems& items);

// The bytes in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

// Writes the page to path with the templates of languageFolder (ending with "/"). Returns the
// number of rows written. Raises Error for a missing template, a template whose format does not
// fit its arguments, or a file that cannot be written; the target then keeps what it held.
// thumbnails, when given, holds a row's picture at the row's place (see ExportThumbnailsOf).
int ExportResultsHtml(const std::string& path, const std::string& languageFolder,
                      const std::string& pattern, const std::vector<ExportRow>& rows,
                      const std::vector<std::string>* thumbnails = nullptr);

} // namespace tavrel
