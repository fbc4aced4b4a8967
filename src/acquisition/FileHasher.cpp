/*
 * Computes a file's XXH3-128 or SHA-256 digest by reading it in fixed-size chunks through one
 * reusable hashing state. Read errors from damaged media are retried before the file is given up.
 * A process-wide hook can replace the read function for every hasher.
 */
#include "acquisition/FileHasher.h"

#include "acquisition/Scanner.h"
#include "platform/Error.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <xxhash.h>
#if defined(__x86_64__)
// The library's variants for the processor's widest vectors (AVX2, AVX-512), chosen at run time.
#include <xxh_x86dispatch.h>
#endif

namespace tavrel {

namespace {

// While null, reads go to pread; otherwise every hasher reads through the stored function.
std::atomic<HashReadFn> gHashRead{nullptr};

ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) {
    if (HashReadFn fn = gHashRead.load(std::memory_order_relaxed))
        return fn(fd, buffer, size, offset);
    return ::pread(fd, buffer, size, offset);
}

} // namespace

void SetHashReadForTesting(HashReadFn fn) {
    gHashRead.store(fn);
}

// XXH3-128 through libxxhash; SHA-256 through OpenSSL's libcrypto, which uses the processor's
// SHA instructions where there are some.
struct FileHasher::State {
    XXH3_state_t* xxh = nullptr;
    EVP_MD_CTX* sha = nullptr;
    ~State() {
        if (xxh)
            XXH3_freeState(xxh);
        if (sha)
            EVP_MD_CTX_free(sha);
    }
};

// Exactly one of the two contexts is allocated, matching the algorithm, and the other methods
// choose by which pointer is set.
FileHasher::FileHasher(ChecksumAlgorithm algorithm)
    : algorithm_(algorithm)
    , state_(std::make_unique<State>())
    , buffer_(new char[kReadBytes]) {
    if (algorithm_ == ChecksumAlgorithm::Sha256)
        state_->sha = EVP_MD_CTX_new();
    else
        state_->xxh = XXH3_createState();
    if (!state_->sha && !state_->xxh)
        throw Error("Out of memory for a checksum");
}

FileHasher::~FileHasher() = default;

// Called at the start of each HashFd, so one hasher serves many files, and a run cut short leaves
// nothing that reaches the next one.
void FileHasher::Begin() {
    if (state_->sha) {
        if (EVP_DigestInit_ex(state_->sha, EVP_sha256(), nullptr) != 1)
            throw Error("SHA-256 is not available");
    } else {
        XXH3_128bits_reset(state_->xxh);
    }
}

void FileHasher::Update(const void* data, std::size_t size) {
    if (state_->sha)
        EVP_DigestUpdate(state_->sha, data, size);
    else
        XXH3_128bits_update(state_->xxh, data, size);
}

std::string FileHasher::Finish() {
    if (state_->sha) {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(state_->sha, out, &n);
        return std::string(reinterpret_cast<const char*>(out), n);
    }
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, XXH3_128bits_digest(state_->xxh));
    // The canonical form is the 16 digest bytes in big-endian order, the same on any host.
    return std::string(reinterpret_cast<const char*>(c.digest), sizeof c.digest);
}

HashResult FileHasher::HashFd(int fd, const std::function<bool()>& keepGoing,
                              const std::function<void(std::size_t)>& bytesRead) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Begin();
    HashResult r;
    off_t offset = 0;
    int failures = 0;
    for (;;) {
        ssize_t n = ReadAt(fd, buffer_.get(), kReadBytes, offset);
        // EINTR is retried without counting. EIO is retried at the same offset up to kRetries
        // times in a row, and the count resets after each good read. Any other error, or one more
        // EIO, ends the file with errno and the offset reached.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A scratched disc: the same place again a few times, then the file is given up.
            if (++failures <= kRetries && errno == EIO)
                continue;
            r.Error = errno;
            r.Offset = offset;
            return r;
        }
        if (n == 0)
            break;
        failures = 0;
        Update(buffer_.get(), static_cast<std::size_t>(n));
        offset += n;
        if (bytesRead)
            bytesRead(static_cast<std::size_t>(n));
        // Checked after each chunk; a cancel throws ScanCancelled and the digest is abandoned.
        if (keepGoing && !keepGoing())
            throw ScanCancelled();
    }
    r.Ok = true;
    r.Digest = Finish();
    r.Offset = offset;
    return r;
}

// Each byte becomes two lower-case hex digits, high half first: byte 0x3F gives "3f".
std::string DigestHex(std::string_view digest) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (char c : digest) {
        auto b = static_cast<unsigned char>(c);
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

} // namespace tavrel
