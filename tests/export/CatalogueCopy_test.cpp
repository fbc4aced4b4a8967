/*
 * Checks CopyCatalogue, which copies an open catalogue's file and its per-disc content files into
 * a target path. The tests use generated catalogues and check the status (Copied, Cancelled,
 * Failed, NoDiscs) and the count of files copied. They also check that the open catalogue keeps
 * its file name. Targets that resolve to the catalogue, to one of its content files, or to a
 * content file's name raise Error and leave the source bytes unchanged. A link under a content
 * file's name that points back to the catalogue yields Failed instead.
 */
#include "catalogue/Base.h"
#include "catalogue/Generator.h"
#include "export/CatalogueCopy.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(CatalogueCopy, CopiesCatalogueAndContentFilesAndKeepsTheOpenName) {
    test::TempDir from, to;
    GeneratorOptions o;
    o.discs = 3;
    o.entriesPerDisc = 50;
    GenerateCatalogue(from.Path(), o);
    auto base = TCDCBase::Create(from / "base.cdb");
    EXPECT_FALSE(FolderHoldsContentFiles(to.Path()));
    // Three discs give the content files Disc1.cdc to Disc3.cdc, all of them copied.
    auto r = CopyCatalogue(*base, to / "copy.cdb");
    EXPECT_EQ(r.Status, CatalogueCopyStatus::Copied);
    EXPECT_EQ(r.FilesCopied, 3);
    // Copying does not rename the open catalogue.
    EXPECT_EQ(base->Filename, from / "base.cdb");
    for (int n = 1; n <= 3; ++n) {
        std::string name = "Disc" + std::to_string(n) + ".cdc";
        EXPECT_EQ(test::ReadFile(to / name), test::ReadFile(from / name));
    }
    EXPECT_TRUE(FolderHoldsContentFiles(to.Path()));
    auto copy = TCDCBase::Create(to / "copy.cdb");
    EXPECT_EQ(copy->Count(), 3);
}

TEST(CatalogueCopy, ReportsFailureAndCancel) {
    test::TempDir from, to, to2;
    GeneratorOptions o;
    o.discs = 2;
    o.entriesPerDisc = 10;
    GenerateCatalogue(from.Path(), o);
    auto base = TCDCBase::Create(from / "base.cdb");
    CatalogueCopyCallbacks cb;
    // Cancelling at once leaves the catalogue file written but no content files.
    cb.Cancelled = [] { return true; };
    auto r = CopyCatalogue(*base, to / "c.cdb", cb);
    EXPECT_EQ(r.Status, CatalogueCopyStatus::Cancelled);
    EXPECT_TRUE(FileExists(to / "c.cdb")); // written before the copy starts
    EXPECT_FALSE(FolderHoldsContentFiles(to.Path()));
    // Without Disc2.cdc the copy fails after Disc1.cdc, hence one file copied.
    std::remove((from / "Disc2.cdc").c_str());
    r = CopyCatalogue(*base, to2 / "c.cdb");
    EXPECT_EQ(r.Status, CatalogueCopyStatus::Failed);
    EXPECT_EQ(r.FilesCopied, 1);
    // A base built directly, not through Create, has no discs; NoDiscs writes no target at all.
    TCDCBase empty(to2 / "none.cdb");
    EXPECT_EQ(CopyCatalogue(empty, to2 / "x.cdb").Status, CatalogueCopyStatus::NoDiscs);
    EXPECT_FALSE(FileExists(to2 / "x.cdb"));
}

// The copy never lands on the catalogue it copies: not on its file, not on a content file, not
// through a link, and never under a content file's name.
TEST(CatalogueCopy, RefusesTargetsThatAreTheCatalogueOrItsContentFiles) {
    test::TempDir from, to;
    GeneratorOptions o;
    o.discs = 2;
    o.entriesPerDisc = 10;
    GenerateCatalogue(from.Path(), o);
    std::filesystem::create_symlink(from / "Disc1.cdc", to / "link.cdb");
    std::filesystem::create_hard_link(from / "base.cdb", to / "hard.cdb");
    std::filesystem::create_directories(to / "sub");
    auto base = TCDCBase::Create(from / "base.cdb");
    const std::string before1 = test::ReadFile(from / "Disc1.cdc");
    const std::string beforeBase = test::ReadFile(from / "base.cdb");
    // Refused: the content file itself, the catalogue directly and by a path through "..", names
    // shaped like content files (even for a disc that does not exist, and in other letter case), a
    // symlink to Disc1, a hard link to the catalogue, and a symlink reached through "sub/..".
    const std::string refused[] = {
        from / "Disc1.cdc",
        from / "base.cdb",
        from / "../" + BaseNameOf(from.Path()) + "/base.cdb",
        to / "Disc7.cdc",
        to / "disc1.CDC",
        to / "link.cdb",
        to / "hard.cdb",
        to / "sub/../link.cdb",
    };
    for (const std::string& target : refused) {
        EXPECT_THROW(CopyCatalogue(*base, target), Error) << target;
        EXPECT_EQ(test::ReadFile(from / "Disc1.cdc"), before1) << target;
        EXPECT_EQ(test::ReadFile(from / "base.cdb"), beforeBase) << target;
    }
    EXPECT_FALSE(FileExists(to / "Disc7.cdc"));
    EXPECT_FALSE(FileExists(to / "Disc1.cdc"));
    // Into the catalogue's own folder under another name: the content files stay as they are.
    EXPECT_EQ(CopyCatalogue(*base, from / "second.cdb").Status, CatalogueCopyStatus::Copied);
    EXPECT_EQ(test::ReadFile(from / "Disc1.cdc"), before1);
}

// A content file's name in the target folder that links back to the open catalogue is not
// written through.
TEST(CatalogueCopy, NeverWritesThroughALinkToTheOpenCatalogue) {
    test::TempDir from, to;
    GeneratorOptions o;
    o.discs = 2;
    o.entriesPerDisc = 10;
    GenerateCatalogue(from.Path(), o);
    // Disc2.cdc in the target is a symlink to the source catalogue file, which the copy must not
    // overwrite.
    std::filesystem::create_symlink(from / "base.cdb", to / "Disc2.cdc");
    auto base = TCDCBase::Create(from / "base.cdb");
    const std::string beforeBase = test::ReadFile(from / "base.cdb");
    auto r = CopyCatalogue(*base, to / "copy.cdb");
    EXPECT_EQ(r.Status, CatalogueCopyStatus::Failed);
    EXPECT_EQ(test::ReadFile(from / "base.cdb"), beforeBase);
}

} // namespace
} // namespace tavrel
