// File details in a scan: the descriptions discs carry, and the probe program that reads tags
// and photo data apart from the scan (its crashes, hangs and floods cost one file's details).

#include "acquisition/Descriptions.h"
#include "acquisition/ProbeClient.h"
#include "acquisition/Scanner.h"
#include "catalogue/ContentFile.h"
#include "catalogue/FileRec.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace tavrel {
namespace {

using test::TempDir;

// Path of the probe executable in the build directory. The probe tests first check that it exists
// and is executable, and skip if it is not.
const std::string kProbe = TAVREL_BUILD_DIR "/tavrel-probe";

// name path (folders joined by "/") -> comment, for every entry of a walk.
std::map<std::string, std::string> Comments(const DiscContent& c) {
    std::map<std::string, std::string> out;
    // The loop starts at 1 and the parent walk below stops at 0, so record 0 is treated as the
    // root: it is never listed and never named in a path.
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        // Head records are left out, both as entries and as path parts below.
        if (r.IsHead())
            continue;
        std::string path(c.Name(r));
        // Climbs the parents until kNoRec or the root, putting each non-head ancestor's name in
        // front. For example, "game.exe" whose parent is the folder "game" becomes
        // "game/game.exe".
        for (RecIndex p = r.Parent; p != kNoRec && p != 0; p = c.Rec(p).Parent)
            if (!c.Rec(p).IsHead())
                path = std::string(c.Name(p)) + "/" + path;
        // A second record with the same path overwrites the first record's comment.
        out[path] = std::string(c.Comment(r));
    }
    return out;
}

std::shared_ptr<const DiscContent> Walk(const std::string& root, WalkOptions& options,
                                        WalkCounters* countersOut = nullptr) {
    std::string buffer;
    ContentEntryWriter out(buffer);
    DiscContentBuilder tree;
    // The builder is attached before the scan, so every entry written to the buffer is also given
    // to it.
    out.Mirror(&tree);
    WalkCounters counters;
    ScanFolder(root, out, counters, {}, options);
    // Ends the entry stream before Finish builds the tree from the mirrored entries.
    out.End();
    // Counters are copied out only when the caller passes somewhere to put them.
    if (countersOut)
        *countersOut = counters;
    return tree.Finish();
}

TEST(Descriptions, FolderTextsBecomeOneLine) {
    struct Case {
        // Raw folder-text bytes, and the single line FolderDescription must make of them.
        std::string bytes, line;
    } cases[] = {
        {"  Best Game v1.0\r\n  (c) 1994 Someone\r\n", "Best Game v1.0 (c) 1994 Someone"},
        // Code page 437: box drawing and accents.
        {"\xC9\xCD\xBB Caf\x82 \x84\r\n",
         "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 Caf\xC3\xA9 \xC3\xA4"},
        // Valid UTF-8 stays as it is.
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        // A DOS end-of-file mark ends the text.
        {"text\x1A garbage after", "text"},
        {"\t\r\n \x01", ""},
    };
    // On failure the raw input is streamed with the message, so the failing case can be
    // identified.
    for (const Case& c : cases)
        EXPECT_EQ(FolderDescription(c.bytes), c.line) << c.bytes;
    // 5000 bytes forces a cut. The result must fit kMaxDescription and end in the three-byte
    // ellipsis sequence.
    std::string longText(5000, 'x');
    std::string cut = FolderDescription(longText);
    EXPECT_LE(cut.size(), kMaxDescription);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
    // Cut at a character boundary.
    std::string umlauts;
    for (int i = 0; i < 1000; ++i)
        umlauts += "\xC3\xA4";
    std::string cutUtf8 = FolderDescription(umlauts);
    EXPECT_LE(cutUtf8.size(), kMaxDescription);
    // Whole two-byte characters plus a three-byte ellipsis always give an odd length. For example,
    // 100 characters give 200 + 3 = 203. A cut inside a character would leave an even count or an
    // invalid sequence.
    EXPECT_EQ(cutUtf8.size() % 2, 1u) << "two-byte characters and a three-byte ellipsis";
}

