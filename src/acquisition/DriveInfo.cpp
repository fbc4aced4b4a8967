/*
 * Answers questions about a drive letter through a DriveTable, either a given one or the current
 * system's, and turns its space and volume queries into the records and texts the drive dialog
 * shows. A query that fails or throws gives a volume-less result instead of an error.
 */
#include "acquisition/DriveInfo.h"

#include <cstdio>
#include <exception>

namespace tavrel {

bool IsCDDrive(const DriveTable& drives, char letter) {
    // Both bits of 5 must be set in the reported type.
    return (drives.GetDriveType(letter) & 5) == 5;
}

bool IsCDDrive(char letter) {
    return IsCDDrive(CurrentDrives(), letter);
}

void GetDriveInfo(const DriveTable& drives, char letter, recDriveInfo& info) {
    SetErrorMode(SEM_FAILCRITICALERRORS);
    auto clear = [&info] {
        info.Size = 0;
        info.VolumeLabel.clear();
        info.Serial = 0;
    };
    try {
        // The size query comes first, and Drive is set only after it succeeds. A failure of either
        // query clears the volume fields, while FileSystem keeps whatever it held.
        const auto space = drives.GetDiskFreeSpaceEx(letter);
        if (!space) {
            clear();
            return;
        }
        info.Size = static_cast<std::int64_t>(space->totalBytes);
        info.Drive = letter;
        const auto volume = drives.GetVolumeInformation(letter);
        if (!volume) {
            clear();
            return;
        }
        // Label and file system are cut to at most 255 bytes.
        info.VolumeLabel = volume->label.substr(0, 255);
        info.Serial = volume->serial;
        info.FileSystem = volume->fileSystem.substr(0, 255);
    } catch (const std::exception&) {
        clear();
    }
}

void GetDriveInfo(char letter, recDriveInfo& info) {
    try {
        GetDriveInfo(CurrentDrives(), letter, info);
    } catch (const std::exception&) {
        info.Size = 0;
        info.VolumeLabel.clear();
        info.Serial = 0;
    }
}

VolumeSummary GetVolumeSummary(const DriveTable& drives, char letter) {
    try {
        const auto space = drives.GetDiskFreeSpaceEx(letter);
        if (space) {
            const auto volume = drives.GetVolumeInformation(letter);
            if (volume)
                return {volume->label.substr(0, 255), SerialText(volume->serial),
                        static_cast<std::int64_t>(space->totalBytes)};
        }
    } catch (const std::exception&) {
    }
    return {"", kNoVolumeSerialText, 0};
}

VolumeSummary GetVolumeSummary(char letter) {
    try {
        return GetVolumeSummary(CurrentDrives(), letter);
    } catch (const std::exception&) {
        return {"", kNoVolumeSerialText, 0};
    }
}

// Each half is printed in upper-case hex, padded with spaces to four places: 0x00050010 gives "
// 5-  10".
std::string SerialText(std::uint32_t serial) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4X-%4X", static_cast<unsigned>(serial >> 16),
                  static_cast<unsigned>(serial & 0xFFFF));
    return buf;
}

std::string SizeText(std::int64_t size, char decimalSeparator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f Mb", static_cast<double>(size) / 1048576.0);
    // Whatever the C locale put between the whole part and the two decimals gives way to the
    // caller's separator.
    std::string s = buf;
    // Skips a sign and then the whole digits; everything from there up to the two decimals is the
    // locale's separator. For "1.50 Mb" (1572864 bytes), i stops at 1 and decimals is 2, so the
    // one character between them is replaced.
    std::size_t i = s[0] == '-' ? 1 : 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    const std::size_t decimals = s.size() - 5; // "dd Mb"
    if (i < decimals)
        s.replace(i, decimals - i, 1, decimalSeparator);
    return s;
}

} // namespace tavrel
