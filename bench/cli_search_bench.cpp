// The command line's search at scale, end to end: tavrel-cli run on a generated catalogue of
// 10 million entries (100 discs of 100,000 entries; TAVREL_BENCH_ENTRIES overrides the entries
// per disc), its output written to a file, warm page cache. Each row carries, as the counter
// "grep_s", the time `grep -c -i '\.mp3$'` takes over a file of the same names, measured in the
// same run: the speed of reading the names once.

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/Generator.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace tavrel;

// Runs a program with its output into a file (not /dev/null: GNU grep stops at the first match
// when it sees its output goes nowhere); returns the seconds it took.
double RunQuiet(std::vector<std::string> argv) {
    const std::string out =
        (std::filesystem::temp_directory_path() / "tavrel_cli_bench_out.txt").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) // grep -c exits 1 for no match
        throw std::runtime_error(argv[0] + " failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Corpus {
    std::string folder;
    std::string names; // one name a line
    double grepSeconds = 0;

    Corpus() {
        std::int64_t perDisc = 100000;
        if (const char* e = std::getenv("TAVREL_BENCH_ENTRIES"))
            perDisc = std::atoll(e);
        folder = (std::filesystem::temp_directory_path() /
                  ("tavrel_cli_bench_" + std::to_string(perDisc)))
                     .string() +
                 "/";
        names = folder + "names.txt";
        if (!std::filesystem::exists(names)) {
            GeneratorOptions o;
            o.discs = 100;
            o.entriesPerDisc = perDisc;
            GenerateCatalogue(folder, o);
            auto base = TCDCBase::Create(folder + "base.cdb");
            std::ofstream out(names + ".part", std::ios::binary);
            for (int d = 0; d < base->Count(); ++d) {
                auto data = ReadContentFile(base->Disc(d).ContentFile(), false, "");
                const DiscContent& c = *data.Content;
                for (const auto& r : c.Records) {
                    if (!r.IsHead())
                        out << c.Name(r) << '\n';
                }
            }
            out.close();
            std::filesystem::rename(names + ".part", names);
        }
        // Warm the cache, then take the best of three.
        grepSeconds = 1e9;
        for (int i = 0; i < 4; ++i) {
            double s = RunQuiet({"grep", "-c", "-i", "\\.mp3$", names});
            if (i > 0)
                grepSeconds = std::min(grepSeconds, s);
        }
    }
};

Corpus& TheCorpus() {
    static Corpus c;
    return c;
}

void RunCli(benchmark::State& state, std::vector<std::string> words) {
    Corpus& c = TheCorpus();
    std::vector<std::string> argv = {TAVREL_CLI, "--catalogue", c.folder + "base.cdb", "search"};
    argv.insert(argv.end(), words.begin(), words.end());
    RunQuiet(argv); // warm
    for (auto _ : state)
        state.SetIterationTime(RunQuiet(argv));
    state.counters["grep_s"] = c.grepSeconds;
}

void BM_SearchMp3Text(benchmark::State& state) {
    RunCli(state, {"*.mp3"});
}
void BM_SearchMp3Json(benchmark::State& state) {
    RunCli(state, {"*.mp3", "--json"});
}
void BM_SearchNoHitPlain(benchmark::State& state) {
    RunCli(state, {"zzqq", "--type", "plain"});
}

BENCHMARK(BM_SearchMp3Text)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchMp3Json)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchNoHitPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
