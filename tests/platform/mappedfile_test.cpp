#include "platform/MappedFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace tavrel;

namespace {

std::string g_victim;
off_t g_keep = 0;

struct HookReset {
    ~HookReset() { g_mappedFileHook = nullptr; }
};

} // namespace

// A file cut short in place while it is mapped: the pages past the new end read as zeros and
// Shortened says so, where the read would otherwise have ended the process with SIGBUS. Several
// mappings at once, shortened or not, keep their own state.
TEST(MappedFile, AFileCutShortWhileMappedReadsZerosAndSaysSo) {
    test::TempDir dir;
    const std::string content(3 * 65536 + 123, 'x');
    const std::string whole = dir / "whole.bin";
    test::WriteFile(whole, content);
    HookReset reset;
    for (off_t keep : {off_t{0}, off_t{100}, off_t{65536 + 5}}) {
        g_victim = dir / "cut.bin";
        g_keep = keep;
        test::WriteFile(g_victim, content);
        MappedFile untouched(whole);
        g_mappedFileHook = [](const std::string& path) {
            if (path == g_victim) {
                ASSERT_EQ(::truncate(path.c_str(), g_keep), 0);
            }
        };
        MappedFile cut(g_victim);
        g_mappedFileHook = nullptr;
        std::string_view bytes = cut.Bytes();
        ASSERT_EQ(bytes.size(), content.size());
        std::size_t xs = 0, zeros = 0;
        for (char c : bytes) {
            xs += c == 'x';
            zeros += c == '\0';
        }
        EXPECT_EQ(xs + zeros, content.size()) << "kept " << keep;
        EXPECT_LE(xs, static_cast<std::size_t>(keep) + 4096) << "kept " << keep;
        EXPECT_TRUE(cut.Shortened()) << "kept " << keep;
        EXPECT_EQ(untouched.Bytes(), content);
        EXPECT_FALSE(untouched.Shortened());
    }
}
