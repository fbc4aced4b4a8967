/*
 * Builds the catalogue's single-file web page. ExportSite checks the target path and the disc
 * indices first. It then takes each chosen disc's content, either from memory or from its content
 * file. TreeBlock packs the disc's tree, the logo is added after it, and the result is deflated,
 * escaped and written to a temporary file, while the disc's record is appended to a JSON index.
 * Once every disc is done, the part of the template before its data mark is filled in one pass,
 * then the spilled blocks and the rest of the template follow through an AtomicFileWriter that
 * commits only at the end. SiteTexts gathers the labels that callers pass back in options.Texts.
 */
#include "export/SiteExport.h"

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "export/CatalogueCopy.h"
#include "localisation/Encoding.h"
#include "localisation/Language.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "search/FoundItems.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <zlib.h>

namespace tavrel {
namespace {

// Unsigned LEB128: seven bits a byte, lowest first, with the high bit set on every byte but the
// last; 300 (0x12C) becomes 0xAC then 0x02.
void PutVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

// Calls f with each code point of valid UTF-8 text.
template <typename F>
void ForEachCodePoint(std::string_view s, F f) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        char32_t c = *p;
        // n is the number of continuation bytes the lead byte announces, and 0x3F >> n keeps the
        // lead's payload bits (0x1F, 0x0F, 0x07); for C3 A9, 0x03 shifted by 6 and joined with
        // 0x29 gives U+00E9.
        int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        if (n > 0)
            c &= 0x3F >> n;
        ++p;
        // Stops at the end of the text, so a cut-off sequence yields a partial value and never
        // reads past the buffer.
        for (int i = 0; i < n && p < end; ++i, ++p)
            c = (c << 6) | (*p & 0x3F);
        f(c);
    }
}

// Counts UTF-16 units, the unit of the page script's string slicing, so that it can cut the joined
// text table back into its entries; a code point from U+10000 up counts as two.
std::size_t Utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    ForEachCodePoint(utf8, [&](char32_t c) { n += c >= 0x10000 ? 2 : 1; });
    return n;
}

// Four lowercase hex digits; callers pass only surrogate halves, code points below U+10000 or
// single bytes.
void AppendU16Escape(std::string& out, unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04x", v);
    out += buf;
}

// A JSON string of UTF-8 text. ascii: every character outside printable ASCII, and "<", ">", "&",
// as \u escapes, so that the text can stand in an HTML script element as it is.
void AppendJson(std::string& out, std::string_view utf8, bool ascii) {
    out += '"';
    ForEachCodePoint(utf8, [&](char32_t c) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F ||
                   (ascii && (c >= 0x80 || c == '<' || c == '>' || c == '&')) || c == 0x2028 ||
                   c == 0x2029) {
            if (c >= 0x10000) {
                char32_t v = c - 0x10000;
                AppendU16Escape(out, 0xD800 + (v >> 10));
                AppendU16Escape(out, 0xDC00 + (v & 0x3FF));
            } else {
                AppendU16Escape(out, c);
            }
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Valid UTF-8 in, the same bytes out.
            char buf[4];
            int n;
            // Re-encodes the code point: U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9, and n
            // + 1 = 2 bytes are appended.
            if (c < 0x800) {
                buf[0] = static_cast<char>(0xC0 | (c >> 6));
                n = 1;
            } else if (c < 0x10000) {
                buf[0] = static_cast<char>(0xE0 | (c >> 12));
                n = 2;
            } else {
                buf[0] = static_cast<char>(0xF0 | (c >> 18));
                n = 3;
            }
            for (int i = 1; i <= n; ++i)
                buf[i] = static_cast<char>(0x80 | ((c >> (6 * (n - i))) & 0x3F));
            out.append(buf, n + 1);
        }
    });
    out += '"';
}

// Stored bytes as a JSON string of the characters U+0000 to U+00FF, one a byte; null when the
// bytes are UTF-8 (the shown text is then the stored one). "<", ">" and "&" are escaped too, so
// that no "</script>" or other markup can stand in the page's script element.
void AppendRawJson(std::string& out, std::string_view bytes) {
    // A null twin tells the page that the shown text already is the stored one.
    if (IsValidUtf8(bytes)) {
        out += "null";
        return;
    }
    out += '"';
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&')
            AppendU16Escape(out, b);
        else
            out += ch;
    }
    out += '"';
}

