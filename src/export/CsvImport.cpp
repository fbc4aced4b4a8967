/*
 * Imports a delimited list of files (CSV and similar) into discs for an ImportSink. StreamDecoder
 * decodes the bytes to UTF-8 piece by piece inside a pull function, and RowReader splits the text
 * into rows of fields. ImportRows finds each column by number, by header name or by usual header
 * names, then maps them onto disc, path, name, type, size, date and comment. Rows are grouped into
 * discs by disc number and name, and each row adds a file or folder to its disc's tree. Discs
 * reach the sink only after the last row, so one bad row anywhere means no disc is delivered.
 */
#include "export/CsvImport.h"

#include "catalogue/Base.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <iconv.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace tavrel {
namespace {

// A fault in one row; ImportRows adds the file name and the line.
class BadRow : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Normalises header names for matching: ASCII lower case, underscores and dashes turned into
// spaces, outer spaces dropped, so "File_Name" and "file-name " both give "file name".
std::string Lower(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '_' || c == '-')
            c = ' ';
        out += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    while (!out.empty() && out.front() == ' ')
        out.erase(0, 1);
    return out;
}

// Trims spaces and tabs only; line breaks inside quoted fields are kept.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A field or a row larger than these is no list a cataloguer wrote: it is refused before it
// costs memory.
constexpr std::size_t kMaxFieldBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxRowBytes = std::size_t{4} << 20;
constexpr std::size_t kMaxFields = 1024;

// Splits text into rows of fields, RFC 4180 style, remembering the line each row starts on. The
// text comes in pieces from pull (which appends the next piece and returns false at the end), so
// only the row being read is held.
class RowReader {
public:
    using Pull = std::function<bool(std::string&)>;
    RowReader(Pull pull, char sep)
        : pull_(std::move(pull))
        , sep_(sep) {}

    // False at the end.
    bool Next(std::vector<std::string>& fields, std::size_t& line) {
        // An empty line comes back as one empty field, because the line break ends the current
        // field; ImportRows skips such rows.
        fields.clear();
        if (Peek() < 0)
            return false;
        // line is the row's first line, even when quoted fields carry the row over several lines.
        line = line_;
        rowBytes_ = 0;
        std::string field;
        for (;;) {
            field.clear();
            // A quote opens a quoted field only as the field's first byte; anywhere else it is
            // ordinary text.
            if (Peek() == '"') {
                std::size_t startLine = line_;
                Take();
                for (;;) {
                    int c = Peek();
                    if (c < 0)
                        throw BadRow("line " + std::to_string(startLine) +
                                     ": a quoted field is not closed");
                    Take();
                    // A doubled quote is a literal quote, and a single quote closes the field:
                    // "a""b" reads a"b.
                    if (c == '"') {
                        if (Peek() == '"') {
                            Append(field, '"');
                            Take();
                            continue;
                        }
                        break;
                    }
                    // Line breaks inside quotes belong to the field but still advance the line
                    // count, so later rows report their real lines.
                    if (c == '\n')
                        ++line_;
                    Append(field, static_cast<char>(c));
                }
            }
            // Unquoted text (or, leniently, text after a closing quote) up to the separator.
            for (int c = Peek(); c >= 0 && c != sep_ && c != '\n' && c != '\r'; c = Peek()) {
                // So "ab"cd followed by the separator reads abcd; a lone carriage return also ends
                // the field.
                Append(field, static_cast<char>(c));
                Take();
            }
            // Checked before each field is added, so a row may hold exactly kMaxFields fields.
            if (fields.size() >= kMaxFields)
                throw BadRow("line " + std::to_string(line_) + ": a row has more than " +
                             std::to_string(kMaxFields) + " fields");
            fields.push_back(std::move(field));
            int c = Peek();
            if (c < 0)
                return true;
            Take();
            // Peek returns bytes as 0 to 255, so the separator is compared as unsigned too.
            if (c == static_cast<unsigned char>(sep_))
                continue;
            // CRLF, a lone LF and a lone CR each end the row; the end of the text ends it without
            // any line break.
            if (c == '\r' && Peek() == '\n')
                Take();
            ++line_;
            return true;
        }
    }

private:
    // The next byte, or -1 at the end.
    int Peek() {
        // A pull may add nothing yet return true, so refilling repeats until a byte arrives or the
        // source ends; bytes added by the final pull are still read.
        while (pos_ >= buf_.size()) {
            if (ended_)
                return -1;
            buf_.clear();
            pos_ = 0;
            if (!pull_(buf_))
                ended_ = true;
        }
        return static_cast<unsigned char>(buf_[pos_]);
    }
    void Take() {
        ++pos_;
        // rowBytes_ counts every byte taken in the row, quotes and separators included, and starts
        // again at 0 with each row.
        if (++rowBytes_ > kMaxRowBytes)
            throw BadRow("line " + std::to_string(line_) + ": a row is longer than " +
                         std::to_string(kMaxRowBytes >> 20) + " MB");
    }
    void Append(std::string& field, char c) {
        // A field may reach exactly kMaxFieldBytes; the next byte throws.
        if (field.size() >= kMaxFieldBytes)
            throw BadRow("line " + std::to_string(line_) + ": a field is longer than " +
                         std::to_string(kMaxFieldBytes >> 20) + " MB");
        field += c;
    }

