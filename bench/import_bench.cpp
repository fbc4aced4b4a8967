// Importing a cdcat catalogue of 100 media x 10,000 entries (1 M entries), gzip-compressed as
// cdcat writes it, into an empty catalogue; and writing the whole list of that catalogue.

#include "catalogue/Base.h"
#include "export/CdcatImport.h"
#include "export/ListExport.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <zlib.h>

using namespace tavrel;

namespace {

// 100 media of 10,000 entries each, one million entries in all.
constexpr int kMedia = 100;
constexpr int kEntriesPerMedia = 10000;

std::string Folder(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string() + "/";
}

// Ten folders of 999 files each per media, with comments on some and an unknown element (an
// mp3 tag) on others, as real catalogues have.
const std::string& GeneratedHcf() {
    // Built once per process and kept on disk. The XML goes into a .tmp file that is renamed only
    // when complete, so an interrupted run leaves no big.hcf and the next run writes it again.
    static const std::string path = [] {
        std::string folder = Folder("tavrel-bench-import");
        std::filesystem::create_directories(folder);
        std::string file = folder + "big.hcf";
        if (std::filesystem::exists(file))
            return file;
        // The mode "wb6" opens the file for writing with zlib compression level 6.
        gzFile gz = gzopen((file + ".tmp").c_str(), "wb6");
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE HyperCDCatalogFile>\n<catalog name=\"bench\">\n";
        for (int m = 0; m < kMedia; ++m) {
            xml += "<media name=\"Disc " + std::to_string(m) + "\" number=\"" +
                   std::to_string(m + 1) +
                   "\" owner=\"Ann\" type=\"CD\" time=\"2004.05.06 "
                   "07:08\">\n<comment>disc comment</comment>\n";
            int entries = 0;
            // Each directory counts as one entry and holds up to 999 files, so each media gets ten
            // directories of 1,000 entries: folder 0 reaches 1,000 after its 999 files, and folder
            // 9 stops the count at exactly 10,000.
            for (int d = 0; entries < kEntriesPerMedia; ++d) {
                xml += " <directory name=\"folder " + std::to_string(d) +
                       "\" time=\"2004.05.06 07:08\">\n";
                ++entries;
                for (int f = 0; f < 999 && entries < kEntriesPerMedia; ++f, ++entries) {
                    // Sizes are text in megabytes: file 12 gets "13.2 Mb". Every tenth file gets a
                    // comment and every seventh an mp3tag element.
                    xml += "  <file name=\"track " + std::to_string(f) + ".mp3\" size=\"" +
                           std::to_string(f % 900 + 1) + "." + std::to_string(f % 10) +
                           " Mb\" time=\"2003.11.12 13:14\">";
                    if (f % 10 == 0)
                        xml += "<comment>a comment</comment>";
                    if (f % 7 == 0)
                        xml +=
                            "<mp3tag artist=\"Someone\" title=\"Song\" album=\"A\" year=\"1999\"/>";
                    xml += "</file>\n";
                }
                xml += " </directory>\n";
                // The buffer is flushed only at the end of a directory once it passes 1 MiB, which
                // keeps memory bounded; whatever is left goes out after the closing catalog tag.
                if (xml.size() > (1 << 20)) {
                    gzwrite(gz, xml.data(), static_cast<unsigned>(xml.size()));
                    xml.clear();
                }
            }
            xml += "</media>\n";
        }
        xml += "</catalog>\n";
        gzwrite(gz, xml.data(), static_cast<unsigned>(xml.size()));
        gzclose(gz);
        std::filesystem::rename(file + ".tmp", file);
        return file;
    }();
    return path;
}

void BM_ImportCdcat1M(benchmark::State& state) {
    const std::string& hcf = GeneratedHcf();
    std::string target = Folder("tavrel-bench-import-target");
    std::size_t entries = 0;
    for (auto _ : state) {
        // Clearing the target stays out of the timing, so each import goes into an empty folder
        // without that cost being counted.
        state.PauseTiming();
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(target);
        state.ResumeTiming();
        TCDCBase base(target + "base.cdb");
        CatalogueImport import(base, false);
        ImportCdcatFile(hcf, import);
        import.Commit();
        entries = 0;
        // Sums the Entries of each added set; only the last iteration's total is kept.
        for (const auto& s : import.Added())
            entries += s.Entries;
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["hcf_bytes"] = static_cast<double>(std::filesystem::file_size(hcf));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries));
}
BENCHMARK(BM_ImportCdcat1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// Shares its folder with the import row: when that row ran first, its last import is listed as it
// stands; otherwise an import is done here first, before the timed loop.
void BM_ExportList1M(benchmark::State& state) {
    std::string target = Folder("tavrel-bench-import-target");
    if (!std::filesystem::exists(target + "base.cdb")) {
        std::filesystem::create_directories(target);
        TCDCBase base(target + "base.cdb");
        CatalogueImport import(base, false);
        ImportCdcatFile(GeneratedHcf(), import);
        import.Commit();
    }
    auto base = TCDCBase::Create(target + "base.cdb");
    std::uint64_t rows = 0;
    // Each iteration rewrites list.csv in the same folder; rows keeps the count from the last one.
    for (auto _ : state)
        rows = ExportCatalogueList(*base, ListFormat::Csv, target + "list.csv");
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}
BENCHMARK(BM_ExportList1M)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
