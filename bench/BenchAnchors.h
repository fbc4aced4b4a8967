#pragma once

// The grep-class anchors printed beside the search benchmarks' rows, measured in the same run:
// ripgrep (rg) over a file of the same names, one a line, and a plain loop that runs PCRE2-JIT
// over one std::string per name on one thread, with the options the search compiles with.
// Each is the median of five timed runs after a warm one. On a shared machine the CPU times are
// the figures to compare: rg's CPU seconds (all its threads), the loop's thread CPU seconds.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <pcre2.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs a program with its output into a file (not /dev/null: grep-class tools stop at the first
// match when they see their output goes nowhere); returns the seconds it took. Exit status 1
// (grep's "no match") counts as success. cpu, when given, gets the child's CPU seconds.
inline double RunQuiet(std::vector<std::string> argv, double* cpu = nullptr) {
    const std::string out =
        (std::filesystem::temp_directory_path() / "tavrel_bench_out.txt").string();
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
    rusage use{};
    wait4(pid, &status, 0, &use);
    if (cpu != nullptr)
        *cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
               static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        throw std::runtime_error(argv[0] + " failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Times {
    double Wall = -1; // -1: rg is not installed
    double Cpu = -1;
};

// rg with the given options and pattern over the names file.
inline Times RgTimes(std::vector<std::string> options, const std::string& pattern,
                     const std::string& namesFile) {
    std::vector<std::string> argv{"rg"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("-e");
    argv.push_back(pattern);
    argv.push_back(namesFile);
    try {
        RunQuiet(argv);
    } catch (const std::exception&) {
        return {};
    }
    std::vector<double> walls, cpus;
    for (int i = 0; i < 5; ++i) {
        double cpu = 0;
        walls.push_back(RunQuiet(argv, &cpu));
        cpus.push_back(cpu);
    }
    return {Median(walls), Median(cpus)};
}

inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The plain PCRE2-JIT loop: its thread CPU seconds (and hits).
inline double Pcre2LoopSeconds(const std::vector<std::string>& names, const std::string& expression,
                               std::size_t* hitsOut = nullptr) {
    int err = 0;
    PCRE2_SIZE off = 0;
    pcre2_code* code = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
        PCRE2_CASELESS | PCRE2_DOTALL | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err, &off, nullptr);
    if (code == nullptr)
        throw std::runtime_error("bad expression " + expression);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
    std::vector<double> runs;
    std::size_t hits = 0;
    for (int i = 0; i < 6; ++i) {
        const double start = ThreadCpuSeconds();
        hits = 0;
        for (const std::string& n : names)
            hits += pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(n.data()), n.size(), 0, 0,
                                    md, nullptr) >= 0;
        const double s = ThreadCpuSeconds() - start;
        if (i > 0)
            runs.push_back(s);
    }
    pcre2_match_data_free(md);
    pcre2_code_free(code);
    if (hitsOut != nullptr)
        *hitsOut = hits;
    return Median(runs);
}

} // namespace bench
