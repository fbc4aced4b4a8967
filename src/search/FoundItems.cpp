#include "search/FoundItems.h"

#include "catalogue/Disc.h"

#include <algorithm>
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
    const recFoundItem& r = rows_[row];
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
    const recFoundItem& r = rows_[row];
    return r.IsDisc ? r.Disc->Size : r.Content->Rec(r.Node).Size;
}

int FoundItems::ImageIndex(std::size_t row,
                           const std::function<int(const std::string&)>& fileIcon) const {
    const recFoundItem& r = rows_[row];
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
    const recFoundItem& x = rows_[a];
    const recFoundItem& y = rows_[b];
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

namespace {

// The Disc column's order, decided once per disc instead of at every comparison: for each row,
// the rank of its disc's name among the names of the rows' discs (equal names, equal ranks).
// Hits arrive grouped by disc, so a disc is looked up once per run of its rows.
std::vector<std::uint32_t> DiscRanks(const std::vector<recFoundItem>& rows,
                                     const CollateFn& collate) {
    std::unordered_map<const TCDCDisc*, std::uint32_t> known;
    std::vector<const TCDCDisc*> discs;
    std::vector<std::uint32_t> discOf(rows.size());
    const TCDCDisc* last = nullptr;
    std::uint32_t lastIndex = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TCDCDisc* d = rows[i].Disc.get();
        if (d != last || i == 0) {
            auto [it, fresh] = known.emplace(d, static_cast<std::uint32_t>(discs.size()));
            if (fresh)
                discs.push_back(d);
            last = d;
            lastIndex = it->second;
        }
        discOf[i] = lastIndex;
    }
    std::vector<std::uint32_t> byName(discs.size());
    std::iota(byName.begin(), byName.end(), 0u);
    std::stable_sort(byName.begin(), byName.end(), [&](std::uint32_t a, std::uint32_t b) {
        return collate(discs[a]->Name, discs[b]->Name) < 0;
    });
    std::vector<std::uint32_t> discRank(discs.size());
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < byName.size(); ++k) {
        if (k > 0 && collate(discs[byName[k - 1]]->Name, discs[byName[k]]->Name) != 0)
            ++rank;
        discRank[byName[k]] = rank;
    }
    std::vector<std::uint32_t> ranks(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        ranks[i] = discRank[discOf[i]];
    return ranks;
}

} // namespace

void FoundItems::Sort(const FoundSortState& state, const CollateFn& collate) {
    const int column = state.Column();
    const int direction = state.Direction();
    // The texts of the sort column are made once, not at every comparison; so are the discs'
    // places in the Disc column's order.
    std::vector<std::string> keys;
    if (column == kColName || column == kColPath) {
        keys.reserve(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i)
            keys.push_back(Text(i, column));
    }
    std::vector<std::uint32_t> ranks;
    if (column == kColDisc || column == kColSize)
        ranks = DiscRanks(rows_, collate);
    auto compare = [&](std::size_t a, std::size_t b) {
        if (!keys.empty())
            return collate(keys[a], keys[b]);
        const recFoundItem& x = rows_[a];
        const recFoundItem& y = rows_[b];
        if (column == kColSize && (!x.IsDisc || !y.IsDisc))
            return Compare(a, b, column, collate);
        return ranks[a] < ranks[b] ? -1 : (ranks[a] > ranks[b] ? 1 : 0);
    };
    std::vector<std::size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        int c = compare(a, b);
        return ((c > 0) - (c < 0)) * direction < 0;
    });
    std::vector<recFoundItem> sorted;
    sorted.reserve(rows_.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(rows_[i]));
    rows_ = std::move(sorted);
}

} // namespace tavrel