// HTML text of UTF-8 in ASCII: markup characters and everything outside ASCII as references.
std::string HtmlAscii(std::string_view utf8) {
    std::string out;
    ForEachCodePoint(utf8, [&](char32_t c) {
        // Tab, line feed and carriage return turn into spaces; other controls below 0x20 are
        // dropped; everything from 0x7F up and the markup characters and quotes become decimal
        // references, so "é" is written as &#233;.
        if (c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&' && c != '"' && c != '\'')
            out += static_cast<char>(c);
        else if (c == '\t' || c == '\n' || c == '\r')
            out += ' ';
        else if (c >= 0x20)
            out += "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";";
    });
    return out;
}

// The page's escapes of compressed bytes (see the header).
void AppendEscaped(std::string& out, std::string_view bytes) {
    // The page's blockBytes reads "=" and a digit back through its table [0, 13, 60, 61]; bytes 3D
    // 00 are written as "=3=0". All other bytes pass unchanged, which the windows-1252 charset
    // allows.
    for (char ch : bytes) {
        switch (ch) {
        case '\0':
            out += "=0";
            break;
        case '\r':
            out += "=1";
            break;
        case '<':
            out += "=2";
            break;
        case '=':
            out += "=3";
            break;
        default:
            out += ch;
        }
    }
}

// The Content-Security-Policy source of the page's one inline script: 'sha256-<base64>' of the
// text between its "<script>" and "</script>". The page allows no other script.
std::string ScriptHashSource(std::string_view page) {
    const std::string_view open = "<script>";
    // Only an exact "<script>" matches, so the JSON and data script elements, which carry
    // attributes, are passed over; a search from npos gives npos, and that case is caught below.
    const std::size_t from = page.find(open);
    const std::size_t to = page.find("</script>", from);
    if (from == std::string_view::npos || to == std::string_view::npos)
        throw Error("The web page's template has no script.");
    const std::string_view body = page.substr(from + open.size(), to - from - open.size());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(body.data(), body.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw Error("SHA-256 is not available");
    unsigned char text[2 * EVP_MAX_MD_SIZE];
    // EVP_EncodeBlock returns the base64 length without its terminating NUL; a 32-byte digest
    // gives 44 characters, well within the buffer.
    const int n = EVP_EncodeBlock(text, digest, static_cast<int>(length));
    return "'sha256-" +
           std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n)) + "'";
}

// zlib format, best compression.
std::string Deflate(std::string_view bytes) {
    // compressBound is the worst-case size, so a single compress2 call fits; size then shrinks to
    // the real length. The zlib header and checksum are kept, as DecompressionStream("deflate")
    // expects and as the page's own inflate skips.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  9) != Z_OK)
        throw Error("The web page cannot be compressed.");
    out.resize(size);
    return out;
}

// The data blocks wait in a temporary file until the index before them is known.
class SpillFile {
public:
    // The file from std::tmpfile is removed when it is closed, so an export that throws leaves no
    // spill file behind.
    SpillFile()
        : f_(std::tmpfile()) {
        if (f_ == nullptr)
            ThrowSystemError("A temporary file for the web page", errno);
    }
    ~SpillFile() { std::fclose(f_); }
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    void Write(std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size())
            ThrowSystemError("A temporary file for the web page", errno);
    }
    void CopyTo(AtomicFileWriter& file) {
        // A flush is needed before reading back what was written, and the seek starts the copy
        // from the first block.
        if (std::fflush(f_) != 0 || std::fseek(f_, 0, SEEK_SET) != 0)
            ThrowSystemError("A temporary file for the web page", errno);
        std::string buf(1 << 16, '\0');
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f_)) > 0)
            file.Write(buf.data(), n);
        if (std::ferror(f_))
            ThrowSystemError("A temporary file for the web page", errno);
    }

private:
    std::FILE* f_;
};

// The distinct texts of one disc, first use first.
class TextTable {
public:
    TextTable(int codePage)
        : codePage_(codePage) {}

    // A repeated text gets the index of its first use; a new one is decoded, measured and appended
    // once. The key views must outlive the table.
    std::uint32_t Index(std::string_view bytes) {
        auto [it, added] = index_.try_emplace(bytes, static_cast<std::uint32_t>(lengths_.size()));
        if (added) {
            std::string shown = ToDisplayUtf8(bytes, codePage_);
            lengths_.push_back(Utf16Length(shown));
            utf8_ += shown;
            // Only texts whose stored bytes are not UTF-8 get a raw entry, paired with their
            // index.
            if (!IsValidUtf8(bytes))
                raw_.emplace_back(it->second, bytes);
        }
        return it->second;
    }

