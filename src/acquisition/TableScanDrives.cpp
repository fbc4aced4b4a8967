/*
 * Answers the scan's drive questions from a drive table. Query looks a letter up and fills a
 * VolumeQuery with size and volume facts as far as the table gives them. Root turns the letter's
 * files into a scan root: an image for an archive, a folder otherwise. Each call works on its own
 * copy of the table.
 */
#include "acquisition/TableScanDrives.h"

#include "platform/Error.h"

namespace tavrel {

VolumeQuery TableScanDrives::Query(char letter) {
    const DriveTable table = Table();
    VolumeQuery q;
    if (table.Find(letter) == nullptr) {
        q.ErrorCode = 15;
        q.ErrorText = "The system cannot find the drive specified.";
        return q;
    }
    if (auto space = table.GetDiskFreeSpaceEx(letter)) {
        q.SizeKnown = true;
        q.TotalBytes = static_cast<std::int64_t>(space->totalBytes);
    }
    if (auto volume = table.GetVolumeInformation(letter)) {
        q.InfoKnown = true;
        q.Label = volume->label;
        q.Serial = volume->serial;
        q.FileSystem = volume->fileSystem;
    } else {
        // A drive whose size is known but whose volume information is not still reports not ready,
        // with SizeKnown left true.
        q.ErrorCode = 21;
        q.ErrorText = "The device is not ready.";
    }
    return q;
}

ScanRoot TableScanDrives::Root(char letter) {
    const auto files = Table().FilesOf(letter);
    if (!files)
        throw Error(std::string("There is no drive ") + letter + ":");
    ScanRoot root;
    root.RootKind =
        files->way == DriveFiles::Way::Archive ? ScanRoot::Kind::Image : ScanRoot::Kind::Folder;
    root.Path = files->path;
    return root;
}

} // namespace tavrel
