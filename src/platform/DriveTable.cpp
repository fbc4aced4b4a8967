/*
 * Builds a snapshot that maps the drive letters C to Z to the root file system, the optical
 * devices, the images and folders named in the settings, and the mounted volumes, then answers
 * Windows-style drive questions from it. Build reads the block devices under sysRoot, keyed by
 * their "major:minor" number, and the mount table under procRoot, where the last mount on each
 * point wins. It sorts every whole-volume mount into a group, then hands out letters: the
 * settings' letters first, then root, optical, removable, fixed and remote, each entry skipping
 * letters already taken. Each query looks up a letter with Find and chooses how to identify the
 * volume by its DriveSource: statvfs plus a device probe for mounts, the ISO reader or the CD
 * table of contents for discs and images, and a hash of the path for folders. A mutex-guarded
 * process-wide config feeds CurrentDrives, which builds a new table on every call.
 */
#include "platform/DriveTable.h"

#include "platform/AudioCd.h"
#include "platform/Error.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace tavrel {

namespace {

char UpperLetter(char letter) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

// Reads at most 4096 bytes of a sysfs attribute and strips trailing newlines and blanks, so "1\n"
// compares equal to "1"; a missing file gives "", which callers treat as absent.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    std::string s(4096, '\0');
    f.read(s.data(), static_cast<std::streamsize>(s.size()));
    s.resize(static_cast<std::size_t>(f.gcount()));
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Resolves the class/block symlinks to the device's real folder, so a partition's folder lies
// inside its disk's folder; "" when the path does not resolve.
std::string Canonical(const std::string& path) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr)
        return {};
    return buf;
}

