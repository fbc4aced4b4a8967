/*
 * Finds groups of files that are copies of one another across the catalogue's discs, and from
 * those groups how much of each disc is also held elsewhere. Group reads the discs twice through
 * WalkDiscs. The first reading keeps only a 16-byte entry per file (the hash of its key, its disc
 * and its record) in EntryStore, which then gives back the entries whose hash occurs more than
 * once. The second reading revisits only the discs holding such entries and collects names, paths
 * and digests for them. These candidates are sorted by hash, split by their true key and emitted
 * as groups pointing into Copies and Texts; FindDuplicates and FindRedundantDiscs both wrap Group.
 */
#include "search/Duplicates.h"

#include "catalogue/Base.h"
#include "catalogue/ChecksumFile.h"
#include "platform/Error.h"
#include "search/DiscWalk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace tavrel {

namespace {

// Multiplying a byte value by kOnes repeats it in all eight bytes of a word.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// "A" to "Z" in each of eight bytes become "a" to "z"; every other byte stays.
std::uint64_t LowerAscii8(std::uint64_t x) {
    // Working on the low seven bits keeps each byte's sums below 0x100, so no carry crosses into
    // the next byte.
    const std::uint64_t low7 = x & (0x7F * kOnes);
    const std::uint64_t aboveZ = low7 + (0x7F - 'Z') * kOnes; // top bit: byte > 'Z'
    const std::uint64_t fromA = low7 + (0x80 - 'A') * kOnes;  // top bit: byte >= 'A'
    // Example for 'A' (0x41): aboveZ's byte is 0x66 with its top bit clear and fromA's is 0x80
    // with it set, so the xor flags the byte. ~x confirms the byte is below 0x80, and the flag
    // shifted down by two is 0x20, making 0x61, 'a'. For '[' (0x5B) both sums have the top bit set
    // and the xor clears the flag.
    const std::uint64_t upper = ~x & (fromA ^ aboveZ) & (0x80 * kOnes);
    return x | (upper >> 2);
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return h;
}

// Hashes eight bytes at a time after folding ASCII capitals, so names that CompareFolded finds
// equal always get the same hash. The length is mixed into the seed.
std::uint64_t FoldedNameHash(std::string_view name) {
    constexpr std::uint64_t k = 0x9FB21C651E98DF25ULL;
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ name.size();
    const char* p = name.data();
    std::size_t n = name.size();
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = std::rotl((h ^ LowerAscii8(w)) * k, 29);
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        // The last 1 to 7 bytes go into a zeroed word; the zero bytes stay zero under LowerAscii8.
        std::memcpy(&w, p, n);
        h = std::rotl((h ^ LowerAscii8(w)) * k, 29);
    }
    return h;
}

// Compares unsigned bytes after folding only "A" to "Z". A name that is a prefix of the other
// sorts first: "abc" before "ABCD".
int CompareFolded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// One file considered: the hash of its key and where it is.
struct Entry {
    std::uint64_t Hash;
    std::uint32_t Disc;
    RecIndex Record;

    // The disc goes in the upper 32 bits and the record in the lower, so comparing Place values
    // orders by disc, then by record.
    std::uint64_t Place() const { return (std::uint64_t{Disc} << 32) | Record; }
};
// 16 bytes per entry is what makes EntryStore's 1,024 blocks of 256 entries a 4 MiB slab.
static_assert(sizeof(Entry) == 16);

// Heads and folders are left out, as VisitDiscContent gives no File for them.
bool IsFile(const TCDCFileRec& r) {
    return !r.IsHead() && !r.IsFolder();
}

struct DiscTotals {
    std::int64_t Files = 0;
    std::int64_t Bytes = 0;
    // Read is cleared again for a disc skipped in the second reading; FindRedundantDiscs leaves
    // out discs whose Read is false.
    bool Read = false; // the disc was read
};

