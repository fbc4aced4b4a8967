#pragma once

// Reading the entries of many discs without keeping their trees (duplicates, redundant discs,
// statistics).
//
// Each disc's entries go to a visitor in stored order: from its tree when the tree is in memory,
// else straight from its content file's bytes (ContentBytes, VisitContentBytes, with every check
// of the loader), so that nothing is built and nothing stays loaded. Discs are read on worker
// threads, one disc per thread at a time: the memory held is the bytes of at most one disc per
// thread plus what the visitors keep.

#include "catalogue/ContentFile.h"
#include "catalogue/FileRec.h"
#include "search/Duplicates.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

class TCDCBase;
class TCDCDisc;

// Hands a tree's entries to visitor as VisitContentBytes hands those of the file it came from.
void VisitDiscContent(const DiscContent& content, ContentEntryVisitor& visitor);

// Tracks where a visitor is: the record index loading the file would give each entry (a file
// takes one record, a folder two: its own and its list's head; the first entry is record 1) and
// the names of the open folders, for the path of an entry. A visitor calls Enter/Leave from its
// BeginFolder/EndFolder and Next from File.
class EntryPlace {
public:
    // The record of the next entry (a file), counted.
    RecIndex NextFile() { return next_++; }
    RecIndex EnterFolder(std::string_view name) {
        const RecIndex r = next_;
        next_ += 2;
        open_.push_back(name);
        return r;
    }
    void LeaveFolder() { open_.pop_back(); }
    int Depth() const { return static_cast<int>(open_.size()); }
    // "folder/sub/" + name, as PathOf gives the folders above a record followed by its name.
    void AppendPath(std::string& out, std::string_view name) const;

private:
    RecIndex next_ = 1;
    std::vector<std::string_view> open_;
};

// One disc to read, on a worker thread.
class DiscReader {
public:
    // Takes what it needs of disc (its tree when loaded, its file, its name) on the calling
    // thread; the reading may then run on another.
    DiscReader(const TCDCDisc& disc, int index);
    int Index() const { return index_; }
    const TCDCDisc& Disc() const { return disc_; }
    // The tree when it is in memory (it stays valid while this reader lives); null otherwise.
    const DiscContent* Tree() const { return tree_.get(); }
    // Hands the disc's entries to visitor. Raises Error (a FormatError for damaged bytes) when
    // the disc cannot be read; the visitor may have seen entries before the fault.
    void Visit(ContentEntryVisitor& visitor);
    // The disc's tree: the one in memory, else one built from its file for this reader only
    // (for work that needs records, such as the checksums' file positions). Raises as Visit.
    const DiscContent& BuildTree();

private:
    void Look() const;

    const TCDCDisc& disc_;
    int index_;
    std::shared_ptr<const DiscContent> tree_;
    std::string unavailable_; // why the disc cannot be read, when known
    std::string path_;        // its content file
    std::string name_;
};

// Runs read(reader) for each disc at indexes (catalogue order; every disc when empty) on worker
// threads (threads 0: one per processor); read keeps what a disc gave only once the disc was read
// in full (Visit returned). A disc whose reading raises Error is named in skipped, in catalogue
// order. callbacks.Progress gets the discs done of all and callbacks.Cancelled is asked on the
// calling thread while the workers read; once it says so no further disc is started and
// cancelled is set. Other exceptions (out of memory) are raised again on the calling thread once
// the workers have stopped.
void WalkDiscs(TCDCBase& base, const std::vector<int>& indexes, const DuplicateCallbacks& callbacks,
               const std::function<void(DiscReader&)>& read, std::vector<SkippedDisc>& skipped,
               bool& cancelled, int threads = 0);

} // namespace tavrel
