#pragma once

// The open catalogue: base.cdb and the discs whose content files sit beside it.
//
// Catalogue file layout (stable: stored in files; field kinds as in FieldStream.h):
//   1  signature            Chars(3)  "CDB"
//   2  extra header length  Int32     0 when written; the reader skips this many bytes after it
//   3  reserved             Int32     0; read and ignored
//   4  catalogue name       String    BaseName
//   5  catalogue author     String    BaseAuthor
//   6  description          String    BaseDescription
//   7  disc count n         Int32     0 or less means none
//   8  n disc records       8 bytes   Int32 Number, Int32 CheckValue, in catalogue order
//   9  media types          String    the MediaType list, each entry followed by CR LF
//   10 sub-categories       String    the CategoriesFull list, likewise; absent in old files
//
// Reading splits list texts at CR LF, lone CR or lone LF; a final break adds no empty entry.
// A disc whose content file is missing, damaged or belongs to another disc (its check value
// differs) is kept as unavailable (TCDCDisc::Unavailable): it keeps its number and stored check
// value, every save writes it back unchanged, and only an explicit delete removes it. A
// catalogue file that is damaged fails Load with a FormatError naming the file and the byte
// offset, and nothing of it is applied.
//
// Several writers: every change goes through Update (CatalogueLock.h): under the lock the
// catalogue file is read again when another program replaced it, the change is applied to what
// is on disk, and the file is written.

#include "catalogue/CatalogueLock.h"
#include "catalogue/Disc.h"
#include "platform/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class AtomicFileWriter;

// Raised when a change meets a disc that another program deleted meanwhile.
class DiscGoneError : public Error {
public:
    using Error::Error;
};

// A new disc's files, written and not yet published: its content file, whose disc number
// (Int32) sits at NumberOffset, and files kept beside it (the same name with another ending).
// Publishing may give the disc another number when a writer took its number meanwhile.
struct PendingDiscFiles {
    AtomicFileWriter* Content = nullptr;
    std::uint64_t NumberOffset = 0;
    std::vector<AtomicFileWriter*> Beside;
    // Called when the disc got another number, after the files were renamed for it: a file
    // beside that names the number writes itself again (its writer stays the same object).
    std::function<void(std::int32_t number)> Renumbered;
};

