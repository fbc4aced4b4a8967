/*
 * Computes figures for the discs a scope selects. ComputeStatistics first counts media types and
 * lending from the disc records alone. It then walks each selected disc's entries through
 * WalkDiscs, where a FiguresWalk fills that disc's DiscFigures slot: folder, file and byte totals,
 * per-extension figures from an ExtensionCounter, a bounded heap of the largest files, and the
 * oldest and newest possible times. Afterwards the per-disc figures are merged in scope order.
 * Only the files finally kept have their paths appended to the result's shared text, and FileRef
 * offsets point into it.
 */
#include "search/Statistics.h"

#include "browser/Lending.h"
#include "catalogue/Base.h"
#include "search/DiscWalk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

namespace tavrel {

namespace {

// Repeats one byte value in all eight byte lanes, so a single multiply builds a per-byte constant.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// Lower-cases ASCII 'A'..'Z' in all eight bytes at once. Clearing each top bit first means the
// additions cannot carry into the next byte. Bit 7 of fromA is set for bytes >= 'A', and bit 7 of
// aboveZ for bytes > 'Z'. Their XOR marks exactly 'A'..'Z', ~x drops bytes that were >= 0x80, and
// >> 2 turns 0x80 into the 0x20 case bit. For 'Q' (0x51): fromA = 0x90, aboveZ = 0x76, so the byte
// becomes 0x71, 'q'.
std::uint64_t LowerAscii8(std::uint64_t x) {
    const std::uint64_t low7 = x & (0x7F * kOnes);
    const std::uint64_t aboveZ = low7 + (0x7F - 'Z') * kOnes;
    const std::uint64_t fromA = low7 + (0x80 - 'A') * kOnes;
    const std::uint64_t upper = ~x & (fromA ^ aboveZ) & (0x80 * kOnes);
    return x | (upper >> 2);
}

// Files and bytes per extension. Extensions of up to eight bytes live in an open-addressed table
// keyed by their folded bytes and length; longer ones in a map of strings.
class ExtensionCounter {
public:
    ExtensionCounter() { slots_.resize(kInitialSlots); }

    // Sizes must already be non-negative. The byte total stops at the largest value instead of
    // overflowing.
    void Add(std::string_view name, std::int64_t size) {
        std::size_t index;
        const std::optional<std::string_view> ext = Extension(name);
        if (!ext) {
            index = NoExtension();
        } else if (ext->size() <= 8) {
            std::uint64_t word = 0;
            // Bytes past the extension stay zero, and the length is part of the key, so each short
            // extension has a single word.
            std::memcpy(&word, ext->data(), ext->size());
            index = Short(LowerAscii8(word), static_cast<std::uint32_t>(ext->size()));
        } else {
            index = Long(*ext);
        }
        TypeFigure& f = figures_[index];
        ++f.Files;
        f.Bytes = SaturatingAdd(f.Bytes, size);
    }

    std::vector<TypeFigure> Take() { return std::move(figures_); }

    // Adds the figures of another counter (an extension already folded).
    void Merge(const std::vector<TypeFigure>& figures) {
        for (const TypeFigure& f : figures) {
            std::size_t index;
            if (f.Extension.empty()) {
                index = NoExtension();
            } else if (f.Extension.size() <= 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, f.Extension.data(), f.Extension.size());
                index = Short(word, static_cast<std::uint32_t>(f.Extension.size()));
            } else {
                index = Long(f.Extension);
            }
            TypeFigure& mine = figures_[index];
            mine.Files += f.Files;
            mine.Bytes = SaturatingAdd(mine.Bytes, f.Bytes);
        }
    }

    // The same text FileTypeExtension gives for the lower-case name, before folding.
    static std::optional<std::string_view> Extension(std::string_view name) {
        if (name.size() < 3)
            return std::nullopt;
        const std::size_t dot = name.substr(0, name.size() - 1).rfind('.');
        if (dot == std::string_view::npos)
            return std::nullopt;
        std::string_view ext = name.substr(dot + 1);
        if (ext.back() == '_')
            return std::nullopt;
        return ext;
    }

private:
    // Must be a power of two, because Short and Grow mask with size - 1. Grow keeps this true by
    // doubling.
    static constexpr std::size_t kInitialSlots = 256;
    struct Slot {
        std::uint64_t Word = 0;
        std::uint32_t Length = 0; // 0: empty slot
        std::uint32_t Index = 0;
    };

