#pragma once
// Texts between the catalogue's bytes, the language file and Qt.
#include "localisation/Encoding.h"
#include "localisation/Language.h"

#include <QString>
#include <string>
#include <string_view>

namespace tavrel {

// Catalogue bytes as the user sees them (UTF-8 as is, else the language's code page).
inline QString ShowBytes(std::string_view bytes) {
    return QString::fromStdString(ToDisplayUtf8(bytes, LanguageCodePage()));
}
// Text the user typed, as stored (UTF-8).
inline std::string StoredText(const QString& text) {
    return text.toStdString();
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