bool FileExistsNoThrow(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sorted, so a by-label or by-uuid lookup takes the first matching link in name order.
std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

struct BlockDevice {
    std::string name; // sda1, sr0
    bool removable = false;
};

struct Mount {
    std::string devNo; // "8:17"
    std::string root;  // the part of the volume mounted here, "/" for the whole volume
    std::string mountPoint;
    std::string type;
    std::string source;
};

// Returns device number -> device, and fills byName with name -> number ("" when the device has no
// dev file), so a mount whose number is unknown can still be matched by its /dev/ name.
std::map<std::string, BlockDevice> ReadBlockDevices(const std::string& sysRoot,
                                                    std::map<std::string, std::string>& byName) {
    std::map<std::string, BlockDevice> byDevNo;
    const std::string classDir = sysRoot + "/class/block";
    for (const auto& name : ListFolder(classDir)) {
        const std::string dir = Canonical(classDir + "/" + name);
        if (dir.empty())
            continue;
        BlockDevice dev;
        dev.name = name;
        std::string removable = ReadSmallFile(dir + "/removable");
        // A partition has no removable attribute of its own, so its parent disk's is read, e.g.
        // .../block/sdb/sdb1 falls back to .../block/sdb/removable.
        if (removable.empty() && FileExistsNoThrow(dir + "/partition"))
            removable = ReadSmallFile(dir.substr(0, dir.rfind('/')) + "/removable");
        // A device whose resolved sysfs path contains "/usb" counts as removable even when the
        // attribute says 0.
        dev.removable = removable == "1" || dir.find("/usb") != std::string::npos;
        const std::string devNo = ReadSmallFile(dir + "/dev");
        if (!devNo.empty())
            byDevNo[devNo] = dev;
        byName[name] = devNo;
    }
    return byDevNo;
}

std::vector<Mount> ReadMounts(const std::string& procRoot) {
    std::vector<Mount> mounts;
    std::ifstream f(procRoot + "/self/mountinfo");
    std::string line;
    while (std::getline(f, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super
        std::istringstream ss(line);
        std::vector<std::string> w;
        for (std::string t; ss >> t;)
            w.push_back(t);
        auto dash = std::find(w.begin(), w.end(), "-");
        // The "-" field ends the optional fields, whose number varies; six fields before it and
        // two after are required. In "25 1 8:2 / /home rw - ext4 /dev/sda2 rw" the dash sits at
        // index 6, type is ext4 and source is /dev/sda2.
        if (w.size() < 5 || dash == w.end() || w.end() - dash < 3 || dash - w.begin() < 6)
            continue;
        Mount m;
        m.devNo = w[2];
        // Fields are split on blanks first, so a blank inside a path arrives octal-escaped and is
        // decoded only here.
        m.root = UnescapeMountField(w[3]);
        m.mountPoint = UnescapeMountField(w[4]);
        m.type = UnescapeMountField(*(dash + 1));
        m.source = UnescapeMountField(*(dash + 2));
        mounts.push_back(std::move(m));
    }
    return mounts;
}

bool IsNetworkType(const std::string& type) {
    static const std::set<std::string> kinds = {"nfs",   "nfs4",       "cifs", "smb3", "smbfs",
                                                "sshfs", "fuse.sshfs", "afs",  "ncpfs"};
    return kinds.count(type) != 0;
}

// The number of an sr device (sr10 after sr9), or -1 for other names.
long OpticalNumber(const std::string& name) {
    // Only "sr" followed by digits alone counts: "sr" and "sr0a" give -1. The value is numeric, so
    // sorting by it puts sr10 after sr9, where string order would put it after sr1.
    if (name.size() < 3 || name.compare(0, 2, "sr") != 0)
        return -1;
    for (std::size_t i = 2; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return -1;
    return std::strtol(name.c_str() + 2, nullptr, 10);
}

std::optional<struct statvfs> StatVolume(const std::string& path) {
    struct statvfs sv {};
    if (path.empty() || ::statvfs(path.c_str(), &sv) != 0)
        return std::nullopt;
    return sv;
}

// udev writes names in by-label with \xHH escapes.
std::string UnescapeUdev(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Takes an escape only when four characters "xHH" follow the backslash, e.g. "My\x20Disk"
        // becomes "My Disk"; any other backslash is copied as is.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The name under devRoot/disk/<folder>/ of the link that leads to the device; "" for none. Used
// when the device node itself may not be read (an ordinary user and a hard-disk partition).
std::string UdevLinkName(const std::string& devRoot, const char* folder,
                         const std::string& device) {
    // A link matches when it resolves to the same path as the device node itself.
    const std::string target = Canonical(device);
    if (target.empty())
        return {};
    const std::string dir = devRoot + "/disk/" + folder;
    for (const auto& name : ListFolder(dir))
        if (Canonical(dir + "/" + name) == target)
            return UnescapeUdev(name);
    return {};
}

} // namespace

// The first digit is limited to 0..3, so the value fits a byte: "\040" gives (0<<6)|(4<<3)|0 = 32,
// a blank. A backslash with fewer than three octal digits after it is kept literally.
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::map<char, std::string>
VirtualDrivesFromEntries(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::map<char, std::string> drives;
    for (const auto& [key, value] : entries) {
        // A later entry for the same letter replaces an earlier one, and "d" and "D" both land on
        // 'D'; A and B are refused.
        if (key.size() != 1 || value.empty())
            continue;
        const char letter = UpperLetter(key[0]);
        if (letter < 'C' || letter > 'Z')
            continue;
        drives[letter] = value;
    }
    return drives;
}

std::map<char, std::string> ReadVirtualDrives(const std::string& settingsPath) {
    // Any std::exception raised while loading the file or reading its section yields no virtual
    // drives.
    try {
        return VirtualDrivesFromEntries(IniFile::Load(settingsPath).Section("DRIVES"));
    } catch (const std::exception&) {
        return {};
    }
}

DriveTable DriveTable::Build(const DriveTableConfig& config) {
    DriveTable table;
    table.devRoot_ = config.devRoot;
    table.procRoot_ = config.procRoot;

    std::map<std::string, std::string> devNoByName;
    const auto devices = ReadBlockDevices(config.sysRoot, devNoByName);
    // Looks the mount up by device number; when that fails and the source is under /dev/, it tries
    // the source's last path component, e.g. "/dev/sdb1" as "sdb1".
    auto deviceOf = [&](const Mount& m) -> const BlockDevice* {
        auto it = devices.find(m.devNo);
        if (it == devices.end() && m.source.rfind("/dev/", 0) == 0) {
            auto n = devNoByName.find(m.source.substr(m.source.rfind('/') + 1));
            if (n != devNoByName.end())
                it = devices.find(n->second);
        }
        return it == devices.end() ? nullptr : &it->second;
    };
    auto nodeOf = [&](const Mount& m, const BlockDevice* dev) {
        // An absolute source is taken as the device node; otherwise devRoot plus the matched
        // device's name, or "" without one.
        if (!m.source.empty() && m.source[0] == '/')
            return m.source;
        return dev ? config.devRoot + "/" + dev->name : std::string();
    };

    // Later mounts on the same point hide earlier ones.
    std::map<std::string, Mount> byPoint;
    for (auto& m : ReadMounts(config.procRoot))
        byPoint[m.mountPoint] = m;

    DriveEntry rootDrive;
    rootDrive.kind = DRIVE_FIXED;
    rootDrive.source = DriveSource::Mounted;
    rootDrive.root = rootDrive.mountPoint = "/";

    // Every sr device becomes a CD-ROM drive whether or not it holds a medium; its mount point, if
    // any, is filled in by the loop below.
    std::vector<std::pair<long, DriveEntry>> optical;
    for (const auto& [devNo, dev] : devices) {
        const long n = OpticalNumber(dev.name);
        if (n < 0)
            continue;
        DriveEntry e;
        e.kind = DRIVE_CDROM;
        e.source = DriveSource::OpticalDevice;
        e.device = e.root = config.devRoot + "/" + dev.name;
        optical.emplace_back(n, e);
    }
    std::sort(optical.begin(), optical.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<DriveEntry> removable, fixed, remote;
    std::set<std::string> volumesSeen; // a volume mounted twice is one drive
    std::string rootVolume;
    if (auto it = byPoint.find("/"); it != byPoint.end()) {
        const Mount& m = it->second;
        const BlockDevice* dev = deviceOf(m);
        rootDrive.mountType = m.type;
        // The root volume's name goes into volumesSeen, so the same volume mounted a second time
        // elsewhere gets no drive of its own.
        rootDrive.device = (dev || m.source.rfind("/dev/", 0) == 0) ? nodeOf(m, dev) : "";
        rootVolume = dev ? dev->name : m.source;
        volumesSeen.insert(rootVolume);
    }
    for (const auto& [point, m] : byPoint) { // map order = mount path order
        if (point == "/" || m.root != "/")
            continue; // the root drive, or a part of a volume mounted a second time
        DriveEntry e;
        e.source = DriveSource::Mounted;
        e.root = e.mountPoint = point;
        e.mountType = m.type;
        if (IsNetworkType(m.type)) {
            e.kind = DRIVE_REMOTE;
            // Network mounts are deduplicated by source: one share mounted at two points becomes a
            // single drive, at the first point in path order.
            if (volumesSeen.insert(m.source).second)
                remote.push_back(e);
            continue;
        }
        const BlockDevice* dev = deviceOf(m);
        if (dev == nullptr && m.source.rfind("/dev/", 0) != 0)
            continue; // pseudo file systems
        // Without a matched device, stripping "/dev/" gives the name, e.g. "/dev/sdc1" gives
        // "sdc1".
        const std::string name = dev ? dev->name : m.source.substr(5);
        if (name.rfind("loop", 0) == 0)
            continue;
        // The first mount point in path order keeps the volume; later ones are dropped.
        if (!volumesSeen.insert(name).second)
            continue;
        e.device = nodeOf(m, dev);
        // An optical volume gets no drive of its own: its mount point becomes the root of the
        // matching sr entry.
        if (OpticalNumber(name) >= 0) {
            for (auto& [n, o] : optical)
                if (o.device == config.devRoot + "/" + name && o.mountPoint.empty()) {
                    o.mountPoint = o.root = point;
                    o.mountType = m.type;
                }
            continue;
        }
        // ram devices get the RAM-disk kind but take their letter along with the fixed drives.
        if (name.rfind("ram", 0) == 0) {
            e.kind = DRIVE_RAMDISK;
            fixed.push_back(e);
        } else if (dev && dev->removable) {
            e.kind = DRIVE_REMOVABLE;
            removable.push_back(e);
        } else {
            e.kind = DRIVE_FIXED;
            fixed.push_back(e);
        }
    }

    std::map<char, DriveEntry> byLetter;
    // Settings letters go into byLetter before anything is placed, so they win. A path that is a
    // folder at build time becomes a Folder; anything else, even a missing path, becomes an Image.
    for (const auto& [letter, path] : config.virtualDrives) {
        const char l = UpperLetter(letter);
        if (l < 'C' || l > 'Z' || path.empty())
            continue;
        DriveEntry e;
        e.letter = l;
        e.kind = DRIVE_CDROM;
        e.root = path;
        if (IsDirectory(path)) {
            e.source = DriveSource::Folder;
        } else {
            e.source = DriveSource::Image;
            e.device = path;
        }
        byLetter[l] = e;
    }
    // next only moves forward, so letters follow the placing order; with D taken by the settings,
    // root gets C and sr0 gets E. Entries left over past Z get no letter.
    char next = 'C';
    auto place = [&](DriveEntry e) {
        while (next <= 'Z' && byLetter.count(next))
            ++next;
        if (next > 'Z')
            return;
        e.letter = next++;
        byLetter[e.letter] = std::move(e);
    };
    place(rootDrive);
    for (auto& [n, e] : optical)
        place(e);
    for (auto* group : {&removable, &fixed, &remote})
        for (auto& e : *group)
            place(e);
    // byLetter is ordered by letter, which keeps entries_ in letter order for Find and the bit
    // mask.
    for (auto& [l, e] : byLetter)
        table.entries_.push_back(std::move(e));
    return table;
}

const DriveEntry* DriveTable::Find(char letter) const {
    const char l = UpperLetter(letter);
    for (const auto& e : entries_)
        if (e.letter == l)
            return &e;
    return nullptr;
}

std::uint32_t DriveTable::GetLogicalDrives() const {
    std::uint32_t mask = 0;
    // C and E set bits 2 and 4, giving 0x14.
    for (const auto& e : entries_)
        mask |= 1u << (e.letter - 'A');
    return mask;
}

unsigned DriveTable::GetDriveType(char letter) const {
    const DriveEntry* e = Find(letter);
    return e ? e->kind : DRIVE_NO_ROOT_DIR;
}

namespace {

// The Linux type of the file system holding a path, from the mount table.
std::string MountTypeHolding(const std::string& procRoot, const std::string& path) {
    std::string best, type;
    for (const auto& m : ReadMounts(procRoot)) {
        const std::string& p = m.mountPoint;
        // "/" holds every path; a prefix counts only up to a '/' boundary, so "/homework" is not
        // under "/home".
        const bool holds =
            p == "/" || path == p ||
            (path.size() > p.size() && path.compare(0, p.size(), p) == 0 && path[p.size()] == '/');
        // The longest holding mount point wins; with >=, a later mount on the same point overrides
        // an earlier one, as in Build.
        if (holds && p.size() >= best.size()) {
            best = p;
            type = m.type;
        }
    }
    return type;
}

std::optional<VolumeIdentity> MountedIdentity(const DriveEntry& e, const std::string& devRoot) {
    // Without statvfs on the mount point there is no volume at all, even when the device could be
    // read.
    auto sv = StatVolume(e.mountPoint);
    if (!sv)
        return std::nullopt;
    std::optional<VolumeIdentity> id;
    if (!e.device.empty()) {
        // An optical file system is tried with the ISO reader first and the general block probe
        // only after it.
        if (e.mountType == "iso9660" || e.mountType == "udf")
            id = ReadOpticalIdentityOfFile(e.device);
        if (!id)
            id = ProbeBlockIdentity(e.device);
    }
    if (!id) {
        // The volume is there but its device cannot be read here: what udev publishes of it.
        id.emplace();
        id->fileSystem = WindowsFileSystemName(e.mountType);
        if (!e.device.empty()) {
            id->label = UdevLinkName(devRoot, "by-label", e.device);
            id->serial = SerialFromUuid(e.mountType, UdevLinkName(devRoot, "by-uuid", e.device));
        }
    }
    // The size always comes from statvfs, replacing any size the readers gave.
    id->totalBytes = std::uint64_t(sv->f_blocks) * sv->f_frsize;
    return id;
}

// An audio CD (or the image of one), as Windows reports it: the label "Audio CD", the serial
// from its table of contents, the size of its audio frames.
std::optional<VolumeIdentity> AudioCdIdentity(const std::string& path) {
    std::optional<CdContents> cd;
    try {
        // An Error, such as a CUE sheet naming a file outside its folder, means no volume.
        cd = ReadCdContents(path);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!cd || !cd->HasAudio())
        return std::nullopt;
    VolumeIdentity id;
    id.label = kAudioCdLabel;
    id.serial = AudioCdSerial(*cd);
    id.fileSystem = "CDFS";
    // 2352 raw bytes per sector: a lead-out at sector 225000 gives 529,200,000 bytes.
    id.totalBytes = std::uint64_t(cd->LeadOutLsn) * 2352;
    return id;
}

} // namespace

std::optional<VolumeIdentity> DriveTable::GetVolumeInformation(char letter) const {
    const DriveEntry* e = Find(letter);
    if (e == nullptr)
        return std::nullopt;
    switch (e->source) {
    case DriveSource::Mounted:
        return MountedIdentity(*e, devRoot_);
    case DriveSource::OpticalDevice: {
        // A data disc is tried first, then an audio table of contents, then what its mount gives.
        auto id = ReadOpticalIdentityOfFile(e->device);
        if (!id)
            id = AudioCdIdentity(e->device);
        if (!id && !e->mountPoint.empty())
            id = MountedIdentity(*e, devRoot_);
        return id;
    }
    case DriveSource::Image: {
        struct stat st {};
        if (::stat(e->device.c_str(), &st) != 0)
            return std::nullopt;
        const auto fileSize = static_cast<std::uint64_t>(st.st_size);
        // .cue, .toc and .nrg images are identified only as audio CDs; without audio they give
        // nothing.
        if (IsCdImageName(e->device))
            return AudioCdIdentity(e->device);
        auto id = ReadOpticalIdentityOfFile(e->device);
        if (id) {
            // An image cut short is a disc that cannot be read, not a smaller disc.
            if (S_ISREG(st.st_mode) && fileSize < id->totalBytes)
                return std::nullopt;
        } else {
            id = ProbeBlockIdentity(e->device);
        }
        // When the reader gave no size, the image file's own size is used.
        if (id && id->totalBytes == 0)
            id->totalBytes = fileSize;
        return id;
    }
    case DriveSource::Folder: {
        const std::string path = Canonical(e->root);
        auto sv = StatVolume(path);
        if (path.empty() || !IsDirectory(path) || !sv)
            return std::nullopt;
        VolumeIdentity id;
        // The label is the last path component ("games" for /srv/games), empty for "/"; the serial
        // hashes the resolved path, so it stays the same across builds.
        id.label = path == "/" ? std::string() : path.substr(path.rfind('/') + 1);
        id.serial = Fnv1a32(path);
        id.fileSystem = WindowsFileSystemName(MountTypeHolding(procRoot_, path));
        id.totalBytes = std::uint64_t(sv->f_blocks) * sv->f_frsize;
        return id;
    }
    }
    return std::nullopt;
}

std::optional<DriveSpace> DriveTable::GetDiskFreeSpaceEx(char letter) const {
    const DriveEntry* e = Find(letter);
    if (e == nullptr)
        return std::nullopt;
    if (e->source == DriveSource::Mounted || e->source == DriveSource::Folder) {
        // Free bytes are f_bavail, the space left to unprivileged users, not f_bfree.
        auto sv = StatVolume(e->root);
        if (!sv || (e->source == DriveSource::Folder && !IsDirectory(e->root)))
            return std::nullopt;
        return DriveSpace{std::uint64_t(sv->f_blocks) * sv->f_frsize,
                          std::uint64_t(sv->f_bavail) * sv->f_frsize};
    }
    // A disc or an image: full, and as large as its volume says.
    auto id = GetVolumeInformation(letter);
    if (!id)
        return std::nullopt;
    return DriveSpace{id->totalBytes, 0};
}

std::optional<DriveFiles> DriveTable::FilesOf(char letter) const {
    const DriveEntry* e = Find(letter);
    if (e == nullptr)
        return std::nullopt;
    switch (e->source) {
    case DriveSource::Mounted:
    case DriveSource::Folder:
        return DriveFiles{DriveFiles::Way::Directory, e->root};
    case DriveSource::OpticalDevice:
        // An unmounted drive is read by opening its device node as an archive.
        if (!e->mountPoint.empty())
            return DriveFiles{DriveFiles::Way::Directory, e->mountPoint};
        return DriveFiles{DriveFiles::Way::Archive, e->device};
    case DriveSource::Image:
        return DriveFiles{DriveFiles::Way::Archive, e->device};
    }
    return std::nullopt;
}

namespace {
// Guards the config; GetDriveTableConfig returns a copy, so Build works on a consistent copy even
// while SetDriveTableConfig runs.
std::mutex gConfigMutex;
DriveTableConfig& Config() {
    static DriveTableConfig config;
    return config;
}
} // namespace

void SetDriveTableConfig(const DriveTableConfig& config) {
    std::lock_guard lock(gConfigMutex);
    Config() = config;
}

DriveTableConfig GetDriveTableConfig() {
    std::lock_guard lock(gConfigMutex);
    return Config();
}

DriveTable CurrentDrives() {
    return DriveTable::Build(GetDriveTableConfig());
}

} // namespace tavrel
