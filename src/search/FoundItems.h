#pragma once

// The rows of a search result: one a disc whose name or description matched, or a folder or
// file of a disc's content. Rows keep their disc and the tree their record lives in alive, so a
// result stays valid after the disc is reloaded or removed. Column texts are made when asked
// for, not stored.

#include "catalogue/FileRec.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

class TCDCDisc;

struct recFoundItem {
    std::shared_ptr<TCDCDisc> Disc;
    std::shared_ptr<const DiscContent> Content; // the tree holding Node; null for a disc hit
    int DiscIndex = 0;                          // the disc's position when the search ran
    bool IsDisc = false;
    RecIndex Node = kNoRec; // kNoRec for a disc hit
};

// Columns of the result list.
enum FoundColumn : int { kColDisc = 0, kColName = 1, kColSize = 2, kColPath = 3 };
inline constexpr int kFoundColumnCount = 4;

// Row images of the content image list.
inline constexpr int kImageDisc = 0;
inline constexpr int kImageFolder = 1;
inline constexpr int kImageDocument = 3;
inline constexpr int kImageSortAscending = 4;
inline constexpr int kImageSortDescending = 5;

// The ten fixed category names; "" for an index outside them.
const std::string& FixedCategoryName(unsigned index);

// A whole number with a thousands separator between groups of three digits ("%.0n").
std::string FormatThousands(std::int64_t value, std::string_view separator);

// Compares two texts, giving -1, 0 or 1. The command line passes the user's locale collation;
// ByteCollate compares bytes.
using CollateFn = std::function<int(std::string_view, std::string_view)>;
int ByteCollate(std::string_view a, std::string_view b);

// Places texts in an order all at once: the rank of each text, texts that compare equal sharing a
// rank and a text that sorts later having a higher one. A sort asks for the ranks of the distinct
// texts of its column once, so it never compares two texts per step. The desktop program ranks
// with the user's locale collation (case-sensitive); RanksBy ranks with a CollateFn.
using RankFn = std::function<std::vector<std::uint32_t>(const std::vector<std::string_view>&)>;
std::vector<std::uint32_t> RanksBy(const std::vector<std::string_view>& texts,
                                   const CollateFn& collate);

// The sort state of the result list: column 0 ascending at first; every column remembers its
// own direction, flipped by a click on the column that is already the sort column.
class FoundSortState {
public:
    int Column() const { return column_; }
    int Direction() const { return direction_; } // +1 ascending, -1 descending
    // lvFoundedColumnClick. Returns the column whose indicator is to be removed (the previous
    // sort column).
    int ColumnClick(int column);
    // Sets the column and its direction directly (command line).
    void Set(int column, bool descending);
    int IndicatorImage() const {
        return direction_ > 0 ? kImageSortAscending : kImageSortDescending;
    }

private:
    int column_ = 0;
    int direction_ = 1;
    std::array<int, kFoundColumnCount> flags_{}; // 0 ascending, 1 descending
};

class FoundItems {
public:
    void Clear() {
        rows_.clear();
        order_.clear();
    }
    void Add(recFoundItem row) {
        if (!order_.empty())
            order_.push_back(static_cast<std::uint32_t>(rows_.size()));
        rows_.push_back(std::move(row));
    }
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // The row shown at place i, in the sorted order.
    const recFoundItem& operator[](std::size_t i) const { return rows_[Place(i)]; }
    // The rows in the order they were added (the search's order); Sort does not move them.
    const std::vector<recFoundItem>& Rows() const { return rows_; }

    // The text of a column: "Disc" the disc's name; "File or Folder" the record's name (empty for
    // a disc hit); "Size" the record's or the disc's size with thousands separators; "Path" the
    // folders above the record, each followed by "/" (empty at the root), or the category name
    // for a disc hit.
    std::string Text(std::size_t row, int column) const;
    // The row's size in bytes: the record's, or the disc's for a disc hit.
    std::int64_t SizeOf(std::size_t row) const;
    // kImageDisc, kImageFolder or, for a file, what fileIcon gives for its lower-case name
    // (negative: none) or kImageDocument.
    int ImageIndex(std::size_t row,
                   const std::function<int(const std::string&)>& fileIcon = {}) const;

    // lvFoundedCompare before the direction is applied: -1, 0 or 1.
    int Compare(std::size_t a, std::size_t b, int column, const CollateFn& collate) const;
    // Sorts by the state's column and direction in Compare's order (row numbers below are
    // places in the sorted order). Rows that compare equal keep their order. Each row gets a
    // whole-number key first (its disc's rank, its name's or its folder's rank among the distinct
    // ones, its size), so the sort itself never looks at a disc, a record or a text.
    void Sort(const FoundSortState& state, const CollateFn& collate = ByteCollate);
    void Sort(const FoundSortState& state, const RankFn& rank);

    std::string ThousandsSeparator = ",";

private:
    std::size_t Place(std::size_t i) const { return order_.empty() ? i : order_[i]; }

    std::vector<recFoundItem> rows_;
    // The sorted order: order_[i] is the index in rows_ of the row at place i; empty: as added.
    // A sort rearranges these numbers instead of moving rows (a row is two shared pointers and
    // more; moving a million of them in a permutation's order costs a cache miss each).
    std::vector<std::uint32_t> order_;
};

} // namespace tavrel
