// The desktop search's answer (FindProviderHits: the first 50 hits with their texts) over a
// generated catalogue of 10 million entries already in memory (100 discs of 100,000 entries):
// a common word, a rare one and one that finds nothing (the whole catalogue walked).
// TAVREL_BENCH_ENTRIES overrides the entries per disc.

#include "catalogue/Base.h"
#include "catalogue/Generator.h"
#include "desktop/ProviderSearch.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace tavrel;

TCDCBase& Loaded() {
    static std::unique_ptr<TCDCBase> base = [] {
        std::int64_t perDisc = 100000;
        if (const char* e = std::getenv("TAVREL_BENCH_ENTRIES"))
            perDisc = std::atoll(e);
        std::string folder = (std::filesystem::temp_directory_path() /
                              ("tavrel_search_bench_" + std::to_string(perDisc)))
                                 .string() +
                             "/";
        if (!std::filesystem::exists(folder + "base.cdb")) {
            GeneratorOptions o;
            o.discs = 100;
            o.entriesPerDisc = perDisc;
            GenerateCatalogue(folder, o);
        }
        auto b = TCDCBase::Create(folder + "base.cdb");
        for (const auto& d : b->Discs)
            d->EnsureContent();
        return b;
    }();
    return *base;
}

void Answer(benchmark::State& state, const char* words) {
    TCDCBase& base = Loaded();
    std::size_t hits = 0;
    for (auto _ : state)
        hits = FindProviderHits(base, words).size();
    state.counters["hits"] = static_cast<double>(hits);
}

BENCHMARK_CAPTURE(Answer, common_mp3, "mp3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Answer, rare_readme, "readme")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Answer, none, "zzqqxxnothing")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
