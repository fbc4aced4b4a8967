// UDF volumes (bridges and UDF-only) read from their UDF tree through libudfread, and audio CDs
// read through libcdio, with images made by the real tools at test time.

#include "acquisition/AudioTracks.h"
#include "acquisition/Scanner.h"
#include "acquisition/UdfImage.h"
#include "catalogue/ContentFile.h"
#include "catalogue/DosTime.h"
#include "catalogue/FileRec.h"
#include "platform/AudioCd.h"
#include "platform/Error.h"
#include "platform/VolumeIdentity.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

struct Entry {
    std::int64_t size = -1; // -1: a folder
    std::uint32_t time = 0;
    std::string comment;
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Entry& e) {
    return o << "{" << e.size << ", " << e.time << ", \"" << e.comment << "\"}";
}

// path (folders joined by "/") -> entry, for every entry of a tree.
std::map<std::string, Entry> Entries(const DiscContent& c) {
    std::map<std::string, Entry> out;
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.IsHead())
            continue;
        std::string path(c.Name(r));
        for (RecIndex p = r.Parent; p != kNoRec && p != 0; p = c.Rec(p).Parent)
            if (!c.Rec(p).IsHead())
                path = std::string(c.Name(p)) + "/" + path;
        out[path] = {r.IsFolder() ? -1 : r.Size, r.Time, std::string(c.Comment(r))};
    }
    return out;
}

// What the source folder holds, as the scan should list it.
std::map<std::string, Entry> FolderEntries(const std::string& root) {
    std::map<std::string, Entry> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        out[fs::relative(e.path(), root).string()] = {
            e.is_directory() ? -1 : static_cast<std::int64_t>(st.st_size),
            DosDateTimeFromUnix(st.st_mtime), ""};
    }
    return out;
}

std::map<std::string, Entry> WithoutTimes(std::map<std::string, Entry> entries) {
    for (auto& [path, e] : entries)
        e.time = 0;
    return entries;
}

std::shared_ptr<const DiscContent> ScanImageTree(const std::string& image,
                                                 const WalkOptions& options = {},
                                                 WalkCounters* countersOut = nullptr) {
    std::string buffer;
    ContentEntryWriter out(buffer);
    DiscContentBuilder tree;
    out.Mirror(&tree);
    WalkCounters counters;
    ScanImage(image, out, counters, {}, options);
    out.End();
    if (countersOut)
        *countersOut = counters;
    return tree.Finish();
}

using test::WriteFile;

// A source tree with names beyond ASCII and known times.
std::string MakeSource(const TempDir& dir) {
    const std::string src = dir / "src";
    fs::create_directories(src + "/Übung");
    fs::create_directories(src + "/empty");
    WriteFile(src + "/Übung/größe.txt", "hallo welt\n");
    WriteFile(src + "/日本語.txt", "abc");
    WriteFile(src + "/big.bin", std::string(5000, 'x'));
    for (const char* p : {"/Übung/größe.txt", "/日本語.txt", "/big.bin", "/Übung", "/empty"})
        EXPECT_EQ(test::Run({"/usr/bin/touch", "-d", "2021-03-04 05:06:08", src + p}).status, 0);
    return src;
}

const char* kPycdlib = R"(
import pycdlib, sys
iso = pycdlib.PyCdlib()
iso.new(udf='2.60', interchange_level=3, vol_ident='TESTVOL')
src = sys.argv[1]
iso.add_directory('/DIR1', udf_path='/Übung')
iso.add_file(src + '/Übung/größe.txt', '/DIR1/FILE.TXT;1', udf_path='/Übung/größe.txt')
iso.add_file(src + '/日本語.txt', '/FILE2.TXT;1', udf_path='/日本語.txt')
iso.add_file(src + '/big.bin', '/BIG.BIN;1', udf_path='/big.bin')
iso.add_directory('/EMPTY', udf_path='/empty')
iso.write(sys.argv[2])
)";

