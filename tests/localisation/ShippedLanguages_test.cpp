// The language folders the program ships with: complete, and every message fits the arguments
// the program formats it with.

#include "localisation/Format.h"
#include "localisation/Language.h"
#include "localisation/MessageKeys.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <set>

namespace tavrel {
namespace {

// Shipped folders are read from resources under the directory named by TAVREL_BUILD_DIR.
const std::string kResources = std::string(TAVREL_BUILD_DIR) + "/resources/";

// One sample argument per kind letter, in the message's order: s gives a string, d the int 12, any
// other letter the double 1234.5.
std::vector<FormatArg> SampleArgs(std::string_view kinds) {
    std::vector<FormatArg> args;
    for (char k : kinds) {
        if (k == 's')
            args.emplace_back("text");
        else if (k == 'd')
            args.emplace_back(12);
        else
            args.emplace_back(1234.5);
    }
    return args;
}

class ShippedLanguage : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { LoadLanguageFile(kResources + GetParam() + "/interface.lang"); }
    void TearDown() override { UnloadLanguage(); }
};

// Every key the program uses needs a non-empty MESSAGES entry, and formatting it with sample
// arguments of its declared kinds must not throw, so a placeholder of the wrong type or count
// fails here.
TEST_P(ShippedLanguage, EveryMessageIsThereAndFitsItsArguments) {
    const IniFile* file = LanguageFile();
    ASSERT_NE(file, nullptr);
    for (const auto& m : kMessageKeys) {
        auto raw = file->Get("MESSAGES", m.key);
        ASSERT_TRUE(raw && !raw->empty()) << GetParam() << ": " << m.key;
        auto args = SampleArgs(m.args);
        EXPECT_NO_THROW(FormatText(GetMsg(m.key), args, m.key)) << GetParam() << ": " << m.key;
    }
}

// English is the reference: every key of each window section in the 1033 file must have a
// non-empty value in the language under test.
TEST_P(ShippedLanguage, HoldsTheSameSectionsAndKeysAsEnglish) {
    IniFile english = IniFile::Load(kResources + "1033/interface.lang");
    const IniFile* file = LanguageFile();
    for (std::string_view section : kWindowSections) {
        auto entries = english.Section(section);
        ASSERT_FALSE(entries.empty()) << section;
        for (const auto& [key, value] : entries) {
            auto v = file->Get(section, key);
            EXPECT_TRUE(v && !v->empty()) << GetParam() << ": [" << section << "] " << key;
        }
    }
    // The English caption is 21 characters long counting its trailing spaces; each language must
    // be at least that long.
    EXPECT_EQ(LanguageText("frmMain", "gbSearchResults.caption").value_or("").size() >= 21, true);
}

// Being listed implies a name file and a readable bitmap. The HTML export templates must accept
// one and four string arguments and declare UTF-8.
TEST_P(ShippedLanguage, FolderIsListedWithItsTemplates) {
    bool listed = false;
    for (const auto& l : ListLanguages(kResources))
        listed = listed || l.id == GetParam();
    EXPECT_TRUE(listed);
    const std::string folder = kResources + GetParam() + "/";
    std::string first = ReadWholeFile(folder + "export_htm.template1");
    std::string item = ReadWholeFile(folder + "export_htm.item");
    EXPECT_NO_THROW(Format(first, "*.mp3"));
    EXPECT_NO_THROW(Format(item, "Disc", "&nbsp;", "12", "Music/"));
    EXPECT_NE(first.find("charset=\"utf-8\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedLanguage, ::testing::Values("1033", "1031"));

// Exact English texts, trailing spaces and ampersands included; s_in and s_found are fragments
// joined around a drive letter.
TEST(ShippedLanguages, EnglishTextsOfTheWindows) {
    LoadLanguageFile(kResources + "1033/interface.lang");
    EXPECT_EQ(LanguageText("frmMain", "gbSearchResults.caption"), "Search results       ");
    EXPECT_EQ(LanguageText("frmMain", "lblDiscHolder.caption"), "Disc Lended  To");
    EXPECT_EQ(LanguageText("TframeBottom", "btnOK.caption"), "O&K");
    EXPECT_EQ(GetMsg("s_in") + " D" + GetMsg("s_found"), "\" in drive D: new disc");
    UnloadLanguage();
}

} // namespace
} // namespace tavrel
