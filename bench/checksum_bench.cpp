// Checksums: hashing throughput over a folder of files in the page cache (2 GB by default;
// TAVREL_BENCH_HASH_MB sets another size), side by side with xxhsum and sha256sum over the same
// files in the same run; the plain and the checksummed folder scan; and a verify of the folder.

#include "acquisition/DiscCompare.h"
#include "acquisition/FileHasher.h"
#include "acquisition/Scanner.h"
#include "catalogue/ContentFile.h"
#include "platform/Files.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// Every file is this many MB; the total is cut down to whole files of this size.
constexpr std::int64_t kFileMB = 64;

// Reads the size from TAVREL_BENCH_HASH_MB, 2048 when unset; anything below 64, including text
// that atoll reads as 0, becomes 64, so there is at least one file.
std::int64_t TotalMB() {
    const char* v = std::getenv("TAVREL_BENCH_HASH_MB");
    std::int64_t mb = v ? std::atoll(v) : 2048;
    return std::max<std::int64_t>(mb, kFileMB);
}

// Files of 64 MB of varied bytes, read once so that they sit in the page cache.
const std::string& Folder() {
    static const std::string root = [] {
        std::string r = (fs::temp_directory_path() / "tavrel-bench-hash").string();
        // The count rounds down: 100 MB gives one file. The marker's name carries the count, so
        // asking for a different number of files wipes and rebuilds the folder.
        const std::int64_t files = TotalMB() / kFileMB;
        std::string marker = r + "/.complete-" + std::to_string(files);
        if (!fs::exists(marker)) {
            fs::remove_all(r);
            fs::create_directories(r);
            std::string block(1 << 20, '\0');
            // A xorshift generator fills each 1 MiB block eight bytes at a time; its state carries
            // on across blocks and files instead of restarting for each.
            std::uint64_t x = 0x9E3779B97F4A7C15ULL;
            for (std::int64_t f = 0; f < files; ++f) {
                std::ofstream out(r + "/file" + std::to_string(f) + ".bin", std::ios::binary);
                for (std::int64_t m = 0; m < kFileMB; ++m) {
                    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
                        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                        std::memcpy(&block[i], &x, 8);
                    }
                    out.write(block.data(), static_cast<std::streamsize>(block.size()));
                }
            }
            std::ofstream{marker};
        }
        // Runs at every process start, even when the files already existed, so they are read into
        // the page cache before any timing; a failing cat aborts the whole run.
        if (std::system(("cat '" + r + "'/*.bin > /dev/null").c_str()) != 0)
            std::abort();
        return r;
    }();
    return root;
}

// Keeps only .bin entries, leaving out the marker; the order is whatever directory_iterator
// yields.
std::vector<std::string> Files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Folder()))
        if (e.path().extension() == ".bin")
            out.push_back(e.path().string());
    return out;
}

void Tool(benchmark::State& state, const std::string& tool) {
    // All files go to the tool in one command through the shell glob, and its output is thrown
    // away.
    const std::string cmd = tool + " '" + Folder() + "'/*.bin > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError((tool + " failed").c_str());
    // The megabyte count is shifted left by 20 to give bytes; with the default 2048 MB and 3
    // iterations that is 6,144 MB.
    state.SetBytesProcessed(state.iterations() * TotalMB() / kFileMB * kFileMB << 20);
}

void Hasher(benchmark::State& state, ChecksumAlgorithm algorithm) {
    std::vector<std::string> files = Files();
    FileHasher hasher(algorithm);
    for (auto _ : state) {
        for (const std::string& f : files) {
            // Each file is opened again in every iteration and handed to HashFd; UniqueFd closes
            // it when the loop body ends.
            UniqueFd fd(::open(f.c_str(), O_RDONLY | O_CLOEXEC));
            HashResult r = hasher.HashFd(fd.get());
            benchmark::DoNotOptimize(r.Digest);
        }
    }
    state.SetBytesProcessed(state.iterations() * TotalMB() / kFileMB * kFileMB << 20);
}

void BM_XxhsumTool(benchmark::State& s) {
    Tool(s, "xxhsum -H2");
}
void BM_HashXxh3_128(benchmark::State& s) {
    Hasher(s, ChecksumAlgorithm::Xxh3_128);
}
void BM_Sha256sumTool(benchmark::State& s) {
    Tool(s, "sha256sum");
}
void BM_HashSha256(benchmark::State& s) {
    Hasher(s, ChecksumAlgorithm::Sha256);
}

// Each iteration runs a whole folder scan into memory with fresh options; only the Checksums flag
// differs between the two rows.
void Walk(benchmark::State& state, bool checksums) {
    const std::string root = Folder();
    for (auto _ : state) {
        FreshScanOptions options;
        options.Checksums = checksums;
        FreshScan r = ScanToMemory({ScanRoot::Kind::Folder, root}, options);
        benchmark::DoNotOptimize(r.Tree);
    }
    state.SetBytesProcessed(state.iterations() * TotalMB() / kFileMB * kFileMB << 20);
}
void BM_ScanPlain(benchmark::State& s) {
    Walk(s, false);
}
void BM_ScanWithChecksums(benchmark::State& s) {
    Walk(s, true);
}

// Verify: the folder read again and compared with a stored scan of it.
void BM_Verify(benchmark::State& state) {
    const std::string root = Folder();
    FreshScanOptions options;
    options.Checksums = true;
    // The stored scan is made once, outside the timed loop. Each iteration then rescans with the
    // same options and compares both tree and sums against it, and any difference marks the run as
    // an error.
    FreshScan stored = ScanToMemory({ScanRoot::Kind::Folder, root}, options);
    for (auto _ : state) {
        FreshScan again = ScanToMemory({ScanRoot::Kind::Folder, root}, options);
        ContentChanges c = CompareContent(*stored.Tree, &*stored.Sums, *again.Tree, &*again.Sums);
        if (!c.Same())
            state.SkipWithError("the folder changed");
    }
    state.SetBytesProcessed(state.iterations() * TotalMB() / kFileMB * kFileMB << 20);
}

} // namespace

// Each row runs a fixed number of iterations, two for the SHA-256 rows and three for the rest, and
// reports wall time, since the tool rows spend their time in child processes.
BENCHMARK(BM_XxhsumTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HashXxh3_128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_HashSha256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ScanPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ScanWithChecksums)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
