#pragma once

// The program's questions about a drive letter: is it a CD drive, what volume is in it, and how
// its identity is shown. Each operation comes in two forms: over a given drive table (tests,
// callers that probe several letters from one snapshot) and over the current system.

#include "platform/DriveTable.h"

#include <cstdint>
#include <string>

namespace tavrel {

// One drive as last probed. Zero-filled by the caller.
struct recDriveInfo {
    char Drive = 0;           // the letter as given; left 0 when the size query fails
    std::uint32_t Serial = 0; // 0 when no volume could be read
    std::string FileSystem;   // "CDFS", "UDF", ...
    std::string VolumeLabel;
    std::int64_t Size = 0; // total bytes; 0 when no volume could be read
};

struct VolumeSummary {
    std::string Label;
    std::string SerialText; // "-" when no volume could be read
    std::int64_t Size = 0;
};

// True for a CD-ROM drive: (drive type AND 5) = 5.
bool IsCDDrive(const DriveTable& drives, char letter);
bool IsCDDrive(char letter);

// Fills info for the letter. On failure Size, VolumeLabel and Serial are cleared and the other
// fields left as they were; callers test Size > 0 for a disc being present.
void GetDriveInfo(const DriveTable& drives, char letter, recDriveInfo& info);
void GetDriveInfo(char letter, recDriveInfo& info);

// Label, serial text and size for the drive dialog; size 0, "" and "-" when no volume.
VolumeSummary GetVolumeSummary(const DriveTable& drives, char letter);
VolumeSummary GetVolumeSummary(char letter);

// "%4X-%4X" of the high and low 16 bits ("   0-   0" for 0).
std::string SerialText(std::uint32_t serial);
// The serial text of a drive without a readable volume.
inline constexpr const char* kNoVolumeSerialText = "-";

// "%.2f Mb" of size / 1048576, with the given decimal separator.
std::string SizeText(std::int64_t size, char decimalSeparator = '.');

// No operating-system prompts to insert a disk on Linux: kept so that callers read as on Windows.
inline void SetErrorMode(unsigned) {}
inline constexpr unsigned SEM_FAILCRITICALERRORS = 1;

} // namespace tavrel
