#include "search/FoundItems.h"

#include "catalogue/Disc.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <unordered_map>

namespace tavrel {

const std::string& FixedCategoryName(unsigned index) {
    static const std::array<std::string, 10> names = {
        "Archive", "BackUp",   "Games", "Music", "Programming",
        "System",  "Tutorial", "Video", "Work",  "Magazine Disc"};
    static const std::string none;
    return index < names.size() ? names[index] : none;
}

std::string FormatThousands(std::int64_t value, std::string_view separator) {
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    std::string out;
    if (value < 0)
        out += '-';
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.append(separator);
        out += digits[i];
    }
    return out;
}

int ByteCollate(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int FoundSortState::ColumnClick(int column) {
    if (column < 0 || column >= kFoundColumnCount)
        return column_;
    int previous = column_;
    if (column == column_)
        flags_[column] ^= 1;
    direction_ = flags_[column] == 0 ? 1 : -1;
    column_ = column;
    return previous;
}

void FoundSortState::Set(int column, bool descending) {
    if (column < 0 || column >= kFoundColumnCount)
        return;
    column_ = column;
    flags_[column] = descending ? 1 : 0;
    direction_ = descending ? -1 : 1;
}

std::string FoundItems::Text(std::size_t row, int column) const {
    const recFoundItem& r = rows_[Place(row)];
    switch (column) {
    case kColDisc:
        return r.Disc->Name;
    case kColName:
        return r.IsDisc ? std::string() : std::string(r.Content->Name(r.Node));
    case kColSize:
        return FormatThousands(SizeOf(row), ThousandsSeparator);
    case kColPath:
        return r.IsDisc ? FixedCategoryName(r.Disc->GetCategory())
                        : PathOf(*r.Content, r.Content->Rec(r.Node).Parent);
    default:
        return {};
    }
}

std::int64_t FoundItems::SizeOf(std::size_t row) const {
    const recFoundItem& r = rows_[Place(row)];
    return r.IsDisc ? r.Disc->Size : r.Content->Rec(r.Node).Size;
}

int FoundItems::ImageIndex(std::size_t row,
                           const std::function<int(const std::string&)>& fileIcon) const {
    const recFoundItem& r = rows_[Place(row)];
    if (r.IsDisc)
        return kImageDisc;
    const TCDCFileRec& rec = r.Content->Rec(r.Node);
    if (rec.IsFolder())
        return kImageFolder;
    if (fileIcon) {
        std::string lower(r.Content->Name(rec));
        for (char& c : lower)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        int icon = fileIcon(lower);
        if (icon >= 0)
            return icon;
    }
    return kImageDocument;
}

int FoundItems::Compare(std::size_t a, std::size_t b, int column, const CollateFn& collate) const {
    const recFoundItem& x = rows_[Place(a)];
    const recFoundItem& y = rows_[Place(b)];
    if (column == kColSize) {
        if (x.IsDisc != y.IsDisc)
            return x.IsDisc ? 1 : -1; // disc hits after content hits
        if (x.IsDisc)
            return collate(x.Disc->Name, y.Disc->Name);
        std::int64_t sx = SizeOf(a), sy = SizeOf(b);
        return sx < sy ? -1 : (sx > sy ? 1 : 0);
    }
    if (column == kColDisc)
        return collate(x.Disc->Name, y.Disc->Name);
    return collate(Text(a, column), Text(b, column));
}

std::vector<std::uint32_t> RanksBy(const std::vector<std::string_view>& texts,
                                   const CollateFn& collate) {
    std::vector<std::uint32_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return collate(texts[a], texts[b]) < 0;
    });
    std::vector<std::uint32_t> ranks(texts.size());
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && collate(texts[order[k - 1]], texts[order[k]]) != 0)
            ++rank;
        ranks[order[k]] = rank;
    }
    return ranks;
}

