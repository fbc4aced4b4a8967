// An installed tavrel-cli finds its data folder relative to itself (<prefix>/bin/../share/tavrel/),
// whatever prefix it was installed to, and the build tree's layout (resources/ beside the
// program) still comes first.
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

namespace fs = std::filesystem;

TEST(InstallLayout, AProgramInAnyPrefixFindsItsLanguages) {
    test::TempDir prefix;
    const fs::path bin = fs::path(prefix / "opt/odd place/bin");
    const fs::path data = fs::path(prefix / "opt/odd place/share/tavrel");
    fs::create_directories(bin);
    fs::create_directories(data);
    fs::copy_file(TAVREL_CLI, bin / "tavrel-cli");
    fs::copy(fs::path(TAVREL_BUILD_DIR) / "resources", data / "resources",
             fs::copy_options::recursive);
    const std::string cli = (bin / "tavrel-cli").string();

    auto r = test::Run({cli, "msg", "s_in", "--language", "1033"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\" in drive\n") << "the message key came back: no language files found";
    r = test::Run({cli, "languages"});
    EXPECT_NE(r.out.find("English"), std::string::npos) << r.out << r.err;

    // resources/ beside the program (the build tree's layout) wins over the installed folder.
    fs::create_directories(bin / "resources/1033");
    r = test::Run({cli, "msg", "s_in", "--language", "1033"});
    EXPECT_EQ(r.out, "s_in\n") << "an empty language folder beside the program was not used";
}

} // namespace
} // namespace tavrel
