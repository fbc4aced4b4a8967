/*
 * Unit tests for the language layer: escape and width-mark decoding, message lookup and
 * formatting, the [language] header values, language-id checks, loading from the resources folder,
 * listing language folders and the bitmap check. The fixture writes language text into a temporary
 * folder and loads it through LoadLanguageFile. The loaded language is process-wide state, so
 * TearDown unloads it after every test to keep tests independent. Bitmap16 supplies a well-formed
 * image that the listing test uses as is and the bitmap test cuts or alters.
 */
#include "localisation/Language.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// A 16x16 24-bit bitmap, written from the header layout.
std::string Bitmap16() {
    // 16 rows of 16 pixels at 3 bytes each is 768 bytes; a row of 48 bytes is already a multiple
    // of 4, so no row padding is needed.
    const std::uint32_t pixels = 16 * 16 * 3;
    test::Bytes b;
    // File header: the BM signature, total size 54 + 768 = 822, a reserved zero, and the pixel
    // offset 54, which is the 14-byte file header plus the 40-byte info header.
    b.Raw("BM").U32(54 + pixels).U32(0).U32(54);
    // Info header: size 40, width and height 16, one plane, 24 bits per pixel, compression 0,
    // image size, resolution and empty palette counts. Byte 18 is the width's low byte and byte 30
    // the compression field; BitmapCheck alters both.
    b.U32(40).I32(16).I32(16).U16(1).U16(24).U32(0).U32(pixels).I32(2835).I32(2835).U32(0).U32(0);
    // The pixel values do not matter to the check, only that all 768 bytes are present.
    b.Raw(std::string(pixels, '\x10'));
    return b.str();
}

class LanguageTest : public ::testing::Test {
protected:
    // Without this, one test's messages and header values would still be loaded in the next test.
    void TearDown() override { UnloadLanguage(); }
    // Each call overwrites the same file and reloads it, replacing whatever language was loaded
    // before.
    void LoadText(const std::string& text) {
        test::WriteFile(dir_ / "interface.lang", text);
        LoadLanguageFile(dir_ / "interface.lang");
    }
    test::TempDir dir_;
};

