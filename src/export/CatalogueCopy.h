#pragma once

#include "catalogue/CatalogueCommands.h" // FolderHoldsContentFiles

// A copy of the open catalogue in another folder: the catalogue file under a chosen name, and
// beside it the content file of every disc. The open catalogue keeps its own file name and
// folder.

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

class TCDCBase;

enum class CatalogueCopyStatus { Copied, NoDiscs, Failed, Cancelled };

struct CatalogueCopyResult {
    CatalogueCopyStatus Status = CatalogueCopyStatus::Copied;
    std::string Error; // what failed, for Failed
    int FilesCopied = 0;
};

struct CatalogueCopyCallbacks {
    // Bytes copied so far of all content files, and the file being copied.
    std::function<void(std::uint64_t done, std::uint64_t total, const std::string& file)> Progress;
    // Asked between blocks of about a megabyte.
    std::function<bool()> Cancelled;
};

// True for a name the program takes for a disc content file ("Disc*.cdc", any letter case).
bool IsContentFileName(const std::string& name);

// True for a name only a catalogue's own files have (any letter case): content files
// "Disc<N>.cdc", checksum files "Disc<N>.cdh", thumbnail files "Disc<N>.cdt", lock files
// "*.cdb.lock", and the hidden temporary files their writers make.
bool IsCatalogueFileName(const std::string& name);

// Raises Error when targetFile may not be written by a copy or an export of base (every command
// and window that writes a file the user names checks it first): a name a catalogue's own files
// have (IsCatalogueFileName; the name given and the one its links lead to), or a file of the
// open catalogue: its catalogue file, its lock, a disc's content, checksum or thumbnail file
// (the same file by device and inode, so a link counts, or by canonical path).
void CheckCopyTarget(const TCDCBase& base, const std::string& targetFile);

// Checks the target (CheckCopyTarget), then
// writes the catalogue file to targetFile (raises Error when that fails: nothing is copied then),
// then copies every disc's content file, in catalogue order, into targetFile's folder, replacing
// files of the same name. A failed or cancelled copy leaves the catalogue file and the files
// copied before; the file being copied is not left half-written.
CatalogueCopyResult CopyCatalogue(const TCDCBase& base, const std::string& targetFile,
                                  const CatalogueCopyCallbacks& callbacks = {});

} // namespace tavrel
