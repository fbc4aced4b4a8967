#pragma once

// Drive letters on Linux. Tavrel names drives by letters C to Z as Windows does; the drive table
// decides which letter stands for what and answers the Windows drive questions for a letter:
//
//   C               the root file system "/" (fixed)
//   D, E, ...       optical drives /dev/sr*, in device order, with or without a medium (CD-ROM)
//   [DRIVES] X=...  virtual drives from the settings file: an ISO image (or other volume image)
//                   or a folder (CD-ROM); the letters given there win over all others
//   then            mounted removable media (sysfs removable = 1 or on a USB bus), then other
//                   mounted block-device file systems (fixed), then network file systems
//                   (remote), each in mount path order
//
// Pseudo file systems and loop devices are no drives. The table is a snapshot: build a new one
// to see drives come and go.

#include "platform/VolumeIdentity.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// GetDriveType results (stable: the values Windows uses).
enum DriveKind : unsigned {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// What a letter stands for.
enum class DriveSource {
    Mounted,       // a mounted file system: root = its mount point
    OpticalDevice, // an optical drive: root = its mount point when mounted, else its device node
    Image,         // a virtual drive made of a volume image file: root = the image
    Folder,        // a virtual drive made of a folder: root = the folder
};

struct DriveEntry {
    char letter = 0; // 'C'..'Z'
    DriveKind kind = DRIVE_UNKNOWN;
    DriveSource source = DriveSource::Mounted;
    std::string root;       // mount point, image path, folder path, or unmounted device node
    std::string device;     // device node or image file holding the volume ("" for folders and
                            // non-block mounts)
    std::string mountPoint; // "" when not mounted
    std::string mountType;  // Linux file-system type from the mount table ("" when not mounted)
};

// How the files of a drive are read: a directory tree to walk, or an ISO 9660 image or device
// node to open with libarchive's ISO 9660 reader.
struct DriveFiles {
    enum class Way { Directory, Archive } way = Way::Directory;
    std::string path;
};

struct DriveSpace {
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
};

// Where the table looks. Tests point the roots at fixture trees.
struct DriveTableConfig {
    std::string sysRoot = "/sys";   // holds class/block/
    std::string procRoot = "/proc"; // holds self/mountinfo
    std::string devRoot = "/dev";   // holds the device nodes and disk/by-uuid, disk/by-label
    // The settings file's [DRIVES] section: letter -> ISO image file or folder.
    std::map<char, std::string> virtualDrives;
};

class DriveTable {
public:
    // Reads the system as it is now. Never raises: unreadable parts are left out.
    static DriveTable Build(const DriveTableConfig& config);

    const std::vector<DriveEntry>& Entries() const { return entries_; }
    // The drive of a letter in either case; nullptr when there is none.
    const DriveEntry* Find(char letter) const;

    // The Windows answers for a letter (either case).
    // Bit 0 = A ... bit 25 = Z for every letter in use.
    std::uint32_t GetLogicalDrives() const;
    // The kind, DRIVE_NO_ROOT_DIR for a letter that is not in use.
    unsigned GetDriveType(char letter) const;
    // Label, serial and file-system name; nothing when the drive holds no readable volume.
    std::optional<VolumeIdentity> GetVolumeInformation(char letter) const;
    // Total (and free) bytes; nothing when the drive holds no readable volume.
    std::optional<DriveSpace> GetDiskFreeSpaceEx(char letter) const;
    // How to read the drive's files; nothing when the letter is not in use.
    std::optional<DriveFiles> FilesOf(char letter) const;

private:
    std::vector<DriveEntry> entries_; // in letter order
    std::string devRoot_;
    std::string procRoot_;
};

// The process-wide configuration (the real /sys, /proc, /dev and the settings' [DRIVES]), set
// once at start-up; CurrentDrives() builds a fresh table from it.
void SetDriveTableConfig(const DriveTableConfig& config);
DriveTableConfig GetDriveTableConfig();
DriveTable CurrentDrives();

// Decodes the octal escapes (\040 and so on) of a mountinfo field.
std::string UnescapeMountField(const std::string& field);

// The [DRIVES] section of the settings file at path; empty when the file is missing or cannot
// be read.
std::map<char, std::string> ReadVirtualDrives(const std::string& settingsPath);

// Reads [DRIVES]-style entries: keys that are a single letter C..Z (either case) with a
// non-empty value; everything else is ignored.
std::map<char, std::string>
VirtualDrivesFromEntries(const std::vector<std::pair<std::string, std::string>>& entries);

} // namespace tavrel