TEST(UdfImage, BridgeImagesListTheirUdfTree) {
    TempDir dir;
    const std::string src = MakeSource(dir);
    const std::string gen = dir / "gen.iso", py = dir / "py.iso";
    ASSERT_EQ(test::Run({"/usr/bin/genisoimage", "-quiet", "-udf", "-input-charset", "utf-8", "-o",
                         gen, src})
                  .status,
              0);
    WriteFile(dir / "mk.py", kPycdlib);
    ASSERT_EQ(test::Run({"/usr/bin/python3", dir / "mk.py", src, py}).status, 0);
    const auto expected = FolderEntries(src);
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_TRUE(HoldsUdfVolume(gen));
    EXPECT_EQ(Entries(*ScanImageTree(gen)), expected);
    // pycdlib stamps every entry with the time it writes the image: names and sizes only. Its
    // ISO 9660 side names "DIR1/FILE.TXT"; Windows shows the UDF side.
    EXPECT_TRUE(HoldsUdfVolume(py));
    EXPECT_EQ(WithoutTimes(Entries(*ScanImageTree(py))), WithoutTimes(expected));
    // What udfinfo counts on the same image.
    const std::string info = test::Run({"/usr/bin/udfinfo", py}).out;
    EXPECT_NE(info.find("numfiles=3"), std::string::npos) << info;
}

// Disabled: libudfread refuses this fixture ("unknown partition 1"), an image made by moving
// pycdlib's recognition sequence rather than one a tool writes as UDF only. A filled mkudffs
// image is the faithful fixture; it needs a mount to fill, which the test machine lacks.
TEST(UdfImage, DISABLED_UdfOnlyImagesAreScanned) {
    TempDir dir;
    const std::string src = MakeSource(dir);
    const std::string py = dir / "py.iso";
    WriteFile(dir / "mk.py", kPycdlib);
    ASSERT_EQ(test::Run({"/usr/bin/python3", dir / "mk.py", src, py}).status, 0);
    // Without its ISO 9660 descriptors the image is UDF only: the UDF recognition sequence
    // (BEA01, NSR02, TEA01) moves to sector 16, where a UDF-only disc has it.
    {
        std::fstream f(py, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<std::string> sequence;
        const std::string zeros(2048, '\0');
        for (int sector = 16; sector < 32; ++sector) {
            std::string block(2048, '\0');
            f.seekg(sector * 2048);
            f.read(block.data(), 2048);
            const std::string_view id(block.data() + 1, 5);
            if (id == "BEA01" || id == "NSR02" || id == "NSR03" || id == "TEA01")
                sequence.push_back(block);
            if (id == "CD001" || id == "BEA01" || id == "NSR02" || id == "NSR03" || id == "TEA01") {
                f.seekp(sector * 2048);
                f.write(zeros.data(), 2048);
            }
        }
        ASSERT_EQ(sequence.size(), 3u);
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            f.seekp(static_cast<std::streamoff>(16 + i) * 2048);
            f.write(sequence[i].data(), 2048);
        }
    }
    EXPECT_FALSE(ReadOpticalIdentityOfFile(py) &&
                 ReadOpticalIdentityOfFile(py)->fileSystem != "UDF");
    EXPECT_EQ(WithoutTimes(Entries(*ScanImageTree(py))), WithoutTimes(FolderEntries(src)));
    auto id = ReadOpticalIdentityOfFile(py);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->fileSystem, "UDF");

    // mkudffs: UDF 2.50 with a metadata partition, as a Blu-ray is written; empty.
    const std::string bd = dir / "bd.udf";
    ASSERT_EQ(test::Run({"/usr/bin/truncate", "-s", "30M", bd}).status, 0);
    ASSERT_EQ(test::Run({"/usr/sbin/mkudffs", "--media-type=bdr", "--udfrev=0x0250",
                         "--label=Blu Übung", bd})
                  .status,
              0);
    EXPECT_TRUE(Entries(*ScanImageTree(bd)).empty());
    id = ReadOpticalIdentityOfFile(bd);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->label, "Blu Übung");
}

