#pragma once

// The checksum file Disc<N>.cdh beside a disc's content file: one digest (or a mark) per file
// entry of the content file, written by a scan that computes checksums. One reader, one writer.
//
// Layout (stable: stored in files; integers little-endian), no gaps:
//   offset  size  field
//   0       4     magic          "CDH" 1A
//   4       1     version        1
//   5       1     algorithm      1 = XXH3-128 (16-byte digests), 2 = SHA-256 (32-byte digests)
//   6       2     reserved       0 when written; ignored
//   8       4     disc number    Int32: the Number of the disc the file belongs to
//   12      8     entries stamp  XXH3-64 of the content file's entries (field 18, as WriteEntries
//                                writes the disc's tree): ties the file to that exact tree
//   20      4     file count n   UInt32: the file entries of the content file (archive members
//                                included), at most what the remaining bytes can hold
//   24      ...   n entries, in the content file's order of its file entries, each:
//                   Byte status  0 = not hashed (an archive member, a link, a device)
//                                1 = hashed: the digest follows (16 or 32 bytes)
//                                2 = unreadable: Int32 error number (errno) and Int64 the byte
//                                    offset the read reached follow
//   end-8   8     check          XXH3-64 of every byte before it
//
// A file that is missing, cut short, damaged (any other status, a count the bytes cannot hold,
// bytes left over, a wrong check), of another version or algorithm, or that belongs to another
// disc or another scan (number or stamp differ) means "no checksums" for that disc; it is never
// an error of the disc.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

class DiscContent;
class TCDCDisc;

// Stable: stored in files.
enum class ChecksumAlgorithm : std::uint8_t { Xxh3_128 = 1, Sha256 = 2 };

// "XXH3-128" / "SHA-256".
const char* ChecksumAlgorithmName(ChecksumAlgorithm a);
// Reads "XXH3-128", "xxh3", "SHA-256", "sha256" (any case); nullopt for anything else.
std::optional<ChecksumAlgorithm> ParseChecksumAlgorithm(std::string_view text);
std::size_t DigestSize(ChecksumAlgorithm a);

// The checksums of one disc's files, by file position (the n-th file entry in stored order).
class DiscChecksums {
public:
    // Stable: stored in files.
    enum Status : std::uint8_t { NotHashed = 0, Hashed = 1, Unreadable = 2 };
    struct Failure {
        std::uint32_t File = 0;
        std::int32_t Error = 0;  // errno
        std::int64_t Offset = 0; // bytes read before the error
    };

    explicit DiscChecksums(ChecksumAlgorithm algorithm = ChecksumAlgorithm::Xxh3_128);

    ChecksumAlgorithm Algorithm() const { return algorithm_; }
    std::size_t Count() const { return status_.size(); }
    Status StatusOf(std::size_t file) const { return static_cast<Status>(status_[file]); }
    // Empty unless the file was hashed.
    std::string_view Digest(std::size_t file) const;
    // The failure of an unreadable file (null otherwise).
    const Failure* FailureOf(std::size_t file) const;
    std::size_t HashedCount() const { return hashed_; }
    const std::vector<Failure>& Failures() const { return failures_; }

    void AddHashed(std::string_view digest); // of DigestSize() bytes
    void AddUnreadable(int error, std::int64_t offset);
    void AddNotHashed();

    std::int32_t Number = 0;
    std::uint64_t Stamp = 0;

private:
    ChecksumAlgorithm algorithm_;
    std::vector<std::uint8_t> status_;
    std::string digests_; // Count() x DigestSize, zeros where there is no digest
    std::vector<Failure> failures_;
    std::size_t hashed_ = 0;
};

// "<folder>Disc<number>.cdh"; folder ends with "/".
std::string ChecksumFileName(std::int32_t number, const std::string& folder);
// The checksum file beside a content file path ("…/Disc7.cdc" gives "…/Disc7.cdh").
std::string ChecksumFileBeside(const std::string& contentFile);

// The bytes of a checksum file.
std::string SerializeChecksums(const DiscChecksums& sums);
// Parses the bytes; raises FormatError naming fileName and the offset for damaged bytes.
DiscChecksums ParseChecksums(std::string_view bytes, const std::string& fileName);

// The stamp of a tree: XXH3-64 of its entries as the content file stores them.
std::uint64_t EntriesStamp(const DiscContent& content);

// The checksums of a disc whose content is loaded, or nullopt ("no checksums") when the file is
// missing, damaged or belongs to something else; why goes to reason when given.
std::optional<DiscChecksums> LoadDiscChecksums(const TCDCDisc& disc, std::string* reason = nullptr);
// The same for the disc's entries as tree holds them (read from its file, not loaded).
std::optional<DiscChecksums> LoadDiscChecksums(const TCDCDisc& disc, const DiscContent& tree,
                                               std::string* reason = nullptr);

// XXH3-64 of bytes (the check and the stamp use it).
std::uint64_t Xxh3_64(std::string_view bytes);

} // namespace tavrel
