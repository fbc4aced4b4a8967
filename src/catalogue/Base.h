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
// differs) is dropped silently. A catalogue file that is damaged fails Load with a FormatError
// naming the file and the byte offset, and nothing of it is applied.

#include "catalogue/Disc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class AtomicFileWriter;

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
// Each entry followed by CR LF.
std::string JoinListText(const std::vector<std::string>& list);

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

    static const std::vector<std::string>& DefaultMediaTypes();

    // Reads Filename. On any error the catalogue keeps what it held before.
    void Load();
    // The same on the bytes of a catalogue file (content files are still read from BaseFolder).
    void LoadBytes(std::string_view bytes);
    // Writes the catalogue file (to filename, or to Filename when empty), atomically. The files
    // of publishFirst (a new content file and its checksum file, written and not yet published;
    // null entries are skipped) are put in place right before the catalogue file replaces the
    // old one, so that a kill leaves either neither or all.
    void Save(const std::string& filename = {},
              const std::vector<AtomicFileWriter*>& publishFirst = {}) const;
    // The bytes Save writes.
    std::string Serialize() const;

    int Count() const { return static_cast<int>(Discs.size()); }
    // Raises Error for an index outside 0..Count()-1.
    TCDCDisc& Disc(int index) const;
    const std::shared_ptr<TCDCDisc>& DiscPtr(int index) const;
    // Appends the disc (which then belongs to the catalogue) and saves; returns its index.
    int AddDisc(std::shared_ptr<TCDCDisc> disc,
                const std::vector<AtomicFileWriter*>& publishFirst = {});
    // Puts the disc in place of the one at index and saves. The superseded disc's content file
    // stays unless the new disc has its number (a rescan replaces it in place).
    void ReplaceDisc(int index, std::shared_ptr<TCDCDisc> disc,
                     const std::vector<AtomicFileWriter*>& publishFirst = {});
    // Removes the disc at index, deleting its content file and its checksum file when asked (the
    // result of that is ignored). Does not save.
    void RemoveDisc(int index, bool deleteContentFile);
    void LockMarks();
    void UnlockMarks();

    // "<folder>Disc<number>.cdc"; folder ends with "/".
    static std::string ContentFileName(std::int32_t number, const std::string& folder);
    // The number of a new disc: the smallest n > Count() for which no content file exists.
    std::int32_t NewDiscNumber() const;

    // Adds the disc's holder and author to the suggestion lists (ignoring case).
    void NoteSuggestions(const TCDCDisc& disc);

private:
    void Renumber();
};

} // namespace tavrel
