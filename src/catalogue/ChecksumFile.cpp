/*
 * Reads and writes the per-disc checksum file. SerializeChecksums lays a DiscChecksums out as a
 * 24-byte prologue, one status-led entry per file and a trailing XXH3-64 check. ParseChecksums
 * reverses that and rejects any deviation with a FormatError that names the byte offset.
 * DiscChecksums keeps its status list, a fixed-stride digest buffer and a sorted failure list in
 * step, so entries must be added in file order. LoadDiscChecksums finds the file beside a content
 * file and parses it, accepting it only when disc number, file count and entries stamp match the
 * tree; every failure becomes nullopt with a reason.
 */
#include "catalogue/ChecksumFile.h"

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "platform/Error.h"
#include "platform/Files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <xxhash.h>

namespace tavrel {

namespace {

constexpr char kMagic[4] = {'C', 'D', 'H', 0x1A};
constexpr std::uint8_t kVersion = 1;
// Bytes before the first entry: 4 magic + 1 version + 1 algorithm + 2 reserved + 4 number + 8
// stamp + 4 count = 24.
constexpr std::size_t kPrologue = 24;
constexpr std::size_t kCheck = 8;
// A checksum file is small: 33 bytes a file at most. Anything beyond this is no checksum file.
constexpr std::uint64_t kMaxFileBytes = 1ULL << 30;

// Appends the low `bytes` bytes of v, least significant first; v = 0x0102 with bytes = 2 appends
// 0x02 then 0x01, and higher bits are dropped.
void PutLe(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// There is no bounds check: callers must already know that at + bytes lies within b.
std::uint64_t GetLe(std::string_view b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t{static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)])}
             << (8 * i);
    return v;
}

[[noreturn]] void Damaged(const std::string& fileName, std::size_t offset,
                          const std::string& what) {
    throw FormatError(fileName + ": " + what + " at byte " + std::to_string(offset));
}

} // namespace

const char* ChecksumAlgorithmName(ChecksumAlgorithm a) {
    return a == ChecksumAlgorithm::Sha256 ? "SHA-256" : "XXH3-128";
}

// Dashes, underscores and spaces are dropped and letters lowercased, so "XXH3-128" becomes
// "xxh3128" and "SHA 256" becomes "sha256" before the comparison.
std::optional<ChecksumAlgorithm> ParseChecksumAlgorithm(std::string_view text) {
    std::string t;
    for (char c : text)
        if (c != '-' && c != '_' && c != ' ')
            t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "xxh3128" || t == "xxh3" || t == "xxhash")
        return ChecksumAlgorithm::Xxh3_128;
    if (t == "sha256")
        return ChecksumAlgorithm::Sha256;
    return std::nullopt;
}

std::size_t DigestSize(ChecksumAlgorithm a) {
    return a == ChecksumAlgorithm::Sha256 ? 32 : 16;
}

DiscChecksums::DiscChecksums(ChecksumAlgorithm algorithm)
    : algorithm_(algorithm) {}

std::string_view DiscChecksums::Digest(std::size_t file) const {
    if (file >= status_.size() || status_[file] != Hashed)
        return {};
    std::size_t n = DigestSize(algorithm_);
    // Digests sit at a fixed stride; file 2 under XXH3-128 starts at byte 32 of digests_.
    return std::string_view(digests_).substr(file * n, n);
}

const DiscChecksums::Failure* DiscChecksums::FailureOf(std::size_t file) const {
    // The binary search needs failures_ sorted by File, which holds because AddUnreadable appends
    // with the current count, and that count only grows.
    auto it = std::lower_bound(failures_.begin(), failures_.end(), file,
                               [](const Failure& f, std::size_t i) { return f.File < i; });
    return it != failures_.end() && it->File == file ? &*it : nullptr;
}

void DiscChecksums::AddHashed(std::string_view digest) {
    std::size_t n = DigestSize(algorithm_);
    if (digest.size() != n)
        throw Error("A digest of " + std::to_string(digest.size()) + " bytes is no " +
                    ChecksumAlgorithmName(algorithm_) + " digest");
    status_.push_back(Hashed);
    digests_.append(digest);
    ++hashed_;
}

void DiscChecksums::AddUnreadable(int error, std::int64_t offset) {
    // File is taken before status_ grows, so it equals this entry's position.
    failures_.push_back({static_cast<std::uint32_t>(status_.size()), error, offset});
    status_.push_back(Unreadable);
    // Zero-filled slot keeps every later digest at file * DigestSize.
    digests_.append(DigestSize(algorithm_), '\0');
}

void DiscChecksums::AddNotHashed() {
    status_.push_back(NotHashed);
    digests_.append(DigestSize(algorithm_), '\0');
}

std::string ChecksumFileName(std::int32_t number, const std::string& folder) {
    return folder + "Disc" + std::to_string(number) + ".cdh";
}

std::string ChecksumFileBeside(const std::string& contentFile) {
    std::string s = contentFile;
    if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".cdc") == 0)
        s.resize(s.size() - 4);
    return s + ".cdh";
}

