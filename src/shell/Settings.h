#pragma once

#include "catalogue/ChecksumFile.h"
#include "platform/IniFile.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

// The settings file tavrel.ini. All program settings sit in section "MAIN"; virtual drives in
// section "DRIVES" (a letter mapped to an ISO image or a folder). Like the private-profile calls
// it stands for, every read looks at the file and every write rewrites it at once, atomically,
// keeping all other lines. A missing file gives every key its default.
//
// A file that exists but cannot be used (unreadable, no regular file, larger than 4 MB) is never
// written over: every key takes its default, a warning goes to the log, and changes made while
// it stays so are kept in memory for the rest of the session only.
//
// | key                            | type     | default | rule                                  |
// | Compress                       | 1/0      | 1       | any number but 0 is true              |
// | CompressLimit                  | int, KB  | 100     | 32-bit decimal, else the default      |
// | DisableNotifyInTray            | 1/0      | 1       |                                       |
// | DeleteDiscContentFromHardDrive | 1/0      | 1       | read only                             |
// | AppLanguage                    | text     | 1033    | a plain folder name, else the default |
// | BaseLocation                   | path     | ""      | "" = the default catalogue            |
// | LastCurCD                      | text     | " "     | only the first character counts       |
// | ScanArchives                   | 1/0      | 0       | scans record archives' members        |
// | LogDebug                       | 1/0      | 0       | diagnostic lines in the log           |
// | ScanChecksums                  | 1/0      | 0       | scans compute the files' checksums    |
// | ChecksumAlgorithm              | text     | XXH3-128| or SHA-256; anything else: default    |
// | ScanDetails                    | 1/0      | 0       | scans read file details (tags, photo  |
// |                                |          |         | data, descriptions) and thumbnails    |
// | ScanExclude                    | list     | below   | name patterns separated by "|"; a     |
// |                                |          |         | missing key gives DefaultScanExclude, |
// |                                |          |         | an empty value no exclusions          |
// | ThumbnailView                  | 1/0      | 0       | the content browser shows a folder's  |
// |                                |          |         | files as pictures                     |
//
// Section "WINDOW" keeps the layout of the windows, written when the program ends and read when a
// window is made; a value that does not read as the numbers it should be is left out:
// | key             | value                                                                   |
// | MainWindow      | x,y,width,height of the main window when not maximised                  |
// | Maximized       | 1/0                                                                     |
// | Splitter.<name> | the sizes of the splitter's parts, in pixels                            |
// | Columns.<name>  | the widths of the view's columns, then its sort column (-1: none) and   |
// |                 | order (0 ascending, 1 descending)                                       |
// Section "FOLDERS": "<dialog>" = the folder of the file last chosen in that file dialog.
class Settings {
public:
    // The settings file of the user (SettingsFilePath()). When it does not exist yet, the
    // template ProgramFolder() + "tavrel.ini" is copied there first; a missing template is no
    // error.
    static Settings Open();
    // A settings file at path, with the template copied from templatePath when path is missing
    // (templatePath empty: no copy).
    Settings(std::string path, const std::string& templatePath = {});

    const std::string& Path() const { return path_; }

    bool Compress() const;
    int CompressLimit() const;
    bool DisableNotifyInTray() const;
    bool DeleteDiscContentFromHardDrive() const;
    std::string AppLanguage() const;
    std::string BaseLocation() const;
    // The first character of LastCurCD, or ' ' when it is empty or missing.
    char LastCurCD() const;
    bool ScanArchives() const;
    bool LogDebug() const;
    bool ScanChecksums() const;
    ChecksumAlgorithm ChecksumAlgorithmSetting() const;
    bool ScanDetails() const;
    std::vector<std::string> ScanExclude() const;

    void SetCompress(bool on);
    void SetCompressLimit(int kilobytes);
    void SetDisableNotifyInTray(bool on);
    void SetScanArchives(bool on);
    void SetScanChecksums(bool on);
    void SetChecksumAlgorithm(ChecksumAlgorithm algorithm);
    void SetScanDetails(bool on);
    // Patterns holding "|" cannot be stored and are left out.
    void SetScanExclude(const std::vector<std::string>& patterns);
    // Raises Error for an id that is no plain folder name.
    void SetAppLanguage(std::string_view id);
    void SetBaseLocation(std::string_view path);

    // Section "DRIVES": letters C-Z (either case, given upper-case) with a non-empty path; the
    // first entry of a letter wins, other entries are left out.
    std::vector<std::pair<char, std::string>> VirtualDrives() const;
    void SetVirtualDrive(char letter, std::string_view path);
    void RemoveVirtualDrive(char letter);

    // A list of whole numbers written "1,2,3" (section "WINDOW"); empty when the key is missing or
    // any part is no 32-bit decimal number.
    std::vector<int> ReadNumbers(std::string_view section, std::string_view key) const;
    // Several keys of one section in one write of the file.
    void WriteStrings(std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& values);
    static std::string NumbersText(const std::vector<int>& values);

    // Any other key (tools, later settings).
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // The settings as they are now: the file, or empty when it is missing, or the defaults and
    // this session's changes when the file cannot be used.
    IniFile Current() const;

private:
    IniFile Load(bool& refused) const;
    void Store(IniFile ini, bool refused);

    std::string path_;
    std::optional<IniFile> memory_; // the settings in use while the file is refused
    mutable bool warned_ = false;
};

} // namespace tavrel
