// The command line's search at scale, end to end: tavrel-cli run on a generated catalogue of
// 10 million entries (100 discs of 100,000 entries; TAVREL_BENCH_ENTRIES overrides the entries
// per disc), its output written to a file, warm page cache. Beside every row, measured in the
// same run (BenchAnchors.h): "rg_s" and "rg_cpu_s", ripgrep doing the same work over a file of
// the same names, one a line, and "pcre2_loop_cpu_s", a plain PCRE2-JIT loop over the names in
// memory on one thread. "cpu_s" is the program's CPU time (all threads), which depends less on
// what else the machine runs than the wall time; "x_rg_cpu" is it over rg's.

#include "BenchAnchors.h"
#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/Generator.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace tavrel;

struct Corpus {
    std::string folder;
    std::string namesFile;          // one name a line
    std::vector<std::string> names; // the same, in memory, for the PCRE2 loop

    Corpus() {
        std::int64_t perDisc = 100000;
        if (const char* e = std::getenv("TAVREL_BENCH_ENTRIES"))
            perDisc = std::atoll(e);
        folder = (std::filesystem::temp_directory_path() /
                  ("tavrel_cli_bench_" + std::to_string(perDisc)))
                     .string() +
                 "/";
        namesFile = folder + "names.txt";
        const bool write = !std::filesystem::exists(namesFile);
        if (write) {
            GeneratorOptions o;
            o.discs = 100;
            o.entriesPerDisc = perDisc;
            GenerateCatalogue(folder, o);
        }
        auto base = TCDCBase::Create(folder + "base.cdb");
        std::ofstream out;
        if (write)
            out.open(namesFile + ".part", std::ios::binary);
        for (int d = 0; d < base->Count(); ++d) {
            auto data = ReadContentFile(base->Disc(d).ContentFile(), false, "");
            const DiscContent& c = *data.Content;
            for (const auto& r : c.Records) {
                if (r.IsHead())
                    continue;
                names.emplace_back(c.Name(r));
                if (write)
                    out << c.Name(r) << '\n';
            }
        }
        if (write) {
            out.close();
            std::filesystem::rename(namesFile + ".part", namesFile);
        }
    }
};

Corpus& TheCorpus() {
    static Corpus c;
    return c;
}

// One row: the program's words after "search", rg's options and pattern for the same work, and
// the expression of the PCRE2 loop.
void RunCli(benchmark::State& state, std::vector<std::string> words,
            std::vector<std::string> rgOptions, const std::string& rgPattern,
            const std::string& expression) {
    Corpus& c = TheCorpus();
    std::vector<std::string> argv = {TAVREL_CLI, "--catalogue", c.folder + "base.cdb", "search"};
    argv.insert(argv.end(), words.begin(), words.end());
    bench::RunQuiet(argv); // warm
    std::vector<double> walls, cpus;
    for (auto _ : state) {
        double cpu = 0;
        double wall = bench::RunQuiet(argv, &cpu);
        state.SetIterationTime(wall);
        walls.push_back(wall);
        cpus.push_back(cpu);
    }
    const bench::Times rg = bench::RgTimes(rgOptions, rgPattern, c.namesFile);
    state.counters["wall_median_s"] = bench::Median(walls);
    state.counters["cpu_s"] = bench::Median(cpus);
    state.counters["rg_s"] = rg.Wall;
    state.counters["rg_cpu_s"] = rg.Cpu;
    state.counters["x_rg_cpu"] = rg.Cpu > 0 ? bench::Median(cpus) / rg.Cpu : 0;
    state.counters["pcre2_loop_cpu_s"] = bench::Pcre2LoopSeconds(c.names, expression);
}

void BM_SearchMp3Text(benchmark::State& state) {
    RunCli(state, {"*.mp3"}, {"-i"}, "\\.mp3", ".*\\.mp3");
}
void BM_SearchMp3Json(benchmark::State& state) {
    RunCli(state, {"*.mp3", "--json"}, {"-i", "--json"}, "\\.mp3", ".*\\.mp3");
}
void BM_SearchMp3Count(benchmark::State& state) {
    RunCli(state, {"*.mp3", "--count"}, {"-c", "-i"}, "\\.mp3", ".*\\.mp3");
}
void BM_SearchNoHitPlain(benchmark::State& state) {
    RunCli(state, {"zzqq", "--type", "plain"}, {"-F", "-c"}, "zzqq", "zzqq");
}
void BM_SearchRegexNoLiteralCount(benchmark::State& state) {
    RunCli(state, {"^[a-z]{4}[0-9]", "--type", "regex", "--count"}, {"-c"}, "^[a-z]{4}[0-9]",
           "^[a-z]{4}[0-9]");
}
void BM_SearchRegexAlternationText(benchmark::State& state) {
    RunCli(state, {"^(live|demo)_", "--type", "regex"}, {"-i"}, "^(live|demo)_", "^(live|demo)_");
}

BENCHMARK(BM_SearchMp3Text)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchMp3Json)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchMp3Count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchNoHitPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchRegexNoLiteralCount)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_SearchRegexAlternationText)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