namespace {

// The distinct texts of a column and, for each row, the index of its text among them.
struct TextTable {
    std::vector<std::string_view> texts;
    std::vector<std::uint32_t> ofRow;
};

// The discs' names: one text a disc. Hits arrive grouped by disc, so a disc is looked up once
// per run of its rows. Rows with wanted(row) false get no text.
template <typename Wanted>
TextTable DiscNames(const std::vector<recFoundItem>& rows, Wanted wanted) {
    TextTable table;
    table.ofRow.resize(rows.size());
    std::unordered_map<const TCDCDisc*, std::uint32_t> known;
    const TCDCDisc* last = nullptr;
    std::uint32_t lastIndex = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!wanted(rows[i]))
            continue;
        const TCDCDisc* d = rows[i].Disc.get();
        if (d != last || last == nullptr) {
            auto [it, fresh] = known.try_emplace(d, static_cast<std::uint32_t>(table.texts.size()));
            if (fresh)
                table.texts.emplace_back(d->Name);
            last = d;
            lastIndex = it->second;
        }
        table.ofRow[i] = lastIndex;
    }
    return table;
}

struct ViewHash {
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The records' names ("" for a disc hit), each distinct name once. The views point into the
// content trees the rows keep alive.
TextTable RecordNames(const std::vector<recFoundItem>& rows) {
    TextTable table;
    table.ofRow.resize(rows.size());
    std::unordered_map<std::string_view, std::uint32_t, ViewHash> known;
    known.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const recFoundItem& r = rows[i];
        const std::string_view name = r.IsDisc ? std::string_view() : r.Content->Name(r.Node);
        auto [it, fresh] = known.try_emplace(name, static_cast<std::uint32_t>(table.texts.size()));
        if (fresh)
            table.texts.push_back(name);
        table.ofRow[i] = it->second;
    }
    return table;
}

struct FolderKey {
    const DiscContent* content;
    RecIndex folder;
    bool operator==(const FolderKey&) const = default;
};

struct FolderHash {
    std::size_t operator()(const FolderKey& k) const {
        return std::hash<const void*>{}(k.content) ^ (std::size_t{k.folder} * 0x9E3779B97F4A7C15u);
    }
};

// The Path column: a content hit's folder path, made once per folder (hits of one folder come
// one after another), or a disc hit's category name. paths holds the made texts.
TextTable FolderPaths(const std::vector<recFoundItem>& rows, std::deque<std::string>& paths) {
    TextTable table;
    table.ofRow.resize(rows.size());
    std::unordered_map<FolderKey, std::uint32_t, FolderHash> folders;
    std::unordered_map<unsigned, std::uint32_t> categories;
    FolderKey last{nullptr, kNoRec};
    std::uint32_t lastIndex = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const recFoundItem& r = rows[i];
        if (r.IsDisc) {
            const unsigned category = r.Disc->GetCategory();
            auto [it, fresh] =
                categories.try_emplace(category, static_cast<std::uint32_t>(table.texts.size()));
            if (fresh)
                table.texts.emplace_back(FixedCategoryName(category));
            table.ofRow[i] = it->second;
            continue;
        }
        const FolderKey key{r.Content.get(), r.Content->Rec(r.Node).Parent};
        if (!(key == last) || last.content == nullptr) {
            auto [it, fresh] =
                folders.try_emplace(key, static_cast<std::uint32_t>(table.texts.size()));
            if (fresh) {
                paths.push_back(PathOf(*key.content, key.folder));
                table.texts.emplace_back(paths.back());
            }
            last = key;
            lastIndex = it->second;
        }
        table.ofRow[i] = lastIndex;
    }
    return table;
}

// Sorts order (row numbers) by key[row], rising, keeping the order of equal keys: a radix sort,
// eight bits a pass, skipping the bytes in which all keys agree.
template <typename Key>
void StableSortByKey(std::vector<std::uint32_t>& order, const std::vector<Key>& key) {
    constexpr int kBytes = sizeof(Key);
    const std::size_t n = order.size();
    if (n < 2)
        return;
    std::vector<std::pair<Key, std::uint32_t>> a(n), b(n);
    std::array<std::array<std::size_t, 256>, kBytes> counts{};
    for (std::size_t i = 0; i < n; ++i) {
        const Key k = key[order[i]];
        a[i] = {k, order[i]};
        for (int d = 0; d < kBytes; ++d)
            ++counts[d][(k >> (8 * d)) & 0xFF];
    }
    for (int d = 0; d < kBytes; ++d) {
        std::array<std::size_t, 256>& count = counts[d];
        if (count[(a[0].first >> (8 * d)) & 0xFF] == n)
            continue;
        std::size_t sum = 0;
        for (std::size_t& c : count) {
            const std::size_t here = c;
            c = sum;
            sum += here;
        }
        for (const auto& e : a)
            b[count[(e.first >> (8 * d)) & 0xFF]++] = e;
        a.swap(b);
    }
    for (std::size_t i = 0; i < n; ++i)
        order[i] = a[i].second;
}

} // namespace

