#include "search/Duplicates.h"

#include "catalogue/Base.h"
#include "catalogue/ChecksumFile.h"
#include "platform/Error.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace tavrel {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// "A" to "Z" in each of eight bytes become "a" to "z"; every other byte stays.
std::uint64_t LowerAscii8(std::uint64_t x) {
    const std::uint64_t low7 = x & (0x7F * kOnes);
    const std::uint64_t aboveZ = low7 + (0x7F - 'Z') * kOnes; // top bit: byte > 'Z'
    const std::uint64_t fromA = low7 + (0x80 - 'A') * kOnes;  // top bit: byte >= 'A'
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
        std::memcpy(&w, p, n);
        h = std::rotl((h ^ LowerAscii8(w)) * k, 29);
    }
    return h;
}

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

    std::uint64_t Place() const { return (std::uint64_t{Disc} << 32) | Record; }
};
static_assert(sizeof(Entry) == 16);

bool IsFile(const TCDCFileRec& r) {
    return !r.IsHead() && !r.IsFolder();
}

struct DiscTotals {
    std::int64_t Files = 0;
    std::int64_t Bytes = 0;
};

bool Asked(const DuplicateCallbacks& cb) {
    return cb.Cancelled && cb.Cancelled();
}

// The groups of copies; totals (when given) gets the files and bytes considered per disc.
DuplicateResult Group(TCDCBase& base, const DuplicateOptions& options,
                      const DuplicateCallbacks& callbacks, std::vector<DiscTotals>* totals) {
    DuplicateResult out;
    out.Trees = LoadDiscTrees(base, options.Discs, callbacks, out.Skipped, out.Cancelled);
    if (out.Cancelled)
        return out;
    const std::int64_t minSize = std::max<std::int64_t>(options.MinSize, 0);
    const std::size_t discs = out.Trees.size();
    // The Content key: each disc's checksums, and each file record's digest.
    const bool byContent = options.Key == DuplicateKey::Content;
    std::vector<std::optional<DiscChecksums>> sums;
    std::vector<std::vector<std::string_view>> digests(byContent ? discs : 0);
    if (byContent) {
        sums.resize(discs);
        for (std::size_t d = 0; d < discs; ++d) {
            if (!out.Trees[d])
                continue;
            const TCDCDisc& disc = base.Disc(static_cast<int>(d));
            std::string reason;
            if (disc.Content == out.Trees[d])
                sums[d] = LoadDiscChecksums(disc, &reason);
            else
                reason = "the disc changed while it was read";
            if (!sums[d]) {
                out.Skipped.push_back({static_cast<std::int32_t>(d), disc.Name, reason});
                out.Trees[d] = nullptr;
                continue;
            }
            const DiscContent& tree = *out.Trees[d];
            digests[d].assign(tree.Records.size(), {});
            std::size_t file = 0;
            for (std::size_t i = 0; i < tree.Records.size(); ++i)
                if (IsFile(tree.Records[i]))
                    digests[d][i] = sums[d]->Digest(file++);
        }
    }
    auto digestOf = [&](std::size_t d, std::size_t i) { return digests[d][i]; };
    if (totals)
        totals->assign(discs, {});

    // The files considered, counted first so that the entries take exactly their room.
    std::size_t count = 0;
    for (const auto& tree : out.Trees) {
        if (!tree)
            continue;
        for (const TCDCFileRec& r : tree->Records)
            count += IsFile(r) && r.Size >= minSize;
    }
    std::vector<Entry> entries;
    entries.reserve(count);
    const bool byName = options.Key == DuplicateKey::NameSize;
    for (std::size_t d = 0; d < discs; ++d) {
        const DiscContent* tree = out.Trees[d].get();
        if (!tree)
            continue;
        DiscTotals t;
        const std::size_t n = tree->Records.size();
        for (std::size_t i = 0; i < n; ++i) {
            const TCDCFileRec& r = tree->Records[i];
            if (!IsFile(r) || r.Size < minSize)
                continue;
            const std::uint64_t sizeHash =
                Mix(static_cast<std::uint64_t>(r.Size) + 0x632BE59BD9B4E019ULL);
            std::uint64_t h;
            if (byContent) {
                std::string_view digest = digestOf(d, i);
                if (digest.size() < 8)
                    continue; // not hashed, or unreadable
                std::uint64_t w;
                std::memcpy(&w, digest.data(), 8);
                h = Mix(sizeHash ^ w);
            } else {
                h = byName ? Mix(FoldedNameHash(tree->Name(r)) ^ sizeHash)
                           : Mix(sizeHash ^ (std::uint64_t{r.Time} * 0x8CB92BA72F3D8DD7ULL));
            }
            entries.push_back({h, static_cast<std::uint32_t>(d), static_cast<RecIndex>(i)});
            ++t.Files;
            t.Bytes = SaturatingAdd(t.Bytes, r.Size);
        }
        if (totals)
            (*totals)[d] = t;
    }
    out.FilesConsidered = static_cast<std::int64_t>(entries.size());
    if (Asked(callbacks)) {
        out.Cancelled = true;
        return out;
    }

    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.Hash != b.Hash ? a.Hash < b.Hash : a.Place() < b.Place();
    });
    if (Asked(callbacks)) {
        out.Cancelled = true;
        return out;
    }

    std::vector<const DiscContent*> trees(discs);
    for (std::size_t d = 0; d < discs; ++d)
        trees[d] = out.Trees[d].get();
    auto rec = [&](const Entry& e) -> const TCDCFileRec& { return trees[e.Disc]->Rec(e.Record); };
    // Orders the entries of one run of equal hashes by their true key, then by place.
    auto compareKey = [&](const Entry& a, const Entry& b) {
        const TCDCFileRec& ra = rec(a);
        const TCDCFileRec& rb = rec(b);
        if (ra.Size != rb.Size)
            return ra.Size < rb.Size ? -1 : 1;
        if (byName)
            return CompareFolded(trees[a.Disc]->Name(ra), trees[b.Disc]->Name(rb));
        if (byContent) {
            const int c = digestOf(a.Disc, a.Record).compare(digestOf(b.Disc, b.Record));
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        if (ra.Time != rb.Time)
            return ra.Time < rb.Time ? -1 : 1;
        return 0;
    };

    // Groups are written over the front of entries (never past the run being read).
    std::size_t written = 0;
    const std::size_t total = entries.size();
    for (std::size_t i = 0; i < total;) {
        std::size_t j = i + 1;
        while (j < total && entries[j].Hash == entries[i].Hash)
            ++j;
        if (j - i >= 2) {
            std::sort(entries.begin() + static_cast<std::ptrdiff_t>(i),
                      entries.begin() + static_cast<std::ptrdiff_t>(j),
                      [&](const Entry& a, const Entry& b) {
                          const int c = compareKey(a, b);
                          return c != 0 ? c < 0 : a.Place() < b.Place();
                      });
            for (std::size_t g = i; g < j;) {
                std::size_t h = g + 1;
                int discCount = 1;
                while (h < j && compareKey(entries[g], entries[h]) == 0) {
                    discCount += entries[h].Disc != entries[h - 1].Disc;
                    ++h;
                }
                const std::size_t copies = h - g;
                if (copies >= 2 && (discCount >= 2 || !options.AcrossDiscsOnly)) {
                    DuplicateGroup group;
                    group.Size = rec(entries[g]).Size;
                    group.First = static_cast<std::uint32_t>(written);
                    group.Count = static_cast<std::uint32_t>(copies);
                    group.DiscCount = discCount;
                    group.Wasted = SaturatingMul(group.Size, static_cast<std::int64_t>(copies - 1));
                    out.WastedBytes = SaturatingAdd(out.WastedBytes, group.Wasted);
                    out.Groups.push_back(group);
                    for (std::size_t k = g; k < h; ++k)
                        entries[written++] = entries[k];
                }
                g = h;
            }
        }
        i = j;
    }
    out.Copies.resize(written);
    for (std::size_t k = 0; k < written; ++k)
        out.Copies[k] = {static_cast<std::int32_t>(entries[k].Disc), entries[k].Record};
    std::vector<Entry>().swap(entries);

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

std::vector<std::shared_ptr<const DiscContent>>
LoadDiscTrees(TCDCBase& base, const std::vector<int>& indexes, const DuplicateCallbacks& callbacks,
              std::vector<SkippedDisc>& skipped, bool& cancelled) {
    std::vector<int> wanted = indexes;
    if (wanted.empty()) {
        for (int i = 0; i < base.Count(); ++i)
            wanted.push_back(i);
    }
    std::vector<std::shared_ptr<const DiscContent>> trees(static_cast<std::size_t>(base.Count()));
    int done = 0;
    for (int i : wanted) {
        if (i < 0 || i >= base.Count() || trees[static_cast<std::size_t>(i)])
            continue;
        TCDCDisc& disc = base.Disc(i);
        std::string reason = "the content is not loaded";
        try {
            disc.EnsureContent();
        } catch (const std::exception& e) {
            reason = e.what();
        }
        if (disc.ContentLoaded && disc.Content)
            trees[static_cast<std::size_t>(i)] = disc.Content;
        else
            skipped.push_back({i, disc.Name, reason});
        ++done;
        if (callbacks.Progress)
            callbacks.Progress(done, static_cast<int>(wanted.size()));
        if (Asked(callbacks)) {
            cancelled = true;
            break;
        }
    }
    return trees;
}

std::string DuplicateResult::PathOf(const FileRef& ref) const {
    const DiscContent& tree = *Trees[static_cast<std::size_t>(ref.Disc)];
    return ::tavrel::PathOf(tree, tree.Rec(ref.Record).Parent) + std::string(tree.Name(ref.Record));
}

std::string_view DuplicateResult::NameOf(const FileRef& ref) const {
    return Trees[static_cast<std::size_t>(ref.Disc)]->Name(ref.Record);
}

std::uint32_t DuplicateResult::TimeOf(const FileRef& ref) const {
    return Trees[static_cast<std::size_t>(ref.Disc)]->Rec(ref.Record).Time;
}

DuplicateResult FindDuplicates(TCDCBase& base, const DuplicateOptions& options,
                               const DuplicateCallbacks& callbacks) {
    return Group(base, options, callbacks, nullptr);
}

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
    options.AcrossDiscsOnly = true;
    std::vector<DiscTotals> totals;
    DuplicateResult groups = Group(base, options, callbacks, &totals);
    RedundancyResult out;
    out.Skipped = std::move(groups.Skipped);
    out.Cancelled = groups.Cancelled;
    if (out.Cancelled)
        return out;

    const std::size_t discs = groups.Trees.size();
    std::vector<DiscCoverage> cover(discs);
    std::vector<std::unordered_map<std::int32_t, DiscCoverage::Holder>> holders(discs);
    std::vector<std::pair<std::int32_t, std::int64_t>> perDisc; // disc, copies on it
    for (const DuplicateGroup& g : groups.Groups) {
        perDisc.clear();
        for (const FileRef* f = groups.begin(g); f != groups.end(g); ++f) {
            if (!perDisc.empty() && perDisc.back().first == f->Disc)
                ++perDisc.back().second;
            else
                perDisc.emplace_back(f->Disc, 1);
        }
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
        if (!groups.Trees[d])
            continue;
        DiscCoverage c = std::move(cover[d]);
        c.Disc = static_cast<std::int32_t>(d);
        c.Files = totals[d].Files;
        c.Bytes = totals[d].Bytes;
        for (const auto& [e, h] : holders[d])
            c.Holders.push_back(h);
        std::sort(c.Holders.begin(), c.Holders.end(), [](const auto& a, const auto& b) {
            if (a.Bytes != b.Bytes)
                return a.Bytes > b.Bytes;
            if (a.Files != b.Files)
                return a.Files > b.Files;
            return a.Disc < b.Disc;
        });
        out.Discs.push_back(std::move(c));
    }
    std::stable_sort(out.Discs.begin(), out.Discs.end(),
                     [](const DiscCoverage& a, const DiscCoverage& b) {
                         if (a.FullyCovered() != b.FullyCovered())
                             return a.FullyCovered();
                         return a.Share() > b.Share();
                     });
    return out;
}

} // namespace tavrel
