#pragma once

// What the desktop's search providers (GNOME Shell, KRunner) answer: the first hits of the
// catalogue's own search for the words typed, with the texts the desktop shows and an
// identifier that names the entry when the user picks it.
//
// The words are joined with single spaces and searched as `tavrel-cli search "<words>"` searches
// (a wildcard pattern over the names and comments of the marked discs), so that the desktop and
// the command line give the same hits in the same order.
//
// Entry identifiers (printable ASCII, so that they are valid D-Bus strings whatever the
// catalogue's bytes are):
//   "<disc number>:" + the entry's path ("folder/sub/name", catalogue bytes), every byte outside
//   0x21..0x7E and every "%" written as "%XX" (upper-case hex). A disc itself has an empty path.

#include "catalogue/FileRec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

class TCDCBase;

inline constexpr int kProviderHitLimit = 50;

struct ProviderHit {
    std::string Id;
    std::string Name;        // one line of UTF-8
    std::string Description; // "Disc 12 'Holiday 2009' · Music/Live", then " · lent to Ann"
};

std::string ProviderPattern(const std::vector<std::string>& terms);

// The first hits for pattern (at most limit). Raises Error for a pattern the engine refuses.
std::vector<ProviderHit> FindProviderHits(TCDCBase& base, const std::string& pattern,
                                          int limit = kProviderHitLimit);

struct EntryLocation {
    std::int32_t DiscNumber = 0;
    std::string Path; // catalogue bytes; empty for the disc itself
};
std::string EncodeEntryId(const EntryLocation& location);
// Nothing for a text that is not an identifier of this form.
std::optional<EntryLocation> DecodeEntryId(std::string_view id);

// The record a path names in a disc's tree ("folder/sub/name"; a name may itself hold "/"),
// kNoRec when there is none or the path is empty.
RecIndex FindEntry(const DiscContent& content, std::string_view path);

} // namespace tavrel
