/*
 * Parses INI text into a vector of lines kept as written, then Rebuild() derives each line's role
 * (section header, entry or other) and two hash indexes: lower-case section name to section
 * number, and section number plus lower-case entry name to line index. Look-ups go through those
 * indexes. Set and Remove edit the raw line texts and then call Rebuild() again, so roles and
 * indexes match the text after every change. Serialize joins the texts with the line break found
 * at parse time, and Save and WriteProfileString write the result through the atomic file writer.
 */
#include "platform/IniFile.h"

#include "platform/Error.h"
#include "platform/Files.h"

#include <cerrno>
#include <charconv>
#include <sys/stat.h>

namespace tavrel {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

std::string_view StripSpace(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && IsSpace(s[b]))
        ++b;
    std::size_t e = s.size();
    while (e > b && IsSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

IniFile IniFile::Load(const std::string& path) {
    struct stat st {};
    // Only a missing path (ENOENT) or a path component that is no folder (ENOTDIR) counts as
    // absent; any other stat failure, like a success, goes on to ReadWholeFile, which raises Error
    // when it cannot read.
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return IniFile();
    return Parse(ReadWholeFile(path));
}

IniFile IniFile::Parse(std::string_view bytes) {
    IniFile ini;
    // A UTF-8 byte-order mark would otherwise hide the first section header.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    // One CRLF anywhere makes Serialize end every line with CRLF, even lines that ended with a
    // bare LF.
    if (bytes.find("\r\n") != std::string_view::npos)
        ini.lineBreak_ = "\r\n";
    std::size_t pos = 0;
    // Splits on LF and drops one trailing CR. Text after the last LF becomes a final line, but a
    // trailing LF adds no empty line: "a\nb\n" gives the lines "a" and "b". Empty input gives no
    // lines.
    while (pos < bytes.size()) {
        std::size_t nl = bytes.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        std::string_view raw = bytes.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        ini.lines_.push_back(Line{std::string(raw)});
        pos = nl == std::string_view::npos ? bytes.size() : nl + 1;
    }
    ini.Rebuild();
    return ini;
}

namespace {

std::string LowerCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = Lower(c);
    return out;
}

// The index key of an entry: its section's index and its name in lower case.
std::string EntryKey(int sectionIndex, std::string_view name) {
    // The section number, not its name, goes into the key, so entries of two sections with the
    // same name stay apart: entry "Color" in section 2 gets "2:color".
    std::string key = std::to_string(sectionIndex);
    key += ':';
    key += LowerCopy(name);
    return key;
}

} // namespace

void IniFile::Rebuild() {
    sectionStarts_.clear();
    sectionIndex_.clear();
    entryIndex_.clear();
    int current = -1;
    // Each line's flags, name and value come from its text alone. current stays -1 until the first
    // header, so lines before it never become entries.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        line.isSection = line.isEntry = false;
        line.name.clear();
        line.value.clear();
        std::string_view s = StripSpace(line.text);
        if (s.empty() || s.front() == ';') {
            line.section = current;
            continue;
        }
        // Because s is not empty here, front() and back() are valid; "[]" opens a section with an
        // empty name.
        if (s.front() == '[' && s.back() == ']' && s.size() >= 2) {
            current = static_cast<int>(sectionStarts_.size());
            sectionStarts_.push_back(i);
            line.isSection = true;
            line.name = std::string(StripSpace(s.substr(1, s.size() - 2)));
            line.section = current;
            sectionIndex_.emplace(LowerCopy(line.name), current); // the first one wins
            continue;
        }
        line.section = current;
        // Only the first "=" splits, so "a=b=c" gives the name "a" and the value "b=c".
        std::size_t eq = s.find('=');
        if (current < 0 || eq == std::string_view::npos)
            continue;
        line.isEntry = true;
        line.name = std::string(StripSpace(s.substr(0, eq)));
        line.value = std::string(StripSpace(s.substr(eq + 1)));
        entryIndex_.emplace(EntryKey(current, line.name), i); // the first one wins
    }
}

// Both look-ups go through the indexes Rebuild() makes: a file of many lines (a hostile
// language file holds up to 16 MB) costs one pass to read, not one pass per message.
int IniFile::FindSection(std::string_view section) const {
    // Strips and lowers the name the same way Rebuild keys it, so " Main " finds "[main]".
    auto it = sectionIndex_.find(LowerCopy(StripSpace(section)));
    return it == sectionIndex_.end() ? -1 : it->second;
}

