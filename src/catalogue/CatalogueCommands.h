#pragma once

// The commands that act on the catalogue as a whole: New, Open, Save, deleting a disc, and the
// recompression of content files. No windows here: questions, message boxes and the progress
// window are the caller's, and every text the user sees is passed as a message key for the
// caller to look up.

#include "catalogue/Base.h"
#include "catalogue/ContentLoader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

// Message keys the commands hand to their caller.
inline constexpr const char* kMsgCantCreate = "cant_create";
inline constexpr const char* kMsgNoDiscs = "no_ds";
inline constexpr const char* kMsgTryRecompress = "try_recompress";
inline constexpr const char* kMsgRecompressDisc = "br_proc_s";
inline constexpr const char* kMsgRecompressSaved = "br_saved";

// The open catalogue and the background pass over it. Replacing the catalogue stops the pass over
// the old one before the old one is released; the destructor stops the pass without waiting.
class CatalogueSession {
public:
    // runOnUi empty: no background pass is ever started.
    explicit CatalogueSession(RunOnUiThreadFn runOnUi = {},
                              TThreadLoadContent::DiscLoadedFn onDiscLoaded = {});
    ~CatalogueSession();
    CatalogueSession(const CatalogueSession&) = delete;
    CatalogueSession& operator=(const CatalogueSession&) = delete;

    TCDCBase* Catalogue() const { return catalogue_.get(); }
    // Raises Error when no catalogue is open.
    TCDCBase& Base() const;
    // Makes base the open catalogue (the old one is stopped, then released) and, when asked
    // and a runner is set, starts a pass over it.
    void Adopt(std::unique_ptr<TCDCBase> base, bool startLoader = true);
    // A pass over the open catalogue; a running pass is stopped first.
    void StartLoader();
    void StopLoader();
    // The latest pass, or none.
    const std::shared_ptr<TThreadLoadContent>& Loader() const { return loader_; }

private:
    RunOnUiThreadFn runOnUi_;
    TThreadLoadContent::DiscLoadedFn onDiscLoaded_;
    std::shared_ptr<TThreadLoadContent> loader_;
    std::unique_ptr<TCDCBase> catalogue_;
};

// True when folder holds a file whose name matches "Disc*.cdc": New and the catalogue copy ask
// before writing there.
bool FolderHoldsContentFiles(const std::string& folder);

// Files in a catalogue's folder that no disc accounts for.
struct OrphanFiles {
    // "Disc<N>.cdc" with a number no disc of the catalogue has (left by a crash, an older
    // version, or a program that does not take the lock). Full paths, in number order.
    std::vector<std::string> ContentFiles;
    // Temporary files of a write that was killed (".Disc<N>.cdc.tmp-…", the checksum and
    // thumbnail files' ".Disc<N>.cdh.tmp-…" and ".Disc<N>.cdt.tmp-…", ".base.cdb.tmp-…") and
    // whose writer is gone. Full paths.
    std::vector<std::string> TempFiles;
};
OrphanFiles FindOrphans(const TCDCBase& base);

struct RepairResult {
    std::vector<std::string> Adopted; // content files now listed as discs
    std::vector<std::string> Removed; // files deleted
    std::vector<std::string> Failed;  // "file: reason"
};
// Under the catalogue's lock: adopts each orphan content file as a disc (its name and fields
// from its own header; one whose header names another number is left alone), or with remove
// deletes it with the checksum and thumbnail files beside it; temporary files of killed writes
// are deleted either way.
RepairResult RepairCatalogue(TCDCBase& base, bool remove);

struct NewCatalogueOutcome {
    bool Created = false;
    std::string MessageKey; // when not created: the message to show in a plain box
};
// Deletes an existing file at filename, creates the empty catalogue there, saves it and makes it
// the open one. A file that cannot be deleted (or is read-only) gives kMsgCantCreate and changes
// nothing. When saving fails the error is raised and the old catalogue stays open.
NewCatalogueOutcome CreateNewCatalogue(CatalogueSession& session, const std::string& filename);

// Reads the catalogue file fully, then makes it the open one. When reading fails the error is
// raised and the old catalogue stays open.
void OpenCatalogueFile(CatalogueSession& session, const std::string& filename);

void SaveCatalogue(const CatalogueSession& session);

// The disc shown directly before disc in viewOrder (the shown disc view's discs, top to bottom);
// none when disc is first or not shown.
std::shared_ptr<TCDCDisc> DiscBefore(const std::vector<std::shared_ptr<TCDCDisc>>& viewOrder,
                                     const TCDCDisc* disc);

// Removes the disc at index (deleting its content file when asked), after stopping the
// background pass, and saves the catalogue. Returns the disc to make current: the one before it
// in viewOrder, or none.
std::shared_ptr<TCDCDisc> DeleteDisc(CatalogueSession& session, int index, bool deleteContentFile,
                                     const std::vector<std::shared_ptr<TCDCDisc>>& viewOrder);

// The recompression step for one disc. With compress on, a plain content file larger than
// limitKB kilobytes is rewritten (atomically) in the compressed form; anything else is left
// alone. Returns whether the file was rewritten and the bytes that saved. Errors (a missing or
// damaged file) are raised.
struct RecompressStepResult {
    bool Success = false;
    std::int64_t SavedBytes = 0;
};
RecompressStepResult RecompressDisc(TCDCDisc& disc, bool compress, std::int64_t limitKB);

struct RecompressProgress {
    const char* CaptionKey = kMsgRecompressDisc; // a format taking DiscNumber
    int DiscNumber = 0;                          // 1-based position of the disc being done
    int Position = 0;                            // the bar, 0 to 100
    std::string PercentText;                     // "%3d %%" of Position
};

struct RecompressCallbacks {
    std::function<void(const char* key)> ShowMessage; // a plain message box
    // Reset, caption prefix := the message captionPrefixKey, show (the dialog is disabled).
    std::function<void(const char* captionPrefixKey)> Begin;
    std::function<void(const RecompressProgress&)> Progress;
    std::function<bool()> Cancelled;
    // A disc whose step failed; the loop goes on with the next.
    std::function<void(const TCDCDisc& disc, const std::string& error)> DiscFailed;
    std::function<void()> End; // hide the progress window, enable the dialog
    // The final box: the message key formatted with the discs done and the bytes saved.
    std::function<void(const char* key, int discsDone, double savedBytes)> Summary;
};

struct RecompressSummary {
    int DiscsDone = 0;
    double SavedBytes = 0;
    bool Cancelled = false;
};
RecompressSummary RecompressCatalogue(TCDCBase& base, bool compress, std::int64_t limitKB,
                                      const RecompressCallbacks& callbacks);

} // namespace tavrel
