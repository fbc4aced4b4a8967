/*
 * Converts the catalogue's media type list into entries that remember their positions, and writes
 * an edited list back. ApplyMediaTypes takes a copy of the list, then inside base.Update re-bases
 * the entries onto the list as it stands and hands them to ApplyToCurrent. ApplyToCurrent refuses
 * to remove a type that is in use, renumbers discs, replaces the list and rewrites the headers of
 * the changed discs. Header failures are gathered into one text and raised only after Update has
 * returned.
 */
#include "browser/MediaTypeList.h"

#include "platform/Error.h"

#include <algorithm>
#include <map>

namespace tavrel {

std::vector<MediaTypeEntry> MediaTypeEntries(const TCDCBase& base) {
    std::vector<MediaTypeEntry> out;
    out.reserve(base.MediaType.size());
    for (std::size_t i = 0; i < base.MediaType.size(); ++i)
        out.push_back({base.MediaType[i], static_cast<int>(i)});
    return out;
}

std::vector<const TCDCDisc*> DiscsUsingMediaType(const TCDCBase& base, int origin) {
    std::vector<const TCDCDisc*> out;
    // A new entry (-1) has no position, so no disc can use it.
    if (origin < 0)
        return out;
    for (const auto& disc : base.Discs)
        // An unavailable disc's media type is not known: it holds no entry in use.
        if (disc && disc->Unavailable.empty() && disc->MediaTypeIndex == origin)
            out.push_back(disc.get());
    return out;
}

namespace {

void ApplyToCurrent(TCDCBase& base, const std::vector<MediaTypeEntry>& entries,
                    std::string& failed) {
    const int oldCount = static_cast<int>(base.MediaType.size());
    std::map<int, int> moved; // old position -> new position
    std::vector<bool> kept(static_cast<std::size_t>(oldCount), false);
    // Maps each surviving old position to its new index; an origin listed twice keeps only its
    // first place, and an out-of-range origin counts as new. Example: old A,B,C edited to C,A
    // gives moved {2→0, 0→1}, and B is not kept.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int origin = entries[i].Origin;
        if (origin >= 0 && origin < oldCount && !kept[static_cast<std::size_t>(origin)]) {
            kept[static_cast<std::size_t>(origin)] = true;
            moved[origin] = static_cast<int>(i);
        }
    }
    // The throw comes before the list or any disc is touched, so a removed type that is in use
    // leaves everything unchanged.
    for (int origin = 0; origin < oldCount; ++origin)
        if (!kept[static_cast<std::size_t>(origin)] && !DiscsUsingMediaType(base, origin).empty())
            throw Error("The media type \"" + base.MediaType[static_cast<std::size_t>(origin)] +
                        "\" is in use and cannot be removed");

    std::vector<std::string> list;
    list.reserve(entries.size());
    for (const auto& e : entries)
        list.push_back(ListEntryText(e.Text));
    // Discs whose position is not in moved, or whose position stays the same, keep their index and
    // are not rewritten.
    std::vector<TCDCDisc*> renumbered;
    for (const auto& disc : base.Discs) {
        if (!disc)
            continue;
        if (!disc->Unavailable.empty()) {
            // Its content file, and so its media type, cannot be read now: named, not changed.
            failed += "\n" + disc->Name;
            continue;
        }
        auto it = moved.find(disc->MediaTypeIndex);
        if (it != moved.end() && it->second != disc->MediaTypeIndex) {
            disc->MediaTypeIndex = it->second;
            renumbered.push_back(disc.get());
        }
    }
    // The list is replaced before the headers are rewritten, so each rewrite sees the new list;
    // one failing disc does not stop the others.
    base.MediaType = std::move(list);
    for (TCDCDisc* disc : renumbered) {
        try {
            disc->RewriteHeader();
        } catch (const std::exception& e) {
            failed += "\n" + disc->Name + ": " + e.what();
        }
    }
}

// The entries re-based on the list as it is now, when another program changed it since the
// dialog read seen: origins follow their texts, and types the other program added stay.
std::vector<MediaTypeEntry> Rebase(const std::vector<MediaTypeEntry>& entries,
                                   const std::vector<std::string>& seen,
                                   const std::vector<std::string>& now) {
    // An unchanged list means the entries' origins still hold.
    if (seen == now)
        return entries;
    auto find = [&](const std::string& text) {
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] == text)
                return static_cast<int>(i);
        return -1;
    };
    std::vector<MediaTypeEntry> out;
    std::vector<bool> referenced(now.size(), false);
    // Each old position is translated through its text in seen to a position in now; a text no
    // longer found, or an origin outside seen, makes the entry new (-1). Example: seen A,B and now
    // B,X,A: an entry of origin 1 (B) gets 0.
    for (MediaTypeEntry e : entries) {
        if (e.Origin >= 0 && static_cast<std::size_t>(e.Origin) < seen.size())
            e.Origin = find(seen[static_cast<std::size_t>(e.Origin)]);
        else
            e.Origin = -1;
        if (e.Origin >= 0)
            referenced[static_cast<std::size_t>(e.Origin)] = true;
        out.push_back(std::move(e));
    }
    // Types in now that are neither referenced nor in seen were added by the other program and are
    // appended with their current position; in the example, X at 1.
    for (std::size_t i = 0; i < now.size(); ++i)
        if (!referenced[i] && std::find(seen.begin(), seen.end(), now[i]) == seen.end())
            out.push_back({now[i], static_cast<int>(i)});
    return out;
}

} // namespace

void ApplyMediaTypes(TCDCBase& base, const std::vector<MediaTypeEntry>& entries) {
    const std::vector<std::string> seen = base.MediaType;
    std::string failed;
    // Rebase reads base.MediaType inside the callback, so it sees the list as it is when Update
    // runs it rather than the copy seen.
    base.Update([&] { ApplyToCurrent(base, Rebase(entries, seen, base.MediaType), failed); });
    if (!failed.empty())
        throw Error("The media types are saved, but these discs' files could not be updated:" +
                    failed);
}

} // namespace tavrel
