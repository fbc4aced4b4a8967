#pragma once

// Importing catalogues of other disc cataloguers.
//
// An importer reads a foreign file and hands each disc it finds, with the disc's whole tree, to an
// ImportSink as soon as the disc is complete, so that memory is bounded by the largest disc, not
// by the file. CatalogueImport is the sink that adds the discs to an open catalogue: each disc
// gets a new number and its content file (written atomically); the catalogue file is saved once
// at the end. When anything fails, the content files already written are removed and the
// catalogue is left exactly as it was.
//
// Errors in the foreign file raise ImportError, whose text names the file and the position
// ("<file>: line 12, column 4: ...").

#include "platform/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavrel {

class TCDCDisc;

class TCDCBase;

class ImportError : public FormatError {
public:
    using FormatError::FormatError;
};

// A disc's tree as an importer gathers it: entries may be added under any folder in any order
// (delimited files list rows in any order), and a folder's comment may arrive after its
// entries (cdcat writes it as a child element). Names and comments live in one arena.
class ImportTree {
public:
    using Node = std::uint32_t;
    static constexpr Node kRoot = 0;
    // Folders nested deeper are refused: the content file and the windows walk without
    // recursion, but nobody's disc is this deep.
    static constexpr int kMaxDepth = 1000;
    // One disc's names, comments and entries may take this much memory, however large the file.
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 30;

    ImportTree();
    // Raise Error for a name the catalogue cannot store (empty or too long). A "/" in a name
    // (which would make two paths alike) is stored as "_" and counted in RenamedNames().
    Node AddFolder(Node parent, std::string_view name, std::uint32_t time);
    // Raises Error when the disc's file sizes would add up past 63 bits: the content file could
    // not be read back.
    Node AddFile(Node parent, std::string_view name, std::int64_t size, std::uint32_t time);
    // The folder named name directly in parent, made (with time 0) when missing.
    Node FolderAt(Node parent, std::string_view name);
    // Comments longer than a catalogue holds are cut at a character boundary. A comment that
    // would read as the archive marker (kArchiveCommentMarker) loses its leading control byte:
    // imported text never makes a folder count as an archive.
    void SetComment(Node node, std::string_view comment);
    void SetTime(Node node, std::uint32_t time);
    int Depth(Node node) const { return nodes_[node].depth; }

    std::size_t EntryCount() const { return nodes_.size() - 1; }
    // Names stored with "/" replaced.
    std::size_t RenamedNames() const { return renamed_; }
    // The sum of every file's size (saturating).
    std::int64_t TotalSize() const { return total_; }
    // Field 18 of a content file: the entries, depth first, ending with the tag 0.
    void WriteEntries(std::string& out) const;
    void Clear();

private:
    struct Rec {
        Node firstChild = 0, lastChild = 0, next = 0;
        std::uint32_t nameOffset = 0, nameLength = 0, commentOffset = 0, commentLength = 0;
        std::int64_t size = 0;
        std::uint32_t time = 0;
        std::uint16_t depth = 0;
        bool folder = false;
    };
    Node Add(Node parent, std::string_view name, bool folder);
    void CheckMemory() const;
    std::string_view Text(std::uint32_t offset, std::uint32_t length) const {
        return std::string_view(arena_).substr(offset, length);
    }

    std::vector<Rec> nodes_; // nodes_[0] is the disc's top level
    std::string arena_;
    std::unordered_map<std::string, Node> folderIndex_; // "<parent>/<name>" -> folder, for FolderAt
    std::int64_t total_ = 0;
    std::size_t renamed_ = 0;
    std::size_t indexBytes_ = 0; // keys of folderIndex_
};

// One disc as an importer found it. Texts are UTF-8 when the foreign file declared its encoding.
struct ImportedDisc {
    std::string Name;
    std::string VolumeLabel;
    std::string Author;
    std::string Description;
    std::string MediaType; // a text; empty = the catalogue's first media type
    std::string Holder;    // who has the disc now (lent)
    std::string SubCategory;
    std::uint32_t Category = 0; // 0 to 9
    std::uint32_t Created = 0;  // packed DOS date-time; 0 = unknown
    std::uint32_t VolumeSerial = 0;
    std::int64_t Size = -1; // the medium's size; -1 = unknown (the total of its files is used)
    ImportTree Tree;
};