// A string list kept sorted, comparing without regard to case, that ignores duplicates.
class SortedStringList {
public:
    // Returns false when an equal entry (ignoring case) is already there.
    bool Add(const std::string& s);
    bool Remove(const std::string& s);
    bool Contains(const std::string& s) const;
    int IndexOf(const std::string& s) const;
    void Clear() { items_.clear(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const std::string& operator[](std::size_t i) const { return items_[i]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<std::string>& Items() const { return items_; }

private:
    std::vector<std::string> items_;
};

// ASCII case-insensitive comparison, as catalogue lists compare their entries.
int CompareTextNoCase(std::string_view a, std::string_view b);
bool SameTextNoCase(std::string_view a, std::string_view b);

// Splits a list text at CR LF, CR or LF; a final break adds no empty entry.
std::vector<std::string> SplitListText(std::string_view text);
// Each entry followed by CR LF; a line break inside an entry is written as a space (it would split
// the entry and shift every later one).
std::string JoinListText(const std::vector<std::string>& list);
// An entry for a stored list (media types, sub-categories): CR LF, CR and LF become one space
// each. Every way into such a list passes through it.
std::string ListEntryText(std::string_view text);

class TCDCBase {
public:
    using LoadProgressFn = std::function<void(std::int32_t percent, const std::string& discName)>;

    // The catalogue for filename: empty with the eight default media types, then read from the
    // file when it exists. Raises the read's error (no catalogue is made then).
    static std::unique_ptr<TCDCBase> Create(const std::string& filename,
                                            LoadProgressFn loadProgress = {});

    explicit TCDCBase(const std::string& filename, LoadProgressFn loadProgress = {});
    ~TCDCBase();
    TCDCBase(const TCDCBase&) = delete;
    TCDCBase& operator=(const TCDCBase&) = delete;

    SortedStringList CategoriesFull; // "NN" + name: NN the category index in upper-case hex
    LoadProgressFn LoadProgress;
    std::string Filename;   // full path of the catalogue file
    std::string BaseFolder; // its folder, ending with "/"
    std::string BaseAuthor;
    std::string BaseName;
    std::string BaseDescription;
    std::vector<std::shared_ptr<TCDCDisc>> Discs; // the position is the disc's Index
    std::vector<std::string> MediaType;
    std::vector<std::string> Publishers;
    std::vector<std::string> Holders;
    CatalogueLockOptions LockOptions;
    // The catalogue file as this program last read or wrote it.
    FileStamp Stamp;
    // Counts the refreshes that found another program's changes.
    std::uint64_t Generation = 0;
    // Disc objects a refresh took out of Discs (deleted or replaced by another program). They
    // stay alive with the catalogue, so that a window or a search still holding one never holds
    // a freed disc.
    std::vector<std::shared_ptr<TCDCDisc>> Retired;

    static const std::vector<std::string>& DefaultMediaTypes();

    // Reads Filename. On any error the catalogue keeps what it held before.
    void Load();
    // The same on the bytes of a catalogue file (content files are still read from BaseFolder).
    void LoadBytes(std::string_view bytes);
    // Reads the catalogue file again when another program replaced or changed it since this one
    // last read or wrote it. Discs still listed keep their objects (loaded trees, marks); discs
    // another program deleted leave the list; new ones are read. Returns whether it re-read.
    // Raises the read's error (nothing changes then).
    bool Refresh();
    // One change of the catalogue, read–change–write: takes the lock, refreshes, runs change
    // (which alters this catalogue in memory), writes the catalogue file and releases the lock.
    // When change raises, nothing is written and the error passes on.
    void Update(const std::function<void()>& change);
    // Writes the catalogue file under the lock (Update with no change of its own).
    void Save();
    // Writes this catalogue over the catalogue file under the lock without reading what is
    // there: a new catalogue replacing an old one.
    void SaveReplacing();
    // Writes a copy of the catalogue file to another file, atomically (no lock: not this
    // catalogue's file).
    void SaveAs(const std::string& filename) const;
    // The bytes Save writes.
    std::string Serialize() const;

    int Count() const { return static_cast<int>(Discs.size()); }
    // Raises Error for an index outside 0..Count()-1.
    TCDCDisc& Disc(int index) const;
    const std::shared_ptr<TCDCDisc>& DiscPtr(int index) const;
    // Appends the disc (which then belongs to the catalogue) and saves, under the lock; returns
    // its index. With files, they are published right before the catalogue file replaces the
    // old one (a kill leaves neither or both), the content file under a name no other file has
    // (the disc takes another number when its own was taken meanwhile).
    int AddDisc(std::shared_ptr<TCDCDisc> disc, PendingDiscFiles* files = nullptr);
    // Puts the disc in place of the one at index and saves, under the lock; the disc replaced is
    // found again by its number and check value when another writer changed the list meanwhile
    // (gone: the disc is added). Its content file is replaced when the number stays. Returns
    // the disc's index.
    int ReplaceDisc(int index, std::shared_ptr<TCDCDisc> disc, PendingDiscFiles* files = nullptr);
    // Removes the disc at index, deleting its content file and its checksum file when asked (the
    // result of that is ignored). Does not save.
    void RemoveDisc(int index, bool deleteContentFile);
    // Deletes the disc (found by number and check value) under the lock: the catalogue file is
    // written first, then its content file is deleted when asked. A disc already gone is no
    // error. Returns whether this call removed it.
    bool DeleteDisc(const TCDCDisc& disc, bool deleteContentFile);
    // Changes one disc under the lock and rewrites the header of its content file. The disc is
    // found again by number and check value (its content is loaded first, so that the logo is
    // kept); a disc another program deleted meanwhile raises DiscGoneError and nothing is
    // written. Returns the disc changed (the catalogue's current object for it).
    std::shared_ptr<TCDCDisc> UpdateDisc(const TCDCDisc& disc,
                                         const std::function<void(TCDCDisc&)>& change);
    void LockMarks();
    void UnlockMarks();

    // "<folder>Disc<number>.cdc"; folder ends with "/".
    static std::string ContentFileName(std::int32_t number, const std::string& folder);
    // The number of a new disc: the smallest n > Count() that no disc of the catalogue has and
    // for which no content file exists.
    std::int32_t NewDiscNumber() const;
    // Adds a disc another program deleted back, from what this program holds of it (its tree
    // when loaded, its description and logo): a new content file, under the lock. Returns the
    // new disc.
    std::shared_ptr<TCDCDisc> AddDiscAgain(const TCDCDisc& gone);
    // The disc with this number and check value, or none.
    std::shared_ptr<TCDCDisc> FindDisc(std::int32_t number, std::uint32_t checkValue) const;
    bool NumberInUse(std::int32_t number) const;

    // Adds the disc's holder and author to the suggestion lists (ignoring case).
    void NoteSuggestions(const TCDCDisc& disc);

private:
    void Renumber();
    void ReadFrom(std::string_view bytes, bool keepDiscs);
    std::shared_ptr<TCDCDisc> ReadDisc(std::int32_t number, std::uint32_t storedCheckValue);
    void Write(PendingDiscFiles* files, TCDCDisc* disc, bool newContentFile);
    void GiveNumber(PendingDiscFiles& files, TCDCDisc& disc, std::int32_t number);
};

} // namespace tavrel
