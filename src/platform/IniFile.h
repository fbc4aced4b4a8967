#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavrel {

// An INI file in memory: language files and the settings file share it.
//
// Reading rules: every line is stripped of leading and trailing white space; empty lines and
// lines beginning with ";" are ignored; "[name]" opens a section (name stripped); any other line
// inside a section holding "=" is an entry, its name the stripped text before the first "=" and
// its value the stripped text after it. Lines before the first section and lines without "=" are
// no entries. Section and entry names match without regard to ASCII letter case. When a name
// occurs twice, the first section of that name and the first entry within it win, as with the
// Windows private-profile calls.
//
// Writing keeps every other line of the file as it was (comments, order, unknown sections): Set
// replaces the value of the winning entry in place, or appends the entry at the end of the
// section, or appends a new section at the end of the file.
class IniFile {
public:
    // A missing file gives an empty IniFile; a file that exists but cannot be read raises Error.
    static IniFile Load(const std::string& path);
    static IniFile Parse(std::string_view bytes);

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // The value, or def when the entry is absent (an entry present with an empty value gives "").
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // A whole decimal number with an optional sign that fits 64 bits; anything else gives def.
    long long ReadInteger(std::string_view section, std::string_view key, long long def) const;
    // ReadInteger(def ? 1 : 0) != 0: any number other than 0 is true, text that is no number
    // gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    bool HasSection(std::string_view section) const;
    // The entries of the winning section, in file order (names as written). Empty when absent.
    std::vector<std::pair<std::string, std::string>> Section(std::string_view section) const;
    // The names of all sections in file order, as written (duplicates included).
    std::vector<std::string> SectionNames() const;

    // Raises Error for a section or key that cannot be stored (empty, holding a line break, "="
    // in a key, "]" in a section name, leading ";" or "[") or a value holding a line break; such
    // a write would change other entries when the file is read back.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, long long value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    // Removes the winning entry, if any.
    void Remove(std::string_view section, std::string_view key);

    // The file's text: the lines as read or set, joined with the line break the file used.
    std::string Serialize() const;
    // Writes Serialize() to path atomically.
    void Save(const std::string& path) const;

private:
    struct Line {
        Line() = default;
        explicit Line(std::string t)
            : text(std::move(t)) {}
        std::string text; // as in the file, without its line break
        bool isSection = false;
        bool isEntry = false;
        std::string name;  // section name or entry name, stripped
        std::string value; // entry value, stripped
        int section = -1;  // index of the section this line belongs to in sectionStarts_
    };

    int FindSection(std::string_view section) const;             // index into sectionStarts_
    int FindEntry(int sectionIndex, std::string_view key) const; // index into lines_
    void Rebuild();

    std::vector<Line> lines_;
    std::vector<std::size_t> sectionStarts_; // line index of each "[...]" line
    // Lower-case section name -> the first section of that name (index into sectionStarts_).
    std::unordered_map<std::string, int> sectionIndex_;
    // "<section index>:<lower-case entry name>" -> line of the first such entry in that section.
    std::unordered_map<std::string, std::size_t> entryIndex_;
    std::string lineBreak_ = "\n";
};

// The private-profile call of the settings file: loads path, sets the entry and writes the file
// back atomically at once.
void WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// ASCII case-insensitive equality, as used for section and entry names.
bool EqualsNoCase(std::string_view a, std::string_view b);
// Strips leading and trailing white space (blank, tab, CR, LF, VT, FF).
std::string_view StripSpace(std::string_view s);

} // namespace tavrel