    Pull pull_;
    char sep_;
    std::string buf_;
    std::size_t pos_ = 0;
    bool ended_ = false;
    std::size_t line_ = 1;
    std::size_t rowBytes_ = 0;
};

// Decodes a byte stream piece by piece to UTF-8, as DecodeToUtf8 does a whole text: bytes kept
// as they are without a character set (a UTF-8 byte order mark dropped), checked UTF-8, or
// converted through iconv. A character cut between two pieces waits for the next.
class StreamDecoder {
public:
    // An empty charset means no decoding. UTF-8 still goes through iconv, from UTF-8 to UTF-8, so
    // invalid sequences are caught; any other name must be known to iconv.
    StreamDecoder(const std::string& charset, const std::string& fileName)
        : charset_(charset)
        , fileName_(fileName) {
        if (charset.empty())
            return;
        std::string upper = charset;
        for (char& c : upper)
            c = static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
        utf8_ = upper == "UTF-8" || upper == "UTF8";
        cd_ = iconv_open("UTF-8", utf8_ ? "UTF-8" : charset.c_str());
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw ImportError(fileName + ": unknown encoding \"" + charset + "\"");
    }
    ~StreamDecoder() {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Appends the decoded text of the next piece to out; last: no piece follows.
    void Decode(std::string_view piece, bool last, std::string& out) {
        // from marks where this call's text starts in out, which may already hold text; the byte
        // order mark check needs it.
        std::size_t from = out.size();
        if (charset_.empty()) {
            out.append(piece);
        } else {
            // pending_ keeps the bytes of a character cut at the end of the previous piece, ahead
            // of the new piece.
            pending_.append(piece);
            char* in = pending_.data();
            std::size_t inLeft = pending_.size();
            while (inLeft > 0) {
                std::size_t used = out.size();
                // Room for four output bytes per input byte plus slack; if iconv still runs out of
                // room (E2BIG), the loop grows out and goes on.
                out.resize(used + inLeft * 4 + 16);
                char* o = out.data() + used;
                std::size_t outLeft = out.size() - used;
                std::size_t r = iconv(cd_, &in, &inLeft, &o, &outLeft);
                // Shrinks out back to what iconv actually wrote.
                out.resize(out.size() - outLeft);
                if (r != static_cast<std::size_t>(-1) || errno == E2BIG)
                    continue;
                if (errno == EINVAL && !last)
                    break; // a character continues in the next piece
                if (utf8_)
                    throw ImportError(fileName_ +
                                      ": the text is not valid UTF-8 (give its encoding)");
                // The offset adds the bytes converted in earlier calls to those converted in this
                // call, so it points at the first byte that failed.
                throw ImportError(fileName_ + ": byte " +
                                  std::to_string(consumed_ + (pending_.size() - inLeft)) +
                                  " cannot be decoded as " + charset_);
            }
            consumed_ += pending_.size() - inLeft;
            // Only bytes not yet converted stay pending.
            pending_.erase(0, pending_.size() - inLeft);
        }
        // The byte order mark is checked once, on the first call that yields text, and only at the
        // start of that text.
        if (atStart_ && out.size() > from) {
            if (out.size() - from >= 3 && out.compare(from, 3, "\xEF\xBB\xBF") == 0)
                out.erase(from, 3);
            atStart_ = false;
        }
    }

private:
    std::string charset_;
    const std::string& fileName_;
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
    bool utf8_ = false;
    bool atStart_ = true;
    std::string pending_;
    std::uint64_t consumed_ = 0;
};

// Reads at least minDigits and at most maxDigits digits from i and moves i past them; "0930" with
// at most two digits gives 9 and leaves i at the "3".
bool ParseNumber(std::string_view s, std::size_t& i, int minDigits, int maxDigits, int& value) {
    int digits = 0;
    value = 0;
    while (i < s.size() && digits < maxDigits && s[i] >= '0' && s[i] <= '9') {
        value = value * 10 + (s[i++] - '0');
        ++digits;
    }
    return digits >= minDigits;
}

// "hh:mm[:ss][.fraction][ AM|PM][Z]" from i to the end.
bool ParseTimeOfDay(std::string_view s, std::size_t i, int& h, int& m, int& sec) {
    sec = 0;
    // Hours take one or two digits; minutes and seconds take exactly two.
    if (!ParseNumber(s, i, 1, 2, h) || i >= s.size() || s[i++] != ':' ||
        !ParseNumber(s, i, 2, 2, m))
        return false;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!ParseNumber(s, i, 2, 2, sec))
            return false;
        if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
            ++i;
            int ignored;
            // Fraction digits are read only to be skipped; more than nine leave text behind, and
            // the time fails.
            if (!ParseNumber(s, i, 1, 9, ignored))
                return false;
        }
    }
    // The rest goes through Lower, so " PM" matches. With am or pm the hour must be 1 to 12: 12 AM
    // gives 0, 12 PM stays 12, 9 PM gives 21.
    std::string rest = Lower(s.substr(i));
    if (rest == "am" || rest == "pm") {
        if (h < 1 || h > 12)
            return false;
        h = h % 12 + (rest == "pm" ? 12 : 0);
    } else if (!rest.empty() && rest != "z") {
        return false;
    }
    return true;
}

