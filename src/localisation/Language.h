#pragma once

#include "localisation/Format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

class IniFile;

// The current language: one language file held whole in memory, read by the user-interface
// thread only. A language is a folder resources/<id>/ in the program folder holding
// interface.lang, lang.name, lang.bmp and the export templates.

inline constexpr const char* kDefaultLanguage = "1033";

// A language id is a plain folder name: not empty, no "/", no "..", no NUL. Anything else is
// refused wherever an id comes from outside (settings file, language list), so that no setting
// can make the program read outside resources/.
bool IsValidLanguageId(std::string_view id);
// id when it is valid, else kDefaultLanguage.
std::string SafeLanguageId(std::string_view id);

// ProgramFolder() + "resources/".
std::string ResourcesFolder();
// ResourcesFolder() + SafeLanguageId(id) + "/".
std::string LanguageFolder(std::string_view id);

// Drops the language loaded before and loads resources/<id>/interface.lang (an invalid id loads
// the default language). A missing or unreadable file loads as an empty file: messages then
// show their keys.
void LoadLanguage(std::string_view id);
// The same from an explicit file (tests, tools).
void LoadLanguageFile(const std::string& path);
// The same from the file's bytes (what LoadLanguageFile does once it has read them).
void LoadLanguageText(std::string_view bytes);
void UnloadLanguage();
bool LanguageLoaded();
// The loaded file, or nullptr. Not owned by the caller.
const IniFile* LanguageFile();

// "CHARSET", "CODE" and "DefaultCodePage" of section "language" at the last load.
std::uint8_t LanguageCharset();
const std::string& LanguageCode();
int LanguageCodePage();

// The language the user chose (setting "AppLanguage"); always a valid id.
const std::string& AppLanguage();
void SetAppLanguage(std::string_view id);

// The four escapes (\n, \\, \t, "\ ", in this order, letters in either case), then the width
// mark: byte 0xAC (in UTF-8 text the sign U+00AC) followed by a number N pads the text before it
// with blanks to N characters. The result is UTF-8: text in a single-byte code page is decoded
// with that code page. Padding wider than 4096 characters counts as no valid number.
std::string DecodeLangText(std::string_view value, int codePage);
std::string DecodeLangText(std::string_view value); // with LanguageCodePage()

// The text of message key in the current language; a missing or empty message gives the key.
std::string GetMsg(std::string_view key);

// The decoded text of entry key in section, when present and not empty (the component lookup of
// window translation).
std::optional<std::string> LanguageText(std::string_view section, std::string_view key);

// Formats format with args, then turns every backslash-n pair of the result into CR LF.
std::string FormatMsgText(std::string_view format, std::span<const FormatArg> args);
template <typename... Args>
std::string FormatMsg(std::string_view format, Args&&... args) {
    const FormatArg list[] = {FormatArg(std::forward<Args>(args))..., FormatArg(0)};
    return FormatMsgText(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

// GetMsg(key) used as a format: raises Error naming key when the translation's format does not
// fit the arguments.
std::string GetMsgFormatText(std::string_view key, std::span<const FormatArg> args);
template <typename... Args>
std::string GetMsgFormat(std::string_view key, Args&&... args) {
    const FormatArg list[] = {FormatArg(std::forward<Args>(args))..., FormatArg(0)};
    return GetMsgFormatText(key, std::span<const FormatArg>(list, sizeof...(Args)));
}

// One installed language, as the "Language" tab lists it.
struct LanguageInfo {
    std::string id;          // the folder name
    std::string name;        // line 1 of lang.name (UTF-8)
    std::string translators; // line 2 of lang.name (UTF-8)
    std::string bitmapPath;  // lang.bmp, checked to be a readable bitmap
};

// The languages under resourcesFolder, sorted by folder name. A folder is left out when it is
// not a plain folder (symbolic links included), its name begins with "." or is no valid id,
// lang.name cannot be read or lacks a name or a second line, or lang.bmp is no readable bitmap.
std::vector<LanguageInfo> ListLanguages(const std::string& resourcesFolder);
std::vector<LanguageInfo> ListLanguages(); // ResourcesFolder()

// True when bytes hold a Windows bitmap whose header and pixel data fit the bytes.
bool IsReadableBitmap(std::string_view bytes);

} // namespace tavrel
