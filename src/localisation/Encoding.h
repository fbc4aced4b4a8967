#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// Catalogue texts are bytes, stored exactly as read from the file system or typed. For display,
// bytes that are valid UTF-8 are shown as they are; any other bytes are decoded with a Windows
// code page (1252 by default; 1250 and 1251 are known too, any other falls back to 1252), so that
// catalogues made on Windows show their accents.
bool IsValidUtf8(std::string_view bytes);
std::string ToDisplayUtf8(std::string_view bytes, int codePage = 1252);
// Decodes single-byte text of a Windows code page to UTF-8, whatever the bytes are.
std::string CodePageToUtf8(std::string_view bytes, int codePage);

} // namespace tavrel
