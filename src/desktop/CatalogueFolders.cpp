/*
 * Presents a catalogue as a read-only tree addressed by 64-bit node numbers. Load reads the
 * catalogue and keeps the slot of each disc whose content file is unchanged. It makes new slots,
 * with their info text, for the other discs, then builds the root listing with safe, unique names.
 * Refresh calls Load again only when a stamp has moved. Listings inside a disc are made on first
 * use and cached in the slot; Lookup reads the index that this caching fills. Attr is the gate the
 * other queries pass through: a node it calls Missing is never looked into.
 */
#include "desktop/CatalogueFolders.h"

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/FileRec.h"
#include "desktop/DiscLocation.h"
#include "localisation/Encoding.h"

#include <algorithm>
#include <sys/stat.h>

namespace tavrel {

namespace {

constexpr std::uint32_t kDiscItem = 1;
constexpr std::uint32_t kInfoItem = 0xFFFFFFFFu;
constexpr std::size_t kMaxNameBytes = 255;            // NAME_MAX
constexpr std::string_view kCutMark = "\xE2\x80\xA6"; // U+2026 "…" ends a shortened name

// Every caller here passes a code point of U+0800 or above, so three bytes are written; for
// example U+2215 becomes E2 88 95.
void AppendCodePoint(std::string& out, std::uint32_t cp) {
    if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Slot 3, item 5 gives 0x0000000300000005; kRootNode is slot 0, item 1.
NodeId MakeNode(std::uint32_t slot, std::uint32_t item) {
    return (static_cast<NodeId>(slot) << 32) | item;
}

// A DOS date and time that does not convert gives 0, the epoch.
std::int64_t UnixTime(std::uint32_t dosTime) {
    return UnixFromDosDateTime(dosTime).value_or(0);
}

// Cuts UTF-8 text to at most max bytes, at a character boundary.
void CutUtf8(std::string& text, std::size_t max) {
    if (text.size() <= max)
        return;
    std::size_t end = max;
    // Steps back from byte max over continuation bytes (10xxxxxx) so the cut falls before a lead
    // byte. "aé" is 61 C3 A9; with a max of 2 the cut lands on A9, moves back to 1 and leaves "a".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

} // namespace

std::string SafeFileName(std::string_view bytes) {
    // The dot names would mean this folder and its parent, so they become one- and two-dot
    // leaders; an empty name cannot be a path component, so it becomes "_".
    if (bytes == ".")
        return "\xE2\x80\xA4"; // U+2024
    if (bytes == "..")
        return "\xE2\x80\xA5"; // U+2025
    if (bytes.empty())
        return "_";
    std::string text = ToDisplayUtf8(bytes);
    std::string out;
    out.reserve(text.size());
    // Past this many bytes the name is cut; the rest is not looked at.
    const std::size_t enough = kMaxNameBytes + 8;
    // Copying stops once the output passes 263 bytes, because such a name is cut to 255 anyway; a
    // very long name costs no more than that.
    for (std::size_t i = 0; i < text.size() && out.size() <= enough;) {
        auto c = static_cast<unsigned char>(text[i]);
        // A character's length comes from its lead byte and is clamped at the end of the text, so
        // a truncated last sequence is copied as far as it goes.
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        len = std::min(len, text.size() - i);
        // Control bytes become their control pictures, so tab (0x09) becomes U+2409. C2 followed
        // by 80 to 9F encodes the C1 controls and becomes U+FFFD. Only lead bytes and single bytes
        // are tested.
        if (c < 0x20)
            AppendCodePoint(out, 0x2400 + c);
        else if (c == 0x7F)
            AppendCodePoint(out, 0x2421);
        else if (c == '/')
            AppendCodePoint(out, 0x2215);
        else if (c == 0xC2 && len == 2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            AppendCodePoint(out, 0xFFFD);
        else
            out.append(text, i, len);
        i += len;
    }
    // Room is left for the three-byte mark: the text is cut to at most 252 bytes, so the result is
    // at most 255.
    if (out.size() > kMaxNameBytes) {
        CutUtf8(out, kMaxNameBytes - kCutMark.size());
        out += kCutMark;
    }
    return out;
}

std::string UniqueFolderNames::Take(std::string name) {
    if (taken_.insert(name).second)
        return name;
    // For a repeated name, numbering starts at 2 and resumes where that name's last repeat
    // stopped. A numbered form that is already taken, such as a real entry "a (2)", is skipped.
    // Three names "a" give "a", "a (2)" and "a (3)".
    std::uint64_t& n = next_[name];
    if (n < 2)
        n = 2;
    for (;; ++n) {
        std::string suffix = " (" + std::to_string(n) + ")";
        std::string other = name;
        CutUtf8(other, kMaxNameBytes - suffix.size());
        other += suffix;
        if (taken_.insert(other).second) {
            // n moves past the number just used, so the next repeat starts at the one after it.
            ++n;
            return other;
        }
    }
}

struct CatalogueFolders::Slot {
    struct Folder {
        std::shared_ptr<const Listing> Entries;
        std::unordered_map<std::string, NodeId> Index;
    };

    std::uint32_t Id = 0;
    std::int32_t Number = 0;
    std::string ContentPath;
    FileStamp Stamp;
    std::shared_ptr<const DiscContent> Content; // null: the content file could not be read
    std::string FolderName;
    std::string Location;
    std::string Description; // UTF-8
    std::string VolumeLabel; // UTF-8
    std::string Info;        // the bytes of .disc-info.txt
    std::int64_t Created = 0;
    std::unordered_map<std::uint32_t, Folder> Folders; // listings made so far, by item
};

CatalogueFolders::CatalogueFolders(std::string cataloguePath, std::vector<std::int32_t> discNumbers)
    : path_(std::move(cataloguePath))
    , numbers_(std::move(discNumbers)) {
    // A failure of this first read is raised from the constructor; later reads go through Refresh,
    // which catches them.
    Load();
}

CatalogueFolders::~CatalogueFolders() = default;

bool CatalogueFolders::Refresh() {
    // Content files are checked only while nothing has changed yet, because one change is enough
    // to reload everything.
    bool changed = StampOf(path_) != baseStamp_;
    for (std::uint32_t s : shown_)
        if (!changed && StampOf(slots_[s - 1]->ContentPath) != slots_[s - 1]->Stamp)
            changed = true;
    if (!changed)
        return false;
    try {
        // Load changes the view only after the catalogue itself has been read. An error while
        // reading it leaves the view and the stamps as they were, so the next Refresh tries again.
        Load();
        lastError_.clear();
        return true;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return false;
    }
}

void CatalogueFolders::Load() {
    FileStamp baseStamp = StampOf(path_);
    auto base = TCDCBase::Create(path_);

    std::vector<std::uint32_t> shown;
    std::vector<std::unique_ptr<Slot>> fresh; // made now, not yet in slots_
    std::unordered_set<std::uint32_t> kept;
    for (const auto& discPtr : base->Discs) {
        const TCDCDisc& disc = *discPtr;
        if (!numbers_.empty() &&
            std::find(numbers_.begin(), numbers_.end(), disc.Number) == numbers_.end())
            continue;
        std::string contentPath = disc.ContentFile();
        FileStamp stamp = StampOf(contentPath);
        std::uint32_t reuse = 0;
        // A disc keeps its old slot when number, content path and stamp all match. kept stops one
        // old slot from going to two discs with the same number.
        for (std::uint32_t s : shown_) {
            const Slot& old = *slots_[s - 1];
            if (old.Number == disc.Number && old.Stamp == stamp && old.ContentPath == contentPath &&
                !kept.count(s)) {
                reuse = s;
                break;
            }
        }
        if (reuse) {
            kept.insert(reuse);
            shown.push_back(reuse);
            continue;
        }
        auto slot = std::make_unique<Slot>();
        slot->Number = disc.Number;
        slot->ContentPath = contentPath;
        slot->Stamp = stamp;
        // A content file that cannot be read still gives the disc a slot, with null content; it
        // shows as an empty "(unavailable)" folder.
        try {
            slot->Content = ReadContentFile(contentPath, false, disc.Name).Content;
        } catch (const std::exception&) {
            slot->Content = nullptr;
        }
        slot->Location = DiscLocationText(disc);
        slot->Description = ToDisplayUtf8(disc.Description);
        slot->VolumeLabel = DisplayLine(disc.VolumeLabel);
        slot->Created = UnixTime(disc.Created);
        std::string info = slot->Location + "\n";
        if (!slot->VolumeLabel.empty())
            info += "Volume label: " + slot->VolumeLabel + "\n";
        if (!slot->Content)
            info += "The disc's content file cannot be read.\n";
        if (!slot->Description.empty()) {
            info += "\n";
            // CR LF and a lone CR each become LF, so "a CR LF b CR c" gives three lines; the text
            // is then made to end with LF.
            for (std::size_t i = 0; i < slot->Description.size(); ++i) {
                char c = slot->Description[i];
                if (c == '\r') {
                    info += '\n';
                    if (i + 1 < slot->Description.size() && slot->Description[i + 1] == '\n')
                        ++i;
                } else {
                    info += c;
                }
            }
            if (info.back() != '\n')
                info += '\n';
        }
        slot->Info = std::move(info);
        shown.push_back(0); // filled in below, once the slot has its number
        fresh.push_back(std::move(slot));
    }

    // Commit: nothing above changed the view.
    for (std::uint32_t s : shown_)
        if (!kept.count(s))
            slots_[s - 1].reset();
    // Dropped slots were reset to null, not removed, so numbers already handed out never move, and
    // an old node finds null rather than another disc. New slots are appended and take the next
    // numbers.
    std::size_t next = 0;
    for (std::uint32_t& s : shown) {
        if (s != 0)
            continue;
        slots_.push_back(std::move(fresh[next++]));
        s = static_cast<std::uint32_t>(slots_.size());
        slots_.back()->Id = s;
    }
    shown_ = std::move(shown);
    baseStamp_ = baseStamp;
    // The root's time is the catalogue file's modification time in whole seconds.
    baseTime_ = baseStamp.ModifiedNs / 1000000000;

    auto root = std::make_shared<Listing>();
    rootIndex_.clear();
    UniqueFolderNames names;
    for (std::uint32_t s : shown_) {
        Slot& slot = *slots_[s - 1];
        const TCDCDisc* disc = nullptr;
        for (const auto& d : base->Discs)
            if (d->Number == slot.Number)
                disc = d.get();
        std::string name = std::to_string(slot.Number) + " " + (disc ? disc->Name : std::string());
        if (!slot.Content)
            name += " (unavailable)";
        // Folder names are made afresh on each load, for reused slots too, from the number and
        // name just read.
        slot.FolderName = names.Take(SafeFileName(name));
        NodeId node = MakeNode(s, kDiscItem);
        root->push_back({slot.FolderName, node, true});
        rootIndex_.emplace(slot.FolderName, node);
    }
    root_ = std::move(root);
}

CatalogueFolders::Slot* CatalogueFolders::SlotOf(NodeId node) const {
    std::uint64_t s = node >> 32;
    // Slot 0 belongs to the root and has no entry; a number past the end, or a reset slot, gives
    // null.
    if (s == 0 || s > slots_.size())
        return nullptr;
    return slots_[s - 1].get();
}

std::shared_ptr<const CatalogueFolders::Listing>
CatalogueFolders::FolderListing(Slot& slot, std::uint32_t item) {
    // Each folder's listing is made once per slot and kept as long as the slot lives, so later
    // calls return the same shared listing.
    auto found = slot.Folders.find(item);
    if (found != slot.Folders.end())
        return found->second.Entries;
    auto entries = std::make_shared<Listing>();
    Slot::Folder folder;
    UniqueFolderNames names;
    auto add = [&](std::string name, NodeId node, bool isFolder) {
        name = names.Take(std::move(name));
        folder.Index.emplace(name, node);
        entries->push_back({std::move(name), node, isFolder});
    };
    RecIndex head = kNoRec;
    if (item == kDiscItem) {
        // The info file is added before any record so it keeps its own name; a record with the
        // same name gets a numbered one.
        add(std::string(kDiscInfoName), MakeNode(slot.Id, kInfoItem), false);
        head = slot.Content ? DiscContent::Root : kNoRec;
    } else {
        // This is reached only through List, for a record that Attr reports as a folder, so the
        // content is present and the record exists. Its Child heads the folder's chain.
        head = slot.Content->Rec(item - 1).Child;
    }
    if (slot.Content && (item == kDiscItem || head != kNoRec)) {
        const DiscContent& c = *slot.Content;
        // The entries are the records chained by Next after the head; record r gets item r + 1.
        for (RecIndex r = c.Rec(head).Next; r != kNoRec; r = c.Rec(r).Next)
            add(SafeFileName(c.Name(r)), MakeNode(slot.Id, r + 1), c.Rec(r).IsFolder());
    }
    folder.Entries = entries;
    slot.Folders.emplace(item, std::move(folder));
    return entries;
}

CatalogueFolders::Attributes CatalogueFolders::Attr(NodeId node) {
    Attributes a;
    if (node == kRootNode) {
        a.NodeKind = Kind::Folder;
        a.Time = baseTime_;
        return a;
    }
    Slot* slot = SlotOf(node);
    if (!slot)
        return a;
    auto item = static_cast<std::uint32_t>(node);
    if (item == kDiscItem) {
        a.NodeKind = Kind::Folder;
        a.Time = slot->Created;
    } else if (item == kInfoItem) {
        a.NodeKind = Kind::InfoFile;
        a.Size = static_cast<std::int64_t>(slot->Info.size());
        a.Time = slot->Created;
    } else if (slot->Content && item >= 2 && item - 1 < slot->Content->Records.size() &&
               !slot->Content->Rec(item - 1).IsHead()) {
        // Reached only when the content was read, the item lies within range past the disc folder,
        // and the record is not a list head; anything else stays Missing.
        const TCDCFileRec& r = slot->Content->Rec(item - 1);
        a.NodeKind = r.IsFolder() ? Kind::Folder : Kind::CatalogueFile;
        a.Size = r.IsFolder() ? 0 : r.Size;
        a.Time = UnixTime(r.Time);
    }
    return a;
}

std::shared_ptr<const CatalogueFolders::Listing> CatalogueFolders::List(NodeId folder) {
    if (folder == kRootNode)
        return root_;
    // Attr checks the slot, the content and the range before FolderListing relies on them.
    if (Attr(folder).NodeKind != Kind::Folder)
        return nullptr;
    return FolderListing(*SlotOf(folder), static_cast<std::uint32_t>(folder));
}

std::optional<NodeId> CatalogueFolders::Lookup(NodeId folder, std::string_view name) {
    if (folder == kRootNode) {
        auto it = rootIndex_.find(std::string(name));
        if (it == rootIndex_.end())
            return std::nullopt;
        return it->second;
    }
    if (!List(folder))
        return std::nullopt;
    // List has just made or found this folder's cache entry, so at() finds it.
    const Slot::Folder& f = SlotOf(folder)->Folders.at(static_cast<std::uint32_t>(folder));
    auto it = f.Index.find(std::string(name));
    if (it == f.Index.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> CatalogueFolders::Contents(NodeId node) {
    if (Attr(node).NodeKind != Kind::InfoFile)
        return std::nullopt;
    return SlotOf(node)->Info;
}

std::vector<std::pair<std::string, std::string>> CatalogueFolders::ExtendedAttributes(NodeId node) {
    std::vector<std::pair<std::string, std::string>> out;
    Attributes a = Attr(node);
    if (node == kRootNode || a.NodeKind == Kind::Missing)
        return out;
    Slot& slot = *SlotOf(node);
    // Every node of a disc carries the disc's location, including its info file and its records.
    out.emplace_back("user.tavrel.location", slot.Location);
    auto item = static_cast<std::uint32_t>(node);
    if (item == kDiscItem) {
        if (!slot.Description.empty())
            out.emplace_back("user.xdg.comment", slot.Description);
        if (!slot.VolumeLabel.empty())
            out.emplace_back("user.tavrel.volume-label", slot.VolumeLabel);
        if (!slot.Content)
            out.emplace_back("user.tavrel.unavailable", "the disc's content file cannot be read");
    } else if (item != kInfoItem) {
        const DiscContent& c = *slot.Content;
        const TCDCFileRec& r = c.Rec(item - 1);
        std::int64_t archiveSize = 0;
        // For an archive folder the comment yields archive-size, and no comment attribute is
        // written; a folder also carries its catalogue size, since Attr reports 0 for it.
        if (r.IsFolder() && IsArchiveComment(c.Comment(r), &archiveSize))
            out.emplace_back("user.tavrel.archive-size", std::to_string(archiveSize));
        else if (r.CommentLength > 0)
            out.emplace_back("user.xdg.comment", ToDisplayUtf8(c.Comment(r)));
        if (r.IsFolder())
            out.emplace_back("user.tavrel.catalogue-size", std::to_string(r.Size));
    }
    return out;
}

} // namespace tavrel
