// Loading content files and opening catalogues.

#include "catalogue/Base.h"
#include "catalogue/Generator.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace tavrel;

namespace {

// Returns a folder under the temp directory with a trailing slash, so callers append file names
// straight on.
std::string Folder(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string() + "/";
}

// Made once per process, and generated only when base.cdb is absent, so later runs reuse the
// catalogue on disk: one disc of a million entries.
const std::string& BigDisc() {
    static const std::string folder = [] {
        std::string f = Folder("tavrel-bench-bigdisc");
        if (!std::filesystem::exists(f + "base.cdb"))
            GenerateCatalogue(f, {1, 1000000, 7});
        return f;
    }();
    return folder;
}

// Same as BigDisc, but 1,000 discs of 20 entries each.
const std::string& ThousandDiscs() {
    static const std::string folder = [] {
        std::string f = Folder("tavrel-bench-1000discs");
        if (!std::filesystem::exists(f + "base.cdb"))
            GenerateCatalogue(f, {1000, 20, 7});
        return f;
    }();
    return folder;
}

// The catalogue is opened once; each iteration builds disc 1 afresh and loads its content, so only
// the load is timed. The last counter subtracts Names.size() from MemoryBytes before dividing by
// the entry count.
void BM_FullContentLoad(benchmark::State& state) {
    auto base = TCDCBase::Create(BigDisc() + "base.cdb");
    std::size_t entries = 0, memory = 0, names = 0;
    for (auto _ : state) {
        TCDCDisc disc(1, base.get());
        disc.LoadContent(false);
        entries = disc.Tree().EntryCount();
        memory = disc.Tree().MemoryBytes();
        names = disc.Tree().Names.size();
        benchmark::DoNotOptimize(disc.Size);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries));
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["bytes_per_entry"] = static_cast<double>(memory) / entries;
    state.counters["bytes_per_entry_without_names"] = static_cast<double>(memory - names) / entries;
}
BENCHMARK(BM_FullContentLoad)->Unit(benchmark::kMillisecond);

// Each iteration opens the catalogue anew, and each base is released at the end of its iteration,
// inside the timed region.
void BM_OpenThousandDiscCatalogue(benchmark::State& state) {
    const std::string file = ThousandDiscs() + "base.cdb";
    for (auto _ : state) {
        auto base = TCDCBase::Create(file);
        benchmark::DoNotOptimize(base->Count());
    }
}
BENCHMARK(BM_OpenThousandDiscCatalogue)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
