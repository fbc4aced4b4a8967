#include "catalogue/Base.h"
#include "catalogue/Generator.h"
#include "export/CatalogueCopy.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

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
    auto r = CopyCatalogue(*base, to / "copy.cdb");
    EXPECT_EQ(r.Status, CatalogueCopyStatus::Copied);
    EXPECT_EQ(r.FilesCopied, 3);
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
    cb.Cancelled = [] { return true; };
    auto r = CopyCatalogue(*base, to / "c.cdb", cb);
    EXPECT_EQ(r.Status, CatalogueCopyStatus::Cancelled);
    EXPECT_TRUE(FileExists(to / "c.cdb")); // written before the copy starts
    EXPECT_FALSE(FolderHoldsContentFiles(to.Path()));
    std::remove((from / "Disc2.cdc").c_str());
    r = CopyCatalogue(*base, to2 / "c.cdb");
    EXPECT_EQ(r.Status, CatalogueCopyStatus::Failed);
    EXPECT_EQ(r.FilesCopied, 1);
    TCDCBase empty(to2 / "none.cdb");
    EXPECT_EQ(CopyCatalogue(empty, to2 / "x.cdb").Status, CatalogueCopyStatus::NoDiscs);
    EXPECT_FALSE(FileExists(to2 / "x.cdb"));
}

} // namespace
} // namespace tavrel