TEST(UdfImage, ExclusionsAndChecksumsApply) {
    TempDir dir;
    const std::string src = MakeSource(dir);
    const std::string gen = dir / "gen.iso";
    ASSERT_EQ(test::Run({"/usr/bin/genisoimage", "-quiet", "-udf", "-input-charset", "utf-8", "-o",
                         gen, src})
                  .status,
              0);
    WalkOptions options;
    options.Exclude = {"big.*"};
    WalkCounters counters;
    auto entries = Entries(*ScanImageTree(gen, options, &counters));
    EXPECT_EQ(entries.count("big.bin"), 0u);
    EXPECT_EQ(counters.Excluded, 1);
    EXPECT_EQ(counters.FileCount, 2);
}

TEST(UdfImage, DamagedImagesFailCleanly) {
    TempDir dir;
    // A recognition sequence and nothing behind it.
    std::string bytes(300 * 2048, '\0');
    bytes.replace(16 * 2048 + 1, 5, "BEA01");
    bytes.replace(17 * 2048 + 1, 5, "NSR02");
    WriteFile(dir / "bad.iso", bytes);
    EXPECT_THROW(ScanImageTree(dir / "bad.iso"), Error);
}

TEST(UdfImage, TimestampsAndNames) {
    // 2021-03-04 05:06:08 at UTC+01:00 (type 1, zone +60 minutes).
    const unsigned char stamp[12] = {0x3C, 0x10, 0xE5, 0x07, 3, 4, 5, 6, 8, 0, 0, 0};
    EXPECT_EQ(UdfTimestampToUnix(stamp), 1614834368 - 3600);
    const unsigned char bad[12] = {0, 0, 0xE5, 0x07, 13, 4, 5, 6, 8, 0, 0, 0};
    EXPECT_FALSE(UdfTimestampToUnix(bad));
    // U+1F600 as a surrogate pair, NUL as C0 80.
    EXPECT_EQ(UtfFromModifiedUtf8("a\xED\xA0\xBD\xED\xB8\x80"
                                  "b\xC0\x80"),
              std::string("a\xF0\x9F\x98\x80"
                          "b") +
                  '\0');
}

// An audio CD image: three tracks of 2 seconds of sound made by ffmpeg, with CD-Text.
std::string MakeAudioImage(const TempDir& dir, const std::string& cueName = "disc.cue") {
    const std::string bin = dir / "disc.bin";
    EXPECT_EQ(test::Run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=44100:duration=6", "-ac", "2", "-f",
                         "s16le", bin})
                  .status,
              0);
    WriteFile(dir / cueName, "TITLE \"Große Werke\"\nPERFORMER \"Die Band\"\n"
                             "FILE \"disc.bin\" BINARY\n"
                             "  TRACK 01 AUDIO\n    TITLE \"Erste Übung\"\n"
                             "    PERFORMER \"Anna\"\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    TITLE \"日本語\"\n    INDEX 01 00:02:00\n"
                             "  TRACK 03 AUDIO\n    INDEX 01 00:04:00\n");
    return dir / cueName;
}

// The MusicBrainz disc ID by its published definition: SHA-1 over the hex of first track, last
// track and the 100 offsets, in base64 with "._-".
std::string DiscIdByHand(int first, int last, const std::vector<int>& offsets) {
    char hex[8 + 100 * 8 + 1];
    std::snprintf(hex, sizeof hex, "%02X%02X", first, last);
    std::string text = hex;
    for (int i = 0; i < 100; ++i) {
        std::snprintf(hex, sizeof hex, "%08X",
                      i < static_cast<int>(offsets.size()) ? offsets[i] : 0);
        text += hex;
    }
    unsigned char sha[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), sha);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
    std::string out;
    for (int i = 0; i < 21; i += 3) {
        const unsigned v =
            (sha[i] << 16) | ((i + 1 < 20 ? sha[i + 1] : 0) << 8) | (i + 2 < 20 ? sha[i + 2] : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < 20 ? alphabet[(v >> 6) & 63] : '-';
        out += i + 2 < 20 ? alphabet[v & 63] : '-';
    }
    return out;
}

