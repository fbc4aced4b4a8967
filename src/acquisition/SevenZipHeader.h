#pragma once

// A look at a 7z archive's header before libarchive reads it. libarchive takes the counts a 7z
// header declares (its entries, the streams of its folders) as they are, up to 100 million each,
// and allocates and fills a record for every one before it finds out that the header holds far
// fewer: a few kilobytes (an LZMA-packed header of repeated bytes) declaring 10^8 entries cost
// gigabytes. This walks the header the way libarchive does, as far as those counts, and tells
// whether they stay within a bound.
//
// Layout read (7-Zip's documentation of the format): a 32-byte start header ("7z\xBC\xAF\x27\x1C",
// version, CRC, offset, size and CRC of the header at the end), then that header: either plain
// (kHeader: archive properties, the main streams info: pack info, folders, substreams; then the
// files info starting with the number of files) or packed (kEncodedHeader: a streams info that
// names one folder whose output is the plain header). Packed headers are unpacked here with
// liblzma (LZMA, LZMA2) or zlib (Deflate), or copied; any other packing of a header is not read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

// Reads up to size bytes at offset of the archive into data; the number read (fewer only at its
// end or on an error).
using ArchiveReadAt =
    std::function<std::size_t(std::uint64_t offset, unsigned char* data, std::size_t size)>;

// Where the 7z start header of an archive starts: 0 for a plain 7z archive, a later offset for a
// self-extracting one (found where libarchive looks for it), -1 when the data is no 7z archive.
std::int64_t FindSevenZipStart(const ArchiveReadAt& read, std::uint64_t archiveSize);

// Why the 7z archive whose start header is at `start` is not to be read: its header declares
// more than maxCount entries or streams, or it is packed in a way not read here. Empty when the
// counts are within the bound, and when the header is damaged in a way libarchive refuses anyway.
// Reads at most the header (unpacked as far as the count of entries) and never allocates for a
// declared count.
std::string SevenZipHeaderRisk(const ArchiveReadAt& read, std::uint64_t start,
                               std::uint64_t maxCount);

} // namespace tavrel
