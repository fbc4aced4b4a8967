/*
 * Checks ParseInstanceMessage against a table of byte strings, each giving an expected kind, drive
 * letter and path. A message missing its closing NUL or its letter comes back Incomplete, because
 * more bytes may still arrive. Once the path part grows past kMaxInstancePathBytes it comes back
 * Refused, whether or not a NUL follows.
 */
#include "shell/InstanceMessage.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using Kind = InstanceMessage::Kind;

TEST(InstanceMessageTest, ReadsEachMessageAndWaitsForCutOnes) {
    // The path part of longPath ("/" plus the a's) is kMaxInstancePathBytes + 1 bytes long. Its
    // prefix of kMaxInstancePathBytes + 1 bytes leaves a path of exactly the limit with no NUL, so
    // it is still Incomplete. The whole string is one byte over, so it is Refused.
    const std::string longPath = "P/" + std::string(kMaxInstancePathBytes, 'a');
    struct Case {
        std::string bytes;
        Kind kind;
        char letter;
        std::string path;
    } cases[] = {
        {"", Kind::Incomplete, 0, ""},
        {"R", Kind::HandOver, 0, ""},
        {"D", Kind::Incomplete, 0, ""},
        {"DE", Kind::HandOver, 'E', ""},
        {"DEXTRA", Kind::HandOver, 'E', ""},
        {"x", Kind::HandOver, 0, ""}, // an unknown message: to the front
        {"P/isos/a.iso", Kind::Incomplete, 0, ""},
        {std::string("P/isos/a.iso\0rest", 17), Kind::Path, 0, "/isos/a.iso"},
        {std::string("P\0", 2), Kind::Path, 0, ""},
        {longPath.substr(0, kMaxInstancePathBytes + 1), Kind::Incomplete, 0, ""},
        {longPath, Kind::Refused, 0, ""},
        {longPath + std::string(1, '\0'), Kind::Refused, 0, ""}, // NUL past the limit
        {"E12:Music/a.mp3", Kind::Incomplete, 0, ""},
        {std::string("E12:Music/a.mp3\0", 16), Kind::Entry, 0, "12:Music/a.mp3"},
        {"E" + longPath, Kind::Refused, 0, ""},
    };
    for (const Case& c : cases) {
        const InstanceMessage m = ParseInstanceMessage(c.bytes);
        // Only the first 20 bytes name the failing case, so the long paths are not printed in
        // full.
        EXPECT_EQ(m.MessageKind, c.kind) << c.bytes.substr(0, 20);
        EXPECT_EQ(m.Letter, c.letter) << c.bytes.substr(0, 20);
        EXPECT_EQ(m.Path, c.path) << c.bytes.substr(0, 20);
    }
}

} // namespace
} // namespace tavrel
