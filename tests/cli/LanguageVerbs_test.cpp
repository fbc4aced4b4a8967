/*
 * Drives the msg and languages verbs through the command line. msg prints the message stored under
 * a key, filled with its arguments and in the chosen language, and languages lists the shipped
 * ones.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(LanguageVerbsTest, MsgPrintsADecodedMessage) {
    auto r = test::Cli({"msg", "s_in"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\" in drive\n");
    // 1031 picks the German messages, and 3 fills in the count.
    r = test::Cli({"msg", "exported", "3", "--language", "1031"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3 Zeilen wurden exportiert.\n");
    r = test::Cli({"msg", "no_such_key"});
    // An unknown key is printed as the key itself.
    EXPECT_EQ(r.out, "no_such_key\n");
}

TEST(LanguageVerbsTest, MsgRefusesWrongArgumentsAndFolders) {
    // A non-numeric argument is a run failure (1) naming the key. A language given as a path, or
    // no key at all, is a usage error (2).
    auto r = test::Cli({"msg", "exported", "many"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\"exported\""), std::string::npos) << r.err;
    r = test::Cli({"msg", "exported", "--language", "../1033"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(test::Cli({"msg"}).status, 2);
}

TEST(LanguageVerbsTest, LanguagesListsTheShippedOnes) {
    auto r = test::Cli({"languages"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1031\tDeutsch\tDas Tavrel-Team\n1033\tEnglish\tThe Tavrel team\n");
}

} // namespace
} // namespace tavrel
