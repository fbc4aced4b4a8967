#pragma once

// The whole catalogue as one web page: a single self-contained HTML file (its script and style
// inline, nothing fetched) that shows the disc list, each disc's folder tree and a search over
// every disc with the program's own matching rules, in any current browser, from file://.
//
// Page layout, in order: the markup; the language's texts, the title and the index of the discs
// as JSON script elements; the page's script; then one data block per disc with content,
// <script type="application/octet-stream" id="d<k>"> (k the disc's place in the index), and an
// element with id "data-end". The script runs before the blocks are parsed, so the disc list shows
// at once; a disc's block is unpacked when the disc is first needed (a search, opening its tree)
// and all of them while the page is idle.
//
// The page is ASCII except inside the data blocks. It declares the windows-1252 charset, under
// which every byte decodes to exactly one character, so a block carries its zlib-compressed bytes
// as they are instead of in base64. Four bytes cannot stand in a script element as they are and
// are escaped with "=":
//   00 -> "=0"   0D -> "=1"   3C ("<") -> "=2"   3D ("=") -> "=3"
// The page's script reverses the escapes and the charset's mapping of 80-9F, and unpacks the bytes
// with the browser's DecompressionStream("deflate"). Catalogue texts reach the page only as text
// (textContent), never as markup; outside the blocks they are JSON with every character outside
// printable ASCII, and "<", ">" and "&", as \u escapes (so "</script>" and U+2028 stay text), and
// the title is HTML text with character references.
//
// The index (stable within one page; the page's script is its only reader):
//   {"discs":[{name, nameRaw, descr, descrRaw, sub, subRaw, author, authorRaw, label, labelRaw,
//   holder, holderRaw, media, mediaRaw, number, cat, catName, serial, size, created (packed DOS
//   date-time), ret (days since 1899-12-30, or null), entries, unread (the content file could not
//   be read), block (k, or null), tree:[offset,length] or null, logo:[offset,length] or null}]}
//   where a text is as shown (valid UTF-8 as it is, other bytes decoded with the language's code
//   page) and its *Raw twin holds the stored bytes as the characters U+0000-U+00FF when they are
//   not UTF-8 (else null), for matching them as the program does. Offsets count in the disc's
//   unpacked block.
//
// A disc's unpacked block: its tree, then its logo's JPEG bytes (with details only). Whole numbers
// are unsigned LEB128 varints unless said otherwise. The tree:
//   texts       count T; T lengths in UTF-16 units; byte length B; B bytes of UTF-8: every
//               distinct name and comment of the disc as shown, each once, first use first
//   raw texts   count R; R x (text index, byte length, bytes): the stored bytes of each text
//               that is not UTF-8
//   records     count N; the disc's entries in stored order (depth first), heads left out:
//               N flag bytes (1 folder, 2 archive, 4 has a comment; an archive's marker is no
//               comment), then for every folder the number of records below it, then N text
//               indices of the names, then the size of every file and archive (a folder's size is
//               the total of what is below it, an archive counting at its own size), then 1 and N
//               packed DOS date-times as 4 little-endian bytes (with details), else 0, then a text
//               index for every record that has a comment.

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