class ImportSink {
public:
    virtual ~ImportSink() = default;
    // The importer reuses the disc after this returns.
    virtual void Disc(ImportedDisc& disc) = 0;
    // The most discs the sink takes: an importer that gathers discs before handing them over
    // (delimited text) refuses a file with more at once.
    virtual std::size_t MaxDiscs() const { return static_cast<std::size_t>(-1); }
};

// Bytes of the foreign file read so far, and its size (0 when unknown).
using ImportProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// What an import added (or, in a dry run, would add).
struct ImportedSummary {
    int Index = 0;
    std::int32_t Number = 0;
    std::string Name;
    std::size_t Entries = 0;
    std::size_t RenamedNames = 0; // names whose "/" was replaced
};

// Adds the discs it is given to the catalogue. Call Commit() after the importer finished; a
// CatalogueImport destroyed without Commit() (the importer raised) takes everything back.
//
// Content files are written under hidden temporary names (".Disc<N>.cdc.tmp-…") while the
// import runs, and published together with the catalogue file by Commit(), under the
// catalogue's lock: an import that does not finish leaves nothing visible, and discs another
// program added meanwhile stay. A kill leaves only hidden temporary files, which
// `tavrel-cli repair` removes.
class CatalogueImport : public ImportSink {
public:
    static constexpr std::size_t kDefaultMaxDiscs = 100'000;

    // dryRun: nothing is written; Added() tells what would be added. An import of more than
    // maxDiscs discs raises ImportError at the first disc past the limit (and takes back what
    // it wrote); a dry run counts every disc (DiscCount()) but lists only the first maxDiscs.
    CatalogueImport(TCDCBase& base, bool dryRun, std::size_t maxDiscs = kDefaultMaxDiscs);
    ~CatalogueImport() override;
    CatalogueImport(const CatalogueImport&) = delete;
    CatalogueImport& operator=(const CatalogueImport&) = delete;

    void Disc(ImportedDisc& disc) override;
    // Publishes the content files and saves the catalogue file once, under the lock; on failure
    // everything is taken back and the error raised. Added() then holds the final numbers.
    void Commit();
    const std::vector<ImportedSummary>& Added() const { return added_; }
    // The temporary content file written for the last disc (empty in a dry run or before the
    // first disc): what Commit() will publish.
    std::string LastWritten() const {
        return pending_.empty() ? std::string() : pending_.back().Temp;
    }
    // Discs seen: in a dry run also those past the limit.
    std::size_t DiscCount() const { return count_; }
    std::size_t MaxDiscs() const override { return maxDiscs_; }

private:
    struct Pending {
        std::shared_ptr<TCDCDisc> Item;
        std::string Temp;              // the written content file, not yet published
        std::uint64_t PrologueEnd = 0; // the header's end: created, number, media type before it
        std::string MediaType;         // as imported; its index is found at Commit()
    };

    void Rollback() noexcept;
    std::int32_t NextNumber();

    TCDCBase& base_; // Not owned.
    bool dryRun_;
    std::size_t maxDiscs_;
    std::size_t count_ = 0;
    bool done_ = false;
    std::vector<Pending> pending_;
    std::unordered_set<std::int32_t> numbers_; // given out so far
    std::vector<ImportedSummary> added_;
    std::string entries_; // reused buffer
};

// Helpers shared by the importers.

// "123", "1.1 Mb", "2,5 GB", "700 KiB", "12 bytes" -> bytes (units count 1024). Nothing for a
// text that is not a size or does not fit 63 bits.
bool ParseSizeWithUnit(std::string_view text, std::int64_t& bytes);
// Packs a civil date-time; false for an impossible one. Years outside 1980-2107 are clamped, as
// the catalogue stores them.
bool PackCheckedDateTime(int year, int month, int day, int hour, int minute, int second,
                         std::uint32_t& packed);
// Decodes text in a named character set (anything iconv knows) to UTF-8; UTF-8 is checked and
// kept, and an empty name keeps the bytes as they are. A byte order mark is dropped. Raises
// ImportError naming the file for an unknown set or bytes it cannot decode.
std::string DecodeToUtf8(std::string_view bytes, const std::string& charset,
                         const std::string& fileName);
// Cuts UTF-8 text to at most maxBytes without splitting a character.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

} // namespace tavrel
