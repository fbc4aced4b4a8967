// Scanning a folder of archives: 1,000 zip files of 100 members each plus 100 tar.gz files of
// 100 members, with archives read (ScanArchives on) side by side with `bsdtar -tvf` over the
// same files one after another, and with archives off (the plain folder walk).

#include "acquisition/Scanner.h"
#include "catalogue/ContentFile.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// Builds the test folder once and reuses it: the .complete marker is written only after python3
// succeeds, so a run that stopped halfway finds no marker, wipes the folder and starts again. An
// empty string means the script failed, and the benchmarks below take that as their sign to skip.
std::string MakeArchives() {
    std::string root = (fs::temp_directory_path() / "tavrel-bench-archives").string();
    if (fs::exists(root + "/.complete"))
        return root;
    fs::remove_all(root);
    fs::create_directories(root);
    // The script makes 1,000 deflated zips of 100 text members spread over folder0 to folder6, and
    // 100 tar.gz files of 100 members of 1,024 bytes each (64 random bytes repeated 16 times)
    // spread over dir0 to dir4.
    std::string script = root + "/.make.py";
    std::ofstream(script) << "import zipfile, tarfile, io, sys, os\n"
                             "root = sys.argv[1]\n"
                             "for i in range(1000):\n"
                             "    with zipfile.ZipFile(f'{root}/z{i}.zip', 'w', "
                             "zipfile.ZIP_DEFLATED) as z:\n"
                             "        for m in range(100):\n"
                             "            z.writestr(f'folder{m % 7}/member{m}.txt', "
                             "('line %d\\n' % m) * 20)\n"
                             "for i in range(100):\n"
                             "    with tarfile.open(f'{root}/t{i}.tar.gz', 'w:gz') as t:\n"
                             "        for m in range(100):\n"
                             "            d = os.urandom(64) * 16\n"
                             "            ti = tarfile.TarInfo(f'dir{m % 5}/file{m}.bin')\n"
                             "            ti.size = len(d)\n"
                             "            t.addfile(ti, io.BytesIO(d))\n";
    if (std::system(("python3 '" + script + "' '" + root + "'").c_str()) != 0)
        return {};
    fs::remove(script);
    std::ofstream(root + "/.complete");
    return root;
}

// Each iteration starts from an empty buffer and a new writer, so no output carries over, and End
// is called only after the walk. The files counter keeps the FileCount of the last iteration.
void Scan(benchmark::State& state, bool archives) {
    std::string root = MakeArchives();
    if (root.empty()) {
        state.SkipWithError("python3 could not make the archives");
        return;
    }
    WalkOptions options;
    options.Archives = archives;
    std::int64_t members = 0;
    for (auto _ : state) {
        std::string buffer;
        ContentEntryWriter entries(buffer);
        WalkCounters counters;
        ScanFolder(root, entries, counters, {}, options);
        entries.End();
        members = counters.FileCount;
        benchmark::DoNotOptimize(buffer.size());
    }
    state.counters["files"] = static_cast<double>(members);
}

void BM_ScanArchivesOn(benchmark::State& state) {
    Scan(state, true);
}
BENCHMARK(BM_ScanArchivesOn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanArchivesOff(benchmark::State& state) {
    Scan(state, false);
}
BENCHMARK(BM_ScanArchivesOff)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BsdtarOneAfterAnother(benchmark::State& state) {
    std::string root = MakeArchives();
    // Skips when the folder could not be made or when the shell finds no bsdtar on the path.
    if (root.empty() || std::system("command -v bsdtar > /dev/null") != 0) {
        state.SkipWithError("bsdtar (libarchive-tools) or python3 is missing");
        return;
    }
    // One bsdtar process per archive, run in turn from inside the folder, so the time includes
    // starting each process; the listings go to /dev/null.
    std::string cmd =
        "cd '" + root + "' && for f in *.zip *.tar.gz; do bsdtar -tvf \"$f\"; done > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("bsdtar failed");
    }
}
// Wall time is reported because the work happens in child processes started through the shell.
BENCHMARK(BM_BsdtarOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