// Parses dates against a format made of the tokens YYYY, YY, MM, DD, hh, mm and ss; any other
// format character must match the text literally. Tokens are case-sensitive, so MM is the month
// and mm the minute.
class DateParser {
public:
    explicit DateParser(std::string format)
        : f_(std::move(format)) {}

    // Date (and time) text -> packed; 0 for an empty text; raises BadRow otherwise.
    std::uint32_t Parse(std::string_view text, std::string_view timeText) const {
        text = Trim(text);
        timeText = Trim(timeText);
        if (text.empty() && timeText.empty())
            return 0;
        // Parts missing from the format keep these defaults: 1 January 1980 at midnight.
        int y = 1980, mo = 1, d = 1, h = 0, mi = 0, s = 0;
        bool ok = !text.empty();
        std::size_t i = 0, k = 0;
        while (ok && k < f_.size()) {
            // YYYY is tried before YY, so a four-letter year is not read as a two-digit one.
            auto token = [&](const char* t) { return f_.compare(k, std::strlen(t), t) == 0; };
            if (token("YYYY")) {
                ok = ParseNumber(text, i, 4, 4, y);
                k += 4;
            } else if (token("YY")) {
                ok = ParseNumber(text, i, 2, 2, y);
                // Two-digit years below 80 become 20xx and the rest 19xx: "79" gives 2079 and "85"
                // gives 1985.
                y += y < 80 ? 2000 : 1900;
                k += 2;
            } else if (token("MM")) {
                ok = ParseNumber(text, i, 1, 2, mo);
                k += 2;
            } else if (token("DD")) {
                ok = ParseNumber(text, i, 1, 2, d);
                k += 2;
            } else if (token("hh")) {
                ok = ParseNumber(text, i, 1, 2, h);
                k += 2;
            } else if (token("mm")) {
                ok = ParseNumber(text, i, 1, 2, mi);
                k += 2;
            } else if (token("ss")) {
                ok = ParseNumber(text, i, 1, 2, s);
                k += 2;
            } else {
                ok = i < text.size() && text[i] == f_[k];
                ++i;
                ++k;
            }
        }
        // Text left after the format must be a space or T followed by a time of day. Example:
        // format DD.MM.YYYY with "15.03.2004 21:07" gives 15, 3 and 2004, then 21:07.
        if (ok && i < text.size()) {
            // A time after the date.
            if (text[i] != ' ' && text[i] != 'T')
                ok = false;
            else
                ok = ParseTimeOfDay(text, i + 1, h, mi, s);
        }
        // A separate time column overrides any time taken from the date text.
        if (ok && !timeText.empty())
            ok = ParseTimeOfDay(timeText, 0, h, mi, s);
        // Checked before the general error, so a time without a date is reported as such.
        if (text.empty() && !timeText.empty())
            throw BadRow("a time without a date");
        std::uint32_t packed = 0;
        if (!ok || !PackCheckedDateTime(y, mo, d, h, mi, s, packed))
            throw BadRow("invalid date \"" + std::string(CutUtf8(text, 64)) +
                         (timeText.empty() ? "" : " " + std::string(CutUtf8(timeText, 32))) +
                         "\" (expected " + f_ + ")");
        return packed;
    }

private:
    std::string f_;
};