bool Asked(const DuplicateCallbacks& cb) {
    return cb.Cancelled && cb.Cancelled();
}

std::uint64_t SizeHash(std::int64_t size) {
    // Both KeyHash and DigestHash mix in the size, and compareKey also checks the size first.
    return Mix(static_cast<std::uint64_t>(size) + 0x632BE59BD9B4E019ULL);
}

// For NameSize, the folded name and the size are hashed; for any other key, the size and the time.
// Equal keys always give equal hashes, while unequal keys may collide, which compareKey sorts out
// later.
std::uint64_t KeyHash(DuplicateKey key, std::string_view name, std::int64_t size,
                      std::uint32_t time) {
    if (key == DuplicateKey::NameSize)
        return Mix(FoldedNameHash(name) ^ SizeHash(size));
    return Mix(SizeHash(size) ^ (std::uint64_t{time} * 0x8CB92BA72F3D8DD7ULL));
}

// Only the digest's first eight bytes enter the hash. Callers pass only digests of at least eight
// bytes, and compareKey compares the whole digest.
std::uint64_t DigestHash(std::string_view digest, std::int64_t size) {
    std::uint64_t w;
    std::memcpy(&w, digest.data(), 8);
    return Mix(SizeHash(size) ^ w);
}

// The first reading: an entry for every file of at least the minimum size (names and times as
// the key needs them; nothing is kept of the names).
class KeyWalk final : public ContentEntryVisitor {
public:
    KeyWalk(DuplicateKey key, std::int64_t minSize, std::uint32_t disc, std::vector<Entry>& out,
            DiscTotals& totals)
        : key_(key)
        , minSize_(minSize)
        , disc_(disc)
        , out_(out)
        , totals_(totals) {}

    void File(std::string_view name, std::int64_t size, std::uint32_t time,
              std::string_view) override {
        // The record is counted before the size check, so the numbers stay those of a loaded tree
        // (a folder takes two) and match what CandidateWalk counts in the second reading.
        const RecIndex record = next_++;
        if (size < minSize_)
            return;
        out_.push_back({KeyHash(key_, name, size, time), disc_, record});
        ++totals_.Files;
        // Bytes stop at INT64_MAX instead of overflowing.
        totals_.Bytes = SaturatingAdd(totals_.Bytes, size);
    }
    void BeginFolder(std::string_view, std::uint32_t, std::string_view) override { next_ += 2; }
    void EndFolder(std::int64_t) override {}

private:
    DuplicateKey key_;
    std::int64_t minSize_;
    std::uint32_t disc_;
    std::vector<Entry>& out_;
    DiscTotals& totals_;
    RecIndex next_ = 1;
};

// A file read again because its hash is shared: what its key and its place in the result need.
// Its texts (in the walk's own buffer, then in the result's Texts): the path within its disc (or
// only the name when no paths are wanted), then the digest for the Content key.
struct Candidate {
    std::uint64_t Hash = 0;
    std::int64_t Size = 0;
    std::uint32_t Disc = 0;
    RecIndex Record = kNoRec;
    std::uint32_t Time = 0;
    std::uint32_t NameLength = 0;
    // PathLength covers the whole text, including the name, which is its last NameLength bytes;
    // the digest follows right after.
    std::uint32_t PathLength = 0;
    std::uint32_t DigestLength = 0;
    // TextAt is an offset into the walk's own text while reading, and is shifted into the result's
    // Texts when the discs' texts are joined.
    std::uint64_t TextAt = 0;

    std::uint64_t Place() const { return (std::uint64_t{Disc} << 32) | Record; }
};

// The wanted files of one disc, by record.
struct Wanted {
    RecIndex Record;
    std::uint64_t Hash;
};

class CandidateWalk final : public ContentEntryVisitor {
public:
    CandidateWalk(DuplicateKey key, const std::vector<Wanted>& wanted, std::uint32_t disc,
                  bool paths, std::vector<Candidate>& out, std::string& texts)
        : key_(key)
        , wanted_(wanted)
        , disc_(disc)
        , paths_(paths)
        , out_(out)
        , texts_(texts) {}

