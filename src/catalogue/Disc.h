#pragma once

#include "catalogue/CatalogueLock.h"
#include "catalogue/ContentFile.h"
#include "catalogue/DosTime.h"
#include "catalogue/FileRec.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tavrel {

class TCDCBase;
class TCDCDisc;

// Called by SetSearchMark when a disc's mark changes and marks are not locked; the main window
// sets it so that the disc lists show the new check state.
using CheckMarkHookFn = std::function<void(TCDCDisc& disc, bool value)>;
extern CheckMarkHookFn CheckMarkHook;

// Serialises the reading of one disc's content file between the user-interface thread and the
// background loader (ContentLoader.h). The loader never writes a disc: it reads the file under
// this guard into Pending, and the user-interface thread installs that result (EnsureContent or
// the loader's hand-over). A user-interface load of a disc the loader is reading waits for that
// read and takes its result. Copying a disc gives the copy a guard of its own.
class ContentLoadGuard {
public:
    ContentLoadGuard() = default;
    ContentLoadGuard(const ContentLoadGuard& other)
        : loaded_(other.loaded_.load()) {}
    ContentLoadGuard& operator=(const ContentLoadGuard& other) {
        loaded_ = other.loaded_.load();
        return *this;
    }

    // Loader thread: reads the whole file into the pending result unless the disc's content is
    // in memory already or a read is waiting to be installed. Errors are raised and leave
    // nothing pending.
    void ReadAhead(const std::string& path, const std::string& discName);
    // Whether the disc's content was in memory when last looked at (any thread).
    bool Loaded() const { return loaded_.load(std::memory_order_acquire); }
    // Drops a read-ahead that nobody installed.
    void Discard();

private:
    friend class TCDCDisc;
    std::mutex mutex_;
    std::atomic<bool> loaded_{false};          // mirrors TCDCDisc::ContentLoaded
    std::unique_ptr<ContentFileData> pending_; // read ahead, not yet installed; under mutex_
};

// One catalogued disc: the identity of its volume, the user's description of it, its lending
// state, its logo and, once loaded, its content tree.
class TCDCDisc {
public:
    TCDCDisc(std::int32_t number, TCDCBase* base);

    std::uint8_t Version = 0;       // format version of the content file last read; 0 until then
    TCDCBase* Base = nullptr;       // the owning catalogue. Not owned.
    std::uint32_t VolumeSerial = 0; // 0 for a disc entered by hand
    std::uint32_t CheckValue = 0;   // NOT Number XOR VolumeSerial
    std::int32_t Number = 0;        // names the content file Disc<Number>.cdc
    std::int32_t MediaTypeIndex = 0;
    std::uint32_t Category = 0; // low 16 bits: the category index
    std::int32_t FileCount = 0; // files met by a running scan; not stored
    std::uint32_t Created = 0;  // packed DOS date-time
    std::int32_t Index = 0;     // position in the catalogue's Discs
    std::int64_t Size = 0;
    std::int64_t BytesScanned = 0;      // bytes of files met by a running scan; not stored
    std::int32_t UnreadableFolders = 0; // folders the last scan could not read; not stored
    std::int32_t UnreadableFiles = 0;   // files the last scan could not hash; not stored
    std::int32_t Excluded = 0;          // entries the last scan's exclusions skipped; not stored
    std::string Name;
    std::string Description;
    std::string Author;
    std::string VolumeLabel;
    std::string Holder;
    // The content tree; its record 0 is the disc's Root. Never null; a tree replaced by a later
    // load stays alive for whoever still holds it.
    std::shared_ptr<const DiscContent> Content;
    bool ContentLoaded = false;
    std::string Logo; // JPEG bytes; empty = no logo
    bool SearchMark = true;
    bool MarkLock = false;
    double ReturnDate = NoReturnDate();
    std::string SubCategory;
    bool Compressed = false; // the content file is stored in its compressed form
    // Why the disc's content file could not be read when the catalogue was; empty when it was.
    // An unavailable disc keeps its number and check value and is written back unchanged; its
    // Name says that it is unavailable, and its content file is neither read nor written.
    std::string Unavailable;
    // The content file as this program last read or wrote it.
    mutable FileStamp ContentStamp;
    // Shared with the background loader; the only part of a disc another thread touches.
    mutable ContentLoadGuard LoadGuard;

    // Reads the disc's content file (filename empty: its own). headerOnly reads fields 1-17 and
    // leaves ContentLoaded alone; otherwise the whole file is read, the tree and the logo
    // replaced, Size recomputed and ContentLoaded set. Nothing changes when reading fails.
    void LoadContent(bool headerOnly, const std::string& filename = {});
    // Loads the whole content unless it is in memory. User-interface thread: when the background
    // loader is reading this disc, waits for that read and installs its result. An unavailable
    // disc raises Error.
    void EnsureContent();
    // Rewrites the header and the logo of the disc's content file with the current values,
    // keeping its entries. A read-ahead of the old file is dropped. An unavailable disc raises
    // Error. Callers that change a catalogue's disc go through TCDCBase::UpdateDisc.
    void RewriteHeader() const;
    // Runs change (which may replace the disc's content file and returns whether it did) under
    // the load guard; a replaced file drops a read-ahead of the old one, so that the loader never
    // hands over stale values.
    void ReplaceContentFile(const std::function<bool()>& change) const;
    // Fields 3-17 as they would be written now.
    ContentHeader Header() const;
    // Takes over what a read of the content file produced (the background loader reads off to
    // the side and installs with this).
    void Install(ContentFileData&& data, bool headerOnly);

    std::uint16_t GetCategory() const { return static_cast<std::uint16_t>(Category & 0xFFFF); }
    void SetCategory(std::uint32_t index) {
        Category = ((Category & 0x7FFF0000u) | (index & 0xFFFFu));
    }
    void SetSearchMark(bool value);
    // Makes the disc unavailable for reason (see Unavailable).
    void MarkUnavailable(const std::string& reason);
    bool HasReturnDate() const { return HasDate(ReturnDate); }
    void UpdateCheckValue() { CheckValue = ~static_cast<std::uint32_t>(Number) ^ VolumeSerial; }

    // The path of the disc's own content file.
    std::string ContentFile() const;
    const DiscContent& Tree() const { return *Content; }
};

} // namespace tavrel