// The cases fix the decoding order: line breaks (\n or \N become CR LF) come first, then backslash
// pairs, then tabs. So in x\\ny the second backslash and the n become a break before any pairing,
// and in p\\tq the pair collapses to one backslash that then forms \t. A backslash before a space
// gives the space, and a lone trailing backslash stays.
TEST_F(LanguageTest, DecodesEscapesInTheirOrder) {
    struct Case {
        const char* raw;
        const char* want;
    } cases[] = {
        {"two\\nlines", "two\r\nlines"},
        {"two\\Nlines", "two\r\nlines"},
        {"one\\\\backslash", "one\\backslash"},
        {"\\ padded\\ ", " padded "},
        {"a\\tb\\Tc", "a\tb\tc"},
        // The pair then "n": the line break takes the second backslash first.
        {"x\\\\ny", "x\\\r\ny"},
        {"x\\\\\\y", "x\\\\y"},
        {"trailing\\", "trailing\\"},
        // "\\t" after the pair: the pair becomes one backslash, which then pairs with "t".
        {"p\\\\tq", "p\tq"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeLangText(c.raw, 1252), c.want) << c.raw;
}

// In code page 1252 the byte 0xAC followed by a number pads the text before it with spaces up to
// that many characters: Hello has 5, so 12 adds 7 spaces. A width not above the length (Excellent
// has 9, the width is 3), zero, negative, overflowing, 100000 or anything other than plain digits
// removes the mark and its tail without padding. A mark with nothing after it stays in the text.
// Widths count characters after escapes are decoded: a CR LF b is 4, so 6 adds 2.
TEST_F(LanguageTest, WidthMarkCases) {
    struct Case {
        std::string raw;
        std::string want;
        int codePage;
    } cases[] = {
        {"Hello\xAC"
         "12",
         "Hello       ", 1252},
        {"Hello\xAC"
         "x",
         "Hello", 1252},
        {"Hello\xAC", "Hello\xC2\xAC", 1252}, // unchanged, mark included (shown as UTF-8)
        {"Excellent\xAC"
         "3",
         "Excellent", 1252},
        {"Hi\xAC"
         "0",
         "Hi", 1252},
        {"Hi\xAC"
         "-4",
         "Hi", 1252},
        {"Hi\xAC"
         "4"
         "\xAC"
         "9",
         "Hi", 1252}, // "4\xAC9" is no number
        {"Hi\xAC"
         "99999999999999999999",
         "Hi", 1252},
        {"Hi\xAC"
         "100000",
         "Hi", 1252}, // past the padding limit: no padding
        {"a\\nb\xAC"
         "6",
         "a\r\nb  ", 1252}, // escapes first, then the width
        // Single-byte text is decoded after the cut.
        {"Gr\xF6\xDF"
         "e\xAC"
         "7",
         "Gr\xC3\xB6\xC3\x9F"
         "e  ",
         1252},
        // UTF-8 language files write the sign itself; widths count characters.
        {"Gr\xC3\xB6\xC3\x9F"
         "e\xC2\xAC"
         "7",
         "Gr\xC3\xB6\xC3\x9F"
         "e  ",
         65001},
        {"Gr\xC3\xB6\xC3\x9F"
         "e\xC2\xAC",
         "Gr\xC3\xB6\xC3\x9F"
         "e\xC2\xAC",
         65001},
        {"Size\xC2\xAC"
         "6",
         "Size  ", 1252},
    };
    // Single-byte text is padded before conversion to UTF-8, so its 5 characters gain 2 spaces for
    // width 7 though the result has more bytes. In 1252 a 0xC2 byte just before the mark goes with
    // it, so Size pads to 6.
    for (const auto& c : cases)
        EXPECT_EQ(DecodeLangText(c.raw, c.codePage), c.want) << c.raw;
}

// Before any load GetMsg returns the key. Lookup ignores case. An empty value or a missing key
// gives back the key, itself decoded. Leading spaces of the key are put before the trimmed value.
// A second section of the same name, in any case, is not read, so late stays unresolved. Values
// are converted from the DefaultCodePage 1251 to UTF-8, and the three header values come from the
// [language] section.
TEST_F(LanguageTest, GetMsgLookupRules) {
    EXPECT_EQ(GetMsg("export_succes"), "export_succes"); // nothing loaded
    LoadText("[language]\nCHARSET=204\nCODE=RU\nDefaultCodePage=1251\n"
             "[Messages]\nExport_Succes=Done\\nAll good\nempty=\n  spaced  =  yes  \n"
             "cyr=\xCF\xF0\xE8\xE2\xE5\xF2\n[messages]\nlate=never seen\n");
    EXPECT_EQ(GetMsg("export_succes"), "Done\r\nAll good");
    EXPECT_EQ(GetMsg("EMPTY"), "EMPTY");
    EXPECT_EQ(GetMsg("missing\\tkey"), "missing\tkey"); // a missing key is decoded too
    EXPECT_EQ(GetMsg("  spaced"), "  yes");
    EXPECT_EQ(GetMsg("  nothing"), "  nothing");
    EXPECT_EQ(GetMsg(""), "");
    EXPECT_EQ(GetMsg("late"), "late");
    EXPECT_EQ(GetMsg("cyr"), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    EXPECT_EQ(LanguageCharset(), 204);
    EXPECT_EQ(LanguageCode(), "RU");
    EXPECT_EQ(LanguageCodePage(), 1251);
}

// Without a [language] section the values are charset 1, code EN and code page 1252. Section and
// key names match in any case. The charset keeps only its low byte, so 300 gives 44, and a code
// page that is not a number falls back to 1252. Loading a file that does not exist still counts as
// loaded; UnloadLanguage clears it.
TEST_F(LanguageTest, DefaultsWithoutALanguageSection) {
    LoadText("[MESSAGES]\na=b\n");
    EXPECT_EQ(LanguageCharset(), 1);
    EXPECT_EQ(LanguageCode(), "EN");
    EXPECT_EQ(LanguageCodePage(), 1252);
    LoadText("[LANGUAGE]\ncharset=300\ndefaultcodepage=lots\n");
    EXPECT_EQ(LanguageCharset(), 300 & 0xFF);
    EXPECT_EQ(LanguageCodePage(), 1252);
    LoadLanguageFile(dir_ / "missing.lang");
    EXPECT_TRUE(LanguageLoaded());
    EXPECT_EQ(GetMsg("a"), "a");
    UnloadLanguage();
    EXPECT_FALSE(LanguageLoaded());
}

// GetMsgFormat uses the message as a printf-style format, so %d with 3 gives 3 rows written and %s
// with an int throws. In FormatMsg, c\Nd stays as it is: only the lowercase pair is turned into a
// break there, unlike DecodeLangText, which also takes \N.
TEST_F(LanguageTest, MessagesAsFormats) {
    LoadText("[MESSAGES]\nexported=%d rows written\nbad=%s rows written\n"
             "hint=%s\\n%s\nlend_total=\n");
    EXPECT_EQ(GetMsgFormat("exported", 3), "3 rows written");
    try {
        GetMsgFormat("bad", 3);
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("\"bad\""), std::string::npos);
    }
    // A missing message is its key, which takes no argument: a clear error, not a wrong read.
    EXPECT_THROW(GetMsgFormat("lend_total", 2), Error);
    // FormatMsg turns backslash-n pairs that arrive in the arguments into line breaks.
    EXPECT_EQ(FormatMsg("%s|%s", "a\\nb", "c\\Nd"), "a\r\nb|c\\Nd");
}

// An id must be a single folder name: empty, . and .., any slash and any .. inside are refused,
// while a lone inner dot (x.y) or a hyphen is allowed. SafeLanguageId, LanguageFolder and
// SetAppLanguage each fall back to 1033 for a refused id, so ../../etc resolves to resources/1033/
// under the program folder.
TEST_F(LanguageTest, LanguageIdsAreFolderNames) {
    for (const char* bad : {"", ".", "..", "../etc", "a/b", "/abs", "x..y"}) {
        EXPECT_FALSE(IsValidLanguageId(bad)) << bad;
        EXPECT_EQ(SafeLanguageId(bad), "1033");
    }
    for (const char* good : {"1033", "1031", "pt-BR", "x.y"})
        EXPECT_TRUE(IsValidLanguageId(good)) << good;
    SetProgramFolder(dir_.Path());
    EXPECT_EQ(LanguageFolder("../../etc"), dir_.Path() + "resources/1033/");
    SetAppLanguage("../x");
    EXPECT_EQ(AppLanguage(), "1033");
}

// outside.lang gives ../ ids a file to reach outside resources. The refused id ../resources/1031
// falls back to 1033, so the German text is replaced by No discs. LanguageText reads any section
// and key and returns nullopt when the key is absent.
TEST_F(LanguageTest, LoadLanguageReadsFromTheResourcesFolder) {
    SetProgramFolder(dir_.Path());
    test::WriteFile(dir_ / "../outside.lang", "");
    std::filesystem::create_directories(dir_ / "resources/1031");
    std::filesystem::create_directories(dir_ / "resources/1033");
    test::WriteFile(dir_ / "resources/1031/interface.lang", "[MESSAGES]\nno_ds=Keine Discs\n");
    test::WriteFile(dir_ / "resources/1033/interface.lang", "[MESSAGES]\nno_ds=No discs\n");
    LoadLanguage("1031");
    EXPECT_EQ(GetMsg("no_ds"), "Keine Discs");
    LoadLanguage("../resources/1031");
    EXPECT_EQ(GetMsg("no_ds"), "No discs");
    EXPECT_EQ(LanguageText("MESSAGES", "no_ds"), "No discs");
    EXPECT_EQ(LanguageText("MESSAGES", "absent"), std::nullopt);
}

// A folder is listed when its lang.name has a name on the first line and a second line, which may
// be blank, for the translators, and its lang.bmp passes the bitmap check. Left out here: a
// one-line name file, an empty name, a missing or truncated bitmap, a dot-named folder, a symbolic
// link to a complete folder and a plain file. CR LF and LF line ends are both cut, and a name is
// converted with the DefaultCodePage from that folder's interface.lang.
TEST_F(LanguageTest, ListsOnlyCompleteLanguageFolders) {
    const std::string res = dir_ / "resources/";
    auto make = [&](const std::string& id, const std::string& name, bool bmp) {
        std::filesystem::create_directories(res + id);
        test::WriteFile(res + id + "/lang.name", name);
        if (bmp)
            test::WriteFile(res + id + "/lang.bmp", Bitmap16());
    };
    make("1033", "English\r\nThe Tavrel team\r\n", true);
    make("1031", "Deutsch\nEin Team", true);
    make("1049", "\xD0\xF3\xF1\xF1\xEA\xE8\xE9\n\xC8\xE2\xE0\xED\n", true);
    test::WriteFile(res + "1049/interface.lang", "[language]\nDefaultCodePage=1251\n");
    make("one-line", "Only a name\n", true);
    make("empty-name", "\nTranslators\n", true);
    make("no-bmp", "Name\nTeam\n", false);
    make(".hidden", "Hidden\nTeam\n", true);
    make("bad-bmp", "Name\nTeam\n", false);
    test::WriteFile(res + "bad-bmp/lang.bmp", Bitmap16().substr(0, 100));
    make("blank-second", "Name\n\n", true);
    std::filesystem::create_directory_symlink(res + "1033", res + "link");
    test::WriteFile(res + "plainfile", "x");

    auto list = ListLanguages(res);
    std::vector<std::string> ids;
    for (const auto& l : list)
        ids.push_back(l.id);
    // The list comes back in id order even though 1033 was created first.
    EXPECT_EQ(ids, (std::vector<std::string>{"1031", "1033", "1049", "blank-second"}));
    EXPECT_EQ(list[1].name, "English");
    EXPECT_EQ(list[1].translators, "The Tavrel team");
    EXPECT_EQ(list[2].name, "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9");
    EXPECT_EQ(list[0].bitmapPath, res + "1031/lang.bmp");
    // A resources folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(ListLanguages(dir_ / "nowhere").empty());
}

// The check needs the full 54-byte header and every pixel row: cuts of 0 to 100 bytes fail,
// including exactly 54 with no pixels. Width 127 needs rows of 381 bytes padded to 384, so 6144
// bytes for 16 rows against the 768 present. A nonzero compression value is refused too.
TEST_F(LanguageTest, BitmapCheck) {
    std::string good = Bitmap16();
    EXPECT_TRUE(IsReadableBitmap(good));
    for (std::size_t cut : {0u, 2u, 14u, 30u, 53u, 54u, 100u})
        EXPECT_FALSE(IsReadableBitmap(good.substr(0, cut))) << cut;
    std::string wide = good;
    wide[18] = '\x7F'; // width 127: the pixels no longer fit
    EXPECT_FALSE(IsReadableBitmap(wide));
    std::string rle = good;
    rle[30] = 1;
    EXPECT_FALSE(IsReadableBitmap(rle));
}

} // namespace
} // namespace tavrel