// Zero-based column indexes, with -1 for an absent column.
struct Columns {
    int discNumber = -1, disc = -1, path = -1, folder = -1, name = -1, type = -1, size = -1,
        date = -1, time = -1, comment = -1;
};

// A given value of up to five digits is a 1-based column number ("3" gives index 2, "0" is
// refused), and the five-digit bound keeps stoi from overflowing. Any other given value must name
// a header, compared after Lower on both sides. Without a given value, the leftmost header column
// matching any usual name is taken. With no header and no value, the result is -1.
int FindColumn(const std::string& given, const std::vector<std::string>& header, bool hasHeader,
               std::initializer_list<const char*> usual, const char* what) {
    if (!given.empty()) {
        if (given.find_first_not_of("0123456789") == std::string::npos && given.size() < 6) {
            int n = std::stoi(given);
            if (n < 1)
                throw Error(std::string("the ") + what + " column number must be 1 or more");
            return n - 1;
        }
        if (!hasHeader)
            throw Error(std::string("the ") + what + " column \"" + given +
                        "\" is named, but the file has no header row");
        for (std::size_t i = 0; i < header.size(); ++i)
            if (Lower(header[i]) == Lower(given))
                return static_cast<int>(i);
        throw Error(std::string("no column is headed \"") + given + "\" (for the " + what + ")");
    }
    if (hasHeader)
        for (std::size_t i = 0; i < header.size(); ++i)
            for (const char* u : usual)
                if (Lower(header[i]) == u)
                    return static_cast<int>(i);
    return -1;
}

// A missing column or a short row gives an empty field.
std::string_view Field(const std::vector<std::string>& row, int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= row.size())
        return {};
    return row[static_cast<std::size_t>(column)];
}

// Splits on slashes and backslashes, dropping empty parts and "."; "/a//b/./c" gives a, b and c.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            std::string_view part = path.substr(start, i - start);
            // A leading drive letter ("D:\Music\a.mp3") is where the disc was, not a folder.
            bool drive = start == 0 && part.size() == 2 && part[1] == ':' &&
                         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
            if (!part.empty() && part != "." && !drive)
                parts.push_back(part);
            start = i + 1;
        }
    }
    return parts;
}

