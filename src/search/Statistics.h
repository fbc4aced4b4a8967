#pragma once

// Figures of a catalogue, of the discs of one category or sub-category, or of one disc: counts,
// bytes by file type, the largest files, the oldest and newest file times, discs by media type
// and lending.
//
// File types follow the content browser's type column: a file is typed by the extension
// FileTypeExtension gives for its lower-case name (ASCII letters folded); files without one are
// counted under the empty extension. Sums never overflow: they stop at INT64_MAX. Negative sizes
// (a damaged content file) count as 0. Times are packed DOS date-times; values that are no
// possible date (0, month 0, hour 24, ...) are left out of the oldest and newest.

#include "search/Duplicates.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

class TCDCBase;

struct StatisticsScope {
    enum class Kind { Catalogue, Category, SubCategory, Disc };
    Kind What = Kind::Catalogue;
    int Category = 0;        // Category, SubCategory
    std::string SubCategory; // SubCategory: the disc's SubCategory, ignoring ASCII case as the
                             // catalogue's sub-category list does
    int Disc = 0;            // Disc: its index

    static StatisticsScope Catalogue() { return {}; }
    static StatisticsScope OfCategory(int category) { return {Kind::Category, category, {}, 0}; }
    static StatisticsScope OfSubCategory(int category, std::string name) {
        return {Kind::SubCategory, category, std::move(name), 0};
    }
    static StatisticsScope OfDisc(int index) { return {Kind::Disc, 0, {}, index}; }
};

// The indexes of the discs a scope covers, in catalogue order.
std::vector<int> DiscsInScope(const TCDCBase& base, const StatisticsScope& scope);

struct TypeFigure {
    std::string Extension; // lower case, without the dot; empty: files without an extension
    std::int64_t Files = 0;
    std::int64_t Bytes = 0;
};

struct MediaFigure {
    std::int32_t MediaTypeIndex = 0;
    std::string Name; // the catalogue's media type name; empty for an index outside the list
    std::int32_t Discs = 0;
};

struct LargeFile {
    FileRef Ref;
    std::int64_t Size = 0;
};

struct TimedFile {
    FileRef Ref;
    std::uint32_t Time = 0; // packed DOS date-time; 0: no file had a possible time
};

// The figures are read from each disc's entries where they are (DiscWalk.h): no disc is loaded,
// and the memory held is a few kilobytes per disc besides the bytes being read.
struct CatalogueStatistics : FileTexts {
    std::int32_t Discs = 0;      // in the scope, loaded or not
    std::int32_t EmptyDiscs = 0; // discs read without a single file
    std::int64_t Folders = 0;
    std::int64_t Files = 0;
    std::int64_t Bytes = 0;
    std::vector<TypeFigure> Types;  // most bytes first, then most files, then by extension
    std::vector<LargeFile> Largest; // largest first, at most the number asked for
    TimedFile Oldest, Newest;
    std::vector<MediaFigure> Media; // by media type index
    std::int32_t Lent = 0;
    std::int32_t Overdue = 0;
    std::vector<SkippedDisc> Skipped;
    bool Cancelled = false;
};

struct StatisticsOptions {
    StatisticsScope Scope;
    std::size_t LargestCount = 20;
    double Today = 0; // the day count overdue is judged against; 0: the local today
};

CatalogueStatistics ComputeStatistics(TCDCBase& base, const StatisticsOptions& options,
                                      const DuplicateCallbacks& callbacks = {});

// Whether a packed DOS date-time names a possible moment.
bool PossibleDosTime(std::uint32_t packed);

} // namespace tavrel