    void File(std::string_view name, std::int64_t size, std::uint32_t time,
              std::string_view) override {
        const RecIndex record = place_.NextFile();
        // wanted is sorted by record and records only grow during a walk, so the single cursor k_
        // finds every wanted file in one pass.
        if (k_ == wanted_.size() || wanted_[k_].Record != record)
            return;
        Candidate c;
        c.Hash = wanted_[k_++].Hash;
        // A different hash for the same record means the content file is no longer the one read
        // the first time; the Error makes WalkDiscs skip this disc.
        if (KeyHash(key_, name, size, time) != c.Hash)
            throw Error("the disc changed while it was read");
        c.Size = size;
        c.Disc = disc_;
        c.Record = record;
        c.Time = time;
        c.TextAt = texts_.size();
        // With paths the text holds the open folders and then the name, "a/b/c"; without paths it
        // holds only "c".
        if (paths_)
            place_.AppendPath(texts_, name);
        else
            texts_.append(name);
        c.NameLength = static_cast<std::uint32_t>(name.size());
        c.PathLength = static_cast<std::uint32_t>(texts_.size() - c.TextAt);
        out_.push_back(c);
    }
    void BeginFolder(std::string_view name, std::uint32_t, std::string_view) override {
        place_.EnterFolder(name);
    }
    void EndFolder(std::int64_t) override { place_.LeaveFolder(); }
    // Every wanted file was found.
    bool Complete() const { return k_ == wanted_.size(); }

private:
    DuplicateKey key_;
    const std::vector<Wanted>& wanted_;
    std::uint32_t disc_;
    bool paths_;
    std::vector<Candidate>& out_;
    std::string& texts_;
    EntryPlace place_;
    std::size_t k_ = 0;
};

// The checksums of a disc read for the Content key, or an Error naming why there are none.
DiscChecksums ChecksumsOf(DiscReader& reader) {
    // The tree comes first because the checksums are matched to its records. The reader keeps the
    // tree, so the caller's BuildTree afterwards reads nothing. When LoadDiscChecksums gives
    // nothing, its reason is raised and the disc is skipped.
    const DiscContent& tree = reader.BuildTree();
    std::string reason;
    std::optional<DiscChecksums> sums = LoadDiscChecksums(reader.Disc(), tree, &reason);
    if (!sums)
        throw Error(reason);
    return std::move(*sums);
}

// The entries of every disc, spread as they come into 4,096 buckets by the top bits of their
// hashes; each bucket is a list of small blocks that never move, carved from large slabs.
class EntryStore {
public:
    // The top 12 bits of a hash choose its bucket, so equal hashes always share a bucket and each
    // bucket can be searched for repeats on its own.
    static constexpr int kBits = 12;
    static constexpr std::size_t kBlock = 256;       // entries
    static constexpr std::size_t kSlabBlocks = 1024; // 4 MiB

    EntryStore()
        : buckets_(std::size_t{1} << kBits) {}

    // Under the caller's lock.
    void Append(const std::vector<Entry>& entries) {
        for (const Entry& e : entries) {
            Bucket& b = buckets_[e.Hash >> (64 - kBits)];
            // A bucket with no block, or with a full last block, gets a fresh block. Stored
            // entries never move, so growing a bucket copies nothing.
            if (b.used == kBlock || b.blocks.empty()) {
                b.blocks.push_back(NewBlock());
                b.used = 0;
            }
            b.blocks.back()[b.used++] = e;
        }
        count_ += entries.size();
    }
    std::size_t Count() const { return count_; }