std::uint64_t Xxh3_64(std::string_view bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

std::string SerializeChecksums(const DiscChecksums& sums) {
    std::string out(kMagic, 4);
    out += static_cast<char>(kVersion);
    out += static_cast<char>(sums.Algorithm());
    PutLe(out, 0, 2);
    // The cast keeps the bit pattern of a negative disc number, which ParseChecksums casts back to
    // Int32.
    PutLe(out, static_cast<std::uint32_t>(sums.Number), 4);
    PutLe(out, sums.Stamp, 8);
    PutLe(out, sums.Count(), 4);
    for (std::size_t i = 0; i < sums.Count(); ++i) {
        DiscChecksums::Status s = sums.StatusOf(i);
        out += static_cast<char>(s);
        if (s == DiscChecksums::Hashed) {
            out.append(sums.Digest(i));
        } else if (s == DiscChecksums::Unreadable) {
            const DiscChecksums::Failure* f = sums.FailureOf(i);
            // An unreadable entry without a recorded failure is written as error 0 at offset 0.
            PutLe(out, static_cast<std::uint32_t>(f ? f->Error : 0), 4);
            PutLe(out, static_cast<std::uint64_t>(f ? f->Offset : 0), 8);
        }
    }
    // The check covers every byte written so far, prologue and entries alike.
    PutLe(out, Xxh3_64(out), 8);
    return out;
}

DiscChecksums ParseChecksums(std::string_view b, const std::string& fileName) {
    // Size is checked first so the fixed-offset reads of the prologue and the check stay inside b.
    if (b.size() < kPrologue + kCheck)
        Damaged(fileName, b.size(), "the file is cut short");
    if (std::memcmp(b.data(), kMagic, 4) != 0)
        Damaged(fileName, 0, "no checksum file signature");
    if (static_cast<std::uint8_t>(b[4]) != kVersion)
        Damaged(fileName, 4, "unknown version " + std::to_string(static_cast<unsigned char>(b[4])));
    auto algo = static_cast<std::uint8_t>(b[5]);
    if (algo != 1 && algo != 2)
        Damaged(fileName, 5, "unknown algorithm " + std::to_string(algo));
    std::size_t end = b.size() - kCheck;
    // The check is verified before any count or entry is trusted.
    if (GetLe(b, end, 8) != Xxh3_64(b.substr(0, end)))
        Damaged(fileName, end, "the check does not match");
    DiscChecksums sums(static_cast<ChecksumAlgorithm>(algo));
    sums.Number = static_cast<std::int32_t>(GetLe(b, 8, 4));
    sums.Stamp = GetLe(b, 12, 8);
    std::uint64_t n = GetLe(b, 20, 4);
    // Every entry takes at least one byte, so the count cannot exceed the bytes between prologue
    // and check; a 40-byte file has end = 32 and room for at most 8 entries.
    if (n > end - kPrologue)
        Damaged(fileName, 20, "a file count of " + std::to_string(n) + " exceeds the file");
    const std::size_t digest = DigestSize(sums.Algorithm());
    std::size_t at = kPrologue;
    for (std::uint64_t i = 0; i < n; ++i) {
        // Each branch checks the remaining bytes before it reads, so no read passes end even when
        // the count lied.
        if (at >= end)
            Damaged(fileName, at, "the entries are cut short");
        auto s = static_cast<std::uint8_t>(b[at++]);
        switch (s) {
        case DiscChecksums::NotHashed:
            sums.AddNotHashed();
            break;
        case DiscChecksums::Hashed:
            if (end - at < digest)
                Damaged(fileName, at, "a digest is cut short");
            sums.AddHashed(b.substr(at, digest));
            at += digest;
            break;
        case DiscChecksums::Unreadable:
            if (end - at < 12)
                Damaged(fileName, at, "an unreadable mark is cut short");
            sums.AddUnreadable(static_cast<std::int32_t>(GetLe(b, at, 4)),
                               static_cast<std::int64_t>(GetLe(b, at + 4, 8)));
            at += 12;
            break;
        default:
            // at - 1 points back at the status byte just consumed.
            Damaged(fileName, at - 1, "unknown entry status " + std::to_string(s));
        }
    }
    // A valid file ends exactly where its last entry does; leftover bytes mean damage.
    if (at != end)
        Damaged(fileName, at, "bytes follow the last entry");
    return sums;
}

// Any change in a name, size, time, comment or folder shape of the tree changes these bytes and so
// the stamp.
std::uint64_t EntriesStamp(const DiscContent& content) {
    std::string entries;
    WriteEntries(entries, content);
    return Xxh3_64(entries);
}

std::optional<DiscChecksums> LoadDiscChecksums(const TCDCDisc& disc, std::string* reason) {
    return LoadDiscChecksums(disc, disc.Tree(), reason);
}

std::optional<DiscChecksums> LoadDiscChecksums(const TCDCDisc& disc, const DiscContent& tree,
                                               std::string* reason) {
    auto fail = [&](const std::string& why) -> std::optional<DiscChecksums> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    const std::string path = ChecksumFileBeside(disc.ContentFile());
    if (!FileExists(path))
        return fail("the disc has no checksums");
    try {
        // Size is checked before the whole file is read into memory.
        if (FileSize(path) > kMaxFileBytes)
            return fail(path + " is too large for a checksum file");
        DiscChecksums sums = ParseChecksums(ReadWholeFile(path), path);
        if (sums.Number != disc.Number)
            return fail(path + " belongs to disc number " + std::to_string(sums.Number));
        std::size_t files = 0;
        // Only records that are neither the head nor folders count, matching the file entries the
        // checksum file holds one entry each for.
        for (const TCDCFileRec& r : tree.Records)
            files += !r.IsHead() && !r.IsFolder();
        if (sums.Count() != files || sums.Stamp != EntriesStamp(tree))
            return fail(path + " belongs to another scan of the disc");
        return sums;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace tavrel