void FoundItems::Sort(const FoundSortState& state, const CollateFn& collate) {
    Sort(state, RankFn([&collate](const std::vector<std::string_view>& texts) {
             return RanksBy(texts, collate);
         }));
}

// Row numbers are 32-bit: four thousand million hits would take hundreds of gigabytes of rows.
void FoundItems::Sort(const FoundSortState& state, const RankFn& rank) {
    const int column = state.Column();
    const bool descending = state.Direction() < 0;
    const std::size_t n = rows_.size();
    if (n < 2 || column < 0 || column >= kFoundColumnCount)
        return;
    // Each row's key in Compare's order: a text column's key is the rank of the row's text; the
    // Size column puts content hits (by size) before disc hits (by their disc's name), so the two
    // groups are sorted apart. A descending sort sorts the complemented keys, which keeps equal
    // rows in their order. The buffers stay small (no copy of the rows): fresh large blocks cost
    // a page fault per page every time.
    // Keys are indexed by the rows' places in rows_ (the search's order, grouped by disc); the
    // sort starts from the shown order, so equal rows keep their places.
    std::vector<std::uint32_t> order = std::move(order_);
    if (order.empty()) {
        order.resize(n);
        std::iota(order.begin(), order.end(), 0u);
    }
    auto ranksOf = [&](const TextTable& table, auto wanted) {
        std::vector<std::uint32_t> key(n);
        const std::vector<std::uint32_t> ranks = rank(table.texts);
        for (std::size_t i = 0; i < n; ++i) {
            if (wanted(rows_[i]))
                key[i] = descending ? ~ranks[table.ofRow[i]] : ranks[table.ofRow[i]];
        }
        return key;
    };
    auto every = [](const recFoundItem&) { return true; };
    if (column != kColSize) {
        // Rows equal in the sort column are ordered by the other text columns, ascending, the
        // disc before the folder before the name: sorted by disc, a disc's hits read in folder
        // and name order, not in the order the disc stored them. Least significant key first.
        auto table = [&](int c, std::deque<std::string>& paths) {
            return c == kColDisc   ? DiscNames(rows_, every)
                   : c == kColName ? RecordNames(rows_)
                                   : FolderPaths(rows_, paths);
        };
        for (const int tie : {kColName, kColPath, kColDisc}) {
            if (tie == column)
                continue;
            std::deque<std::string> paths;
            const TextTable t = table(tie, paths);
            const std::vector<std::uint32_t> ranks = rank(t.texts);
            std::vector<std::uint32_t> key(n);
            for (std::size_t i = 0; i < n; ++i)
                key[i] = ranks[t.ofRow[i]];
            StableSortByKey(order, key);
        }
        std::deque<std::string> paths;
        StableSortByKey(order, ranksOf(table(column, paths), every));
    } else {
        auto discHits = [](const recFoundItem& r) { return r.IsDisc; };
        std::vector<std::uint32_t> discs;
        std::vector<std::uint64_t> sizes(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const recFoundItem& r = rows_[i];
            if (r.IsDisc)
                continue;
            const auto size =
                static_cast<std::uint64_t>(r.Content->Rec(r.Node).Size) ^ (std::uint64_t{1} << 63);
            sizes[i] = descending ? ~size : size;
        }
        std::size_t contentCount = 0;
        for (std::uint32_t i : order) {
            if (rows_[i].IsDisc)
                discs.push_back(i);
            else
                order[contentCount++] = i;
        }
        order.resize(contentCount);
        StableSortByKey(order, sizes);
        if (!discs.empty())
            StableSortByKey(discs, ranksOf(DiscNames(rows_, discHits), discHits));
        order.insert(descending ? order.begin() : order.end(), discs.begin(), discs.end());
    }
    order_ = std::move(order);
}

} // namespace tavrel