TEST(Descriptions, DescriptIonLinesByName) {
    std::string ion = "readme.txt Read me first\r\n"
                      "\"My Song.mp3\"  A song with blanks in its name\r\n"
                      "SETUP.EXE Installs \\nthe game\x04\xC2\r\n"
                      "\"unclosed name\r\n"
                      "noDescription\r\n"
                      "caf\xE9.txt d\xE9j\xE0 vu\n";
    DescriptionMap map = ParseDescriptIon(ion);
    // The lookup ignores case: "README.TXT" finds the line written as "readme.txt".
    EXPECT_EQ(DescriptionOf(map, "README.TXT"), "Read me first");
    // A quoted name may hold blanks. The run of blanks after the closing quote is not part of the
    // description.
    EXPECT_EQ(DescriptionOf(map, "my song.mp3"), "A song with blanks in its name");
    // The literal backslash-n and the trailing control byte and stray lead byte are gone from the
    // result.
    EXPECT_EQ(DescriptionOf(map, "setup.exe"), "Installs the game");
    // A name with no text after it, and a line whose quote never closes, both yield an empty
    // description.
    EXPECT_EQ(DescriptionOf(map, "noDescription"), "");
    EXPECT_EQ(DescriptionOf(map, "unclosed name"), "");
    // Not UTF-8: code page 1252; the name is matched as bytes.
    EXPECT_EQ(DescriptionOf(map, "caf\xE9.txt"), "d\xC3\xA9j\xC3\xA0 vu");
    // JoinComment puts a separator between two non-empty parts. When either side is empty, the
    // other comes back alone with no separator (next two checks).
    EXPECT_EQ(JoinComment("A \xE2\x80\x93 B", "text"), "A \xE2\x80\x93 B \xC2\xB7 text");
    EXPECT_EQ(JoinComment("", "text"), "text");
    EXPECT_EQ(JoinComment("line", ""), "line");
}

TEST(Details, FoldersAndFilesGetTheirDescriptions) {
    TempDir vol;
    std::filesystem::create_directories(vol / "game");
    std::filesystem::create_directories(vol / "demo");
    std::filesystem::create_directories(vol / "other");
    test::WriteFile(vol / "game/FILE_ID.DIZ", "The best game\r\nof 1994\r\n");
    test::WriteFile(vol / "game/game.exe", "MZ");
    test::WriteFile(vol / "demo/demo.nfo", "Demo by group");
    test::WriteFile(vol / "demo/b.nfo", "The first nfo by name");
    // The root descript.ion also names "game". The check at 125 shows that the folder's own
    // FILE_ID.DIZ wins over it.
    test::WriteFile(vol / "descript.ion", "game Shadowed by its file_id.diz\r\n"
                                          "other A folder described from above\r\n"
                                          "notes.txt Some notes\r\n");
    test::WriteFile(vol / "notes.txt", "n");

    WalkOptions options;
    options.Details = true;
    auto c = Walk(vol.Path(), options);
    auto comments = Comments(*c);
    EXPECT_EQ(comments["game"], "The best game of 1994");
    // demo holds two .nfo files. The text of b.nfo is taken because "b.nfo" sorts before
    // "demo.nfo".
    EXPECT_EQ(comments["demo"], "The first nfo by name");
    // "other" has no text of its own, so its line in the parent's descript.ion describes it.
    EXPECT_EQ(comments["other"], "A folder described from above");
    EXPECT_EQ(comments["notes.txt"], "Some notes");
    // game.exe is named in no descript.ion, so it stays without a comment.
    EXPECT_EQ(comments["game/game.exe"], "");

    // Without details, the same folder gives the tree it always gave: no comment anywhere.
    WalkOptions plain;
    auto p = Walk(vol.Path(), plain);
    for (const auto& [path, comment] : Comments(*p))
        EXPECT_EQ(comment, "") << path;
    // Details only fill comments. The description files themselves are entries in both walks, so
    // the entry count does not change.
    EXPECT_EQ(Comments(*p).size(), comments.size());
}