int IniFile::FindEntry(int sectionIndex, std::string_view key) const {
    // A -1 from FindSection passes straight through, so Get on a missing section reports absent.
    if (sectionIndex < 0)
        return -1;
    auto it = entryIndex_.find(EntryKey(sectionIndex, StripSpace(key)));
    return it == entryIndex_.end() ? -1 : static_cast<int>(it->second);
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    int e = FindEntry(FindSection(section), key);
    if (e < 0)
        return std::nullopt;
    return lines_[e].value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    auto v = Get(section, key);
    return v ? *v : std::string(def);
}

long long IniFile::ReadInteger(std::string_view section, std::string_view key,
                               long long def) const {
    auto v = Get(section, key);
    if (!v || v->empty())
        return def;
    std::string_view s = *v;
    if (s.front() == '+')
        s.remove_prefix(1);
    long long out = 0;
    // "12abc" stops before 'a' and "99999999999999999999" overflows; both give def.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || ptr != s.data() + s.size() || s.empty())
        return def;
    return out;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // A value such as "yes" is no number, so it gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::HasSection(std::string_view section) const {
    return FindSection(section) >= 0;
}

std::vector<std::pair<std::string, std::string>> IniFile::Section(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    int s = FindSection(section);
    if (s < 0)
        return out;
    // Stops at the next header, so entries of a later section with the same name are left out.
    for (std::size_t i = sectionStarts_[s] + 1; i < lines_.size() && !lines_[i].isSection; ++i) {
        if (lines_[i].isEntry)
            out.emplace_back(lines_[i].name, lines_[i].value);
    }
    return out;
}

std::vector<std::string> IniFile::SectionNames() const {
    std::vector<std::string> out;
    for (std::size_t start : sectionStarts_)
        out.push_back(lines_[start].name);
    return out;
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string_view sec = StripSpace(section);
    std::string_view k = StripSpace(key);
    if (sec.empty() || HasLineBreak(sec) || sec.find(']') != std::string_view::npos)
        throw Error("Cannot store the section name \"" + std::string(section) + "\"");
    if (k.empty() || HasLineBreak(k) || k.find('=') != std::string_view::npos || k.front() == ';' ||
        k.front() == '[')
        throw Error("Cannot store the setting name \"" + std::string(key) + "\"");
    if (HasLineBreak(value))
        throw Error("The value of \"" + std::string(k) + "\" cannot hold a line break");

    // Look-ups use the stripped names, as Rebuild stores them, so " a " and "a" are the same
    // entry.
    int s = FindSection(sec);
    int e = FindEntry(s, k);
    // The rewritten line loses its original spacing: "  Size = 3" becomes "Size=4".
    if (e >= 0) {
        // Keep the name as it was written in the file.
        lines_[e].text = lines_[e].name + "=" + std::string(value);
    } else if (s >= 0) {
        // After the last entry of the section, so that blank lines and comments that lead into
        // the next section stay with it.
        std::size_t at = sectionStarts_[s] + 1;
        // For a section without entries, at stays right below the header.
        for (std::size_t i = at; i < lines_.size() && !lines_[i].isSection; ++i) {
            if (lines_[i].isEntry)
                at = i + 1;
        }
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                      Line{std::string(k) + "=" + std::string(value)});
    } else {
        // Adds a blank line only after a non-blank last line, never to an empty file.
        if (!lines_.empty() && !StripSpace(lines_.back().text).empty())
            lines_.push_back(Line());
        lines_.push_back(Line{"[" + std::string(sec) + "]"});
        lines_.push_back(Line{std::string(k) + "=" + std::string(value)});
    }
    // Every branch moved lines or changed texts, so the stored line indexes must be rebuilt before
    // the next look-up.
    Rebuild();
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, long long value) {
    Set(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    Set(section, key, value ? "1" : "0");
}

void IniFile::Remove(std::string_view section, std::string_view key) {
    int e = FindEntry(FindSection(section), key);
    if (e < 0)
        return;
    // Only the winning entry goes, so after Rebuild a later entry of the same name becomes the
    // winner.
    lines_.erase(lines_.begin() + e);
    Rebuild();
}

std::string IniFile::Serialize() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        // The last line also gets a break, so a file without a final break gains one when written
        // back.
        out += lineBreak_;
    }
    return out;
}

void IniFile::Save(const std::string& path) const {
    WriteFileAtomically(path, Serialize());
}

void WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    IniFile ini = IniFile::Load(path);
    ini.Set(section, key, value);
    // Creates the folder because the writer puts its temporary file there. For a missing file,
    // Load gave an empty IniFile, so the new file holds only this section and entry.
    MakeFolders(FolderOf(path));
    ini.Save(path);
}

} // namespace tavrel
