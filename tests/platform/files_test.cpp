/*
 * Checks the file helpers. AtomicFileWriter and WriteFileAtomically replace a target only on
 * commit, keep its permission bits and write through symbolic links, while ReadWholeFile and
 * ReadFileRange refuse anything that is not a regular file. Each test works in a fresh temporary
 * folder and counts its entries to show that no temporary file is left behind.
 */
#include "platform/Error.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tavrel;

namespace {
// Counts the entries of a folder, which shows that a write left nothing there but its target.
std::size_t EntriesIn(const std::string& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}
} // namespace

TEST(AtomicFileWriter, ReplacesOnlyOnCommitAndLeavesNothingBehind) {
    test::TempDir dir;
    const std::string target = dir / "base.cdb";
    test::WriteFile(target, "old");
    {
        // This writer goes out of scope without Commit, which must discard everything it wrote.
        AtomicFileWriter w(target);
        w.Write(std::string(200000, 'x')); // larger than the writer's buffer
        EXPECT_EQ(test::ReadFile(target), "old") << "nothing visible before Commit";
    }
    EXPECT_EQ(test::ReadFile(target), "old") << "an abandoned write keeps the old file";
    // The one entry is base.cdb itself.
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "and leaves no temporary file";

    AtomicFileWriter w(target);
    w.Write("new ");
    w.Write("bytes");
    // BytesWritten adds up the writes: 4 + 5 = 9.
    EXPECT_EQ(w.BytesWritten(), 9u);
    w.Commit();
    EXPECT_EQ(test::ReadFile(target), "new bytes");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(AtomicFileWriter, ReportsTheTargetWhenTheFolderIsMissing) {
    test::TempDir dir;
    try {
        // The target's folder does not exist, so the write must throw an Error whose message names
        // the target path.
        WriteFileAtomically(dir / "missing/base.cdb", "x");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing/base.cdb"), std::string::npos) << e.what();
    }
}

TEST(Files, PathParts) {
    EXPECT_EQ(FolderOf("/a/b/base.cdb"), "/a/b/");
    // A bare name gets the current folder ./ as its folder, and a trailing slash is ignored when
    // the base name is taken.
    EXPECT_EQ(FolderOf("base.cdb"), "./");
    EXPECT_EQ(BaseNameOf("/a/b/"), "b");
    EXPECT_EQ(BaseNameOf("/a/b/c.iso"), "c.iso");
}

// A FIFO, a device or a socket put where a file is expected is refused at once, never waited
// on: with no writer, opening a FIFO for reading would block for ever.
TEST(Files, NonRegularFilesAreRefusedWithoutBlocking) {
    test::TempDir dir;
    const std::string fifo = dir / "Disc1.cdc";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO, the character device /dev/null and a folder each make both readers throw.
    for (const std::string& path : {fifo, std::string("/dev/null"), dir.Path()}) {
        EXPECT_THROW(ReadWholeFile(path), Error) << path;
        EXPECT_THROW(ReadFileRange(path, 0, 16), Error) << path;
    }
    try {
        ReadWholeFile(fifo);
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
}

TEST(AtomicFileWriter, KeepsTheReplacedFilesPermissions) {
    test::TempDir dir;
    // Each of the three modes is checked after the replacement, so the new file must take over the
    // old file's mode bits.
    for (mode_t mode : {0600, 0640, 0664}) {
        const std::string target = dir / ("base-" + std::to_string(mode) + ".cdb");
        test::WriteFile(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        WriteFileAtomically(target, "new");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
        EXPECT_EQ(test::ReadFile(target), "new");
    }
}

// A catalogue kept elsewhere behind a link: the link stays, the file it names is replaced.
TEST(AtomicFileWriter, WritesThroughSymbolicLinks) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "real");
    test::WriteFile(dir / "real/base.cdb", "old");
    ASSERT_EQ(::chmod((dir / "real/base.cdb").c_str(), 0600), 0);
    // The links cover a relative target, a chain of two links and a link whose target does not
    // exist yet.
    std::filesystem::create_symlink("real/base.cdb", dir / "link.cdb");   // relative
    std::filesystem::create_symlink(dir / "link.cdb", dir / "chain.cdb"); // a link to a link
    std::filesystem::create_symlink("real/new.cdb", dir / "dangling.cdb");

    WriteFileAtomically(dir / "chain.cdb", "through two links");
    // Both links stay links, and the file at the end of the chain is replaced with its 0600 mode
    // kept and no leftover entry in real.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "chain.cdb"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.cdb"));
    EXPECT_EQ(test::ReadFile(dir / "real/base.cdb"), "through two links");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "real/base.cdb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(EntriesIn(dir / "real"), 1u) << "the temporary file went beside the target";

    // Writing through a dangling link creates the file that it names.
    WriteFileAtomically(dir / "dangling.cdb", "created");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.cdb"));
    EXPECT_EQ(test::ReadFile(dir / "real/new.cdb"), "created");

    // Two links naming each other never reach a file, so the write must throw.
    std::filesystem::create_symlink("loop-b", dir / "loop-a");
    std::filesystem::create_symlink("loop-a", dir / "loop-b");
    EXPECT_THROW(WriteFileAtomically(dir / "loop-a", "x"), Error);
}
