#pragma once

// Hashing a file's bytes for the checksums of a scan and for verify: one pass of large
// sequential reads. A read error is retried a bounded number of times at the same offset; then
// the file counts as unreadable, with the error and the offset reached.

#include "catalogue/ChecksumFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace tavrel {

struct HashResult {
    bool Ok = false;
    std::string Digest;      // when Ok
    int Error = 0;           // errno, when not Ok
    std::int64_t Offset = 0; // bytes read (all of them when Ok)
};

class FileHasher {
public:
    static constexpr std::size_t kReadBytes = 1 << 20;
    static constexpr int kRetries = 3;

    explicit FileHasher(ChecksumAlgorithm algorithm);
    ~FileHasher();
    FileHasher(const FileHasher&) = delete;
    FileHasher& operator=(const FileHasher&) = delete;

    ChecksumAlgorithm Algorithm() const { return algorithm_; }
    // Hashes the open file from its first byte to its end. keepGoing (when set) is asked after
    // every read; false raises ScanCancelled. bytesRead (when set) hears of every read.
    HashResult HashFd(int fd, const std::function<bool()>& keepGoing = {},
                      const std::function<void(std::size_t)>& bytesRead = {});
    // Digest of bytes held in memory (an image's member read block by block).
    void Begin();
    void Update(const void* data, std::size_t size);
    std::string Finish();

private:
    struct State;
    ChecksumAlgorithm algorithm_;
    std::unique_ptr<State> state_;
    std::unique_ptr<char[]> buffer_;
};

// The lowercase hexadecimal text of a digest.
std::string DigestHex(std::string_view digest);

// Tests put a failing read in place of pread(2) to make a file unreadable; null restores it.
using HashReadFn = ssize_t (*)(int fd, void* buffer, std::size_t size, off_t offset);
void SetHashReadForTesting(HashReadFn fn);

} // namespace tavrel