    // Writes the texts and raw texts sections of the tree layout, in the order that the page's
    // treeOf reads them.
    void AppendTo(std::string& out) const {
        PutVarint(out, lengths_.size());
        for (std::size_t n : lengths_)
            PutVarint(out, n);
        PutVarint(out, utf8_.size());
        out += utf8_;
        PutVarint(out, raw_.size());
        for (const auto& [i, bytes] : raw_) {
            PutVarint(out, i);
            PutVarint(out, bytes.size());
            out.append(bytes);
        }
    }

private:
    int codePage_;
    std::unordered_map<std::string_view, std::uint32_t> index_; // views into the disc's tree
    // One length per text, in UTF-16 units, in index order.
    std::vector<std::size_t> lengths_;
    // Every shown text, joined without separators; the lengths above are used to split it.
    std::string utf8_;
    // Text index and stored bytes for each text that is not UTF-8.
    std::vector<std::pair<std::uint32_t, std::string_view>> raw_;
};

// The tree block of one disc (see the layout in the header). Returns the number of entries.
std::uint64_t TreeBlock(const DiscContent& c, bool details, int codePage, std::string& out) {
    TextTable texts(codePage);
    std::string flags, subs, names, sizes, times, comments;
    // The loops start at record 1, so record 0 never becomes an entry.
    const auto n = static_cast<RecIndex>(c.Records.size());
    std::vector<std::uint32_t> position(n, 0); // record -> its place among the entries
    std::uint32_t entries = 0;
    // Head records get no position and are left out of every column.
    for (RecIndex r = 1; r < n; ++r) {
        if (!c.Rec(r).IsHead())
            position[r] = entries++;
    }
    // Entries below each folder: records are in pre-order, so every entry comes after the
    // folders above it and one backward pass adds each subtree into its parent.
    std::vector<std::uint32_t> below(entries, 0);
    // Example: folder A holding file b and folder C, which holds file d. Going backward, d adds 1
    // to C, C adds 1 + 1 to A, and b adds 1 to A, so A counts 3.
    for (RecIndex r = n - 1; r >= 1; --r) {
        const TCDCFileRec& rec = c.Rec(r);
        // Children of no record or of a head are top-level entries and add to nothing.
        if (!rec.IsHead() && rec.Parent != kNoRec && !c.Rec(rec.Parent).IsHead())
            below[position[rec.Parent]] += 1 + below[position[r]];
    }
    for (RecIndex r = 1; r < n; ++r) {
        const TCDCFileRec& rec = c.Rec(r);
        if (rec.IsHead())
            continue;
        const bool archive = IsArchiveFolder(c, rec);
        // An archive's comment field is its marker, not a comment.
        const bool comment = rec.CommentLength > 0 && !archive;
        // Bit 1 marks a folder, bit 2 an archive and bit 4 a comment; the page reads the sizes
        // column only where flags & 3 is not 1.
        flags +=
            static_cast<char>((rec.IsFolder() ? 1 : 0) | (archive ? 2 : 0) | (comment ? 4 : 0));
        if (rec.IsFolder())
            PutVarint(subs, below[position[r]]);
        PutVarint(names, texts.Index(c.Name(rec)));
        // Only files and archives carry a size, and a negative size is written as 0; the page adds
        // folder sizes up itself.
        if (!rec.IsFolder() || archive)
            PutVarint(sizes, static_cast<std::uint64_t>(rec.Size < 0 ? 0 : rec.Size));
        // Time is written as four little-endian bytes, lowest byte first.
        if (details) {
            for (int i = 0; i < 4; ++i)
                times += static_cast<char>((rec.Time >> (8 * i)) & 0xFF);
        }
        if (comment)
            PutVarint(comments, texts.Index(c.Comment(rec)));
    }
    // The columns are built separately and joined here in the layout's order; any change here must
    // match the page's reader.
    texts.AppendTo(out);
    PutVarint(out, entries);
    out += flags;
    out += subs;
    out += names;
    out += sizes;
    PutVarint(out, details ? 1 : 0);
    out += times;
    out += comments;
    return entries;
}

