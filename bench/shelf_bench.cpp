// Duplicates and statistics over a generated catalogue of 10 million entries (100 discs of
// 100,000 entries), read from the content files as the command line does; with
// TAVREL_BENCH_LOADED=1 every disc is loaded first (the desktop after the background loader).
// Counts the heap bytes a run takes beyond what it returns, per file considered.
// TAVREL_BENCH_ENTRIES overrides the entries per disc.

#include "catalogue/Base.h"
#include "catalogue/Generator.h"
#include "search/Duplicates.h"
#include "search/Statistics.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <new>
#include <string>

namespace {

// Heap bytes in use and their peak, counted by the replaced operator new below.
std::atomic<std::int64_t> gInUse{0};
// gPeak is the highest gInUse value seen since a benchmark last reset it.
std::atomic<std::int64_t> gPeak{0};

// The signed byte count may be negative for frees. If compare_exchange_weak fails, it reloads
// peak, so the loop stops as soon as another thread has already recorded a peak at least as high.
void Count(std::int64_t bytes) {
    const std::int64_t now = gInUse.fetch_add(bytes) + bytes;
    std::int64_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

// The usable size is counted instead of n so that delete, which gets no size, can subtract exactly
// the same amount. A zero-byte request still gets a distinct pointer.
void* operator new(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p)
        throw std::bad_alloc();
    Count(static_cast<std::int64_t>(malloc_usable_size(p)));
    return p;
}
void operator delete(void* p) noexcept {
    if (p)
        Count(-static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
// The sized form forwards to the unsized one, so each free is counted once.
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using namespace tavrel;

struct Corpus {
    std::unique_ptr<TCDCBase> base;
    std::size_t entries = 0;

    Corpus() {
        std::int64_t perDisc = 100000;
        if (const char* e = std::getenv("TAVREL_BENCH_ENTRIES"))
            perDisc = std::atoll(e);
        // The folder name depends only on the entries per disc, so any run with the same count
        // reuses the catalogue already generated.
        const std::string folder = (std::filesystem::temp_directory_path() /
                                    ("tavrel_search_bench_" + std::to_string(perDisc)))
                                       .string() +
                                   "/";
        if (!std::filesystem::exists(folder + "base.cdb")) {
            GeneratorOptions o;
            o.discs = 100;
            o.entriesPerDisc = perDisc;
            GenerateCatalogue(folder, o);
        }
        base = TCDCBase::Create(folder + "base.cdb");
        // This is computed rather than counted because content may not be loaded, for example
        // 100,000 × 100 discs = 10,000,000.
        entries = static_cast<std::size_t>(perDisc) * static_cast<std::size_t>(base->Count());
        const char* loaded = std::getenv("TAVREL_BENCH_LOADED");
        // Only the exact value "1" preloads the discs. Otherwise each run reads the content files
        // itself.
        if (loaded && std::string(loaded) == "1")
            for (int d = 0; d < base->Count(); ++d)
                base->Disc(d).EnsureContent();
    }
};

Corpus& TheCorpus() {
    static Corpus c;
    return c;
}

// Capacities are used instead of sizes because capacity is what the vectors actually hold on the
// heap.
std::int64_t ResultBytes(const DuplicateResult& r) {
    return static_cast<std::int64_t>(r.Groups.capacity() * sizeof(DuplicateGroup) +
                                     r.Copies.capacity() * sizeof(FileRef) + r.Texts.capacity());
}

void Duplicates(benchmark::State& state, DuplicateKey key) {
    Corpus& c = TheCorpus();
    DuplicateOptions o;
    o.Key = key;
    std::size_t groups = 0;
    std::int64_t considered = 0, extra = 0;
    for (auto _ : state) {
        const std::int64_t before = gInUse.load();
        // Resetting the peak to the current use makes the later peak measure only this call.
        gPeak = before;
        DuplicateResult r = FindDuplicates(*c.base, o);
        // The peak beyond the start, less what the result keeps.
        extra = gPeak.load() - before - ResultBytes(r);
        groups = r.Groups.size();
        considered = r.FilesConsidered;
        benchmark::DoNotOptimize(r.Groups.data());
    }
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["files_considered"] = static_cast<double>(considered);
    // When no file was considered, this reports zero instead of dividing by it.
    state.counters["extra_bytes_per_file"] =
        considered ? static_cast<double>(extra) / static_cast<double>(considered) : 0;
    state.counters["entries"] = static_cast<double>(c.entries);
}

void Redundant(benchmark::State& state) {
    Corpus& c = TheCorpus();
    DuplicateOptions o;
    o.MinSize = 0;
    std::size_t covered = 0;
    for (auto _ : state) {
        RedundancyResult r = FindRedundantDiscs(*c.base, o);
        covered = 0;
        for (const auto& d : r.Discs)
            covered += d.FullyCovered();
        benchmark::DoNotOptimize(r.Discs.data());
    }
    state.counters["fully_covered"] = static_cast<double>(covered);
}

void Statistics(benchmark::State& state) {
    Corpus& c = TheCorpus();
    std::int64_t files = 0, extra = 0;
    for (auto _ : state) {
        const std::int64_t before = gInUse.load();
        gPeak = before;
        CatalogueStatistics s = ComputeStatistics(*c.base, {});
        // The whole peak above the start is reported, with nothing subtracted for the result.
        extra = gPeak.load() - before;
        files = s.Files;
        benchmark::DoNotOptimize(s.Bytes);
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["peak_extra_bytes"] = static_cast<double>(extra);
    state.counters["entries"] = static_cast<double>(c.entries);
}

// The iterations are fixed because each call walks the whole catalogue, 10 million entries by
// default.
BENCHMARK_CAPTURE(Duplicates, name_size, DuplicateKey::NameSize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(Duplicates, size_time, DuplicateKey::SizeTime)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(Statistics)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Redundant)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
