/*
 * Turns a search result into one HTML page. ExportRowsOf takes the four shown texts of each hit,
 * and ExportThumbnailsOf fetches each file hit's JPEG from its disc's thumbnail file.
 * ExportResultsHtml fills the three language templates with the escaped texts and embeds each
 * picture as a base64 data URI. Rows and thumbnails are matched by index, so both vectors must
 * come from the same result list in the same order. The page goes through an AtomicFileWriter and
 * is committed only after the last block is written.
 */
#include "export/HtmlExport.h"

#include "catalogue/Base.h"
#include "catalogue/ThumbnailFile.h"
#include "localisation/Encoding.h"
#include "localisation/Format.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "search/FoundItems.h"

#include <algorithm>
#include <map>
#include <optional>

namespace tavrel {

std::string NbspIfEmpty(const std::string& text) {
    return text.empty() ? "&nbsp;" : text;
}

// Escapes byte by byte; the bytes of a multibyte UTF-8 character are all above 0x7F, so they pass
// through unchanged. For example, a<b becomes a&lt;b. The reserve is only a lower bound, since
// each escape grows the text.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::vector<ExportRow> ExportRowsOf(const FoundItems& items) {
    std::vector<ExportRow> rows;
    rows.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        ExportRow r;
        // Columns 0 to 3 follow the order of ExportRow: Disc, File or Folder, Size, Path.
        for (int c = 0; c < 4; ++c)
            r[static_cast<std::size_t>(c)] = ToDisplayUtf8(items.Text(i, c));
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<std::string> ExportThumbnailsOf(const FoundItems& items) {
    // Sized up front so that slot i always belongs to row i; a skipped hit leaves its slot empty.
    std::vector<std::string> out(items.size());
    // Each disc's file and the records of its pictures, for the tree the hits were found in.
    struct Opened {
        std::optional<ThumbnailFile> File;
        std::vector<RecIndex> Records;
    };
    // The key pairs the disc with the tree the hit came from, so a hit in another tree of the same
    // disc gets its own entry.
    std::map<std::pair<const TCDCDisc*, const DiscContent*>, Opened> opened;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const recFoundItem& hit = items[i];
        // Disc rows, hits without a disc or content, and node numbers outside the tree are dropped
        // before Rec() indexes the records; folders never have a picture.
        if (hit.IsDisc || !hit.Disc || !hit.Content || hit.Node == kNoRec ||
            hit.Node >= hit.Content->Records.size() || hit.Content->Rec(hit.Node).IsFolder())
            continue;
        // try_emplace inserts an empty entry only the first time a pair is seen. A failed load
        // leaves File empty and stays in the map, so later hits of that disc do not retry it.
        auto [at, added] = opened.try_emplace({hit.Disc.get(), hit.Content.get()});
        Opened& o = at->second;
        if (added) {
            o.File = LoadDiscThumbnails(*hit.Disc, *hit.Content);
            if (o.File)
                o.Records = ThumbnailRecords(*hit.Content, *o.File);
        }
        if (!o.File)
            continue;
        // lower_bound needs Records in ascending node order. The position found is also the index
        // handed to FileAt.
        auto it = std::lower_bound(o.Records.begin(), o.Records.end(), hit.Node);
        if (it != o.Records.end() && *it == hit.Node)
            out[i] = std::string(
                o.File->Find(o.File->FileAt(static_cast<std::size_t>(it - o.Records.begin()))));
    }
    return out;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every 3 bytes give 4 characters, with the tail rounded up to a padded group: 5 bytes reserve
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Packs three bytes into 24 bits, first byte highest, and cuts them into four 6-bit
        // digits. The unsigned char casts keep bytes above 0x7F from sign-extending.
        const std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16 |
                                std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One leftover byte 'M' (0x4D) gives "TQ==", and the two bytes "Ma" give "TWE=".
    if (const std::size_t rest = bytes.size() - i) {
        std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
        if (rest == 2)
            v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

// Splitting and rejoining makes each template line end with CR LF, whatever line ends the file
// used.
std::string ReadTemplate(const std::string& folder, const char* name) {
    return JoinListText(SplitListText(ReadWholeFile(folder + name)));
}

} // namespace

int ExportResultsHtml(const std::string& path, const std::string& languageFolder,
                      const std::string& pattern, const std::vector<ExportRow>& rows,
                      const std::vector<std::string>* thumbnails) {
    // All three templates are read before the writer opens, so a missing template raises before
    // anything is written.
    const std::string head = ReadTemplate(languageFolder, "export_htm.template1");
    const std::string item = ReadTemplate(languageFolder, "export_htm.item");
    const std::string tail = ReadTemplate(languageFolder, "export_htm.template2");

    AtomicFileWriter out(path);
    const FormatArg headArgs[] = {FormatArg(HtmlEscape(pattern))};
    out.Write(FormatText(head, headArgs, "export_htm.template1"));
    out.Write("\r\n");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ExportRow& r = rows[i];
        // The name is escaped before the img tag is put in front of it, so the tag stays markup
        // while the name stays text. An empty name becomes &nbsp; so that the cell keeps its
        // shape.
        std::string name = NbspIfEmpty(HtmlEscape(r[1]));
        // A thumbnail vector shorter than rows is allowed; rows past its end simply get no
        // picture.
        if (thumbnails && i < thumbnails->size() && !(*thumbnails)[i].empty())
            name = "<img class=\"thumbnail\" src=\"data:image/jpeg;base64," +
                   Base64((*thumbnails)[i]) + "\" alt=\"\"> " + name;
        const FormatArg args[] = {FormatArg(HtmlEscape(r[0])), FormatArg(name),
                                  FormatArg(HtmlEscape(r[2])),
                                  FormatArg(NbspIfEmpty(HtmlEscape(r[3])))};
        out.Write(FormatText(item, args, "export_htm.item"));
        out.Write("\r\n");
    }
    // The tail is written as read, without FormatText, so any placeholder-like text in it stays
    // literal.
    out.Write(tail);
    out.Write("\r\n");
    // An exception before this point leaves the target holding what it held.
    out.Commit();
    return static_cast<int>(rows.size());
}

} // namespace tavrel