// Falls back to the English text when the language has no text for this frmMain key.
std::string FrameText(std::string_view key, const char* english) {
    std::optional<std::string> t = LanguageText("frmMain", key);
    if (!t)
        return english;
    std::string s;
    for (std::size_t i = 0; i < t->size(); ++i) {
        // Drops a single "&" that marks an access key; in "A&&B" the first "&" is kept and the
        // second dropped, giving "A&B".
        if ((*t)[i] == '&' && i + 1 < t->size() && (*t)[i + 1] != '&')
            continue; // the access key's mark
        s += (*t)[i];
    }
    return s;
}

// GetMsg's result is taken as missing when it is empty or equal to the key itself.
std::string MessageText(const std::string& key, const char* english) {
    std::string t = GetMsg(key);
    return t == key || t.empty() ? std::string(english) : t;
}

} // namespace

// The ids are the keys of the page's T object, such as T.discs or T.cat3.
std::vector<std::pair<std::string, std::string>> SiteTexts() {
    std::vector<std::pair<std::string, std::string>> t;
    auto frame = [&](const char* id, const char* key, const char* english) {
        t.emplace_back(id, FrameText(key, english));
    };
    auto msg = [&](const char* id, const char* english) {
        t.emplace_back(id, MessageText(std::string("site.") + id, english));
    };
    // Ten category names, matched with cat0 to cat9 and with the caption items cbCategory.item0 to
    // item9.
    static const char* const categories[] = {"Archive",     "BackUp",       "Games",    "Music",
                                             "Programming", "System",       "Tutorial", "Video",
                                             "Work",        "Magazine Disc"};
    for (int i = 0; i < 10; ++i)
        t.emplace_back("cat" + std::to_string(i),
                       FrameText("cbCategory.item" + std::to_string(i), categories[i]));
    frame("discName", "lblDiscName.caption", "Disc Name");
    frame("label", "lblVolTitle.caption", "Volume Title");
    frame("serial", "lblSerialNCap.caption", "Serial Number");
    frame("media", "lblMediaType.caption", "Media Type");
    frame("category", "lblCategory.caption", "Category");
    frame("holder", "lblDiscHolder.caption", "Disc Lended To");
    frame("author", "lblAuth_Publ.caption", "Author/Publisher");
    frame("created", "lblCreated.caption", "Created/Bought");
    frame("descr", "lblDiscDescr.caption", "Description");
    frame("content", "pcData.item1", "Disc Content");
    frame("searchFor", "lblSearchFor.caption", "Search for:");
    frame("type0", "cbExprType.item0", "Search Expression");
    frame("type1", "cbExprType.item1", "Regular Expression");
    frame("type2", "cbExprType.item2", "Plain Text");
    frame("useMin", "cbUseMin.caption", "with minimal file size");
    frame("useMax", "cbUseMax.caption", "with maximal file size");
    frame("unit0", "cbMinType.item0", "bytes");
    frame("unit1", "cbMinType.item1", "Kbytes");
    frame("unit2", "cbMinType.item2", "Mbytes");
    frame("colDisc", "lvFounded.column0", "Disc");
    frame("colName", "lvFounded.column1", "File or Folder");
    frame("colSize", "lvFounded.column2", "Size");
    frame("colPath", "lvFounded.column3", "Path");
    frame("colModified", "lvFiles.column3", "Modified");
    msg("discs", "Discs");
    msg("number", "Number");
    msg("return", "Return by");
    msg("loading", "Opening the catalogue...");
    msg("unsupported", "This browser cannot unpack the catalogue.");
    msg("found", "%d found");
    msg("searching", "Searching...");
    msg("bad_pattern", "The pattern is not valid: %s");
    msg("too_long", "The search took longer than %d s and was stopped.");
    msg("archive", "Archive");
    msg("unread", "The content of this disc could not be read.");
    msg("more", "Show more");
    msg("back", "All discs");
    msg("entries", "%d entries");
    return t;
}

