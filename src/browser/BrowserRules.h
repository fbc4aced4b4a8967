#pragma once
// The rules of the "Base" page that need no window: sub-category entries, the tree's caption
// order, the serial text, the file-type cache and folder listings of a disc's content.
#include "catalogue/Base.h"
#include "catalogue/FileRec.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

inline constexpr int kCategoryCount = 10;

// The entry of CategoriesFull for a sub-category: the category index as two upper-case
// hexadecimal digits, then the name ("03Rock").
std::string CategoryEntryKey(int category, std::string_view name);

// The category an entry of CategoriesFull belongs to: its first two characters read as a
// hexadecimal byte (either case). -1 for entries of two characters or fewer and for entries whose
// first two characters are not hexadecimal digits. The caller checks the range 0..9.
int CategoryIndexOfEntry(std::string_view entry);

// The sub-category names of a category, in the list's (case-insensitive, sorted) order.
std::vector<std::string> GetCategoryNames(const SortedStringList& categoriesFull, int category);

// Adds the sub-category name to category; false when the entry is there already (ignoring case).
// Saves the catalogue file when it adds.
bool CreateSubCategory(TCDCBase& base, int category, const std::string& name);

// Removes the entry of the sub-category (letter case included). When it was there: saves the
// catalogue file, then clears SubCategory on every disc of that same category whose
// SubCategory equals name (letter case included) and rewrites those discs' content-file
// headers. Discs of other categories keep a sub-category of the same name. Returns the indexes
// of the discs changed; nothing when there was no entry.
std::vector<int> DeleteSubCategory(TCDCBase& base, int category, const std::string& name);

// The disc tree's order of two disc captions: "a" to "z" folded to upper case, the difference of
// the first two differing byte values, or of the lengths when one begins with the other. Not
// reduced to -1, 0, +1.
int CompareOrdinalNoCase(std::string_view a, std::string_view b);

// Type information of a file-name extension: the position of its picture in the content
// pictures and its type name.
struct recFileInfo {
    std::int32_t IconIndex = 3;
    std::string TypeName = "File";
};

// The extension a lower-case file name is typed by: the text after the last "." that is not the
// name's last character. None for names shorter than three characters, names without such a dot
// and extensions ending with "_".
std::optional<std::string> FileTypeExtension(std::string_view lowerName);

// Type information per extension, asked of the resolver at most once per extension for the
// cache's life. Extensions sit in 255 buckets by their first byte, each sorted for binary search.
class FileTypeCache {
public:
    // The resolver answers for an extension (without the dot) or gives nothing; an extension it
    // does not know keeps the type "File" with picture 3.
    using Resolver = std::function<std::optional<recFileInfo>(const std::string& extension)>;
    explicit FileTypeCache(Resolver resolver);

    // None when the name has no extension (FileTypeExtension).
    std::optional<recFileInfo> GetFileInfo(std::string_view lowerName);
    int ResolverCalls() const { return calls_; }

private:
    struct Bucket {
        std::vector<std::string> extensions; // sorted, no duplicates
        std::vector<recFileInfo> infos;      // at the same positions
    };
    Resolver resolver_;
    std::array<Bucket, 256> buckets_;
    int calls_ = 0;
};

// The entries of one folder of a disc's content: its sub-folders and files in stored order and the
// number and total size of the files. folder is DiscContent::Root for the top level, else a
// folder record.
struct FolderListing {
    std::vector<RecIndex> Folders;
    std::vector<RecIndex> Files;
    std::int32_t FileCount = 0;
    std::int64_t FileBytes = 0;
};
FolderListing ListFolder(const DiscContent& content, RecIndex folder);

} // namespace tavrel
