#pragma once

// The identity of a volume (label, 32-bit serial, file-system name, total size) the way Windows
// reports it, so that catalogues made on Windows still recognise their discs.
//
// Optical media and their images are read from the volume descriptors themselves; everything
// else goes through libblkid. The descriptor rules are the ones the Windows CD file systems
// follow:
//
//   sectors 16..31   any descriptor with "BEA01" at bytes 1..5 marks the volume as UDF
//   sectors 16..19   ISO 9660 volume descriptors, up to the set terminator (type 255); the one
//                    with the highest type wins (Joliet supplementary 2 over primary 1)
//
// ISO 9660 descriptor (2048 bytes), the fields used:
//   0      type (1 primary, 2 supplementary, 255 terminator)
//   1..5   "CD001"
//   40     volume identifier: 32 bytes, or 16 big-endian UCS-2 characters under Joliet
//   80     volume space size, LE32 (both-endian field, little half first)
//   88..90 escape sequence: 25 2F 40 / 25 2F 43 / 25 2F 45 marks Joliet
//   128    logical block size, LE16
// Serial: four byte-lane sums (lane k = bytes k, k+4, k+8, ... mod 256) over the descriptor,
// lane0<<24 | lane1<<16 | lane2<<8 | lane3.
//
// UDF (ECMA-167), the descriptors used, each starting with a 16-byte tag (id LE16 at 0, tag
// checksum at 4 = sum of bytes 0..3 and 5..15):
//   anchor (tag 2) at sector 256: main volume descriptor sequence, length LE32 at 16, start LE32
//       at 20
//   primary volume descriptor (tag 1): volume identifier, a dstring of 32 bytes at 24
//       (byte 24 = 8 for 8-bit or 16 for big-endian UCS-2, byte 55 = length used)
//   partition descriptor (tag 5): starting sector LE32 at 188, length in sectors LE32 at 192
//   logical volume descriptor (tag 6): block size LE32 at 212, file set descriptor long_ad at
//       248 (length LE32, block LE32 at 252 relative to the partition)
//   terminating descriptor (tag 8) ends the sequence
// Serial: the same lane sums over the file set descriptor sector (sector 257 when the chain
// cannot be followed), lane3<<24 | lane2<<16 | lane1<<8 | lane0.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

struct VolumeIdentity {
    std::string label; // UTF-8 (Joliet, UDF 16-bit) or the bytes as stored
    std::uint32_t serial = 0;
    std::string fileSystem;       // as Windows names it: "CDFS", "UDF", "FAT", "FAT32", "NTFS", ...
    std::uint64_t totalBytes = 0; // 0 when the volume does not say
};

constexpr std::size_t kCdSectorSize = 2048;

// Reads one 2048-byte sector into out; false when it cannot be read (end of medium, I/O error).
using SectorReader = std::function<bool(std::uint32_t sector, unsigned char* out)>;

// The identity of an ISO 9660 or UDF volume, or nothing when the sectors hold neither or their
// descriptors are damaged. Never reads outside what the reader returns.
std::optional<VolumeIdentity> ReadOpticalIdentity(const SectorReader& read);
// The same over an image held in memory.
std::optional<VolumeIdentity> ReadOpticalIdentity(std::string_view image);

// The four byte-lane sums of a 2048-byte sector, lane k in byte k.
std::uint32_t LaneSums(const unsigned char* sector);

// Identity of an ISO/UDF device node or image file, read directly from its sectors; nothing when
// it cannot be read or holds neither. A drive without a medium answers at once.
std::optional<VolumeIdentity> ReadOpticalIdentityOfFile(const std::string& path);

// Identity of any other block device or image file through libblkid: label, serial by the
// Windows rules (FAT: the boot sector's serial; NTFS: low 32 bits of the 64-bit serial; other:
// the first 32 bits of the UUID), Windows' file-system name. totalBytes is filled from the boot
// sector for FAT and NTFS (as statvfs would report them once mounted), else 0. Nothing when the
// file cannot be read or libblkid finds no file system.
std::optional<VolumeIdentity> ProbeBlockIdentity(const std::string& path);

// The serial Windows derives from a libblkid UUID text of the given Linux type.
std::uint32_t SerialFromUuid(std::string_view linuxType, std::string_view uuid);
// Windows' name for a Linux file-system type ("vfat" with version "FAT32" -> "FAT32").
std::string WindowsFileSystemName(std::string_view linuxType, std::string_view version = {});

// 32-bit FNV-1a of the bytes (the serial of a folder used as a drive).
std::uint32_t Fnv1a32(std::string_view bytes);

} // namespace tavrel