    // Creates the empty-extension figure only on first use. SIZE_MAX marks it as not made yet.
    std::size_t NoExtension() {
        if (none_ == SIZE_MAX) {
            none_ = figures_.size();
            figures_.push_back({});
        }
        return none_;
    }

    // Linear probing on a multiplicative hash of word and length. Keeping the load at half or less
    // guarantees an empty slot is reached. A miss inserts at that empty slot, adding a figure
    // whose text is rebuilt from the word's bytes.
    std::size_t Short(std::uint64_t word, std::uint32_t length) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i =
            static_cast<std::size_t>(((word ^ length) * 0x9E3779B97F4A7C15ULL) >> 40) & mask;
        while (true) {
            Slot& s = slots_[i];
            if (s.Length == length && s.Word == word)
                return s.Index;
            if (s.Length == 0)
                break;
            i = (i + 1) & mask;
        }
        std::string text(reinterpret_cast<const char*>(&word), length);
        const std::size_t index = figures_.size();
        figures_.push_back({std::move(text), 0, 0});
        slots_[i] = {word, length, static_cast<std::uint32_t>(index)};
        // With 256 slots, the 129th distinct short extension doubles the table to 512.
        if (++used_ * 2 > slots_.size())
            Grow();
        return index;
    }

    // Reinserts every occupied slot under the new mask. Slots keep their Index, so positions in
    // figures_ do not move.
    void Grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.Length == 0)
                continue;
            std::size_t i =
                static_cast<std::size_t>(((s.Word ^ s.Length) * 0x9E3779B97F4A7C15ULL) >> 40) &
                mask;
            while (slots_[i].Length != 0)
                i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    // Folds only ASCII letters, matching LowerAscii8, so an extension longer than eight bytes
    // groups the same way a short one does.
    std::size_t Long(std::string_view ext) {
        std::string folded(ext);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
        auto [it, added] = long_.try_emplace(folded, figures_.size());
        if (added)
            figures_.push_back({std::move(folded), 0, 0});
        return it->second;
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::unordered_map<std::string, std::size_t> long_;
    std::size_t none_ = SIZE_MAX;
    // Short, long and no-extension figures share this vector in first-seen order. The slots and
    // long_ hold indexes into it.
    std::vector<TypeFigure> figures_;
};

// A file kept for the result, with its path.
struct KeptFile {
    std::int32_t Disc = 0;
    RecIndex Record = kNoRec;
    std::int64_t Size = 0;
    std::uint32_t Time = 0;
    std::string Path;
    // Length of the file's own name, which ends Path.
    std::uint32_t NameLength = 0;
};

// A total order: larger size first, then lower disc, then lower record. Used as the heap
// comparator, it puts the smallest kept file at heap_[0].
bool LargerFirst(const KeptFile& a, const KeptFile& b) {
    if (a.Size != b.Size)
        return a.Size > b.Size;
    if (a.Disc != b.Disc)
        return a.Disc < b.Disc;
    return a.Record < b.Record;
}

// The figures of one disc.
struct DiscFigures {
    std::int64_t Folders = 0;
    std::int64_t Files = 0;
    std::int64_t Bytes = 0;
    std::vector<TypeFigure> Types;
    std::vector<KeptFile> Largest; // at most the number asked for, in no order
    std::optional<KeptFile> Oldest, Newest;
    // Set only by Finish, so a disc the walk did not read is left out of the merge.
    bool Read = false;
};

class FiguresWalk final : public ContentEntryVisitor {
public:
    FiguresWalk(std::int32_t disc, std::size_t keep, DiscFigures& out)
        : disc_(disc)
        , keep_(keep)
        , out_(out) {
        // The cap stops a huge LargestCount from reserving memory up front.
        heap_.reserve(std::min<std::size_t>(keep + 1, 1024));
    }