    // The entries whose hash occurs more than once, by hash. Each bucket is gathered and sorted
    // in turn (and freed), the buckets on two threads.
    std::vector<Entry> Shared() {
        // shared[0] takes the lower half of the buckets and shared[1] the upper half. Since a
        // bucket is chosen by the hash's top bits, appending the second to the first keeps the
        // whole result sorted by hash.
        std::vector<Entry> shared[2];
        auto sortBuckets = [&](std::size_t from, std::size_t to, std::vector<Entry>& out) {
            std::vector<Entry> all;
            for (std::size_t k = from; k < to; ++k) {
                Bucket& b = buckets_[k];
                all.clear();
                for (std::size_t n = 0; n < b.blocks.size(); ++n) {
                    const Entry* block = b.blocks[n];
                    all.insert(all.end(), block,
                               block + (n + 1 == b.blocks.size() ? b.used : kBlock));
                }
                // The bucket is emptied as soon as it is gathered; its blocks stay in the slabs
                // until both halves are done.
                b = Bucket();
                std::sort(all.begin(), all.end(),
                          [](const Entry& x, const Entry& y) { return x.Hash < y.Hash; });
                // Keeps only runs of two or more equal hashes: hashes 5, 5, 7 keep both 5s and
                // drop the 7.
                for (auto i = all.begin(); i != all.end();) {
                    auto j = i + 1;
                    while (j != all.end() && j->Hash == i->Hash)
                        ++j;
                    if (j - i >= 2)
                        out.insert(out.end(), i, j);
                    i = j;
                }
            }
        };
        const std::size_t buckets = buckets_.size();
        // A second thread is used only for at least 65,536 entries, and only when two or more
        // hardware threads are reported.
        if (count_ >= (1u << 16) && std::thread::hardware_concurrency() >= 2) {
            std::thread low([&] { sortBuckets(0, buckets / 2, shared[0]); });
            sortBuckets(buckets / 2, buckets, shared[1]);
            low.join();
        } else {
            sortBuckets(0, buckets, shared[0]);
        }
        count_ = 0;
        // Every slab is freed at once, after both halves have finished reading from them.
        slabs_.clear();
        shared[0].insert(shared[0].end(), shared[1].begin(), shared[1].end());
        return std::move(shared[0]);
    }

private:
    struct Bucket {
        std::vector<Entry*> blocks;
        std::size_t used = 0; // in the last block
    };

    Entry* NewBlock() {
        if (slabs_.empty() || slabUsed_ == kSlabBlocks) {
            slabs_.push_back(std::make_unique_for_overwrite<Entry[]>(kSlabBlocks * kBlock));
            slabUsed_ = 0;
        }
        // Blocks are carved from the current slab in order; a new slab is allocated only after all
        // 1,024 blocks of the current one are handed out.
        return slabs_.back().get() + kBlock * slabUsed_++;
    }

    std::vector<Bucket> buckets_;
    std::vector<std::unique_ptr<Entry[]>> slabs_;
    std::size_t slabUsed_ = 0;
    std::size_t count_ = 0;
};