class ProbeFailures : public ::testing::Test {
protected:
    // The hook variable is set before the executable check. gtest still runs TearDown after a
    // skip, so the variable is always removed again.
    void SetUp() override {
        ::setenv("TAVREL_PROBE_TEST_HOOK", "1", 1);
        if (::access(kProbe.c_str(), X_OK) != 0)
            GTEST_SKIP() << "the probe program is not built";
    }
    void TearDown() override { ::unsetenv("TAVREL_PROBE_TEST_HOOK"); }
};

TEST_F(ProbeFailures, CostOneFileEachAndTheScanGoesOn) {
    TempDir vol;
    for (const char* name : {"1-crash-probe.mp3", "2-hang-probe.jpg", "3-flood-probe.flac",
                             "4-crash-probe.mp4", "5.txt"})
        test::WriteFile(vol / name, "not really media");
    // The probe limits object passed here holds 400. The timeout check at 174 expects the probe's
    // log to state its limit as "1 s".
    ProbeClient probe(kProbe, ProbeLimits{400});
    std::vector<std::string> logs;
    probe.Log = [&](const std::string& line) { logs.push_back(line); };
    WalkOptions options;
    options.Details = true;
    options.Probe = &probe;
    WalkCounters counters;
    auto c = Walk(vol.Path(), options, &counters);
    // All five files are counted even though four of them make the probe fail: a failure costs
    // only that file's details.
    EXPECT_EQ(counters.FileCount, 5);
    // One failure for each "-probe" file: crash, hang, flood and the second crash. 5.txt adds
    // none.
    EXPECT_EQ(probe.Failures(), 4);
    // Failures on single files leave the client usable, unlike a probe that cannot start (see the
    // next test).
    EXPECT_TRUE(probe.Usable());
    // Exactly one log line per failed file.
    ASSERT_EQ(logs.size(), 4u);
    std::string all;
    for (const std::string& l : logs)
        all += l + "\n";
    // The expected text joins vol.Path() and the file name directly, so it relies on Path() ending
    // with a separator. The line must quote the full path and name the signal that ended the
    // probe.
    EXPECT_NE(all.find("\"" + vol.Path() +
                       "1-crash-probe.mp3\" could not be read: the probe "
                       "failed on it: it ended with signal 6"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("2-hang-probe.jpg\" could not be read: the probe took longer than 1 s"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("3-flood-probe.flac\" could not be read: the probe answered too much"),
              std::string::npos)
        << all;
    // No descript.ion exists and every probe either failed or found nothing, so no entry gets a
    // comment.
    for (const auto& [path, comment] : Comments(*c))
        EXPECT_EQ(comment, "") << path;
}

TEST_F(ProbeFailures, AProbeThatCannotStartIsReportedOnce) {
    TempDir vol;
    test::WriteFile(vol / "a.mp3", "x");
    test::WriteFile(vol / "b.jpg", "x");
    test::WriteFile(vol / "descript.ion", "a.mp3 Still described\r\n");
    // The client is given a path that does not exist, so starting the probe cannot succeed.
    ProbeClient probe(vol / "no-such-probe");
    std::vector<std::string> logs;
    probe.Log = [&](const std::string& line) { logs.push_back(line); };
    WalkOptions options;
    options.Details = true;
    options.Probe = &probe;
    auto c = Walk(vol.Path(), options);
    // Both a.mp3 and b.jpg would be probed, yet the start failure is logged only once.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("cannot be started"), std::string::npos) << logs[0];
    EXPECT_FALSE(probe.Usable());
    // descript.ion lines are read without the probe, so a.mp3 is still described.
    EXPECT_EQ(Comments(*c)["a.mp3"], "Still described");
}

TEST(ProbeProtocol, MalformedRepliesAreRefused) {
    EXPECT_FALSE(DecodeProbeReply(""));
    // A header that promises more bytes than follow is refused, and so is a header with nothing
    // after it (next check).
    EXPECT_FALSE(DecodeProbeReply(std::string("\x05\0\0\0abc", 7)));
    EXPECT_FALSE(DecodeProbeReply(std::string("\xFF\xFF\xFF\xFF", 4)));
    // Round trip: encoding a reply and decoding it gives back the same line and thumbnail.
    auto r = DecodeProbeReply(EncodeProbeReply({"line", "JPEG"}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Line, "line");
    EXPECT_EQ(r->Thumbnail, "JPEG");
    EXPECT_FALSE(DecodeProbeRequest(""));
    EXPECT_FALSE(DecodeProbeRequest(std::string("\x80name", 5)));
    // A request decodes to a pair of the request kind and the file name.
    auto q = DecodeProbeRequest(EncodeProbeRequest(ProbeThumbnail, "a.jpg"));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->first, ProbeThumbnail);
    EXPECT_EQ(q->second, "a.jpg");
}

} // namespace
} // namespace tavrel

