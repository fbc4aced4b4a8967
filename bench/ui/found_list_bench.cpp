// The "Find Files" page from Enter to a filled, sorted and painted result list, on a generated
// catalogue of 100 discs (TAVREL_BENCH_ENTRIES entries each, 100,000 by default: 10 million
// entries; the catalogue is generated once into the temporary folder and shared with
// search_bench). The real main window runs offscreen with a private home whose settings open the
// catalogue; every disc's content is loaded before the first row. Each iteration types the
// pattern into the search box, sends Enter to the focus widget as a user's key and runs the
// event loop until the list's viewport has painted the new rows.
//
// The row's time is Enter to the painted list; beside it "engine_ms", the search engine alone
// (FindItems into a result of its own, the same catalogue and pattern), and "hits". The rows'
// names say the pattern and the sort column (ascending). More iterations: --benchmark_min_time.
#include "catalogue/Base.h"
#include "catalogue/Disc.h"
#include "catalogue/Generator.h"
#include "platform/Paths.h"
#include "search/FoundItems.h"
#include "search/SearchEngine.h"
#include "search/ui/FindPage.h"
#include "shell/ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

using namespace tavrel;

namespace {

std::string CatalogueFolder() {
    std::int64_t perDisc = 100000;
    if (const char* e = std::getenv("TAVREL_BENCH_ENTRIES"))
        perDisc = std::atoll(e);
    const std::string folder = (std::filesystem::temp_directory_path() /
                                ("tavrel_search_bench_" + std::to_string(perDisc)))
                                   .string() +
                               "/";
    if (!std::filesystem::exists(folder + "base.cdb")) {
        GeneratorOptions o;
        o.discs = 100;
        o.entriesPerDisc = perDisc;
        GenerateCatalogue(folder, o);
    }
    return folder;
}

// Notes the first paint of the list's viewport that shows rows.
class PaintWatch : public QObject {
public:
    PaintWatch(QTreeView* view, FoundItemsModel* model)
        : view_(view)
        , model_(model) {
        view_->viewport()->installEventFilter(this);
    }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_->viewport() && event->type() == QEvent::Paint && !model_->Locked() &&
            model_->rowCount() > 0) {
            // The paint itself is part of the time: note it once it is done.
            view_->viewport()->removeEventFilter(this);
            QApplication::sendEvent(watched, event);
            view_->viewport()->installEventFilter(this);
            painted = true;
            return true;
        }
        return false;
    }

private:
    QTreeView* view_;
    FoundItemsModel* model_;
};

void SendKey(int key, const QString& text = {}) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        throw std::runtime_error("no widget has the focus");
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(focus, &release);
}

// The private home, the main window on the generated catalogue with every disc loaded.
struct Desktop {
    QTemporaryDir home;
    std::unique_ptr<TfrmMain> window;

    Desktop() {
        const std::string catalogue = CatalogueFolder() + "base.cdb";
        const QString root = home.path();
        qputenv("HOME", root.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
        QDir().mkpath(root + QStringLiteral("/run"));
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/run")).toLocal8Bit());
        QDir().mkpath(root + QStringLiteral("/program/resources"));
        SetProgramFolder((root + QStringLiteral("/program")).toStdString());
        QDir().mkpath(root + QStringLiteral("/config/tavrel"));
        QFile ini(root + QStringLiteral("/config/tavrel/tavrel.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the settings");
        ini.write("[MAIN]\nBaseLocation=" + QByteArray::fromStdString(catalogue) + "\n");
        ini.close();

        window = std::make_unique<TfrmMain>(StartOptions{});
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        for (int i = 0; i < 1000 && window->FirstActivationPending; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        TCDCBase& base = window->Catalogue();
        for (int d = 0; d < base.Count(); ++d)
            base.Disc(d).EnsureContent();
        window->SelectPage(1);
        QApplication::processEvents();
    }
};

std::unique_ptr<Desktop> theDesktop;

Desktop& TheDesktop() {
    if (!theDesktop)
        theDesktop = std::make_unique<Desktop>();
    return *theDesktop;
}

// The search engine alone on the same catalogue: milliseconds, hits.
std::pair<double, std::size_t> EngineAlone(const char* pattern) {
    SearchRequest request;
    request.Text = pattern;
    request.Type = ExprType::Wildcard;
    FoundItems results;
    const auto start = std::chrono::steady_clock::now();
    FindItems(TheDesktop().window->Catalogue(), request, results, SearchCallbacks{});
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return {ms, results.size()};
}

// Enter to the painted list; sortColumn the list's sort column (ascending) beforehand.
void EnterToPainted(benchmark::State& state, const char* pattern, int sortColumn) {
    Desktop& d = TheDesktop();
    FindPage& page = *d.window->tsFind;
    if (page.SortState().Column() != sortColumn || page.SortState().Direction() != 1) {
        page.lvFoundedColumnClick(sortColumn);
        if (page.SortState().Direction() != 1)
            page.lvFoundedColumnClick(sortColumn);
    }
    page.cbExprType->setCurrentIndex(static_cast<int>(ExprType::Wildcard));
    double engine = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        // Type the pattern into the search box (the focus on it, as after Ctrl+F).
        page.FocusSearchInput();
        QApplication::processEvents();
        page.cbFind->lineEdit()->clear();
        for (const QChar c : QString::fromLatin1(pattern))
            SendKey(c.toUpper().unicode(), QString(c));
        if (page.cbFind->currentText() != QLatin1String(pattern))
            throw std::runtime_error("the pattern did not reach the search box");
        PaintWatch watch(page.lvFounded, &page.Model());
        QElapsedTimer timer;
        timer.start();
        SendKey(Qt::Key_Return);
        while (!watch.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);

        state.PauseTiming();
        const auto [ms, found] = EngineAlone(pattern);
        engine += ms;
        hits = found;
        if (static_cast<std::size_t>(page.Model().rowCount()) != found)
            throw std::runtime_error("the list does not show every hit");
        state.ResumeTiming();
    }
    state.counters["engine_ms"] = engine / static_cast<double>(state.iterations());
    state.counters["hits"] = static_cast<double>(hits);
}

BENCHMARK_CAPTURE(EnterToPainted, mp3_by_disc, "*.mp3", kColDisc)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(EnterToPainted, a_by_disc, "*a*", kColDisc)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(EnterToPainted, mp3_by_name, "*.mp3", kColName)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(EnterToPainted, mp3_by_path, "*.mp3", kColPath)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(EnterToPainted, mp3_by_size, "*.mp3", kColSize)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theDesktop.reset();
    return 0;
}
