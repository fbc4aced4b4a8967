#include "platform/Error.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tavrel;

namespace {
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
        AtomicFileWriter w(target);
        w.Write(std::string(200000, 'x')); // larger than the writer's buffer
        EXPECT_EQ(test::ReadFile(target), "old") << "nothing visible before Commit";
    }
    EXPECT_EQ(test::ReadFile(target), "old") << "an abandoned write keeps the old file";
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "and leaves no temporary file";

    AtomicFileWriter w(target);
    w.Write("new ");
    w.Write("bytes");
    EXPECT_EQ(w.BytesWritten(), 9u);
    w.Commit();
    EXPECT_EQ(test::ReadFile(target), "new bytes");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(AtomicFileWriter, ReportsTheTargetWhenTheFolderIsMissing) {
    test::TempDir dir;
    try {
        WriteFileAtomically(dir / "missing/base.cdb", "x");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing/base.cdb"), std::string::npos) << e.what();
    }
}

TEST(Files, PathParts) {
    EXPECT_EQ(FolderOf("/a/b/base.cdb"), "/a/b/");
    EXPECT_EQ(FolderOf("base.cdb"), "./");
    EXPECT_EQ(BaseNameOf("/a/b/"), "b");
    EXPECT_EQ(BaseNameOf("/a/b/c.iso"), "c.iso");
}
