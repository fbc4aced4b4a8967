/*
 * Holds the current language as one process-wide state: the parsed language file, its charset,
 * code and code page, and the language id the user chose. LoadLanguageFile reads the bytes under a
 * size cap and hands them to LoadLanguageText, which parses them and replaces the state. GetMsg
 * and LanguageText look entries up and pass them through DecodeLangText, which expands escapes,
 * applies the width mark and converts to UTF-8. The message formatters put FormatText on top of
 * GetMsg. ListLanguages scans the resources folder and keeps only folders whose lang.name and
 * lang.bmp pass their checks.
 */
#include "localisation/Language.h"

#include "localisation/Encoding.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace tavrel {

namespace {

// A language file larger than this is taken as damaged and loads as an empty file.
constexpr std::uint64_t kMaxLanguageFile = 16u << 20;
// A width mark asking for more than this many characters is treated as no valid number, so padding
// stays bounded.
constexpr int kMaxPadding = 4096;
// The DefaultCodePage value that marks a language file as UTF-8 rather than a single-byte code
// page.
constexpr int kUtf8CodePage = 65001;

// The defaults hold until the first load. A null file means no language is loaded. appLanguage is
// never changed by a load.
struct LanguageState {
    std::unique_ptr<IniFile> file;
    std::uint8_t charset = 1;
    std::string code = "EN";
    int codePage = 1252;
    std::string appLanguage = kDefaultLanguage;
};

// A function-local static, built on first use and shared by every function here; the header limits
// its use to the user-interface thread.
LanguageState& State() {
    static LanguageState state;
    return state;
}

// Replaces every occurrence of the two-character sequence "\" + letter (either case) by with.
std::string ReplaceEscape(std::string_view s, char letter, std::string_view with) {
    std::string out;
    out.reserve(s.size());
    // Only ASCII lower-case letters get an upper-case twin; for '\\' or ' ', upper equals letter.
    char upper = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    for (std::size_t i = 0; i < s.size(); ++i) {
        // ++i consumes the letter too, so a replaced pair is never read again.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == letter || s[i + 1] == upper)) {
            out += with;
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" (C3 A9) counts as 1.
std::size_t CountChars(std::string_view s, bool utf8) {
    if (!utf8)
        return s.size();
    std::size_t n = 0;
    for (char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

// A whole decimal number with an optional sign, as a language file writes a width.
std::optional<long long> ParseWidth(std::string_view s) {
    // from_chars refuses a leading '+', so it is stripped first: "+12" gives 12, while "12a" and
    // "" give nothing. "-3" parses, and callers reject it.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    long long v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The empty check runs after stripping, so "+" alone is refused.
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::string ToUtf8(std::string_view text, int codePage) {
    // Text declared UTF-8 whose bytes are not valid UTF-8 is read as code page 1252 instead.
    if (codePage == kUtf8CodePage)
        return IsValidUtf8(text) ? std::string(text) : CodePageToUtf8(text, 1252);
    return ToDisplayUtf8(text, codePage);
}

// Little-endian read; the caller must ensure that at + 3 is inside b.
std::uint32_t U32At(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t U16At(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

// Strips one trailing '\r' per line, and a final '\n' adds no empty line: "a\r\nb\n" gives {"a",
// "b"}.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return lines;
}

} // namespace

// Because of the find(".."), a name such as "a..b" is refused as well.
bool IsValidLanguageId(std::string_view id) {
    return !id.empty() && id != "." && id.find('/') == std::string_view::npos &&
           id.find("..") == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

std::string SafeLanguageId(std::string_view id) {
    return IsValidLanguageId(id) ? std::string(id) : std::string(kDefaultLanguage);
}

std::string ResourcesFolder() {
    return ProgramFolder() + "resources/";
}

std::string LanguageFolder(std::string_view id) {
    return ResourcesFolder() + SafeLanguageId(id) + "/";
}

void LoadLanguageFile(const std::string& path) {
    std::string bytes;
    try {
        if (FileExists(path) && FileSize(path) <= kMaxLanguageFile)
            bytes = ReadWholeFile(path);
    } catch (const Error&) {
        // An unreadable file loads as an empty one: every message shows its key.
    }
    // Bytes that came out larger than the cap, despite the size check before reading, load as
    // empty text.
    LoadLanguageText(bytes.size() <= kMaxLanguageFile ? bytes : std::string());
}

void LoadLanguageText(std::string_view bytes) {
    LanguageState& st = State();
    // The old file is dropped before parsing, so if Parse raises, no language is loaded while
    // charset and code keep their old values.
    st.file.reset();
    IniFile ini = IniFile::Parse(bytes);
    long long charset = ini.ReadInteger("language", "CHARSET", 1);
    // Only the low 8 bits are kept: 418 (0x1A2) becomes 162 (0xA2).
    st.charset = static_cast<std::uint8_t>(charset & 0xFF);
    st.code = ini.ReadString("language", "CODE", "EN");
    long long cp = ini.ReadInteger("language", "DefaultCodePage", 1252);
    // Zero, negative or values above 65535 (e.g. 70000) fall back to 1252.
    st.codePage = cp > 0 && cp <= 65535 ? static_cast<int>(cp) : 1252;
    st.file = std::make_unique<IniFile>(std::move(ini));
}

void LoadLanguage(std::string_view id) {
    LoadLanguageFile(LanguageFolder(id) + "interface.lang");
}

void UnloadLanguage() {
    State().file.reset();
}

bool LanguageLoaded() {
    return State().file != nullptr;
}

const IniFile* LanguageFile() {
    return State().file.get();
}

std::uint8_t LanguageCharset() {
    return State().charset;
}

const std::string& LanguageCode() {
    return State().code;
}

int LanguageCodePage() {
    return State().codePage;
}

const std::string& AppLanguage() {
    return State().appLanguage;
}

void SetAppLanguage(std::string_view id) {
    State().appLanguage = SafeLanguageId(id);
}

std::string DecodeLangText(std::string_view value, int codePage) {
    // The order matters: a doubled backslash followed by n becomes "\" + CR LF, because the \n
    // pass sees the second backslash and the n first.
    std::string s = ReplaceEscape(value, 'n', "\r\n");
    s = ReplaceEscape(s, '\\', "\\");
    s = ReplaceEscape(s, 't', "\t");
    s = ReplaceEscape(s, ' ', " ");

    // In UTF-8 text the mark is the two bytes C2 AC; elsewhere the single byte 0xAC.
    bool utf8 = codePage == kUtf8CodePage || IsValidUtf8(s);
    // Only the first mark counts. Everything after it is taken as the number and dropped, even
    // when it is no valid number; a mark as the last byte stays in the text. Example: "Name" +
    // mark + "12" becomes "Name" followed by 8 blanks.
    std::size_t mark = s.find('\xAC');
    if (mark != std::string::npos && mark + 1 < s.size()) {
        std::size_t cut = mark;
        // In UTF-8 the C2 lead byte of U+00AC is cut together with AC.
        if (utf8 && mark > 0 && s[mark - 1] == '\xC2')
            cut = mark - 1;
        std::string_view number = std::string_view(s).substr(mark + 1);
        std::string head = s.substr(0, cut);
        // When the cut leaves invalid UTF-8, the width counts bytes instead of code points.
        bool headUtf8 = utf8 && IsValidUtf8(head);
        auto n = ParseWidth(number);
        if (n && *n > 0 && *n <= kMaxPadding) {
            std::size_t have = CountChars(head, headUtf8);
            if (have < static_cast<std::size_t>(*n))
                head.append(static_cast<std::size_t>(*n) - have, ' ');
        }
        s = std::move(head);
    }
    // Padding is applied before conversion; in a single-byte code page, bytes and characters count
    // the same.
    return ToUtf8(s, codePage);
}

std::string DecodeLangText(std::string_view value) {
    return DecodeLangText(value, LanguageCodePage());
}

// Leading blanks of key are skipped for the lookup and put back before the value: "  Save" finds
// entry "Save" and returns its text with two blanks in front. On a miss, the key itself is
// decoded, so its escapes expand too.
std::string GetMsg(std::string_view key) {
    std::string result(key);
    const IniFile* file = LanguageFile();
    if (!key.empty() && file) {
        std::size_t n = key.find_first_not_of(' ');
        if (n == std::string_view::npos)
            n = key.size();
        auto value = file->Get("MESSAGES", key.substr(n));
        if (value && !value->empty())
            result = std::string(n, ' ') + *value;
    }
    return DecodeLangText(result);
}

std::optional<std::string> LanguageText(std::string_view section, std::string_view key) {
    const IniFile* file = LanguageFile();
    if (!file)
        return std::nullopt;
    auto value = file->Get(section, key);
    if (!value || value->empty())
        return std::nullopt;
    return DecodeLangText(*value);
}

std::string FormatMsgText(std::string_view format, std::span<const FormatArg> args) {
    // The format is used as given, not decoded by DecodeLangText, and only lower-case backslash-n
    // pairs become CR LF.
    std::string s = FormatText(format, args);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string GetMsgFormatText(std::string_view key, std::span<const FormatArg> args) {
    // GetMsg has already decoded the escapes and the code page, so FormatText sees the final
    // translated text and names key in its errors.
    return FormatText(GetMsg(key), args, key);
}

// At least 26 bytes are needed so that U16At(b, 24) stays inside the bytes for the 12-byte header;
// the 40-byte header form needs 54.
bool IsReadableBitmap(std::string_view b) {
    // BITMAPFILEHEADER (14 bytes) + at least a BITMAPCOREHEADER (12 bytes).
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M')
        return false;
    std::uint32_t dataOffset = U32At(b, 10);
    std::uint32_t headerSize = U32At(b, 14);
    long long width, height;
    int bits;
    if (headerSize == 12) {
        width = U16At(b, 18);
        height = U16At(b, 20);
        bits = U16At(b, 24);
    } else if (headerSize >= 40 && b.size() >= 14 + 40) {
        // Read as signed: a negative height means rows stored top-down, so only its size is
        // checked.
        width = static_cast<std::int32_t>(U32At(b, 18));
        height = static_cast<std::int32_t>(U32At(b, 22));
        bits = U16At(b, 28);
        std::uint32_t compression = U32At(b, 30);
        // Only uncompressed pictures (and bit-field masks) are taken.
        if (compression != 0 && compression != 3)
            return false;
    } else {
        return false;
    }
    if (height < 0)
        height = -height;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
    // 32 bytes.
    std::uint64_t rowBytes = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
    std::uint64_t need = static_cast<std::uint64_t>(dataOffset) + rowBytes * height;
    // The pixel data must start after both headers and end inside the bytes.
    return dataOffset >= 14 + headerSize && need <= b.size();
}

std::vector<LanguageInfo> ListLanguages(const std::string& resourcesFolder) {
    std::vector<LanguageInfo> out;
    std::string folder = resourcesFolder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return out;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        // The '.' test also skips "." and "..".
        if (name.empty() || name[0] == '.' || !IsValidLanguageId(name))
            continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a folder is not S_ISDIR and is left
        // out.
        if (::lstat((folder + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    // readdir gives no order, so names are sorted to keep the list stable.
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        try {
            std::string langFolder = folder + name + "/";
            std::string text = ReadFileRange(langFolder + "lang.name", 0, 64 * 1024);
            std::vector<std::string> lines = SplitLines(text);
            if (lines.size() < 2 || lines[0].empty())
                continue;
            std::string bmpPath = langFolder + "lang.bmp";
            if (!IsReadableBitmap(ReadFileRange(bmpPath, 0, 4 << 20)))
                continue;
            int codePage = 1252;
            if (FileExists(langFolder + "interface.lang") &&
                FileSize(langFolder + "interface.lang") <= kMaxLanguageFile) {
                // The whole file is parsed just for DefaultCodePage, so that lang.name is decoded
                // like the language's messages; without interface.lang it stays 1252.
                long long cp = IniFile::Load(langFolder + "interface.lang")
                                   .ReadInteger("language", "DefaultCodePage", 1252);
                if (cp > 0 && cp <= 65535)
                    codePage = static_cast<int>(cp);
            }
            // Only the first two lines of lang.name are used; any further lines are ignored.
            out.push_back(LanguageInfo{name, ToUtf8(lines[0], codePage), ToUtf8(lines[1], codePage),
                                       bmpPath});
        } catch (const Error&) {
            // A folder whose files cannot be read is left out without a message.
        }
    }
    return out;
}

std::vector<LanguageInfo> ListLanguages() {
    return ListLanguages(ResourcesFolder());
}

} // namespace tavrel
