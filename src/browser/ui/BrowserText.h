#pragma once
// Texts between the catalogue's bytes, the language file and Qt.
#include "localisation/Encoding.h"
#include "localisation/Language.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// Catalogue bytes as the user sees them (UTF-8 as is, else the language's code page).
inline QString ShowBytes(std::string_view bytes) {
    return QString::fromStdString(ToDisplayUtf8(bytes, LanguageCodePage()));
}
// Catalogue bytes in a UTF-8 text made by code (a message's argument, a log line).
inline std::string DisplayUtf8(std::string_view bytes) {
    return ToDisplayUtf8(bytes, LanguageCodePage());
}
// A piece of catalogue bytes (part lies within whole), decoded as the whole is decoded, so that
// pieces shown side by side read as the whole does.
inline QString ShowBytesPart(std::string_view whole, std::string_view part) {
    if (IsValidUtf8(whole))
        return QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
    return QString::fromStdString(CodePageToUtf8(part, LanguageCodePage()));
}
// Text the user typed, as stored (UTF-8).
inline std::string StoredText(const QString& text) {
    return text.toStdString();
}

// The text of a window's entry in the language file (section "frmMain", key "lvFiles.column0"),
// or the English text when the language has none.
inline QString WindowText(std::string_view section, std::string_view key, const QString& english) {
    const std::optional<std::string> text = LanguageText(section, key);
    return text && !text->empty() ? QString::fromStdString(*text) : english;
}

inline QString MsgText(std::string_view key) {
    return QString::fromStdString(GetMsg(key));
}

// A message used as a format; a translation whose format does not fit shows the key.
template <typename... Args>
QString MsgFormat(std::string_view key, Args&&... args) {
    try {
        return QString::fromStdString(GetMsgFormat(key, std::forward<Args>(args)...));
    } catch (const std::exception&) {
        return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    }
}

} // namespace tavrel
