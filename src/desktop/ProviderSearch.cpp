/*
 * Answers desktop search. ProviderPattern joins the typed words, and FindProviderHits runs
 * SearchFiles as a wildcard search, turning each row into a hit with display texts and an
 * identifier from EncodeEntryId. DecodeEntryId reverses that identifier, and FindEntry resolves
 * its path to a record in a disc's tree.
 */
#include "desktop/ProviderSearch.h"

#include "catalogue/Base.h"
#include "desktop/DiscLocation.h"
#include "search/ByteWalk.h"
#include "search/SearchEngine.h"

#include <charconv>

namespace tavrel {

namespace {

constexpr std::string_view kDot = " \xC2\xB7 "; // " · "

void AppendEncoded(std::string& out, std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        // Escaping "%" too keeps decoding unambiguous: a space becomes "%20" and "%" becomes
        // "%25".
        if (c < 0x21 || c > 0x7E || c == '%') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
}

// Only upper-case digits count, as AppendEncoded writes them, so an identifier with "%2f" is
// refused.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string ProviderPattern(const std::vector<std::string>& terms) {
    std::string pattern;
    for (const auto& t : terms) {
        // Empty terms add no space: {"a", "", "b"} gives "a b".
        if (t.empty())
            continue;
        if (!pattern.empty())
            pattern += ' ';
        pattern += t;
    }
    return pattern;
}

std::vector<ProviderHit> FindProviderHits(TCDCBase& base, const std::string& pattern, int limit) {
    std::vector<ProviderHit> hits;
    if (pattern.empty() || limit <= 0)
        return hits;
    SearchRequest request;
    request.Text = pattern;
    request.Type = ExprType::Wildcard;
    SearchFiles(base, request, [&](const FileSearchRow& row) {
        const TCDCDisc& disc = base.Disc(row.DiscIndex);
        ProviderHit hit;
        EntryLocation where;
        where.DiscNumber = disc.Number;
        hit.Description = DiscTitleText(disc);
        // A disc row leaves where.Path empty, so its identifier is just "12:".
        if (row.IsDisc) {
            hit.Name = DisplayLine(row.Disc);
        } else {
            hit.Name = DisplayLine(row.Name);
            where.Path.assign(row.Path);
            where.Path.append(row.Name);
            // row.Path is joined straight onto the name, so it carries its own trailing "/". That
            // slash is dropped for display, and an entry at the top of the disc gets no folder
            // part.
            std::string_view folders = row.Path;
            if (!folders.empty() && folders.back() == '/')
                folders.remove_suffix(1);
            if (!folders.empty()) {
                hit.Description += kDot;
                hit.Description += DisplayLine(folders);
            }
        }
        std::string lent = DiscLendingText(disc);
        if (!lent.empty()) {
            hit.Description += kDot;
            hit.Description += lent;
        }
        hit.Id = EncodeEntryId(where);
        hits.push_back(std::move(hit));
        // The callback's result is whether fewer than limit hits are held; with limit 50 it is
        // false after the 50th hit.
        return static_cast<int>(hits.size()) < limit;
    });
    return hits;
}

std::string EncodeEntryId(const EntryLocation& location) {
    std::string id = std::to_string(location.DiscNumber) + ":";
    AppendEncoded(id, location.Path);
    return id;
}

std::optional<EntryLocation> DecodeEntryId(std::string_view id) {
    std::size_t colon = id.find(':');
    // A colon at the start means there is no disc number. The end check below also refuses text
    // such as "12x:".
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    EntryLocation where;
    auto [end, ec] = std::from_chars(id.data(), id.data() + colon, where.DiscNumber);
    if (ec != std::errc() || end != id.data() + colon)
        return std::nullopt;
    for (std::size_t i = colon + 1; i < id.size(); ++i) {
        auto c = static_cast<unsigned char>(id[i]);
        if (c < 0x21 || c > 0x7E)
            return std::nullopt;
        if (c != '%') {
            where.Path += id[i];
            continue;
        }
        // An escape needs two more characters, so "12:%4" is refused.
        if (i + 2 >= id.size())
            return std::nullopt;
        int hi = HexValue(id[i + 1]), lo = HexValue(id[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        where.Path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return where;
}

RecIndex FindEntry(const DiscContent& content, std::string_view path) {
    if (path.empty())
        return kNoRec;
    // Lists still to look through: their head and how much of the path their folders took.
    std::vector<std::pair<RecIndex, std::size_t>> todo{{DiscContent::Root, 0}};
    while (!todo.empty()) {
        auto [head, used] = todo.back();
        todo.pop_back();
        std::string_view rest = path.substr(used);
        // The walk starts at the head's Next, so the head record itself is never compared.
        for (RecIndex r = content.Rec(head).Next; r != kNoRec; r = content.Rec(r).Next) {
            std::string_view name = content.Name(r);
            if (rest == name)
                return r;
            if (content.Rec(r).IsFolder() && rest.size() > name.size() &&
                rest.substr(0, name.size()) == name && rest[name.size()] == '/')
                todo.emplace_back(content.Rec(r).Child, used + name.size() + 1);
        }
    }
    return kNoRec;
}

} // namespace tavrel
