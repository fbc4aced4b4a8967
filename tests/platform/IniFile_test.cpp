/*
 * Checks IniFile against its text rules: how sections, entries and comments are parsed, how lookup
 * ignores case, how integers and booleans fall back to a default, how edits keep the rest of the
 * text, which writes are refused, and how profile writes reach the disk. Each test parses a
 * literal string or a temporary file and compares lookups or the serialized text, so the expected
 * strings show the exact format the class reads and writes.
 */
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(IniFileTest, ReadsTheLanguageFileRules) {
    // The expectations below show the rules: an entry before any section is dropped, and section
    // names and keys lose spaces, tabs and the carriage return. A line starting with ';' after
    // leading blanks is a comment, and a line without '=' is skipped. The first '=' splits name
    // from value, so formula keeps a=b=c, and an empty value or an empty name still makes an
    // entry.
    auto ini = IniFile::Parse("orphan=before any section\n"
                              "  [ Language ]  \r\n"
                              "\tCODE = DE \r\n"
                              "; comment=not an entry\n"
                              "no equals sign here\n"
                              "  ;indented=comment\n"
                              "formula = a=b=c\n"
                              "empty=\n"
                              "[ns]\n"
                              "=value without a name\n");
    EXPECT_EQ(ini.Get("language", "code"), "DE");
    EXPECT_EQ(ini.Get("LANGUAGE", "FORMULA"), "a=b=c");
    EXPECT_EQ(ini.Get("language", "empty"), "");
    EXPECT_EQ(ini.Get("language", "; comment"), std::nullopt);
    EXPECT_EQ(ini.Get("language", "no equals sign here"), std::nullopt);
    EXPECT_EQ(ini.Get("language", ";indented"), std::nullopt);
    EXPECT_EQ(ini.Get("language", "orphan"), std::nullopt);
    EXPECT_EQ(ini.Get("ns", ""), "value without a name");
    // Three entries survive in [Language]: CODE, formula and empty.
    EXPECT_EQ(ini.Section("Language").size(), 3u);
    EXPECT_FALSE(ini.HasSection("missing"));
}

TEST(IniFileTest, FirstOfTwoSectionsAndEntriesWins) {
    // The key repeats within [a] and the section repeats as [A]; lookup stops at the first of
    // each.
    auto ini = IniFile::Parse("[a]\nk=1\nk=2\n[A]\nk=3\nother=4\n");
    EXPECT_EQ(ini.Get("a", "k"), "1");
    // The second section of the same name is not consulted.
    EXPECT_EQ(ini.Get("a", "other"), std::nullopt);
}

TEST(IniFileTest, OddNumbersFallBackToTheDefault) {
    // Value d has trailing letters, e is empty, f is a word and g overflows a 64-bit integer, so
    // each reads as the default 42; c's plus sign is accepted and the spaces around i's 5 are
    // trimmed.
    auto ini = IniFile::Parse("[m]\na=12\nb=-7\nc=+3\nd=1x\ne=\nf=yes\ng=99999999999999999999\n"
                              "h=0\ni= 5 \n");
    struct Case {
        const char* key;
        long long want;
    } cases[] = {{"a", 12}, {"b", -7}, {"c", 3}, {"d", 42}, {"e", 42},
                 {"f", 42}, {"g", 42}, {"h", 0}, {"i", 5},  {"absent", 42}};
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadInteger("m", c.key, 42), c.want) << c.key;
    // ReadBool goes through the same integer reading: -7 is true, 0 is false, and the non-numeric
    // f returns whichever default is passed.
    EXPECT_TRUE(ini.ReadBool("m", "b", false));
    EXPECT_FALSE(ini.ReadBool("m", "h", true));
    EXPECT_TRUE(ini.ReadBool("m", "f", true));
    EXPECT_FALSE(ini.ReadBool("m", "f", false));
}

TEST(IniFileTest, SetKeepsEverythingElse) {
    const std::string text = "; settings\r\n[MAIN]\r\nCompress=1\r\n\r\n; drives follow\r\n"
                             "[DRIVES]\r\nE=/iso/a.iso\r\n";
    auto ini = IniFile::Parse(text);
    ini.Set("main", "COMPRESS", "0");
    ini.Set("main", "AppLanguage", "1031");
    ini.Set("Extra", "k", "v");
    // The edit keeps the comments, the blank line and the CRLF endings. The existing key keeps its
    // spelling Compress, the new key goes after the last entry of [MAIN] and before the blank
    // line, and the new section follows a blank line at the end.
    EXPECT_EQ(ini.Serialize(), "; settings\r\n[MAIN]\r\nCompress=0\r\nAppLanguage=1031\r\n\r\n"
                               "; drives follow\r\n[DRIVES]\r\nE=/iso/a.iso\r\n\r\n[Extra]\r\n"
                               "k=v\r\n");
    ini.Remove("main", "compress");
    EXPECT_EQ(ini.Get("MAIN", "Compress"), std::nullopt);
    EXPECT_EQ(ini.Get("MAIN", "AppLanguage"), "1031");
}

TEST(IniFileTest, RefusesWritesThatWouldForgeEntries) {
    IniFile ini;
    EXPECT_THROW(ini.Set("MAIN", "BaseLocation", "/x\n[DRIVES]\nE=/etc"), Error);
    EXPECT_THROW(ini.Set("MAIN", "a=b", "c"), Error);
    EXPECT_THROW(ini.Set("MAIN", ";a", "c"), Error);
    EXPECT_THROW(ini.Set("MA]IN", "a", "c"), Error);
    EXPECT_THROW(ini.Set("", "a", "c"), Error);
    EXPECT_THROW(ini.Set("MAIN", " ", "c"), Error);
    EXPECT_EQ(ini.Serialize(), "");
}

TEST(IniFileTest, ProfileWritesReachTheFileAtOnce) {
    test::TempDir dir;
    const std::string path = dir / "sub/tavrel.ini";
    EXPECT_EQ(IniFile::Load(path).SectionNames().size(), 0u);
    WriteProfileString(path, "MAIN", "BaseLocation", "/data/base.cdb");
    WriteProfileString(path, "MAIN", "AppLanguage", "1031");
    EXPECT_EQ(test::ReadFile(path), "[MAIN]\nBaseLocation=/data/base.cdb\nAppLanguage=1031\n");
    EXPECT_EQ(IniFile::Load(path).Get("main", "baselocation"), "/data/base.cdb");
}

TEST(IniFileTest, ByteOrderMarkDoesNotHideTheFirstSection) {
    auto ini = IniFile::Parse("\xEF\xBB\xBF[language]\nCODE=EN");
    EXPECT_EQ(ini.Get("language", "CODE"), "EN");
}

} // namespace
} // namespace tavrel
