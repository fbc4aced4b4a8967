// Background loading of a large catalogue, and reading plain against compressed content files.
//
// The catalogue is 500 discs of 20,000 entries (TAVREL_BENCH_DISCS and TAVREL_BENCH_ENTRIES
// make it smaller for a quick look). Counters:
//   max_handover_ms  the longest single hand-over on the user-interface thread (goal < 5 ms)
//   disk_MB          bytes of the content files read
//   saved_pct        space the compressed form saves

#include "catalogue/CatalogueCommands.h"
#include "catalogue/ContentLoader.h"
#include "catalogue/Generator.h"
#include "platform/Files.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace tavrel {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t EnvOr(const char* name, std::int64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoll(v) : fallback;
}

struct Data {
    std::string plainCatalogue;
    std::string packedCatalogue;
    std::uint64_t plainBytes = 0;
    std::uint64_t packedBytes = 0;
    int discs = 0;
};

std::uint64_t FolderBytes(const std::string& folder) {
    std::uint64_t total = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".cdc")
            total += e.file_size();
    return total;
}

const Data& TheData() {
    static Data d = [] {
        Data x;
        x.discs = static_cast<int>(EnvOr("TAVREL_BENCH_DISCS", 500));
        std::int64_t entries = EnvOr("TAVREL_BENCH_ENTRIES", 20000);
        std::string root =
            (std::filesystem::temp_directory_path() /
             ("tavrel-loader-bench-" + std::to_string(x.discs) + "x" + std::to_string(entries)))
                .string();
        std::string plain = root + "/plain", packed = root + "/packed";
        if (!FileExists(plain + "/base.cdb")) {
            GenerateCatalogue(plain, {x.discs, entries, 42});
            GenerateCatalogue(packed, {x.discs, entries, 42});
            auto base = TCDCBase::Create(packed + "/base.cdb");
            RecompressCatalogue(*base, true, 0, {});
        }
        x.plainCatalogue = plain + "/base.cdb";
        x.packedCatalogue = packed + "/base.cdb";
        x.plainBytes = FolderBytes(plain);
        x.packedBytes = FolderBytes(packed);
        return x;
    }();
    return d;
}

// The whole pass: worker reads, this thread serves the hand-overs and times each one.
void BM_BackgroundPass(benchmark::State& state) {
    const Data& data = TheData();
    const std::string& file = state.range(0) ? data.packedCatalogue : data.plainCatalogue;
    // Written by the hand-overs, which run on this thread.
    auto maxMs = std::make_shared<double>(0);
    for (auto _ : state) {
        state.PauseTiming();
        auto base = TCDCBase::Create(file);
        auto queue = HandOverQueue::Create();
        RunOnUiThreadFn timed = [queue, maxMs](std::function<void()> task) {
            queue->RunAndWait([task = std::move(task), maxMs] {
                auto t0 = Clock::now();
                task();
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                *maxMs = std::max(*maxMs, ms);
            });
        };
        int handOvers = 0;
        auto loader =
            TThreadLoadContent::Create(base.get(), timed, [&](TCDCDisc*) { ++handOvers; });
        state.ResumeTiming();
        loader->Start();
        queue->RunUntil([&] { return loader->Finished(); }, std::chrono::hours(1));
        state.PauseTiming();
        if (handOvers != data.discs + 1 || !loader->ErrorText().empty())
            state.SkipWithError("the pass did not load every disc");
        queue->Close();
        base.reset();
        state.ResumeTiming();
    }
    state.counters["max_handover_ms"] = *maxMs;
    state.counters["discs"] = data.discs;
    state.counters["disk_MB"] =
        static_cast<double>(state.range(0) ? data.packedBytes : data.plainBytes) / 1e6;
}

// Reading every content file in full on one thread, plain against compressed.
void BM_ReadAllContent(benchmark::State& state) {
    const Data& data = TheData();
    const std::string& file = state.range(0) ? data.packedCatalogue : data.plainCatalogue;
    auto base = TCDCBase::Create(file);
    for (auto _ : state) {
        for (const auto& d : base->Discs) {
            ContentFileData c = ReadContentFile(d->ContentFile(), false, d->Name);
            benchmark::DoNotOptimize(c.Content->Records.data());
        }
    }
    state.counters["disk_MB"] =
        static_cast<double>(state.range(0) ? data.packedBytes : data.plainBytes) / 1e6;
    state.counters["saved_pct"] = 100.0 * (1.0 - static_cast<double>(data.packedBytes) /
                                                     static_cast<double>(data.plainBytes));
}

} // namespace

BENCHMARK(BM_BackgroundPass)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("compressed")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_ReadAllContent)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("compressed")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace tavrel

BENCHMARK_MAIN();