    void File(std::string_view name, std::int64_t sizeIn, std::uint32_t time,
              std::string_view) override {
        // Called for every file; the record it gives identifies a kept file and breaks size ties.
        const RecIndex record = place_.NextFile();
        ++out_.Files;
        const std::int64_t size = std::max<std::int64_t>(sizeIn, 0);
        out_.Bytes = SaturatingAdd(out_.Bytes, size);
        types_.Add(name, size);
        // A file equal in size to the smallest kept one is not taken. It comes later on the same
        // disc and so would lose the LargerFirst tie anyway.
        if (keep_ > 0 && (heap_.size() < keep_ || size > heap_.front().Size)) {
            heap_.push_back(Keep(name, record, size, time));
            std::push_heap(heap_.begin(), heap_.end(), LargerFirst);
            // With keep 2 and sizes 5 and 9 kept, a 7 is pushed and then the 5 is popped out.
            if (heap_.size() > keep_) {
                std::pop_heap(heap_.begin(), heap_.end(), LargerFirst);
                heap_.pop_back();
            }
        }
        // The cheap bound test runs first, so PossibleDosTime is checked only for a time that
        // would move a bound. Strict comparisons keep the first file seen with a given time.
        if ((time < oldest_ || time > newest_) && PossibleDosTime(time)) {
            if (time < oldest_) {
                oldest_ = time;
                out_.Oldest = Keep(name, record, size, time);
            }
            if (time > newest_) {
                newest_ = time;
                out_.Newest = Keep(name, record, size, time);
            }
        }
    }
    void BeginFolder(std::string_view name, std::uint32_t, std::string_view) override {
        place_.EnterFolder(name);
        ++out_.Folders;
    }
    void EndFolder(std::int64_t) override { place_.LeaveFolder(); }

    // Must follow Visit. Largest is handed over in heap order, not sorted.
    void Finish() {
        out_.Largest = std::move(heap_);
        out_.Types = types_.Take();
        out_.Read = true;
    }

private:
    KeptFile Keep(std::string_view name, RecIndex record, std::int64_t size, std::uint32_t time) {
        KeptFile f{disc_, record, size, time, {}, static_cast<std::uint32_t>(name.size())};
        place_.AppendPath(f.Path, name);
        return f;
    }

    std::int32_t disc_;
    std::size_t keep_;
    DiscFigures& out_;
    EntryPlace place_;
    ExtensionCounter types_;
    std::vector<KeptFile> heap_; // the largest so far; heap_[0] the smallest of them
    std::uint32_t oldest_ = UINT32_MAX, newest_ = 0;
};

// The offset is the text's length before the path is appended.
FileRef Keep(FileTexts& texts, const KeptFile& f) {
    FileRef ref{f.Disc,       f.Record,           f.Time,
                f.NameLength, texts.Texts.size(), static_cast<std::uint32_t>(f.Path.size())};
    texts.Texts += f.Path;
    return ref;
}

} // namespace

// Checks the low 16 bits as seconds/2, minute and hour, then 5 bits of day and 4 of month. The
// year is not checked, and day 31 passes in any month. A packed 0 fails because its day is 0.
bool PossibleDosTime(std::uint32_t p) {
    const std::uint32_t seconds2 = p & 0x1F, minute = (p >> 5) & 0x3F, hour = (p >> 11) & 0x1F;
    const std::uint32_t day = (p >> 16) & 0x1F, month = (p >> 21) & 0xF;
    return seconds2 < 30 && minute < 60 && hour < 24 && day >= 1 && month >= 1 && month <= 12;
}

std::vector<int> DiscsInScope(const TCDCBase& base, const StatisticsScope& scope) {
    std::vector<int> out;
    for (int i = 0; i < base.Count(); ++i) {
        const TCDCDisc& d = base.Disc(i);
        bool in = false;
        switch (scope.What) {
        case StatisticsScope::Kind::Catalogue:
            in = true;
            break;
        case StatisticsScope::Kind::Category:
            in = d.GetCategory() == scope.Category;
            break;
        case StatisticsScope::Kind::SubCategory:
            in = d.GetCategory() == scope.Category &&
                 SameTextNoCase(d.SubCategory, scope.SubCategory);
            break;
        case StatisticsScope::Kind::Disc:
            in = i == scope.Disc;
            break;
        }
        if (in)
            out.push_back(i);
    }
    return out;
}

