/*
 * Tests the browser helper rules one function at a time. They cover when a name yields a file-type
 * extension, and how the file-type cache asks its resolver once per extension and substitutes a
 * generic entry. They also cover case-folding ordinal comparison, category entry keys kept in a
 * sorted list, and folder listings whose byte totals pass 4 GB. Each test builds its own inputs
 * and shares no state with the others.
 */
#include "browser/BrowserRules.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(FileTypeExtension, Rules) {
    const struct {
        const char* name;
        const char* extension; // nullptr: none
    } cases[] = {
        {"a.b", "b"},          // one letter, a dot, one letter
        {"ab", nullptr},       // two characters never get a type
        {"a.", nullptr},       // short
        {"file.tx_", nullptr}, // trailing "_"
        {"archive.", nullptr}, // a dot in the last position starts nothing
        {"arc.tar.", "tar."},  // an earlier dot does
        {"noext", nullptr},    {"x.tar.gz", "gz"}, {".profile", "profile"},
    };
    // A null extension in the table means no value is expected at all, not an empty string.
    for (const auto& c : cases) {
        const auto e = FileTypeExtension(c.name);
        if (c.extension)
            EXPECT_EQ(e.value_or("<none>"), c.extension) << c.name;
        else
            EXPECT_FALSE(e.has_value()) << c.name;
    }
}

TEST(FileTypeCache, AsksOncePerExtensionAndKeepsFallback) {
    int asked = 0;
    FileTypeCache cache([&](const std::string& ext) -> std::optional<recFileInfo> {
        ++asked;
        if (ext == "txt")
            return recFileInfo{7, "Text"};
        return std::nullopt;
    });
    EXPECT_EQ(cache.GetFileInfo("a.txt")->TypeName, "Text");
    EXPECT_EQ(cache.GetFileInfo("b.txt")->IconIndex, 7);
    // An extension the resolver rejects still yields an entry, with the fallback name "File" and
    // icon index 3.
    const auto unknown = cache.GetFileInfo("z.qqq");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->TypeName, "File");
    EXPECT_EQ(unknown->IconIndex, 3);
    cache.GetFileInfo("y.qqq");
    // "ab" yields no extension, so no entry comes back and the resolver is not asked.
    EXPECT_FALSE(cache.GetFileInfo("ab"));
    // Two calls: one for "txt" and one for "qqq". "b.txt" and "y.qqq" are answered from the cache.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(cache.ResolverCalls(), 2);
}

TEST(CompareOrdinalNoCase, FoldsOnlyAsciiLettersAndGivesTheDifference) {
    EXPECT_EQ(CompareOrdinalNoCase("abc", "ABC"), 0);
    // Letters are compared after folding to upper case, so the result is 'A' - 'C', which is -2.
    EXPECT_EQ(CompareOrdinalNoCase("a", "c"), 'A' - 'C');
    // When one string is a prefix of the other, the result is the length difference: 2 - 4 = -2.
    EXPECT_EQ(CompareOrdinalNoCase("ab", "abcd"), -2);
    // "_" (0x5F) sorts after the folded letters, as an upper-case comparison gives.
    EXPECT_GT(CompareOrdinalNoCase("_", "z"), 0);
    EXPECT_NE(CompareOrdinalNoCase("\xE9", "\xC9"), 0); // no folding outside a-z
}

TEST(CategoryEntries, KeysIndexesAndNames) {
    EXPECT_EQ(CategoryEntryKey(3, "Rock"), "03Rock");
    EXPECT_EQ(CategoryIndexOfEntry("03Rock"), 3);
    // "0a" reads as 10, so the two-character prefix is taken as hexadecimal; "03" with no name
    // after it gives -1.
    EXPECT_EQ(CategoryIndexOfEntry("0aX"), 10);
    EXPECT_EQ(CategoryIndexOfEntry("03"), -1);
    EXPECT_EQ(CategoryIndexOfEntry("zzX"), -1);
    SortedStringList list;
    for (const char* e : {"03rock", "03Blues", "04Rock", "03", "03Jazz"})
        list.Add(e);
    // Only entries with prefix 03 contribute, with the prefix stripped; the bare "03" contributes
    // no name.
    EXPECT_EQ(GetCategoryNames(list, 3), (std::vector<std::string>{"Blues", "Jazz", "rock"}));
    EXPECT_EQ(GetCategoryNames(list, 4), (std::vector<std::string>{"Rock"}));
}

TEST(ListFolder, FoldersAndFilesWithTotalsBeyond4GB) {
    DiscContentBuilder b;
    b.AddFile("big1", 3LL << 30, 0, "");
    b.BeginFolder("sub", 0, "");
    b.AddFile("inner", 5, 0, "");
    b.EndFolder();
    b.AddFile("big2", 2LL << 30, 0, "");
    auto content = b.Finish();
    const FolderListing top = ListFolder(*content, DiscContent::Root);
    EXPECT_EQ(top.Folders.size(), 1u);
    EXPECT_EQ(top.FileCount, 2);
    // 3 GiB + 2 GiB = 5 << 30, past 32 bits, and the inner file is counted only in its own folder.
    EXPECT_EQ(top.FileBytes, 5LL << 30);
    const FolderListing sub = ListFolder(*content, top.Folders[0]);
    EXPECT_EQ(sub.FileCount, 1);
    EXPECT_EQ(sub.FileBytes, 5);
    // A file's id is given where a folder is expected, so the listing is empty.
    EXPECT_EQ(ListFolder(*content, top.Files[0]).FileCount, 0); // a file is no folder
}

} // namespace
} // namespace tavrel
