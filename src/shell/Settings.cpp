/*
 * Reads and writes tavrel.ini one key at a time. Every getter reads the whole file through
 * Current, which calls Load. Every setter goes Load, change, Store, so each change rewrites the
 * file with all other lines kept. Load decides whether the file can be used and reports it through
 * refused. When the file is refused, Store keeps the IniFile in memory_, and later Loads return
 * that instead of the defaults. Values that do not parse or are out of range fall back to the
 * key's default.
 */
#include "shell/Settings.h"

#include "acquisition/Scanner.h"
#include "localisation/Language.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "shell/Log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace tavrel {

namespace {

constexpr const char* kMain = "MAIN";
constexpr const char* kDrives = "DRIVES";
// A settings file larger than this is not a settings file: every key takes its default.
constexpr std::uint64_t kMaxSettingsFile = 4u << 20;

// Drive letters run from C to Z; anything else is no drive.
char UpperLetter(char c) {
    // For example 'c' gives 'C', while 'a', 'B' or '1' give '\0'.
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return c >= 'C' && c <= 'Z' ? c : '\0';
}

} // namespace

Settings Settings::Open() {
    return Settings(SettingsFilePath(), ProgramFolder() + "tavrel.ini");
}

Settings::Settings(std::string path, const std::string& templatePath)
    : path_(std::move(path)) {
    // The template is copied only when one is named, the settings file is missing and the template
    // exists; an existing settings file is never replaced.
    if (templatePath.empty() || FileExists(path_) || !FileExists(templatePath))
        return;
    try {
        std::string bytes = ReadWholeFile(templatePath);
        MakeFolders(FolderOf(path_));
        WriteFileAtomically(path_, bytes);
    } catch (const Error&) {
        // The copy failed: every key takes its default until the first write creates the file.
    }
}

IniFile Settings::Current() const {
    bool refused = false;
    return Load(refused);
}

IniFile Settings::Load(bool& refused) const {
    refused = false;
    std::string why;
    try {
        // A directory in the file's place does not count as missing, so it is not treated as a
        // file still to be created.
        if (!FileExists(path_) && !DirectoryExists(path_))
            return IniFile(); // missing: the defaults, and the first write creates the file
        if (FileSize(path_) <= kMaxSettingsFile)
            return IniFile::Load(path_);
        // kMaxSettingsFile >> 20 is 4, so the reason reads "larger than 4 MB".
        why = "it is larger than " + std::to_string(kMaxSettingsFile >> 20) + " MB";
    } catch (const Error& e) {
        why = e.what();
    }
    // The file is there but cannot be used: the program runs on the defaults and the settings
    // changed in this session, and the file is never written over.
    refused = true;
    // memory_ is set once this session has changed a setting while the file was refused; those
    // changes win over the plain defaults.
    if (memory_)
        return *memory_;
    // warned_ is mutable so this const read can log the warning only once per Settings object.
    if (!warned_) {
        warned_ = true;
        AppLog::Instance().Add("The settings file \"" + path_ + "\" cannot be read (" + why +
                                   "); the defaults are used and the file is left as it is",
                               1);
    }
    return IniFile();
}

void Settings::Store(IniFile ini, bool refused) {
    // Nothing is written to the unusable file; the whole IniFile, with the change, replaces
    // memory_, and each such change logs its own warning.
    if (refused) {
        AppLog::Instance().Add("The settings file \"" + path_ +
                                   "\" cannot be read, so the change is kept until the program "
                                   "ends and not saved",
                               1);
        memory_ = std::move(ini);
        return;
    }
    // The folder is made again in case it is gone since the Settings was opened.
    MakeFolders(FolderOf(path_));
    ini.Save(path_);
}

bool Settings::Compress() const {
    return Current().ReadBool(kMain, "Compress", true);
}

int Settings::CompressLimit() const {
    long long v = Current().ReadInteger(kMain, "CompressLimit", 100);
    // ReadInteger yields a long long; a value outside int, such as 3000000000, gives the default
    // 100.
    return v < INT_MIN || v > INT_MAX ? 100 : static_cast<int>(v);
}

bool Settings::ScanArchives() const {
    return Current().ReadBool(kMain, "ScanArchives", false);
}

bool Settings::ScanChecksums() const {
    return Current().ReadBool(kMain, "ScanChecksums", false);
}

ChecksumAlgorithm Settings::ChecksumAlgorithmSetting() const {
    // An unknown or empty name gives no algorithm and so XXH3-128.
    return ParseChecksumAlgorithm(ReadString(kMain, "ChecksumAlgorithm", ""))
        .value_or(ChecksumAlgorithm::Xxh3_128);
}

std::vector<std::string> Settings::ScanExclude() const {
    // Get tells a missing key from an empty one: a missing key gives the default list, an empty
    // value gives no patterns.
    std::optional<std::string> v = Current().Get(kMain, "ScanExclude");
    if (!v)
        return DefaultScanExclude();
    std::vector<std::string> out;
    std::size_t from = 0;
    // The loop runs while from is at most the size, so a final part after the last "|" is seen;
    // empty parts are dropped, so "*.tmp||Thumbs.db|" gives "*.tmp" and "Thumbs.db".
    while (from <= v->size()) {
        std::size_t bar = std::min(v->find('|', from), v->size());
        std::string p = v->substr(from, bar - from);
        if (!p.empty())
            out.push_back(std::move(p));
        from = bar + 1;
    }
    return out;
}

bool Settings::ScanDetails() const { return Current().ReadBool(kMain, "ScanDetails", false); }

void Settings::SetScanDetails(bool on) { WriteString(kMain, "ScanDetails", on ? "1" : "0"); }

void Settings::SetScanChecksums(bool on) {
    WriteString(kMain, "ScanChecksums", on ? "1" : "0");
}

