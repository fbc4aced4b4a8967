#pragma once

// Scanning turns the disc in a drive into a catalogue entry: read the volume's identity, decide
// whether the disc is new or already catalogued, collect the user's description, walk the
// volume into the disc's content file, load it back and put the disc into the catalogue.
//
// Everything the scan asks or shows a user goes through ScanUi, which the desktop program
// implements with windows and the command line with options. The drive questions go through
// ScanDrives, which the drive table answers.

#include "catalogue/Base.h"
#include "catalogue/ChecksumFile.h"
#include "platform/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

class FileHasher;
class ProbeClient;
struct ContentChanges;

// The answers of the two volume queries the scan makes, told apart as the scan needs them.
struct VolumeQuery {
    bool SizeKnown = false; // the total-bytes query succeeded
    std::int64_t TotalBytes = 0;
    bool InfoKnown = false; // the volume-information query succeeded
    std::string Label;
    std::uint32_t Serial = 0;
    std::string FileSystem;
    int ErrorCode = 0;     // of the failed volume-information query
    std::string ErrorText; // its system description
};

// Where a volume's files are read from.
struct ScanRoot {
    enum class Kind { Folder, Image };
    Kind RootKind = Kind::Folder;
    std::string Path; // a folder to walk, or an ISO image / optical device to read
};

class ScanDrives {
public:
    virtual ~ScanDrives() = default;
    virtual VolumeQuery Query(char letter) = 0;
    // Raises Error when the drive has no readable root.
    virtual ScanRoot Root(char letter) = 0;
};

// The new-disc dialog's fields: prefilled by the scan, edited by the user.
struct NewDiscFields {
    std::string Name;
    std::string InfoLine; // the English line; Size, VolumeSerial, FileSystem let a window word it
    std::string Author;
    std::string Description;
    int MediaTypeIndex = 0;
    int Category = 0;
    std::uint32_t Created = 0; // packed DOS date-time
    bool Manual = false;
    std::int64_t Size = 0;
    std::uint32_t VolumeSerial = 0;
    std::string FileSystem = {};
};

class ScanUi {
public:
    virtual ~ScanUi() = default;
    // The duplicate question (caption "Disc already in database", Yes/No, No the default).
    virtual bool AskRescan(const std::string& text) = 0;
    // The same question with what it is built from (the volume's label and serial text), for a
    // window that words it in its own language; by default AskRescan(text).
    virtual bool AskRescanDisc(const std::string& label, const std::string& serialText,
                               const std::string& text) {
        (void)label, (void)serialText;
        return AskRescan(text);
    }
    // Shows the new-disc dialog; false when the user cancels.
    virtual bool EditNewDisc(NewDiscFields& fields) = 0;
    virtual void ShowWarning(const std::string& caption, const std::string& text) = 0;
    virtual void Log(const std::string& text, int kind, bool balloon) = 0;
    virtual void ProgressBegin(const std::string& captionPrefix) { (void)captionPrefix; }
    // Every 256 files: the caption, the bar position, the folder being listed.
    virtual void ProgressUpdate(const std::string& caption, int position, const std::string& folder,
                                std::int32_t fileCount) {
        (void)caption, (void)position, (void)folder, (void)fileCount;
    }
    virtual void ProgressEnd() {}
    // Polled at least every quarter of a second while the scan reads; true stops the scan, which
    // then adds nothing.
    virtual bool CancelRequested() { return false; }
    // Whether archives are recorded with their members (the ScanArchives setting).
    virtual bool ScanArchives() { return false; }
    // Whether the files' checksums are computed, and with which algorithm (the ScanChecksums and
    // ChecksumAlgorithm settings).
    virtual bool ScanChecksums() { return false; }
    virtual ChecksumAlgorithm ChecksumAlgorithmToUse() { return ChecksumAlgorithm::Xxh3_128; }
    // Whether file details (tags, photo data, descriptions, thumbnails) are read (the
    // ScanDetails setting).
    virtual bool ScanDetails() { return false; }
    // The name patterns a scan of a drive or folder skips (the ScanExclude setting).
    virtual std::vector<std::string> ScanExclude() { return {}; }
    // A rescan: what changed against the catalogued tree, before the rescan question (text, in
    // English; label and serialText for a window that words it in its own language). The
    // default puts the summary at the end of the question.
    virtual bool AskRescanWithChanges(const std::string& label, const std::string& serialText,
                                      const std::string& text, const ContentChanges& changes);
    // Only report what changed (the rescan question is not asked and nothing is written).
    virtual bool DryRun() { return false; }
    virtual void ShowChanges(const ContentChanges& changes) { (void)changes; }
};

// Scans the drive into the disc (which already has its Number and catalogue). letter 0 makes a
// manual disc: no drive is touched and the content stays empty. Returns the disc's index in the
// catalogue, or -1 when nothing was added. Errors while writing the content file are raised;
// whatever happens before the content file is complete, no file is left and the catalogue is
// unchanged.
int Scan(const std::shared_ptr<TCDCDisc>& disc, char letter, ScanDrives& drives, ScanUi& ui);

// Raised when CancelRequested() stopped a scan.
class ScanCancelled : public Error {
public:
    ScanCancelled()
        : Error("The scan was cancelled") {}
};

