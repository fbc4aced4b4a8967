/*
 * Compares two disc trees by the full path of each entry and reports added, missing, changed and
 * unreadable items. Index gives every record its path and every file its ordinal, and that ordinal
 * is the position used to read DiscChecksums. CompareContent walks the old tree and looks each
 * record up on the new side, then lists the new records nothing matched. The skip and reported
 * flags keep the contents of a removed, added or retyped folder out of the list. ScanToMemory
 * scans into an in-memory tree with optional checksums, and VerifyDisc compares that fresh scan
 * against a catalogued disc and its stored checksums.
 */
#include "acquisition/DiscCompare.h"

#include "acquisition/FileHasher.h"
#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/DosTime.h"

#include <cstring>
#include <unordered_map>

namespace tavrel {

namespace {

// Each entry's path ("a/b" for a file, "a/b/" for a folder) and each file's position.
struct Indexed {
    // Indexed by RecIndex; record 0 and head records keep an empty path.
    std::vector<std::string> Paths;       // by record
    std::vector<std::uint32_t> FileIndex; // by record; files only
    std::unordered_map<std::string_view, RecIndex> ByPath;
};

// A child's path is its parent's finished path plus its own name, so every parent must come before
// its children in Records. For example, folder "a" gives "a/" and its file "b" gives "a/b". Files
// are numbered in record order. ByPath is filled in a second pass, once every path string is
// final, and the vector is never resized, so the views stay valid. On a duplicate path, emplace
// keeps the first record.
void Index(const DiscContent& c, Indexed& out) {
    const std::size_t n = c.Records.size();
    out.Paths.assign(n, {});
    out.FileIndex.assign(n, 0);
    out.ByPath.reserve(n);
    std::uint32_t files = 0;
    for (RecIndex i = 1; i < n; ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.IsHead())
            continue;
        std::string& p = out.Paths[i];
        if (r.Parent != kNoRec)
            p = out.Paths[r.Parent];
        p.append(c.Name(r));
        if (r.IsFolder())
            p += '/';
        else
            out.FileIndex[i] = files++;
    }
    for (RecIndex i = 1; i < n; ++i)
        if (!c.Rec(i).IsHead())
            out.ByPath.emplace(std::string_view(out.Paths[i]), i);
}

// The key a path is looked up by on the other side: without the folder's trailing "/", so that
// a file that became a folder is found.
std::string_view Key(const std::string& path) {
    std::string_view k(path);
    if (!k.empty() && k.back() == '/')
        k.remove_suffix(1);
    return k;
}

// Unpacks a DOS date-time into "YYYY-MM-DD hh:mm:ss" for change lines.
std::string DateText(std::uint32_t dos) {
    DosDateTime t = UnpackDosDateTime(dos);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

} // namespace

// For example "2 added, 0 missing, 1 changed, 0 unreadable (40 files compared by checksum, size
// and time)".
std::string ContentChanges::Summary() const {
    std::string s = std::to_string(Added) + " added, " + std::to_string(Removed) + " missing, " +
                    std::to_string(Changed) + " changed, " + std::to_string(Unreadable) +
                    " unreadable (" + std::to_string(FilesCompared) + " files compared by ";
    s += ChecksumsCompared ? "checksum, size and time)" : "name, size and time)";
    return s;
}

namespace {

// The word of a line, then spaces to column 12 (at least one), counted in characters.
std::string Column(const std::string& word) {
    // UTF-8 continuation bytes are not counted, so the width is in characters. A 7-character word
    // gets 5 spaces to reach column 12; a word of 11 or more characters gets one space.
    std::size_t chars = 0;
    for (unsigned char c : word)
        chars += (c & 0xC0) != 0x80;
    return word + std::string(chars < 11 ? 12 - chars : 1, ' ');
}

} // namespace

// Added, missing and unreadable lines show the path, and an unreadable line adds the strerror text
// of the stored error number and the byte offset. A changed line lists each differing part joined
// by ", ", for example a size of 100 -> 120 and the old and new dates.
std::string DescribeChange(const ContentChange& c, const ChangeWords& words) {
    using K = ContentChange::Kind;
    switch (c.What) {
    case K::Added:
        return Column(words.Added) + c.Path;
    case K::Removed:
        return Column(words.Missing) + c.Path;
    case K::Unreadable:
        return Column(words.Unreadable) + c.Path + ": " + std::strerror(c.Error) + " " +
               words.AtByte + " " + std::to_string(c.Offset);
    case K::Changed:
        break;
    }
    std::string what;
    auto add = [&](const std::string& part) {
        if (!what.empty())
            what += ", ";
        what += part;
    };
    if (c.Type)
        add(c.Folder ? words.NowFolder : words.NowFile);
    if (c.Content)
        add(words.Checksum);
    if (c.Size)
        add(words.Size + " " + std::to_string(c.OldSize) + " -> " + std::to_string(c.NewSize));
    if (c.Time)
        add(words.Time + " " + DateText(c.OldTime) + " -> " + DateText(c.NewTime));
    return Column(words.Changed) + c.Path + " (" + what + ")";
}

ContentChanges CompareContent(const DiscContent& before, const DiscChecksums* beforeSums,
                              const DiscContent& after, const DiscChecksums* afterSums) {
    ContentChanges out;
    // Digests are compared only when both sides have checksums of the same algorithm. NoChecksums
    // records the first reason that fails, in the order tested.
    const bool sums = beforeSums && afterSums && beforeSums->Algorithm() == afterSums->Algorithm();
    out.ChecksumsCompared = sums;
    if (!beforeSums)
        out.NoChecksums = "the catalogued disc has no checksums";
    else if (!afterSums)
        out.NoChecksums = "no checksums were computed";
    else if (!sums)
        out.NoChecksums = "the checksums are of different algorithms";
    Indexed a, b;
    Index(before, a);
    Index(after, b);
    // matched marks new records found from the old side. skip and reported mark records lying
    // below a folder already reported, so that a whole subtree gives one line.
    std::vector<bool> matched(after.Records.size(), false);
    std::vector<bool> skip(before.Records.size(), false);    // below a reported folder
    std::vector<bool> reported(after.Records.size(), false); // likewise on the new side
    using K = ContentChange::Kind;
    // Record order puts parents first, so skip[r.Parent] is already settled when a child is
    // reached.
    for (RecIndex i = 1; i < before.Records.size(); ++i) {
        const TCDCFileRec& r = before.Rec(i);
        if (r.IsHead())
            continue;
        if (r.Parent != kNoRec && skip[r.Parent]) {
            skip[i] = true;
            continue;
        }
        ContentChange c;
        c.Path = a.Paths[i];
        c.Folder = r.IsFolder();
        c.OldSize = r.Size;
        c.OldTime = r.Time;
        std::string_view key = Key(a.Paths[i]);
        // A folder is looked up with its trailing "/", a file without one. On a miss the other
        // form is tried: a file "a/b" tries "a/b/", and a folder "a/" tries "a", so a change of
        // type is still found.
        auto it = b.ByPath.find(r.IsFolder() ? std::string_view(a.Paths[i]) : key);
        if (it == b.ByPath.end()) {
            // Perhaps a file became a folder or the other way round.
            std::string other(key);
            if (!r.IsFolder())
                other += '/';
            it = b.ByPath.find(other);
        }
        // A missing folder stands for its whole subtree: skip makes its descendants pass silently.
        if (it == b.ByPath.end()) {
            c.What = K::Removed;
            ++out.Removed;
            skip[i] = true;
            out.Items.push_back(std::move(c));
            continue;
        }
        const RecIndex j = it->second;
        matched[j] = true;
        const TCDCFileRec& q = after.Rec(j);
        c.NewSize = q.Size;
        c.NewTime = q.Time;
        // On a change of type, the new folder's contents count as part of this change and are not
        // listed as added.
        if (r.IsFolder() != q.IsFolder()) {
            c.What = K::Changed;
            c.Type = true;
            c.Folder = q.IsFolder();
            ++out.Changed;
            skip[i] = true;
            reported[j] = true; // what lies below the new folder is part of this change
            out.Items.push_back(std::move(c));
            continue;
        }
        // A matched folder produces no item of its own; differences show up only among its
        // contents.
        if (r.IsFolder())
            continue; // folders differ only by what they hold
        ++out.FilesCompared;
        // A file the fresh scan could not read is reported as unreadable instead of being
        // compared. The bound check covers a file ordinal past the stored count.
        if (afterSums) {
            const std::uint32_t f = b.FileIndex[j];
            if (f < afterSums->Count() && afterSums->StatusOf(f) == DiscChecksums::Unreadable) {
                c.What = K::Unreadable;
                if (const auto* fail = afterSums->FailureOf(f)) {
                    c.Error = fail->Error;
                    c.Offset = fail->Offset;
                }
                ++out.Unreadable;
                out.Items.push_back(std::move(c));
                continue;
            }
        }
        c.Size = r.Size != q.Size;
        c.Time = r.Time != q.Time;
        // Digests are checked only when the sizes agree, because a size change is already
        // reported. An empty digest on either side never counts as a content change.
        if (sums && !c.Size) {
            std::string_view x = beforeSums->Digest(a.FileIndex[i]);
            std::string_view y = afterSums->Digest(b.FileIndex[j]);
            c.Content = !x.empty() && !y.empty() && x != y;
        }
        if (c.Size || c.Time || c.Content) {
            c.What = K::Changed;
            ++out.Changed;
            out.Items.push_back(std::move(c));
        }
    }
    // New records that nothing matched are added. A record below an added or retyped folder is
    // only marked reported, so just the topmost folder is listed; this relies on parent-first
    // record order.
    for (RecIndex j = 1; j < after.Records.size(); ++j) {
        const TCDCFileRec& q = after.Rec(j);
        if (q.IsHead() || matched[j])
            continue;
        if (q.Parent != kNoRec && reported[q.Parent]) {
            reported[j] = true;
            continue;
        }
        ContentChange c;
        c.What = K::Added;
        c.Path = b.Paths[j];
        c.Folder = q.IsFolder();
        c.NewSize = q.Size;
        c.NewTime = q.Time;
        reported[j] = true;
        ++out.Added;
        out.Items.push_back(std::move(c));
    }
    return out;
}

// VerifyDisc uses this to open archives in the fresh scan only when the catalogued tree holds
// archive folders, so both trees list the same kind of entries.
bool HoldsArchiveFolders(const DiscContent& content) {
    for (const TCDCFileRec& r : content.Records)
        if (!r.IsHead() && IsArchiveFolder(content, r))
            return true;
    return false;
}

// The writer mirrors every entry into the builder, and only the builder's tree is kept. everyFile
// empties the text buffer once it reaches 1 MiB, so that text does not grow without bound. The
// walk holds pointers to hasher and to result.Sums, so both are set up before the scan starts. The
// writer is ended before the tree is taken from the builder.
FreshScan ScanToMemory(const ScanRoot& root, const FreshScanOptions& options) {
    FreshScan result;
    std::string buffer;
    ContentEntryWriter out(buffer);
    DiscContentBuilder builder;
    out.Mirror(&builder);
    std::unique_ptr<FileHasher> hasher;
    if (options.Checksums) {
        hasher = std::make_unique<FileHasher>(options.Algorithm);
        result.Sums.emplace(options.Algorithm);
    }
    WalkOptions walk;
    walk.Archives = options.Archives;
    walk.Exclude = options.Exclude;
    walk.Log = options.Log;
    walk.KeepGoing = options.KeepGoing;
    if (hasher) {
        walk.Hasher = hasher.get();
        walk.Checksums = &*result.Sums;
    }
    auto everyFile = [&](const WalkCounters& c, const std::string& folder) {
        // Only the tree in memory is wanted.
        if (buffer.size() >= (1 << 20))
            buffer.clear();
        if (options.Progress)
            options.Progress(c, folder);
    };
    if (root.RootKind == ScanRoot::Kind::Image)
        ScanImage(root.Path, out, result.Counters, everyFile, walk);
    else
        ScanFolder(root.Path, out, result.Counters, everyFile, walk);
    out.End();
    result.Tree = builder.Finish();
    return result;
}

// options is taken by value, so the changes here never reach the caller. Checksums are recomputed
// only when asked for and when stored ones exist, and they use the stored algorithm so that the
// digests can be compared. With no stored checksums, the reason given by LoadDiscChecksums
// replaces the generic NoChecksums text.
VerifyReport VerifyDisc(const TCDCDisc& disc, const ScanRoot& root, FreshScanOptions options,
                        bool withChecksums) {
    VerifyReport report;
    std::string reason;
    std::optional<DiscChecksums> stored = LoadDiscChecksums(disc, &reason);
    report.HadChecksums = stored.has_value();
    options.Checksums = withChecksums && stored.has_value();
    if (stored)
        options.Algorithm = stored->Algorithm();
    options.Archives = HoldsArchiveFolders(disc.Tree());
    FreshScan fresh = ScanToMemory(root, options);
    report.Counters = fresh.Counters;
    report.Changes = CompareContent(disc.Tree(), stored ? &*stored : nullptr, *fresh.Tree,
                                    fresh.Sums ? &*fresh.Sums : nullptr);
    if (!stored)
        report.Changes.NoChecksums = reason;
    return report;
}

} // namespace tavrel
