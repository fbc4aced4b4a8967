/*
 * Helpers with no window. A sub-category key is the category as two upper-case hex digits followed
 * by the name; CategoryIndexOfEntry and GetCategoryNames read such keys back. Sub-category changes
 * run inside base.Update. FileTypeCache keeps one answer per extension, in 256 buckets indexed by
 * the extension's first byte and sorted for binary search. ListFolder walks a folder's Child/Next
 * chain of records.
 */
#include "browser/BrowserRules.h"

#include "localisation/Format.h"

#include <algorithm>

namespace tavrel {

namespace {

// Returns -1 for any character that is not a hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string CategoryEntryKey(int category, std::string_view name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string key;
    // Only the low 8 bits are used: 3 gives "03", 10 gives "0A", and 256 gives "00".
    key += digits[(category >> 4) & 0xF];
    key += digits[category & 0xF];
    key += name;
    return key;
}

int CategoryIndexOfEntry(std::string_view entry) {
    // At least one name character must follow the two digits.
    if (entry.size() <= 2)
        return -1;
    const int hi = HexDigit(entry[0]);
    const int lo = HexDigit(entry[1]);
    if (hi < 0 || lo < 0)
        return -1;
    return hi * 16 + lo;
}

std::vector<std::string> GetCategoryNames(const SortedStringList& categoriesFull, int category) {
    // An empty name leaves just the prefix; category 3 gives "03".
    const std::string code = CategoryEntryKey(category, {});
    std::vector<std::string> names;
    for (const std::string& entry : categoriesFull)
        if (entry.size() > 2 && entry.compare(0, 2, code) == 0)
            names.push_back(entry.substr(2));
    return names;
}

bool CreateSubCategory(TCDCBase& base, int category, const std::string& name) {
    bool added = false;
    base.Update(
        [&] { added = base.CategoriesFull.Add(CategoryEntryKey(category, ListEntryText(name))); });
    return added;
}

std::vector<int> DeleteSubCategory(TCDCBase& base, int category, const std::string& name) {
    const std::string key = CategoryEntryKey(category, name);
    std::vector<int> changed;
    base.Update([&] {
        const auto& items = base.CategoriesFull.Items();
        // The match is exact, bytes included. With no such entry, nothing is removed and no disc
        // changes.
        if (std::find(items.begin(), items.end(), key) == items.end())
            return;
        base.CategoriesFull.Remove(key);
        for (const auto& disc : base.Discs) {
            // Discs with a non-empty Unavailable are skipped, as are discs of other categories or
            // other sub-category names.
            if (!disc->Unavailable.empty() || disc->GetCategory() != category ||
                disc->SubCategory != name)
                continue;
            disc->SubCategory.clear();
            // The header is rewritten for each cleared disc, and its Index is collected for the
            // result.
            disc->RewriteHeader();
            changed.push_back(disc->Index);
        }
    });
    return changed;
}

int CompareOrdinalNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Only 'a' to 'z' fold, and bytes compare unsigned, so bytes of 0x80 and up sort after
        // ASCII. For example, "abc" against "ABD" gives 'C' - 'D' = -1, and "ab" against "abc"
        // gives -1.
        const int ca = static_cast<unsigned char>(UpperAscii(a[i]));
        const int cb = static_cast<unsigned char>(UpperAscii(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

std::optional<std::string> FileTypeExtension(std::string_view lowerName) {
    if (lowerName.size() < 3)
        return std::nullopt;
    // The last character never starts an extension.
    const std::size_t dot = lowerName.substr(0, lowerName.size() - 1).rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::string extension(lowerName.substr(dot + 1));
    // An extension ending in "_", as in "setup.ex_", gives none.
    if (extension.empty() || extension.back() == '_')
        return std::nullopt;
    return extension;
}

FileTypeCache::FileTypeCache(Resolver resolver)
    : resolver_(std::move(resolver)) {}

std::optional<recFileInfo> FileTypeCache::GetFileInfo(std::string_view lowerName) {
    std::optional<std::string> extension = FileTypeExtension(lowerName);
    if (!extension)
        return std::nullopt;
    // The extension is never empty here, so its first byte picks one of the 256 buckets.
    Bucket& bucket = buckets_[static_cast<unsigned char>((*extension)[0])];
    const auto it =
        std::lower_bound(bucket.extensions.begin(), bucket.extensions.end(), *extension);
    const auto p = it - bucket.extensions.begin();
    // A hit returns the cached info without calling the resolver.
    if (it != bucket.extensions.end() && *it == *extension)
        return bucket.infos[static_cast<std::size_t>(p)];
    // The default "File" with picture 3 is cached too, when there is no resolver or it gives
    // nothing, so an unknown extension is never asked again.
    recFileInfo info;
    if (resolver_) {
        ++calls_;
        if (std::optional<recFileInfo> answer = resolver_(*extension))
            info = std::move(*answer);
    }
    // Inserting at the lower_bound position keeps the bucket sorted. The info goes to the same
    // position p in infos.
    bucket.extensions.insert(it, *extension);
    bucket.infos.insert(bucket.infos.begin() + p, info);
    return info;
}

FolderListing ListFolder(const DiscContent& content, RecIndex folder) {
    FolderListing listing;
    // A folder index outside the records gives an empty listing.
    if (folder >= content.Records.size())
        return listing;
    // The root's chain starts at the Root record itself; any other folder's chain starts at its
    // Child.
    RecIndex i = DiscContent::Root;
    if (folder != DiscContent::Root) {
        i = content.Rec(folder).Child;
        // A record with no valid child counts as a non-folder and gives an empty listing.
        if (i == kNoRec || i >= content.Records.size())
            return listing; // not a folder
    }
    // A damaged chain never loops forever: no list is longer than the records.
    for (std::size_t steps = 0; steps < content.Records.size(); ++steps) {
        const TCDCFileRec& r = content.Rec(i);
        // Head records are left out of the listing, but their Next is still followed.
        if (!r.IsHead()) {
            if (r.IsFolder()) {
                listing.Folders.push_back(i);
            } else {
                listing.Files.push_back(i);
                ++listing.FileCount;
                listing.FileBytes += r.Size;
            }
        }
        // A missing or out-of-range Next ends the folder's list.
        if (r.Next == kNoRec || r.Next >= content.Records.size())
            break;
        i = r.Next;
    }
    return listing;
}

} // namespace tavrel
