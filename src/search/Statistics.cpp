#include "search/Statistics.h"

#include "browser/Lending.h"
#include "catalogue/Base.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

namespace tavrel {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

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

    void Add(std::string_view name, std::int64_t size) {
        std::size_t index;
        const std::optional<std::string_view> ext = Extension(name);
        if (!ext) {
            index = NoExtension();
        } else if (ext->size() <= 8) {
            std::uint64_t word = 0;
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
    static constexpr std::size_t kInitialSlots = 256;
    struct Slot {
        std::uint64_t Word = 0;
        std::uint32_t Length = 0; // 0: empty slot
        std::uint32_t Index = 0;
    };

    std::size_t NoExtension() {
        if (none_ == SIZE_MAX) {
            none_ = figures_.size();
            figures_.push_back({});
        }
        return none_;
    }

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
        if (++used_ * 2 > slots_.size())
            Grow();
        return index;
    }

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
    std::vector<TypeFigure> figures_;
};

bool LargerFirst(const LargeFile& a, const LargeFile& b) {
    if (a.Size != b.Size)
        return a.Size > b.Size;
    if (a.Ref.Disc != b.Ref.Disc)
        return a.Ref.Disc < b.Ref.Disc;
    return a.Ref.Record < b.Ref.Record;
}

} // namespace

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

std::string CatalogueStatistics::PathOf(const FileRef& ref) const {
    const DiscContent& tree = *Trees[static_cast<std::size_t>(ref.Disc)];
    return ::tavrel::PathOf(tree, tree.Rec(ref.Record).Parent) + std::string(tree.Name(ref.Record));
}

CatalogueStatistics ComputeStatistics(TCDCBase& base, const StatisticsOptions& options,
                                      const DuplicateCallbacks& callbacks) {
    CatalogueStatistics out;
    const std::vector<int> discs = DiscsInScope(base, options.Scope);
    out.Discs = static_cast<std::int32_t>(discs.size());
    const double today = options.Today != 0 ? options.Today : LocalToday();
    std::map<std::int32_t, std::int32_t> media;
    for (int i : discs) {
        const TCDCDisc& d = base.Disc(i);
        ++media[d.MediaTypeIndex];
        if (!d.Holder.empty()) {
            ++out.Lent;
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

    out.Trees = LoadDiscTrees(base, discs, callbacks, out.Skipped, out.Cancelled);
    if (out.Cancelled)
        return out;

    ExtensionCounter types;
    const std::size_t keep = options.LargestCount;
    std::vector<LargeFile> heap; // the largest so far; heap[0] the smallest of them
    heap.reserve(keep + 1);
    auto heapOrder = [](const LargeFile& a, const LargeFile& b) { return LargerFirst(a, b); };
    std::uint32_t oldest = UINT32_MAX, newest = 0;
    for (int d : discs) {
        const DiscContent* tree = out.Trees[static_cast<std::size_t>(d)].get();
        if (!tree)
            continue;
        std::int64_t files = 0;
        const std::size_t n = tree->Records.size();
        for (std::size_t i = 0; i < n; ++i) {
            const TCDCFileRec& r = tree->Records[i];
            if (r.IsHead())
                continue;
            if (r.IsFolder()) {
                ++out.Folders;
                continue;
            }
            ++files;
            const std::int64_t size = std::max<std::int64_t>(r.Size, 0);
            out.Bytes = SaturatingAdd(out.Bytes, size);
            types.Add(tree->Name(r), size);
            if (keep > 0 && (heap.size() < keep || size > heap.front().Size)) {
                heap.push_back({{d, static_cast<RecIndex>(i)}, size});
                std::push_heap(heap.begin(), heap.end(), heapOrder);
                if (heap.size() > keep) {
                    std::pop_heap(heap.begin(), heap.end(), heapOrder);
                    heap.pop_back();
                }
            }
            if ((r.Time < oldest || r.Time > newest) && PossibleDosTime(r.Time)) {
                if (r.Time < oldest) {
                    oldest = r.Time;
                    out.Oldest = {{d, static_cast<RecIndex>(i)}, r.Time};
                }
                if (r.Time > newest) {
                    newest = r.Time;
                    out.Newest = {{d, static_cast<RecIndex>(i)}, r.Time};
                }
            }
        }
        out.Files += files;
        out.EmptyDiscs += files == 0;
        if (callbacks.Cancelled && callbacks.Cancelled()) {
            out.Cancelled = true;
            return out;
        }
    }
    std::sort(heap.begin(), heap.end(), LargerFirst);
    out.Largest = std::move(heap);
    out.Types = types.Take();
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