// The groups of copies; totals (when given) gets the files and bytes considered per disc.
DuplicateResult Group(TCDCBase& base, const DuplicateOptions& options,
                      const DuplicateCallbacks& callbacks, std::vector<DiscTotals>* totals,
                      bool paths) {
    DuplicateResult out;
    // A negative minimum counts as 0.
    const std::int64_t minSize = std::max<std::int64_t>(options.MinSize, 0);
    const bool byContent = options.Key == DuplicateKey::Content;
    const std::size_t discs = static_cast<std::size_t>(base.Count());
    std::vector<DiscTotals> discTotals(discs);

    // The first reading: each disc's entries, kept once the disc was read in full.
    EntryStore store;
    std::mutex storeMutex;
    WalkDiscs(
        base, options.Discs, callbacks,
        [&](DiscReader& reader) {
            const auto d = static_cast<std::uint32_t>(reader.Index());
            // The vector is reused per worker thread across discs. Its entries reach the store
            // only after the disc's reading has returned, so a disc that fails partway adds
            // nothing.
            thread_local std::vector<Entry> entries;
            entries.clear();
            DiscTotals t;
            if (byContent) {
                const DiscChecksums sums = ChecksumsOf(reader);
                const DiscContent& tree = reader.BuildTree();
                // file counts file records, the index the checksums use. It advances before the
                // size check so that it stays aligned with the digests.
                std::size_t file = 0;
                for (std::size_t i = 0; i < tree.Records.size(); ++i) {
                    const TCDCFileRec& r = tree.Records[i];
                    if (!IsFile(r))
                        continue;
                    const std::string_view digest = sums.Digest(file++);
                    if (r.Size < minSize || digest.size() < 8)
                        continue; // small, not hashed, or unreadable
                    entries.push_back({DigestHash(digest, r.Size), d, static_cast<RecIndex>(i)});
                    ++t.Files;
                    t.Bytes = SaturatingAdd(t.Bytes, r.Size);
                }
            } else {
                KeyWalk walk(options.Key, minSize, d, entries, t);
                reader.Visit(walk);
            }
            t.Read = true;
            // The lock guards the shared store; discTotals[d] is this disc's own slot.
            std::lock_guard lock(storeMutex);
            store.Append(entries);
            discTotals[d] = t;
        },
        out.Skipped, out.Cancelled);
    // After a cancel nothing is grouped, and FilesConsidered stays 0.
    if (out.Cancelled)
        return out;
    // The count is taken before Shared, which resets it.
    out.FilesConsidered = static_cast<std::int64_t>(store.Count());
    if (totals)
        *totals = std::move(discTotals);
    // Cancel is asked again between the heavy steps, because no walk is asking it here.
    if (Asked(callbacks)) {
        out.Cancelled = true;
        return out;
    }
    std::vector<Entry> entries = store.Shared();
    if (Asked(callbacks)) {
        out.Cancelled = true;
        return out;
    }

    // The files of runs of equal hashes, by disc and record, to be read again.
    std::vector<std::vector<Wanted>> wanted(discs);
    std::vector<int> again;
    // Each disc's wanted files are sorted by record below, so its second reading finds them in one
    // pass; the entries are freed right after.
    for (const Entry& e : entries)
        wanted[e.Disc].push_back({e.Record, e.Hash});
    std::vector<Entry>().swap(entries);
    for (std::size_t d = 0; d < discs; ++d) {
        if (wanted[d].empty())
            continue;
        std::sort(wanted[d].begin(), wanted[d].end(),
                  [](const Wanted& a, const Wanted& b) { return a.Record < b.Record; });
        again.push_back(static_cast<int>(d));
    }

    // The second reading: keys and paths of those files.
    std::vector<std::vector<Candidate>> found(discs);
    std::vector<std::string> texts(discs);
    std::vector<SkippedDisc> lost;
    // The second reading only asks Cancelled; Progress is not called for it.
    DuplicateCallbacks askOnly;
    askOnly.Cancelled = callbacks.Cancelled;
    if (!again.empty())
        WalkDiscs(
            base, again, askOnly,
            [&](DiscReader& reader) {
                const auto d = static_cast<std::uint32_t>(reader.Index());
                std::vector<Candidate> mine;
                std::string text;
                if (byContent) {
                    const DiscChecksums sums = ChecksumsOf(reader);
                    const DiscContent& tree = reader.BuildTree();
                    std::size_t k = 0, file = 0;
                    const std::vector<Wanted>& w = wanted[d];
                    // The loop stops once every wanted record is found. file advances on every
                    // file record before the match, so the digest index stays right.
                    for (std::size_t i = 0; i < tree.Records.size() && k < w.size(); ++i) {
                        const TCDCFileRec& r = tree.Records[i];
                        if (!IsFile(r))
                            continue;
                        const std::string_view digest = sums.Digest(file++);
                        if (w[k].Record != i)
                            continue;
                        Candidate c;
                        c.Hash = w[k++].Hash;
                        // A digest that is too short, or a different hash for the same record,
                        // means the files changed since the first reading.
                        if (digest.size() < 8 || DigestHash(digest, r.Size) != c.Hash)
                            throw Error("the disc changed while it was read");
                        c.Size = r.Size;
                        c.Disc = d;
                        c.Record = static_cast<RecIndex>(i);
                        c.Time = r.Time;
                        c.TextAt = text.size();
                        const std::string_view name = tree.Name(r);
                        // Each candidate's text is the folder path (when paths are wanted), then
                        // the name, then the digest, which digestOf finds right after PathLength.
                        if (paths)
                            text += PathOf(tree, r.Parent);
                        text.append(name);
                        c.NameLength = static_cast<std::uint32_t>(name.size());
                        c.PathLength = static_cast<std::uint32_t>(text.size() - c.TextAt);
                        text.append(digest);
                        c.DigestLength = static_cast<std::uint32_t>(digest.size());
                        mine.push_back(c);
                    }
                    // Wanted records left unfound also mean the disc changed.
                    if (k < w.size())
                        throw Error("the disc changed while it was read");
                } else {
                    CandidateWalk walk(options.Key, wanted[d], d, paths, mine, text);
                    reader.Visit(walk);
                    if (!walk.Complete())
                        throw Error("the disc changed while it was read");
                }
                // found and texts have one slot per disc, so workers write to them without a lock.
                found[d] = std::move(mine);
                texts[d] = std::move(text);
            },
            lost, out.Cancelled);
    if (out.Cancelled)
        return out;
    // A disc that could not be read again (changed meanwhile) counts as skipped.
    for (SkippedDisc& s : lost) {
        // The disc's entries stay counted in FilesConsidered, but none of its files enter a group.
        // Its Read flag is cleared so FindRedundantDiscs leaves it out.
        if (totals)
            (*totals)[static_cast<std::size_t>(s.Index)].Read = false;
        out.Skipped.push_back(std::move(s));
    }
    std::vector<std::vector<Wanted>>().swap(wanted);

    std::vector<Candidate> candidates;
    {
        // The sizes are summed first so that candidates and Texts are each allocated once.
        std::size_t n = 0, bytes = 0;
        for (std::size_t d = 0; d < discs; ++d) {
            n += found[d].size();
            bytes += texts[d].size();
        }
        candidates.reserve(n);
        out.Texts.reserve(bytes);
        for (std::size_t d = 0; d < discs; ++d) {
            const std::uint64_t shift = out.Texts.size();
            for (Candidate c : found[d]) {
                // TextAt was relative to this disc's own text; adding the length of Texts so far
                // makes it an offset into the joined Texts. If earlier discs added 120 bytes, a
                // TextAt of 8 becomes 128.
                c.TextAt += shift;
                candidates.push_back(c);
            }
            out.Texts += texts[d];
            std::vector<Candidate>().swap(found[d]);
            std::string().swap(texts[d]);
        }
    }
    // Equal hashes become adjacent runs, and within a run copies are ordered by disc, then record.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.Hash != b.Hash ? a.Hash < b.Hash : a.Place() < b.Place();
    });

    const std::string_view all = out.Texts;
    auto nameOf = [&](const Candidate& c) {
        return all.substr(c.TextAt + c.PathLength - c.NameLength, c.NameLength);
    };
    auto digestOf = [&](const Candidate& c) {
        return all.substr(c.TextAt + c.PathLength, c.DigestLength);
    };
    // Orders the candidates of one run of equal hashes by their true key.
    auto compareKey = [&](const Candidate& a, const Candidate& b) {
        if (a.Size != b.Size)
            return a.Size < b.Size ? -1 : 1;
        if (options.Key == DuplicateKey::NameSize)
            return CompareFolded(nameOf(a), nameOf(b));
        if (byContent) {
            const int c = digestOf(a).compare(digestOf(b));
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        if (a.Time != b.Time)
            return a.Time < b.Time ? -1 : 1;
        return 0;
    };

    for (std::size_t i = 0, total = candidates.size(); i < total;) {
        std::size_t j = i + 1;
        while (j < total && candidates[j].Hash == candidates[i].Hash)
            ++j;
        if (j - i >= 2) {
            // The stable sort keeps disc-and-record order within each equal key, so a group's
            // copies come out by disc, then record. FindRedundantDiscs relies on the copies of one
            // disc being adjacent.
            std::stable_sort(
                candidates.begin() + static_cast<std::ptrdiff_t>(i),
                candidates.begin() + static_cast<std::ptrdiff_t>(j),
                [&](const Candidate& a, const Candidate& b) { return compareKey(a, b) < 0; });
            for (std::size_t g = i; g < j;) {
                std::size_t h = g + 1;
                int discCount = 1;
                while (h < j && compareKey(candidates[g], candidates[h]) == 0) {
                    // Copies of one key are ordered by disc, so each change of disc between
                    // neighbours is one more disc, and discCount ends as the number of distinct
                    // discs.
                    discCount += candidates[h].Disc != candidates[h - 1].Disc;
                    ++h;
                }
                const std::size_t copies = h - g;
                // A run may hold several keys that only share a hash. Each key with two or more
                // copies becomes a group; with AcrossDiscsOnly, only when its copies span two
                // discs.
                if (copies >= 2 && (discCount >= 2 || !options.AcrossDiscsOnly)) {
                    DuplicateGroup group;
                    group.Size = candidates[g].Size;
                    // First and Count mark a contiguous slice of Copies; sorting Groups later does
                    // not move Copies.
                    group.First = static_cast<std::uint32_t>(out.Copies.size());
                    group.Count = static_cast<std::uint32_t>(copies);
                    group.DiscCount = discCount;
                    // One copy counts as needed: 3 copies of 100 bytes waste 200.
                    group.Wasted = SaturatingMul(group.Size, static_cast<std::int64_t>(copies - 1));
                    out.WastedBytes = SaturatingAdd(out.WastedBytes, group.Wasted);
                    out.Groups.push_back(group);
                    for (std::size_t k = g; k < h; ++k) {
                        const Candidate& c = candidates[k];
                        out.Copies.push_back({static_cast<std::int32_t>(c.Disc), c.Record, c.Time,
                                              c.NameLength, c.TextAt, c.PathLength});
                    }
                }
                g = h;
            }
        }
        i = j;
    }

    // Biggest waste first, then larger files, then by the first copy's disc and record, so ties
    // come out in a fixed order.
    std::sort(out.Groups.begin(), out.Groups.end(),
              [&](const DuplicateGroup& a, const DuplicateGroup& b) {
                  if (a.Wasted != b.Wasted)
                      return a.Wasted > b.Wasted;
                  if (a.Size != b.Size)
                      return a.Size > b.Size;
                  const FileRef& fa = out.Copies[a.First];
                  const FileRef& fb = out.Copies[b.First];
                  if (fa.Disc != fb.Disc)
                      return fa.Disc < fb.Disc;
                  return fa.Record < fb.Record;
              });
    return out;
}

} // namespace