void ImportRows(RowReader::Pull pull, const DelimitedOptions& o, const std::string& fileName,
                ImportSink& sink) {
    RowReader reader(std::move(pull), o.Separator);
    std::vector<std::string> row, header;
    std::size_t line = 0;
    Columns c;
    auto where = [&](std::size_t l) { return fileName + ": line " + std::to_string(l) + ": "; };
    try {
        // When a header row is expected, an empty file ends the import with no discs.
        if (o.HeaderRow && !reader.Next(header, line))
            return;
    } catch (const BadRow& e) {
        throw ImportError(fileName + ": " + e.what());
    }
    bool h = o.HeaderRow;
    c.discNumber =
        FindColumn(o.DiscNumberColumn, header, h, {"disc number", "disc no"}, "disc number");
    c.disc = FindColumn(o.DiscColumn, header, h, {"disc", "disc name", "volume", "media", "disk"},
                        "disc");
    c.path = FindColumn(o.PathColumn, header, h, {"path", "full path"}, "path");
    c.folder = FindColumn(o.FolderColumn, header, h, {"folder", "directory"}, "folder");
    c.name = FindColumn(o.NameColumn, header, h, {"name", "file name", "filename"}, "name");
    c.type = FindColumn(o.TypeColumn, header, h, {"type", "kind"}, "type");
    c.size = FindColumn(o.SizeColumn, header, h, {"size", "bytes"}, "size");
    c.date =
        FindColumn(o.DateColumn, header, h, {"date", "date time", "datetime", "modified"}, "date");
    c.time = FindColumn(o.TimeColumn, header, h, {"time"}, "time");
    c.comment =
        FindColumn(o.CommentColumn, header, h, {"comment", "comments", "description"}, "comment");
    if (c.path < 0 && c.name < 0)
        throw Error(fileName + ": no path or name column (give --path-column or --name-column)");
    // With a name column, the path column names the folder.
    if (c.name >= 0 && c.folder < 0) {
        c.folder = c.path;
        c.path = -1;
    }

    // Without a given disc name, the file's base name minus its last extension names the disc:
    // "list.csv" gives "list", while ".csv" stays whole because its dot comes first.
    std::string defaultName = o.DiscName;
    if (defaultName.empty()) {
        defaultName = BaseNameOf(fileName);
        auto dot = defaultName.rfind('.');
        if (dot != std::string::npos && dot > 0)
            defaultName.erase(dot);
    }
    DateParser dates(o.DateFormat);
    std::vector<std::unique_ptr<ImportedDisc>> discs;
    std::map<std::string, std::size_t> byKey;
    for (;;) {
        try {
            if (!reader.Next(row, line))
                break;
        } catch (const BadRow& e) {
            throw ImportError(fileName + ": " + e.what());
        }
        if (row.size() == 1 && Trim(row[0]).empty())
            continue;
        try {
            std::string_view number = Trim(Field(row, c.discNumber));
            std::string_view discName = Field(row, c.disc);
            // Discs are keyed by the trimmed number and the untrimmed name; the \x1f separator
            // keeps "1" with "2a" apart from "12" with "a". When neither column exists, every row
            // shares one key and so one disc.
            std::string key = std::string(number) + '\x1f' + std::string(discName);
            auto it = byKey.find(key);
            if (it == byKey.end()) {
                // The disc limit is checked only when a new disc would be created.
                if (discs.size() >= sink.MaxDiscs())
                    throw ImportError(fileName + ": the file holds more than " +
                                      std::to_string(sink.MaxDiscs()) +
                                      " discs, more than one import adds (see --max-discs)");
                auto d = std::make_unique<ImportedDisc>();
                // The name is the disc name, else "Disc " followed by the number, else the default
                // name.
                if (c.disc >= 0 || c.discNumber >= 0)
                    d->Name = !discName.empty() ? std::string(discName)
                              : !number.empty() ? "Disc " + std::string(number)
                                                : defaultName;
                else
                    d->Name = defaultName;
                it = byKey.emplace(key, discs.size()).first;
                discs.push_back(std::move(d));
            }
            ImportedDisc& disc = *discs[it->second];

            std::string type = Lower(Trim(Field(row, c.type)));
            std::string_view sizeText = Trim(Field(row, c.size));
            // A row is a folder when its type says so, when its size is "<dir>", or when its path
            // or name ends with a slash.
            bool folder = type == "folder" || type == "directory" || type == "dir" || type == "d" ||
                          Lower(sizeText) == "<dir>";
            std::vector<std::string_view> parts;
            std::string_view whole = c.path >= 0 ? Field(row, c.path) : Field(row, c.name);
            if (!whole.empty() && (whole.back() == '/' || whole.back() == '\\'))
                folder = true;
            if (c.path >= 0) {
                parts = SplitPath(whole);
            } else {
                // Without a path column, the folder column gives the parents; a folder's name is
                // split like a path, while a file's name is taken whole.
                parts = SplitPath(Field(row, c.folder));
                std::string_view name = Field(row, c.name);
                if (folder)
                    for (auto p : SplitPath(name))
                        parts.push_back(p);
                else if (!name.empty())
                    parts.push_back(name);
            }
            if (parts.empty())
                throw BadRow("the row names no file or folder");
            std::uint32_t time = dates.Parse(Field(row, c.date), Field(row, c.time));
            ImportTree::Node at = ImportTree::kRoot;
            // Every part except the last is a parent folder, reached from the root through
            // FolderAt.
            for (std::size_t i = 0; i + 1 < parts.size(); ++i)
                at = disc.Tree.FolderAt(at, parts[i]);
            ImportTree::Node node;
            if (folder) {
                node = disc.Tree.FolderAt(at, parts.back());
                disc.Tree.SetTime(node, time);
            } else {
                // Sizes apply only to files; an empty size counts as 0.
                std::int64_t size = 0;
                if (!sizeText.empty() && !ParseSizeWithUnit(sizeText, size))
                    throw BadRow("invalid size \"" + std::string(CutUtf8(sizeText, 64)) + "\"");
                node = disc.Tree.AddFile(at, parts.back(), size, time);
            }
            std::string_view comment = Trim(Field(row, c.comment));
            if (!comment.empty())
                disc.Tree.SetComment(node, comment);
        } catch (const BadRow& e) {
            throw ImportError(where(line) + e.what());
        } catch (const ImportError&) {
            throw;
        } catch (const Error& e) {
            throw ImportError(where(line) + e.what());
        }
    }
    // Discs reach the sink in order of first appearance, and only after every row has been read.
    for (auto& d : discs)
        sink.Disc(*d);
}

} // namespace

