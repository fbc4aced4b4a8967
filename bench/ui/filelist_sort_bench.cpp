// Sorting the "Disc Content" file list of a folder with 100,000 files while half of them are
// selected: every selected row is a persistent index the sort re-maps.
#include "browser/BrowserRules.h"
#include "browser/ui/ContentBrowser.h"
#include "catalogue/FileRec.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <benchmark/benchmark.h>
#include <string>

using namespace tavrel;

namespace {

std::shared_ptr<DiscContent> FlatFolder(int files) {
    DiscContentBuilder b;
    b.Reserve(std::size_t(files) + 2, std::size_t(files) * 16);
    for (int i = 0; i < files; ++i) {
        // Names and sizes in an order unlike the sorted one.
        const int k = int((std::uint64_t(i) * 7919u) % std::uint64_t(files));
        b.AddFile("file_" + std::to_string(k) + ".dat", (k * 37) % 100000, 0, {});
    }
    return b.Finish();
}

void BM_SortFolderHalfSelected(benchmark::State& state) {
    const int files = int(state.range(0));
    const std::shared_ptr<DiscContent> content = FlatFolder(files);
    const FolderListing listing = ListFolder(*content, DiscContent::Root);
    FileListModel model;
    model.SetFolder(content, listing);
    QItemSelectionModel selection(&model);
    QItemSelection half;
    for (int row = 0; row < files; row += 2)
        half.select(model.index(row, 0), model.index(row, 3));
    selection.select(half, QItemSelectionModel::Select);
    int direction = 1;
    for (auto _ : state) {
        model.SortRows(1, direction); // by size
        direction = -direction;
    }
    benchmark::DoNotOptimize(selection.selectedIndexes().size());
}
BENCHMARK(BM_SortFolderHalfSelected)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