class ContentEntryWriter;
struct WalkCounters {
    std::int32_t FileCount = 0; // files, archive members included
    std::int64_t BytesScanned = 0;
    std::int32_t UnreadableFolders = 0; // folders that could not be opened or listed
    std::int32_t Archives = 0;          // archives recorded with their members
    std::uint64_t MemberNameBytes = 0;  // bytes of member names recorded so far
    std::int32_t Excluded = 0;          // folders and files skipped by an exclusion pattern
    std::int32_t UnreadableFiles = 0;   // files whose bytes could not be read for a checksum
    std::int64_t BytesHashed = 0;       // bytes read for checksums
};
using WalkProgress = std::function<void(const WalkCounters&, const std::string& folder)>;

struct WalkOptions {
    // Record every archive (by content) as a folder of its members; see ContentFile.h.
    bool Archives = false;
    std::size_t MaxMembersPerArchive = 1'000'000;
    std::uint64_t MaxMemberNameBytes = 256ULL << 20; // per disc
    // Per archive: members nested deeper, or with longer paths, are left out (with a log line);
    // the tree of its members stops growing at MaxArchiveTreeBytes; reading stops once the data
    // unpacked to reach the next member passes MaxArchiveUnpackedBytes (or 16 times the
    // archive's size, when that is more) or after MaxArchiveSeconds, keeping the members read.
    // A member claiming more than 2^20 times the archive's size (at least 1 GiB) counts at that.
    int MaxMemberDepth = 1000;
    std::size_t MaxMemberPathBytes = 64 << 10;
    std::uint64_t MaxArchiveTreeBytes = 256ULL << 20;
    std::uint64_t MaxArchiveUnpackedBytes = 256ULL << 20;
    int MaxArchiveSeconds = 60;
    // Each archive (and each archive inside an image) is read in a child process that is
    // stopped at MaxArchiveSeconds and may take MaxArchiveMemory bytes: the bounds hold whatever
    // the reading library does inside. Off: read here, bounded only where the library asks for
    // data (for fuzzing, where a crash must stay in the fuzzed process).
    bool IsolateReaders = true;
    std::uint64_t MaxArchiveMemory = 256ULL << 20;
    // A child that uses this much processor time without reading a block or finding a member
    // spins inside the library: it is stopped then.
    int MaxArchiveStallSeconds = 10;
    // Polled while reading (at least every 64 KiB read inside an archive); false cancels the
    // walk with ScanCancelled.
    std::function<bool()> KeepGoing;
    // One line per damaged archive, per limit reached, per folder that could not be read.
    std::function<void(const std::string&)> Log;
    // When both are set, every file entry the walk writes adds its checksum (or a mark: archive
    // members, links and devices are not hashed) to Checksums, in the content file's order.
    // Hasher reads the files (not owned).
    DiscChecksums* Checksums = nullptr;
    FileHasher* Hasher = nullptr;
    // Name patterns (fnmatch, any letter case) of folders and files that are skipped, with
    // everything below them.
    std::vector<std::string> Exclude;
    // File details: with Details on, folders get the text of their file_id.diz (or .nfo) or
    // their line of the descript.ion above them as comment, files their descript.ion line; with
    // Probe set too, every file a reader understands gets its details line first (see
    // acquisition/Descriptions.h and probe/FileDetails.h). Thumbnails (when set) collects the
    // pictures' thumbnails by file position (the n-th file entry, as the checksums count).
    bool Details = false;
    ProbeClient* Probe = nullptr;
    std::vector<std::pair<std::uint32_t, std::string>>* Thumbnails = nullptr;
};

// The patterns a scan skips unless told otherwise: places that never hold a user's data.
const std::vector<std::string>& DefaultScanExclude();
// True when name matches one of the patterns.
bool IsExcluded(const std::vector<std::string>& patterns, std::string_view name);

// Walks a folder (depth first, pre-order, in the order the file system lists it) into entries,
// calling everyFile after every file. Symbolic links are files of their own size, never
// followed. At most a few dozen folders are open at a time, however deep the tree. A root that
// cannot be listed raises Error; a folder below it that cannot be opened is stored empty and
// counted in UnreadableFolders, one that fails part way keeps the entries read so far.
void ScanFolder(const std::string& path, ContentEntryWriter& out, WalkCounters& counters,
                const WalkProgress& everyFile, const WalkOptions& options = {});
// Reads an ISO image (or an optical device) through libarchive and writes its tree, depth
// first in the image's directory order. Joliet names win over Rock Ridge ones. A volume with a
// UDF recognition sequence (a UDF bridge too) is read from its UDF tree instead (UdfImage.h).
void ScanImage(const std::string& path, ContentEntryWriter& out, WalkCounters& counters,
               const WalkProgress& everyFile, const WalkOptions& options = {});
// Writes the members of the archive in the open file fd (named name in the tree, shown as
// folder in progress) as the archive's folder entry. Returns false, writing nothing, when the
// bytes are no archive. A damaged, encrypted or truncated archive keeps the members read so far
// and logs one line; never raises for bad bytes (only ScanCancelled and errors writing out).
bool ScanArchive(int fd, const std::string& name, std::int64_t size, std::uint32_t time,
                 const std::string& folder, ContentEntryWriter& out, WalkCounters& counters,
                 const WalkProgress& everyFile, const WalkOptions& options);

} // namespace tavrel