void ImportDelimitedBytes(std::string_view bytes, const std::string& fileName,
                          const DelimitedOptions& options, ImportSink& sink) {
    StreamDecoder decoder(options.Encoding, fileName);
    // The bytes are decoded in 1 MiB slices, as a file would be read.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::size_t at = 0;
    bool done = false;
    auto pull = [&](std::string& out) {
        // Repeats until decoding yields text or the input ends, because a slice may decode to
        // nothing. The last slice is decoded with last set, so a cut character is reported.
        // Returns false once the input is used up and nothing was produced.
        while (!done && out.empty()) {
            std::string_view piece = std::string_view(bytes).substr(at, kPiece);
            at += piece.size();
            done = at >= bytes.size();
            decoder.Decode(piece, done, out);
        }
        return !done || !out.empty();
    };
    ImportRows(pull, options, fileName, sink);
}

void ImportDelimitedFile(const std::string& path, const DelimitedOptions& options, ImportSink& sink,
                         const ImportProgressFn& progress) {
    UniqueFd fd(OpenRegularFile(path));
    std::uint64_t total = FileSize(path), done = 0;
    StreamDecoder decoder(options.Encoding, path);
    std::vector<char> buffer(std::size_t{1} << 20);
    bool ended = false;
    auto pull = [&](std::string& out) {
        while (!ended && out.empty()) {
            // Same rule as the byte version: a 0-byte read decodes an empty last piece, which
            // flushes or rejects any character left incomplete.
            ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ThrowSystemError("Cannot read " + path, errno);
            }
            ended = n == 0;
            decoder.Decode(std::string_view(buffer.data(), static_cast<std::size_t>(n)), ended,
                           out);
            done += static_cast<std::uint64_t>(n);
            // Progress reports raw bytes read against the file's size.
            if (progress && n > 0)
                progress(done, total);
        }
        return !ended || !out.empty();
    };
    ImportRows(pull, options, path, sink);
}

} // namespace tavrel
