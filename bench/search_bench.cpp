// Name search over a generated catalogue of 10 million entries held in memory (100 discs of
// 100,000 entries), beside a plain loop that runs PCRE2-JIT over one std::string per name.
// TAVREL_BENCH_ENTRIES overrides the entries per disc. Every search row carries the anchors of
// its own expression, measured in the same run (BenchAnchors.h) as CPU time: "pcre2_loop_cpu_ms",
// the plain loop on one thread, and "rg_cpu_ms", ripgrep counting the same matches in a file of
// the names. The rows' "CPU" column is the calling thread's: for WalkOnly (one thread) the
// figure to set beside the loop's.

#include "BenchAnchors.h"
#include "catalogue/Base.h"
#include "catalogue/Generator.h"
#include "search/FoundItems.h"
#include "search/SearchEngine.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <pcre2.h>
#include <sys/resource.h>

namespace {

using namespace tavrel;

struct Corpus {
    std::string folder;
    std::unique_ptr<TCDCBase> base;
    std::vector<std::string> names; // one string per entry, for the plain loop
    std::size_t entries = 0;

    Corpus() {
        std::int64_t perDisc = 100000;
        if (const char* e = std::getenv("TAVREL_BENCH_ENTRIES"))
            perDisc = std::atoll(e);
        folder = (std::filesystem::temp_directory_path() /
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
        for (int d = 0; d < base->Count(); ++d) {
            base->Disc(d).EnsureContent();
            const DiscContent& c = base->Disc(d).Tree();
            for (const auto& r : c.Records) {
                if (!r.IsHead())
                    names.emplace_back(c.Name(r));
            }
        }
        entries = names.size();
        namesFile = folder + "names.txt";
        if (!std::filesystem::exists(namesFile)) {
            std::ofstream out(namesFile + ".part", std::ios::binary);
            for (const std::string& n : names)
                out << n << '\n';
            out.close();
            std::filesystem::rename(namesFile + ".part", namesFile);
        }
    }

    std::string namesFile;
    std::map<std::string, std::pair<double, double>> anchors; // expression: loop s, rg s

    // The anchors of an expression, measured once per run.
    const std::pair<double, double>& Anchors(const std::string& expression) {
        auto it = anchors.find(expression);
        if (it == anchors.end())
            it = anchors
                     .emplace(
                         expression,
                         std::make_pair(bench::Pcre2LoopSeconds(names, expression),
                                        bench::RgTimes({"-c", "-i"}, expression, namesFile).Cpu))
                     .first;
        return it->second;
    }
};

void AddAnchors(benchmark::State& state, ExprType type, const char* pattern);

double ProcessCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

Corpus& TheCorpus() {
    static Corpus c;
    return c;
}

void AddAnchors(benchmark::State& state, ExprType type, const char* pattern) {
    const auto& a = TheCorpus().Anchors(NameMatcher(type, pattern).Expression());
    state.counters["pcre2_loop_cpu_ms"] = a.first * 1000.0;
    state.counters["rg_cpu_ms"] = a.second * 1000.0;
}

void Search(benchmark::State& state, ExprType type, const char* pattern, std::int64_t minSize) {
    Corpus& c = TheCorpus();
    SearchRequest req;
    req.Text = pattern;
    req.Type = type;
    req.Limits.MinSize = minSize;
    FoundItems results;
    SearchCallbacks cb;
    if (const char* t = std::getenv("TAVREL_BENCH_THREADS"))
        cb.Threads = std::atoi(t);
    double cpu = 0;
    for (auto _ : state) {
        double before = ProcessCpuMs();
        FindItems(*c.base, req, results, cb);
        cpu += ProcessCpuMs() - before;
        benchmark::DoNotOptimize(results.size());
    }
    // CPU time of all threads, which does not depend on what else the machine runs.
    state.counters["cpu_ms_all_threads"] = cpu / static_cast<double>(state.iterations());
    state.counters["hits"] = static_cast<double>(results.size());
    AddAnchors(state, type, pattern);
    state.counters["entries/s"] = benchmark::Counter(
        static_cast<double>(c.entries) * state.iterations(), benchmark::Counter::kIsRate);
}

// The content walks alone, on one thread, hits as record indices.
void WalkOnly(benchmark::State& state, ExprType type, const char* pattern, std::int64_t minSize) {
    Corpus& c = TheCorpus();
    NameMatcher m(type, pattern);
    SizeLimits limits{minSize, kNoMaxSize};
    std::vector<RecIndex> hits;
    for (auto _ : state) {
        hits.clear();
        for (int d = 0; d < c.base->Count(); ++d)
            SearchDiscContent(c.base->Disc(d).Tree(), m, limits, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = static_cast<double>(hits.size());
    AddAnchors(state, type, pattern);
    state.counters["entries/s"] = benchmark::Counter(
        static_cast<double>(c.entries) * state.iterations(), benchmark::Counter::kIsRate);
}

// The content walks with a filter beyond the size: the pattern in the names only or the comments
// only, or a date range (every entry's date read). The plain walks above must not pay for these.
void WalkFiltered(benchmark::State& state, ExprType type, const char* pattern, SearchIn in,
                  bool dated) {
    Corpus& c = TheCorpus();
    NameMatcher m(type, pattern);
    EntryFilter filter;
    filter.In = in;
    if (dated) {
        filter.Dates.From = DateKeyOf(2004, 1, 1, 0, 0, 0);
        filter.Dates.Until = DateKeyOf(2005, 1, 1, 0, 0, 0);
    }
    std::vector<RecIndex> hits;
    for (auto _ : state) {
        hits.clear();
        for (int d = 0; d < c.base->Count(); ++d)
            SearchDiscContent(c.base->Disc(d).Tree(), m, filter, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = static_cast<double>(hits.size());
    state.counters["entries/s"] = benchmark::Counter(
        static_cast<double>(c.entries) * state.iterations(), benchmark::Counter::kIsRate);
}

// The loop to beat: one thread, one std::string per name, PCRE2 JIT on each.
void NaiveLoop(benchmark::State& state, const char* expression) {
    Corpus& c = TheCorpus();
    int err;
    PCRE2_SIZE off;
    pcre2_code* code = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(expression), PCRE2_ZERO_TERMINATED,
        PCRE2_CASELESS | PCRE2_DOTALL | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err, &off, nullptr);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const std::string& n : c.names)
            hits += pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(n.data()), n.size(), 0, 0,
                                    md, nullptr) >= 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["entries/s"] = benchmark::Counter(
        static_cast<double>(c.entries) * state.iterations(), benchmark::Counter::kIsRate);
    pcre2_match_data_free(md);
    pcre2_code_free(code);
}

BENCHMARK_CAPTURE(Search, wildcard_mp3, ExprType::Wildcard, "*.mp3", -1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Search, wildcard_mp3_min1m, ExprType::Wildcard, "*.mp3", 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Search, regex_readme, ExprType::Regex, "read.?me", -1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Search, regex_readme_min1m, ExprType::Regex, "read.?me", 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Search, plain_README, ExprType::Plain, "README", -1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Search, plain_README_min1m, ExprType::Plain, "README", 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Search, regex_no_literal, ExprType::Regex, "^(live|demo)_", -1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Search, regex_no_literal_class, ExprType::Regex, "^[a-z]{4}[0-9]", -1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(WalkOnly, regex_no_literal_class, ExprType::Regex, "^[a-z]{4}[0-9]", -1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(WalkFiltered, wildcard_mp3_names, ExprType::Wildcard, "*.mp3", SearchIn::Names,
                  false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(WalkFiltered, wildcard_mp3_2004, ExprType::Wildcard, "*.mp3",
                  SearchIn::NamesAndComments, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(WalkFiltered, everything_2004, ExprType::Plain, "", SearchIn::NamesAndComments,
                  true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(WalkOnly, wildcard_mp3, ExprType::Wildcard, "*.mp3", -1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(WalkOnly, plain_README, ExprType::Plain, "README", -1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(WalkOnly, regex_no_literal, ExprType::Regex, "^(live|demo)_", -1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(NaiveLoop, mp3, ".*\\.mp3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(NaiveLoop, readme, "read.?me")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(NaiveLoop, no_literal_class, "^[a-z]{4}[0-9]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(NaiveLoop, README_literal, "README")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