void Settings::SetChecksumAlgorithm(ChecksumAlgorithm algorithm) {
    WriteString(kMain, "ChecksumAlgorithm", ChecksumAlgorithmName(algorithm));
}

void Settings::SetScanExclude(const std::vector<std::string>& patterns) {
    std::string v;
    for (const std::string& p : patterns) {
        // A pattern holding "|" would be split into two on reading, and an empty one would vanish,
        // so both are left out.
        if (p.empty() || p.find('|') != std::string::npos)
            continue;
        if (!v.empty())
            v += '|';
        v += p;
    }
    WriteString(kMain, "ScanExclude", v);
}

bool Settings::DisableNotifyInTray() const {
    return Current().ReadBool(kMain, "DisableNotifyInTray", true);
}

bool Settings::DeleteDiscContentFromHardDrive() const {
    return Current().ReadBool(kMain, "DeleteDiscContentFromHardDrive", true);
}

std::string Settings::AppLanguage() const {
    return SafeLanguageId(Current().ReadString(kMain, "AppLanguage", kDefaultLanguage));
}

std::string Settings::BaseLocation() const {
    return Current().ReadString(kMain, "BaseLocation", "");
}

char Settings::LastCurCD() const {
    std::string v = Current().ReadString(kMain, "LastCurCD", " ");
    return v.empty() ? ' ' : v[0];
}

bool Settings::LogDebug() const {
    // Only the exact text "1" turns debug lines on; "2" or "yes" leave them off, unlike the
    // ReadBool keys.
    return Current().ReadString(kMain, "LogDebug", "0") == "1";
}

std::vector<int> Settings::ReadNumbers(std::string_view section, std::string_view key) const {
    const std::string text = Current().ReadString(section, key, "");
    std::vector<int> values;
    if (text.empty())
        return values;
    std::size_t start = 0;
    // The loop also visits the part after the last comma, so "10," or "10,,20" has an empty part
    // and gives an empty list.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        char* stop = nullptr;
        // errno is cleared so that an out-of-range number (ERANGE from strtoll) can be told apart.
        errno = 0;
        const long long v = part.empty() ? 0 : std::strtoll(part.c_str(), &stop, 10);
        // A non-NUL stop means trailing characters, as in "12px", so the whole list is rejected.
        if (part.empty() || *stop != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
            return {};
        values.push_back(static_cast<int>(v));
        start = end + 1;
    }
    return values;
}

std::string Settings::NumbersText(const std::vector<int>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ',';
        // The inverse of ReadNumbers: {10, -1, 0} becomes "10,-1,0".
        text += std::to_string(values[i]);
    }
    return text;
}

void Settings::WriteStrings(std::string_view section,
                            const std::vector<std::pair<std::string, std::string>>& values) {
    bool refused = false;
    // One Load and one Store for all the keys, so the file is rewritten only once.
    IniFile ini = Load(refused);
    for (const auto& [key, value] : values)
        ini.Set(section, key, value);
    Store(std::move(ini), refused);
}

void Settings::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    bool refused = false;
    IniFile ini = Load(refused);
    ini.Set(section, key, value);
    Store(std::move(ini), refused);
}

std::string Settings::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
    return Current().ReadString(section, key, def);
}

void Settings::SetCompress(bool on) {
    WriteString(kMain, "Compress", on ? "1" : "0");
}

void Settings::SetCompressLimit(int kilobytes) {
    WriteString(kMain, "CompressLimit", std::to_string(kilobytes));
}

void Settings::SetScanArchives(bool on) {
    WriteString(kMain, "ScanArchives", on ? "1" : "0");
}

void Settings::SetDisableNotifyInTray(bool on) {
    WriteString(kMain, "DisableNotifyInTray", on ? "1" : "0");
}

void Settings::SetAppLanguage(std::string_view id) {
    // An invalid id raises Error before anything is written.
    if (!IsValidLanguageId(id))
        throw Error("\"" + std::string(id) + "\" is not a language folder name");
    WriteString(kMain, "AppLanguage", id);
}

void Settings::SetBaseLocation(std::string_view path) {
    WriteString(kMain, "BaseLocation", path);
}

std::vector<std::pair<char, std::string>> Settings::VirtualDrives() const {
    std::vector<std::pair<char, std::string>> out;
    // Keys longer than one character, the letters A and B, and empty paths are skipped; of "d" = x
    // and a later "D" = y, only ('D', x) is kept.
    for (const auto& [key, value] : Current().Section(kDrives)) {
        char letter = key.size() == 1 ? UpperLetter(key[0]) : '\0';
        if (letter == '\0' || value.empty())
            continue;
        bool seen = false;
        for (const auto& d : out)
            seen = seen || d.first == letter;
        if (!seen)
            out.emplace_back(letter, value);
    }
    return out;
}

void Settings::SetVirtualDrive(char letter, std::string_view path) {
    char l = UpperLetter(letter);
    if (l == '\0')
        throw Error("A virtual drive needs a letter from C to Z");
    // The key is always written upper-case, so "c" and "C" name one drive.
    WriteString(kDrives, std::string(1, l), path);
}

void Settings::RemoveVirtualDrive(char letter) {
    char l = UpperLetter(letter);
    if (l == '\0')
        return;
    bool refused = false;
    IniFile ini = Load(refused);
    const std::string key(1, l);
    // With no entry for the letter there is nothing to change, and the file is not rewritten.
    if (!ini.Get(kDrives, key))
        return;
    // A letter written twice by hand: remove every entry, so that no older one takes over.
    while (ini.Get(kDrives, key))
        ini.Remove(kDrives, key);
    // Store either saves the file or, while it is refused, keeps the change in memory.
    Store(std::move(ini), refused);
}

} // namespace tavrel