CatalogueStatistics ComputeStatistics(TCDCBase& base, const StatisticsOptions& options,
                                      const DuplicateCallbacks& callbacks) {
    CatalogueStatistics out;
    const std::vector<int> discs = DiscsInScope(base, options.Scope);
    out.Discs = static_cast<std::int32_t>(discs.size());
    const double today = options.Today != 0 ? options.Today : LocalToday();
    // A map gives MediaFigure entries in ascending index order.
    std::map<std::int32_t, std::int32_t> media;
    for (int i : discs) {
        const TCDCDisc& d = base.Disc(i);
        ++media[d.MediaTypeIndex];
        if (!d.Holder.empty()) {
            ++out.Lent;
            // IsOverdue's result adds 0 or 1.
            out.Overdue += IsOverdue(d.ReturnDate, today);
        }
    }
    for (const auto& [index, count] : media) {
        MediaFigure f;
        f.MediaTypeIndex = index;
        if (index >= 0 && static_cast<std::size_t>(index) < base.MediaType.size())
            f.Name = base.MediaType[static_cast<std::size_t>(index)];
        f.Discs = count;
        out.Media.push_back(std::move(f));
    }
    if (discs.empty())
        return out;

    // Sized by the whole catalogue and indexed by disc, so each callback writes its own slot
    // whatever order WalkDiscs reads the discs in.
    std::vector<DiscFigures> figures(static_cast<std::size_t>(base.Count()));
    WalkDiscs(
        base, discs, callbacks,
        [&](DiscReader& reader) {
            DiscFigures f;
            FiguresWalk walk(reader.Index(), options.LargestCount, f);
            reader.Visit(walk);
            walk.Finish();
            figures[static_cast<std::size_t>(reader.Index())] = std::move(f);
        },
        out.Skipped, out.Cancelled);
    // On cancel or an empty scope, the disc counts, media and lending figures are still returned.
    if (out.Cancelled)
        return out;

    ExtensionCounter types;
    std::vector<KeptFile> largest;
    std::optional<KeptFile> oldest, newest;
    for (int d : discs) {
        DiscFigures& f = figures[static_cast<std::size_t>(d)];
        if (!f.Read)
            continue;
        out.Folders += f.Folders;
        out.Files += f.Files;
        out.Bytes = SaturatingAdd(out.Bytes, f.Bytes);
        out.EmptyDiscs += f.Files == 0;
        types.Merge(f.Types);
        for (KeptFile& k : f.Largest)
            largest.push_back(std::move(k));
        // Strict comparison lets the earlier disc in scope order win equal times.
        if (f.Oldest && (!oldest || f.Oldest->Time < oldest->Time))
            oldest = std::move(f.Oldest);
        if (f.Newest && (!newest || f.Newest->Time > newest->Time))
            newest = std::move(f.Newest);
        // Frees the disc's figures as soon as they are merged.
        f = DiscFigures();
    }
    // Any file in the overall top N is in its own disc's top N, so sorting the union and trimming
    // it gives the overall result.
    std::sort(largest.begin(), largest.end(), LargerFirst);
    if (largest.size() > options.LargestCount)
        largest.resize(options.LargestCount);
    for (const KeptFile& k : largest)
        out.Largest.push_back({Keep(out, k), k.Size});
    if (oldest)
        out.Oldest = {Keep(out, *oldest), oldest->Time};
    if (newest)
        out.Newest = {Keep(out, *newest), newest->Time};
    out.Types = types.Take();
    // Extensions are unique, so this order is total.
    std::sort(out.Types.begin(), out.Types.end(), [](const TypeFigure& a, const TypeFigure& b) {
        if (a.Bytes != b.Bytes)
            return a.Bytes > b.Bytes;
        if (a.Files != b.Files)
            return a.Files > b.Files;
        return a.Extension < b.Extension;
    });
    return out;
}

} // namespace tavrel
