#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace tavrel {
class TCDCBase;
class TCDCDisc;
class DiscContent;
} // namespace tavrel

namespace tavrel::cli {

class OutBuffer;

using Json = nlohmann::ordered_json;

// Catalogue bytes as a JSON string: valid UTF-8 as it is, anything else decoded as Windows-1252;
// control characters are kept (JSON escapes them).
Json Text(const std::string& bytes);
Json DiscJson(const TCDCDisc& disc);
Json CatalogueJson(const TCDCBase& base);
// The entries of a disc as a JSON array, in stored order, each folder with its own "Entries".
void WriteEntriesJson(OutBuffer& out, const DiscContent& content);
// "%4X-%4X" of the serial.
std::string SerialText(std::uint32_t serial);

} // namespace tavrel::cli
