#pragma once

// The whole catalogue as one web page: a single self-contained HTML file (its script and style
// inline, nothing fetched) that shows the disc list, each disc's folder tree and a search over
// every disc with the program's own matching rules, in any current browser, from file://.
//
// Page layout. The page is ASCII except for one block: it declares the windows-1252 charset,
// under which every byte decodes to exactly one character, so the catalogue travels as raw
// zlib-compressed bytes in <script type="application/octet-stream" id="data"> instead of base64.
// Four bytes cannot stand in a script element as they are and are escaped with "=":
//   00 -> "=0"   0D -> "=1"   3C ("<") -> "=2"   3D ("=") -> "=3"
// The page's script reverses the escapes and the charset's mapping of 80-9F, and unpacks the bytes
// with the browser's DecompressionStream("deflate"). Every text of the catalogue is inside those
// bytes and reaches the page only as text (textContent), never as markup; the title and the
// language's texts outside them are ASCII with character references or \u escapes.
//
// The unpacked bytes (stable within one page; the page's script is the only reader). Whole
// numbers are unsigned LEB128 varints unless said otherwise:
//   per disc with content, one tree block:
//     texts       count T; T lengths in UTF-16 units; byte length B; B bytes of UTF-8: every
//                 distinct name and comment of the disc as shown (valid UTF-8 as it is, other
//                 bytes decoded with the language's code page), each once, first use first
//     raw texts   count R; R x (text index, byte length, bytes): the stored bytes of each text
//                 that is not UTF-8, for matching them as the program does
//     records     count N; the disc's entries in stored order (depth first), heads left out:
//                 N flag bytes (1 folder, 2 archive, 4 has a comment), then for every folder the
//                 number of records below it, then N text indices of the names, then the size of
//                 every file and archive (a folder's size is the total of what is below it), then
//                 1 and N packed DOS date-times as 4 little-endian bytes (with details), else 0,
//                 then a
//                 text index for every record that has a comment
//   per disc with a logo (with details only): the JPEG bytes
//   the index: UTF-8 JSON {"discs":[{name, nameRaw, descr, descrRaw, number, cat, sub, media,
//     author, label, serial, size, created, holder, ret, tree:[offset,length], logo:[offset,
//     length], entries, unread}]} where *Raw is the stored bytes as \u00XX characters when
//     they are not UTF-8 (else null), offsets count from the start of the unpacked bytes
//   the index's byte length: 4 little-endian bytes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

class TCDCBase;

struct SiteExportOptions {
    std::string Title;       // empty: the catalogue's name, else its file name
    std::vector<int> Discs;  // indices into the catalogue, in the order given; empty: every disc
    bool Details = true;     // entry dates and disc logos
    int CodePage = 1252;     // for names that are not UTF-8 (the language's DefaultCodePage)
    std::string Lang = "en"; // the page's language code
    // The page's texts in the chosen language (SiteTexts()).
    std::vector<std::pair<std::string, std::string>> Texts;
};

struct SiteExportCallbacks {
    // Before each disc: its position among the discs written and their count.
    std::function<void(int done, int count)> Progress;
    // Asked before each disc.
    std::function<bool()> Cancelled;
};

struct SiteExportResult {
    bool Cancelled = false; // nothing was written then
    int Discs = 0;
    std::uint64_t Entries = 0;
    std::uint64_t PageBytes = 0;
    // Discs whose content file could not be read: their names (as shown) and the reasons. The
    // page still lists them with what the catalogue holds, without content.
    std::vector<std::string> Unreadable;
};

// The page's texts from the current language: the program's own captions where it has them, the
// "site.*" messages for the rest (English where a text is missing).
std::vector<std::pair<std::string, std::string>> SiteTexts();

// Writes the page to path atomically. Refuses (Error) a path that CheckCopyTarget refuses, so
// that the page never replaces the catalogue or one of its content files, and disc indices out of
// range. Discs are read one at a time; a disc whose content file cannot be read is named in
// Unreadable and listed without content. A cancel leaves path as it was.
SiteExportResult ExportSite(const TCDCBase& base, const std::string& path,
                            const SiteExportOptions& options,
                            const SiteExportCallbacks& callbacks = {});

// The HTML page template with its placeholders (SitePage.cpp).
extern const char* const kSitePageTemplate;

} // namespace tavrel