namespace tavrel {
namespace {

TEST(Details, MembersOfAnImageAreDescribedAndProbed) {
    if (::access("/usr/bin/xorriso", X_OK) != 0 || ::access(kProbe.c_str(), X_OK) != 0)
        GTEST_SKIP() << "xorriso or the probe program is missing";
    TempDir tree, out;
    std::filesystem::create_directories(tree / "game");
    std::filesystem::create_directories(tree / "other");
    test::WriteFile(tree / "game/file_id.diz", "Space Trader\r\n");
    test::WriteFile(tree / "descript.ion", "other Described from above\r\nb.txt A text\r\n");
    test::WriteFile(tree / "b.txt", "b");
    test::WriteFile(tree / "a-crash-probe.mp3", "x");
    // Builds an ISO image with Joliet names (-J) from the tree. This lets the scan read members
    // from inside an image.
    auto r = test::Run(
        {"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", out / "a.iso", tree.Path()});
    ASSERT_EQ(r.status, 0) << r.err;

    ::setenv("TAVREL_PROBE_TEST_HOOK", "1", 1);
    ProbeClient probe(kProbe);
    std::vector<std::string> logs;
    probe.Log = [&](const std::string& line) { logs.push_back(line); };
    WalkOptions options;
    options.Details = true;
    options.Probe = &probe;
    std::string buffer;
    ContentEntryWriter writer(buffer);
    DiscContentBuilder builder;
    writer.Mirror(&builder);
    WalkCounters counters;
    // Scans the image file rather than a folder, feeding the same writer and builder chain that
    // Walk uses.
    ScanImage(out / "a.iso", writer, counters, {}, options);
    writer.End();
    ::unsetenv("TAVREL_PROBE_TEST_HOOK");
    auto comments = Comments(*builder.Finish());
    EXPECT_EQ(comments["game"], "Space Trader");
    EXPECT_EQ(comments["other"], "Described from above");
    EXPECT_EQ(comments["b.txt"], "A text");
    EXPECT_EQ(comments["a-crash-probe.mp3"], "");
    ASSERT_EQ(logs.size(), 1u);
    // Members of an image are logged by their path inside the image, starting at "/", not by a
    // host path.
    EXPECT_NE(logs[0].find("\"/a-crash-probe.mp3\" could not be read"), std::string::npos)
        << logs[0];
    // Four files: game/file_id.diz, descript.ion, b.txt and a-crash-probe.mp3. Folders are not
    // counted.
    EXPECT_EQ(counters.FileCount, 4);
}

} // namespace
} // namespace tavrel
