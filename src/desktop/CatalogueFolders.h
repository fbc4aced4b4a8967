#pragma once

// The catalogue as a read-only tree of folders: what `tavrel-cli mount` shows (FuseMount.h).
//
//   /                        one folder per disc, in catalogue order: "<number> <name>", or
//                            "<number> <name> (unavailable)" (empty) when the disc's content
//                            file cannot be read
//   /<disc>/.disc-info.txt   where the disc is and its description: the only file with contents
//   /<disc>/...              the disc's entries with their sizes and times; an archive recorded
//                            with its members is a folder holding them
//
// Names are catalogue bytes decoded as the windows show them (valid UTF-8 as it is, anything else
// as Windows-1252), made safe as one path component (SafeFileName): nothing a catalogue holds can
// name a place outside its folder. Two entries that end up with the same name in one folder are
// told apart by " (2)", " (3)"... after the later ones (UniqueFolderNames).
//
// Node numbers (the inode numbers) are slot << 32 | item: slot 0 holds the root (item 1); each
// disc gets a slot of its own, and keeps it while its content file is unchanged; item 1 is the
// disc's folder, item r + 1 its record r, item 0xFFFFFFFF its .disc-info.txt. A node of a disc
// that left the catalogue, or whose content file changed, is gone (ENOENT), never another entry.
//
// Folders report size 0, so that `du --apparent-size` adds up the files (an archive's members at
// their unpacked sizes); an archive's own size is the attribute user.tavrel.archive-size.
//
// Not thread-safe: one file-system loop uses it.

#include "catalogue/CatalogueLock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavrel {

class DiscContent;

using NodeId = std::uint64_t;
inline constexpr NodeId kRootNode = 1;
inline constexpr std::string_view kDiscInfoName = ".disc-info.txt";

// A catalogue name as one safe path component, in UTF-8: "/" becomes U+2215 (∕), C0 control
// characters and NUL become their control pictures (U+2400 + c, DEL U+2421), C1 control
// characters U+FFFD; "." and ".." become U+2024 (․) and U+2025 (‥), an empty name "_"; names
// longer than 255 bytes (NAME_MAX) are cut at a character boundary to end with "…" (U+2026),
// within 255 bytes. Shorter names are kept whole.
std::string SafeFileName(std::string_view bytes);

// Gives each name of a folder a form no earlier name took: "name", then "name (2)", "name (3)"...,
// the name cut shorter (at a character) where the number would pass 255 bytes. Each name
// remembers the next number to try, so that n alike names take time linear in n.
class UniqueFolderNames {
public:
    std::string Take(std::string name);

private:
    std::unordered_set<std::string> taken_;
    std::unordered_map<std::string, std::uint64_t> next_;
};

// Files are told apart by FileStamp (catalogue/CatalogueLock.h): another writer replaces files
// by renaming a new one over them, which changes the inode, and rewrites change size or time.

class CatalogueFolders {
public:
    enum class Kind { Missing, Folder, CatalogueFile, InfoFile };

    struct Attributes {
        Kind NodeKind = Kind::Missing;
        std::int64_t Size = 0;
        std::int64_t Time = 0; // seconds since the epoch
    };

    struct Entry {
        std::string Name;
        NodeId Node = 0;
        bool Folder = false;
    };
    using Listing = std::vector<Entry>;

    // Reads the catalogue (raises its error: a damaged catalogue mounts nothing). discNumbers,
    // when not empty, keeps only the discs with those numbers.
    explicit CatalogueFolders(std::string cataloguePath,
                              std::vector<std::int32_t> discNumbers = {});
    ~CatalogueFolders();
    CatalogueFolders(const CatalogueFolders&) = delete;
    CatalogueFolders& operator=(const CatalogueFolders&) = delete;

    // Reads the catalogue again when base.cdb or a disc's content file changed since the last
    // read; true when the view changed. A read that fails (a writer in the middle of its work, a
    // damaged file) keeps the view as it was; LastError() then says why.
    bool Refresh();
    const std::string& LastError() const { return lastError_; }

    Attributes Attr(NodeId node);
    std::optional<NodeId> Lookup(NodeId folder, std::string_view name);
    // The entries of a folder (not "." and ".."), shared so that an open folder keeps the
    // listing it began with; null when node is not a folder.
    std::shared_ptr<const Listing> List(NodeId folder);
    // The bytes of a file that has contents (.disc-info.txt); nothing for any other node.
    std::optional<std::string> Contents(NodeId node);
    // The extended attributes of a node, names with their "user." prefix, in a fixed order.
    std::vector<std::pair<std::string, std::string>> ExtendedAttributes(NodeId node);

private:
    struct Slot;
    Slot* SlotOf(NodeId node) const;
    std::shared_ptr<const Listing> FolderListing(Slot& slot, std::uint32_t item);
    void Load();

    std::string path_;
    std::vector<std::int32_t> numbers_;
    std::string lastError_;
    FileStamp baseStamp_;
    std::int64_t baseTime_ = 0;
    std::vector<std::unique_ptr<Slot>> slots_; // slots_[s - 1] is slot s; null once gone
    std::vector<std::uint32_t> shown_;         // the discs' slots, in catalogue order
    std::shared_ptr<const Listing> root_;
    std::unordered_map<std::string, NodeId> rootIndex_;
};

} // namespace tavrel