TEST(AudioCd, CueImageGivesTracksTextSerialAndDiscId) {
    TempDir dir;
    const std::string cue = MakeAudioImage(dir);
    auto cd = ReadCdContents(cue);
    ASSERT_TRUE(cd);
    ASSERT_EQ(cd->Tracks.size(), 3u);
    EXPECT_EQ(cd->Album, "Große Werke");
    EXPECT_EQ(cd->Performer, "Die Band");
    EXPECT_EQ(cd->Tracks[0].Title, "Erste Übung");
    EXPECT_EQ(cd->Tracks[0].Performer, "Anna");
    EXPECT_EQ(cd->Tracks[1].Title, "日本語");
    EXPECT_EQ(cd->Tracks[1].StartLsn, 150);
    EXPECT_EQ(cd->LeadOutLsn, 450);
    // Starts at 00:02:00, 00:04:00 and 00:06:00 with the lead-in.
    EXPECT_EQ(AudioCdSerial(*cd), 0x200u + 0x400u + 0x600u);
    EXPECT_EQ(MusicBrainzDiscId(*cd), DiscIdByHand(1, 3, {600, 150, 300, 450}));

    std::string buffer;
    ContentEntryWriter out(buffer);
    DiscContentBuilder tree;
    out.Mirror(&tree);
    WalkCounters counters;
    WriteAudioTracks(*cd, out, counters, {});
    out.End();
    const auto entries = Entries(*tree.Finish());
    const std::map<std::string, Entry> expected{
        {"Track01.cda", {44, 0, "Anna \xE2\x80\x93 Erste Übung \xC2\xB7 track 1 \xC2\xB7 0:02"}},
        {"Track02.cda", {44, 0, "日本語 \xC2\xB7 track 2 \xC2\xB7 0:02"}},
        {"Track03.cda", {44, 0, "track 3 \xC2\xB7 0:02"}}};
    EXPECT_EQ(entries, expected);
}

TEST(AudioCd, SerialOfShortDiscsAddsTheirLength) {
    CdContents cd;
    cd.Tracks = {{1, true, 0, 1000, "", ""}, {2, true, 1000, 4000, "", ""}};
    cd.LeadOutLsn = 5000;
    // 00:02:00 and 00:15:25, then the first track's frames (0) and the length (5000 frames).
    EXPECT_EQ(AudioCdSerial(cd), 0x200u + 0xF19u + 5000u);
}

TEST(AudioCd, SheetsNamingOtherFilesAreRefused) {
    TempDir dir;
    MakeAudioImage(dir);
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    for (const std::string name : {"/etc/passwd", "../disc.bin", "pipe.bin", "missing.bin"}) {
        SCOPED_TRACE(name);
        WriteFile(dir / "bad.cue",
                  "FILE \"" + name + "\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
        EXPECT_THROW(ReadCdContents(dir / "bad.cue"), Error);
    }
    EXPECT_EQ(
        CueSheetFiles("REM x\nFILE \"a b.bin\" BINARY\r\n  file c.wav WAVE\nAUDIOFILE \"d\" 0\n"),
        (std::vector<std::string>{"a b.bin", "c.wav", "d"}));
    // Not a disc image: nothing, quietly.
    WriteFile(dir / "plain.iso", std::string(4096, '\0'));
    EXPECT_FALSE(ReadCdContents(dir / "plain.iso"));
}

} // namespace
} // namespace tavrel