SiteExportResult ExportSite(const TCDCBase& base, const std::string& path,
                            const SiteExportOptions& options,
                            const SiteExportCallbacks& callbacks) {
    // The path is checked before any other work, so a refused path costs nothing.
    CheckCopyTarget(base, path);
    // Empty means every disc in catalogue order; given indices keep their order, and duplicates
    // are exported twice.
    std::vector<int> discs = options.Discs;
    if (discs.empty()) {
        for (int i = 0; i < base.Count(); ++i)
            discs.push_back(i);
    }
    // Every index is checked before writing starts, so an index out of range throws before any
    // disc is read.
    for (int i : discs) {
        if (i < 0 || i >= base.Count())
            throw Error("There is no disc with the index " + std::to_string(i) + ".");
    }

    const std::string_view page = kSitePageTemplate;
    const std::string_view dataMark = "@DATA@";
    const std::size_t dataAt = page.find(dataMark);
    std::string title = options.Title;
    // The title falls back to the catalogue's name, then to its file name relative to BaseFolder.
    if (title.empty())
        title =
            !base.BaseName.empty() ? base.BaseName : base.Filename.substr(base.BaseFolder.size());
    const std::string shownTitle = ToDisplayUtf8(title, options.CodePage);
    std::string texts = "{";
    // Values go through ToDisplayUtf8 with code page 1252, not options.CodePage.
    for (const auto& [key, value] : options.Texts) {
        // "{" alone has size 1, so a comma goes before every pair but the first.
        if (texts.size() > 1)
            texts += ',';
        AppendJson(texts, key, true);
        texts += ':';
        AppendJson(texts, ToDisplayUtf8(value, 1252), true);
    }
    texts += '}';
    std::string lang;
    // Only letters, digits and "-" are kept, so the code cannot leave the lang attribute; an empty
    // result is written as "en".
    for (char ch : options.Lang) {
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-')
            lang += ch;
    }
    std::string titleJson;
    AppendJson(titleJson, shownTitle, true);
    const std::string titleHtml = HtmlAscii(shownTitle);
    // The template's script holds no mark, so its hash is the page's.
    const std::string scriptHash = ScriptHashSource(page.substr(0, dataAt));
    // One pass over the template, so that a value holding a mark's name stays as it is.
    auto fill = [&](std::string_view part, const std::string& index) {
        // No mark is a prefix of another ("@TITLE@" ends with "@" where "@TITLEJSON@" has "J"), so
        // the order of this list does not change the result.
        const std::pair<std::string_view, std::string_view> marks[] = {
            {"@LANG@", lang.empty() ? std::string_view("en") : std::string_view(lang)},
            {"@TITLE@", titleHtml},
            {"@TITLEJSON@", titleJson},
            {"@TEXTS@", texts},
            {"@INDEX@", index},
            {"@SCRIPTHASH@", scriptHash}};
        std::string out;
        // Inserted values are not scanned again, so a title holding "@INDEX@" stays literal; an
        // "@" that starts no mark, as in "@media", is copied unchanged.
        for (std::size_t i = 0; i < part.size();) {
            bool replaced = false;
            if (part[i] == '@') {
                for (const auto& [mark, value] : marks) {
                    if (part.substr(i, mark.size()) == mark) {
                        out += value;
                        i += mark.size();
                        replaced = true;
                        break;
                    }
                }
            }
            if (!replaced)
                out += part[i++];
        }
        return out;
    };

    SiteExportResult result;
    // Blocks go to the temporary file as they are made, so only the index and one disc's block
    // stay in memory.
    SpillFile spill;
    std::string index = "{\"discs\":[";
    std::string block, escaped;
    const int count = static_cast<int>(discs.size());
    // k is the disc's place in this export, not its catalogue index; it names the block element
    // "d<k>" and the index's "block".
    for (int k = 0; k < count; ++k) {
        if (callbacks.Progress)
            callbacks.Progress(k, count);
        // Returns before the AtomicFileWriter exists, so a cancel leaves path untouched.
        if (callbacks.Cancelled && callbacks.Cancelled()) {
            result.Cancelled = true;
            return result;
        }
        const TCDCDisc& disc = base.Disc(discs[k]);
        std::shared_ptr<const DiscContent> content;
        std::string logo;
        ContentHeader header = disc.Header();
        std::int64_t size = disc.Size;
        bool unreadable = false;
        // Loaded content is used as it is; otherwise the content file is read, and a read failure
        // keeps the catalogue's header and size and marks the disc unread.
        if (disc.ContentLoaded) {
            content = disc.Content;
            logo = disc.Logo;
        } else {
            try {
                ContentFileData read = ReadContentFile(disc.ContentFile(), false, disc.Name);
                content = read.Content;
                logo = std::move(read.Logo);
                header = read.Header;
            } catch (const Error& e) {
                unreadable = true;
                result.Unreadable.push_back(ToDisplayUtf8(disc.Name, options.CodePage) + ": " +
                                            e.what());
            }
        }
        // The content's total replaces the stored disc size when content is present.
        if (content)
            size = content->TotalSize();

        // The disc's block: its tree, then its logo.
        std::uint64_t entries = 0;
        block.clear();
        if (content)
            entries = TreeBlock(*content, options.Details, options.CodePage, block);
        // The logo starts where the tree ends, so this length is also the logo's offset.
        const std::size_t treeLength = block.size();
        const bool withLogo = options.Details && !logo.empty();
        if (withLogo)
            block += logo;
        // A disc with neither content nor a logo gets no block element and "block": null.
        const bool withBlock = !block.empty();
        if (withBlock) {
            escaped =
                "<script type=\"application/octet-stream\" id=\"d" + std::to_string(k) + "\">";
            AppendEscaped(escaped, Deflate(block));
            escaped += "</script>\n";
            spill.Write(escaped);
        }
        result.Entries += entries;
        // Drops this function's reference before the next disc, so content read from a file need
        // not stay alive for the rest of the export.
        content.reset();

        std::string& j = index;
        if (k > 0)
            j += ',';
        // Writes the shown text and its Raw twin, each followed by a comma; the numeric fields
        // that always come next close the object.
        auto field = [&](const char* name, std::string_view bytes) {
            j += '"';
            j += name;
            j += "\":";
            AppendJson(j, ToDisplayUtf8(bytes, options.CodePage), true);
            j += ",\"";
            j += name;
            j += "Raw\":";
            AppendRawJson(j, bytes);
            j += ',';
        };
        j += '{';
        field("name", header.Name);
        field("descr", header.Description);
        field("sub", header.SubCategory);
        field("author", header.Author);
        field("label", header.VolumeLabel);
        field("holder", disc.Holder);
        // Only the low 16 bits of Category are used as the category number.
        const unsigned category = header.Category & 0xFFFFu;
        std::string media;
        // An index outside base.MediaType leaves the media text empty.
        if (disc.MediaTypeIndex >= 0 &&
            static_cast<std::size_t>(disc.MediaTypeIndex) < base.MediaType.size())
            media = base.MediaType[static_cast<std::size_t>(disc.MediaTypeIndex)];
        field("media", media);
        j += "\"number\":" + std::to_string(disc.Number);
        j += ",\"cat\":" + std::to_string(category);
        j += ",\"catName\":";
        AppendJson(j, FixedCategoryName(category), true);
        // The high and low 16 bits are written as hex, so 0x1A2B3C4D gives "1A2B-3C4D"; a serial
        // of 0 is written as an empty string.
        char serial[16];
        std::snprintf(serial, sizeof serial, "%04X-%04X", disc.VolumeSerial >> 16,
                      disc.VolumeSerial & 0xFFFF);
        j += ",\"serial\":\"";
        j += disc.VolumeSerial != 0 ? serial : "";
        j += "\",\"size\":" + std::to_string(size);
        j += ",\"created\":" + std::to_string(header.Created);
        j += ",\"ret\":";
        j += disc.HasReturnDate() ? std::to_string(disc.ReturnDate) : std::string("null");
        j += ",\"entries\":" + std::to_string(entries);
        j += ",\"unread\":";
        j += unreadable ? "true" : "false";
        j += ",\"block\":";
        j += withBlock ? std::to_string(k) : std::string("null");
        j += ",\"tree\":";
        // The tree always starts the unpacked block, at offset 0.
        j += treeLength > 0 ? "[0," + std::to_string(treeLength) + "]" : std::string("null");
        j += ",\"logo\":";
        j += withLogo ? "[" + std::to_string(treeLength) + "," + std::to_string(logo.size()) + "]"
                      : std::string("null");
        j += '}';
        ++result.Discs;
    }
    index += "]}";

    // The page file is opened only after every disc has been processed.
    AtomicFileWriter file(path);
    // The filled head of the template carries the index, texts, title and script hash.
    file.Write(fill(page.substr(0, dataAt), index));
    spill.CopyTo(file);
    // The rest of the template after the data mark, including the data-end element, is written
    // unfilled.
    file.Write(page.substr(dataAt + dataMark.size()));
    // Bytes written are read before the commit.
    result.PageBytes = file.BytesWritten();
    file.Commit();
    return result;
}

} // namespace tavrel