// Overflow in either direction gives INT64_MAX.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return INT64_MAX;
    return r;
}

std::int64_t SaturatingMul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return INT64_MAX;
    return r;
}

bool SameNameFolded(std::string_view a, std::string_view b) {
    return CompareFolded(a, b) == 0;
}

DuplicateResult FindDuplicates(TCDCBase& base, const DuplicateOptions& options,
                               const DuplicateCallbacks& callbacks) {
    return Group(base, options, callbacks, nullptr, true);
}

// The share is by bytes. For a disc whose considered files are all empty it is by file count, and
// it is 0 when nothing was considered: 300 of 1,200 bytes gives 0.25.
double DiscCoverage::Share() const {
    if (Bytes > 0)
        return static_cast<double>(CoveredBytes) / static_cast<double>(Bytes);
    if (Files > 0)
        return static_cast<double>(CoveredFiles) / static_cast<double>(Files);
    return 0;
}

RedundancyResult FindRedundantDiscs(TCDCBase& base, const DuplicateOptions& optionsIn,
                                    const DuplicateCallbacks& callbacks) {
    DuplicateOptions options = optionsIn;
    // Forced so that every group spans at least two discs. Paths are not built, since only counts
    // are used.
    options.AcrossDiscsOnly = true;
    std::vector<DiscTotals> totals;
    DuplicateResult groups = Group(base, options, callbacks, &totals, false);
    RedundancyResult out;
    out.Skipped = std::move(groups.Skipped);
    out.Cancelled = groups.Cancelled;
    if (out.Cancelled)
        return out;

    const std::size_t discs = totals.size();
    std::vector<DiscCoverage> cover(discs);
    std::vector<std::unordered_map<std::int32_t, DiscCoverage::Holder>> holders(discs);
    std::vector<std::pair<std::int32_t, std::int64_t>> perDisc; // disc, copies on it
    for (const DuplicateGroup& g : groups.Groups) {
        perDisc.clear();
        // A group's copies come by disc, so consecutive copies on the same disc merge into one
        // count.
        for (const FileRef* f = groups.begin(g); f != groups.end(g); ++f) {
            if (!perDisc.empty() && perDisc.back().first == f->Disc)
                ++perDisc.back().second;
            else
                perDisc.emplace_back(f->Disc, 1);
        }
        // Example: a 10-byte group with two copies on disc 1 and one on disc 3. Disc 1 gets 2
        // files and 20 bytes covered, held by disc 3; disc 3 gets 1 file and 10 bytes, held by
        // disc 1.
        for (const auto& [d, copies] : perDisc) {
            DiscCoverage& c = cover[static_cast<std::size_t>(d)];
            const std::int64_t bytes = SaturatingMul(g.Size, copies);
            c.CoveredFiles += copies;
            c.CoveredBytes = SaturatingAdd(c.CoveredBytes, bytes);
            for (const auto& [e, unused] : perDisc) {
                if (e == d)
                    continue;
                DiscCoverage::Holder& h = holders[static_cast<std::size_t>(d)][e];
                h.Disc = e;
                h.Files += copies;
                h.Bytes = SaturatingAdd(h.Bytes, bytes);
            }
        }
    }
    for (std::size_t d = 0; d < discs; ++d) {
        // A disc not read in full (skipped, or not among the discs chosen) gets no row.
        if (!totals[d].Read)
            continue;
        DiscCoverage c = std::move(cover[d]);
        c.Disc = static_cast<std::int32_t>(d);
        c.Files = totals[d].Files;
        c.Bytes = totals[d].Bytes;
        for (const auto& [e, h] : holders[d])
            c.Holders.push_back(h);
        // Holders by bytes held, then by files, then by disc number.
        std::sort(c.Holders.begin(), c.Holders.end(), [](const auto& a, const auto& b) {
            if (a.Bytes != b.Bytes)
                return a.Bytes > b.Bytes;
            if (a.Files != b.Files)
                return a.Files > b.Files;
            return a.Disc < b.Disc;
        });
        out.Discs.push_back(std::move(c));
    }
    // Fully covered discs come first, then by share, highest first. The stable sort keeps disc
    // order between equal discs.
    std::stable_sort(out.Discs.begin(), out.Discs.end(),
                     [](const DiscCoverage& a, const DiscCoverage& b) {
                         if (a.FullyCovered() != b.FullyCovered())
                             return a.FullyCovered();
                         return a.Share() > b.Share();
                     });
    return out;
}

} // namespace tavrel
