// Scanning: a folder tree of 200,000 entries side by side with `find -printf`, and an ISO image
// of 100,000 entries.

#include "acquisition/Scanner.h"
#include "catalogue/ContentFile.h"
#include "platform/Files.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// A tree of about `entries` entries: folders of 40 files, 3 levels deep.
std::string MakeTree(const char* name, int entries) {
    // The root sits in the temporary folder, and a tree is reused only when its ".complete" marker
    // exists. Because the marker is written last, a tree left half-built by an interrupted run is
    // removed and built again.
    std::string root = (fs::temp_directory_path() / name).string();
    if (fs::exists(root + "/.complete"))
        return root;
    fs::remove_all(root);
    int made = 0;
    // Each sub folder counts as two entries and each file as one, so a top folder holds about 25 ×
    // 42 = 1,050 counted entries, and 200,000 entries take about 191 top folders.
    for (int a = 0; made < entries; ++a) {
        for (int b = 0; b < 25 && made < entries; ++b) {
            std::string dir = root + "/top" + std::to_string(a) + "/sub" + std::to_string(b);
            fs::create_directories(dir);
            made += 2;
            for (int f = 0; f < 40 && made < entries; ++f, ++made)
                std::ofstream(dir + "/file" + std::to_string(f) + ".dat") << f;
        }
    }
    std::ofstream(root + "/.complete");
    return root;
}

void BM_FindPrintf(benchmark::State& state) {
    std::string root = MakeTree("tavrel-bench-scan", 200000);
    // find prints a size, time and name line for each entry and throws the output away, so the
    // figure is the walk and stat cost that the folder scan is set beside.
    std::string cmd = "find '" + root + "' -printf '%s %T@ %f\\n' > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("find failed");
    }
    // The item count is the requested figure, not a count of what was actually walked.
    state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanFolderToContentFile(benchmark::State& state) {
    std::string root = MakeTree("tavrel-bench-scan", 200000);
    std::string out = (fs::temp_directory_path() / "tavrel-bench-scan.cdc").string();
    for (auto _ : state) {
        AtomicFileWriter writer(out);
        std::string buffer;
        ContentEntryWriter entries(buffer);
        WalkCounters counters;
        // Whenever ScanFolder invokes the callback, a buffer of at least 1 << 20 = 1,048,576 bytes
        // is flushed to the writer, which keeps memory bounded.
        ScanFolder(root, entries, counters, [&](const WalkCounters&, const std::string&) {
            if (buffer.size() >= (1 << 20)) {
                writer.Write(buffer);
                buffer.clear();
            }
        });
        // End runs before the last Write, so anything it adds to the buffer reaches the file
        // before Commit.
        entries.End();
        writer.Write(buffer);
        writer.Commit();
    }
    state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(BM_ScanFolderToContentFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanIsoImage(benchmark::State& state) {
    // The ISO gets its own 100,000-entry tree instead of sharing the 200,000-entry one.
    std::string tree = MakeTree("tavrel-bench-isotree", 100000);
    std::string iso = (fs::temp_directory_path() / "tavrel-bench-100k.iso").string();
    // The image is built once and reused by later runs. -J adds Joliet names.
    if (!fs::exists(iso)) {
        std::string cmd = "xorriso -as mkisofs -quiet -J -o '" + iso + "' '" + tree + "'";
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("xorriso failed");
            return;
        }
    }
    for (auto _ : state) {
        std::string buffer;
        ContentEntryWriter entries(buffer);
        WalkCounters counters;
        // With no progress callback, the whole output stays in the buffer.
        ScanImage(iso, entries, counters, {});
        entries.End();
        benchmark::DoNotOptimize(buffer.size());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ScanIsoImage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
