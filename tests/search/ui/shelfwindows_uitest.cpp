// The "Duplicates" and "Statistics" windows inside the main window, offscreen: opened from the
// Base page's toolbar, the groups model under QAbstractItemModelTester (also with a million
// groups), the jump from a copy to "Disc Content", and the figures of the statistics.
#include "catalogue/Base.h"
#include "catalogue/Disc.h"
#include "localisation/Language.h"
#include "search/ui/ShelfWindows.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/UiTestSupport.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>

using namespace tavrel;
using namespace tavrel::uitest;

namespace {

// 1 << 20 is 1,048,576 bytes. Since kMB is int64, 5 * 1024 * kMB gives 5,368,709,120 without
// overflow, which is past 32 bits.
constexpr std::int64_t kMB = 1 << 20;

// Builds a disc with the next number from the base and marks its content as loaded. The disc is
// added to the base and returned so a test can compare it later.
std::shared_ptr<TCDCDisc> AddDisc(TCDCBase& base, const std::string& name,
                                  std::shared_ptr<DiscContent> content) {
    auto disc = std::make_shared<TCDCDisc>(base.NewDiscNumber(), &base);
    disc->Name = name;
    disc->Content = std::move(content);
    disc->ContentLoaded = true;
    // The size is taken from the content's total, so it matches the files: for Gamma, 10 + 3 *
    // kMB.
    disc->Size = disc->Content->TotalSize();
    base.AddDisc(disc);
    return disc;
}

// Each disc gets a 10-byte small.txt at its root and one file inside one folder. Three discs
// therefore hold the six files that the statistics test counts.
std::shared_ptr<DiscContent> Tree(const char* folder, const char* file, std::int64_t size) {
    DiscContentBuilder b;
    b.AddFile("small.txt", 10, 0, "");
    b.BeginFolder(folder, 0, "");
    b.AddFile(file, size, 0, "");
    b.EndFolder();
    return b.Finish();
}

// Returns the first visible top-level widget of type T, or null. A window that exists but is
// hidden is not found.
template <typename T>
T* FindWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    }
    return nullptr;
}

} // namespace

class ShelfWindowsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test. It sets up a fresh private home and copies the English language file
    // from the sources into its program folder. It fixes the locale so numbers format the same
    // way, then opens a main window with three discs.
    void init() {
        home = std::make_unique<PrivateHome>();
        QFile english(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../resources/1033/interface.lang"));
        QVERIFY(english.open(QIODevice::ReadOnly));
        WriteLanguage(home->programFolder, QStringLiteral("1033"), QStringLiteral("English"),
                      english.readAll());
        LoadLanguage(kDefaultLanguage);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        w = std::make_unique<TfrmMain>(StartOptions{});
        // Alpha's and Beta's large files have the same size, and their names differ only in case.
        AddDisc(w->Catalogue(), "Alpha", Tree("Films", "Movie.avi", 5 * 1024 * kMB));
        // Beta is kept so the disc current after the jump can be compared with it.
        beta = AddDisc(w->Catalogue(), "Beta", Tree("Backup", "MOVIE.AVI", 5 * 1024 * kMB));
        AddDisc(w->Catalogue(), "Gamma", Tree("Other", "unique.bin", 3 * kMB));
        // The discs were added after the window was built, so the window is refreshed to show
        // them.
        w->BaseRefresh();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // Waits for the first activation to finish so its work does not overlap the test's clicks.
        QTRY_VERIFY(!w->FirstActivationPending);
    }
    void cleanup() {
        // The window goes first, while the private home's folders still exist.
        w.reset();
        home.reset();
    }

    void duplicatesFromTheToolbarJumpToTheCopy() {
        auto* action = w->findChild<QAction*>(QStringLiteral("tbtnDuplicates"));
        QVERIFY(action);
        action->trigger();
        auto* win = FindWindow<DuplicatesWindow>();
        QVERIFY(win);
        // The tester is attached before Run, so every change the search makes to the model is
        // checked.
        QAbstractItemModelTester tester(win->Model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto* run = win->findChild<QPushButton*>(QStringLiteral("btnRun"));
        QTest::mouseClick(run, Qt::LeftButton);
        DuplicatesModel* m = win->Model();
        // The expected result is a single group, the Movie.avi pair; the 10-byte small.txt copies
        // are not reported. The group row shows the first copy's name, and its ColCopies shows 2.
        QCOMPARE(m->rowCount(), 1);
        const QModelIndex group = m->index(0, 0);
        QCOMPARE(group.data().toString(), QStringLiteral("Movie.avi"));
        QCOMPARE(m->rowCount(group), 2);
        QCOMPARE(m->index(0, DuplicatesModel::ColCopies).data().toString(), QStringLiteral("2"));
        const QModelIndex second = m->index(1, 0, group);
        // Child rows show folder/name. The second child is Beta's copy.
        QCOMPARE(second.data().toString(), QStringLiteral("Backup/MOVIE.AVI"));
        QCOMPARE(m->index(1, DuplicatesModel::ColDisc, group).data().toString(),
                 QStringLiteral("Beta"));
        auto* label = win->findChild<QLabel*>(QStringLiteral("lblSummary"));
        QVERIFY(label->text().startsWith(QStringLiteral("1 groups")));

        // A double click on the copy's row shows it in "Disc Content".
        QVERIFY(QTest::qWaitForWindowExposed(win));
        // The group must be expanded and scrolled into view before visualRect is valid. Processing
        // events lets the view lay out the rows.
        win->View()->expand(group);
        win->View()->scrollTo(second);
        QApplication::processEvents();
        const QRect r = win->View()->visualRect(second);
        QVERIFY(r.isValid());
        // A press first: the view takes a double click only on the row pressed.
        QTest::mousePress(win->View()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseRelease(win->View()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(win->View()->viewport(), Qt::LeftButton, {}, r.center());
        // Hooks.CurrentDisc may not be set yet, so null stands in until it is. QTRY retries until
        // Beta is current.
        QTRY_COMPARE(w->Hooks.CurrentDisc ? w->Hooks.CurrentDisc() : nullptr, beta.get());
        // The copy's folder is open and the copy itself is the current file.
        auto* files = w->findChild<QAbstractItemView*>(QStringLiteral("lvFiles"));
        QVERIFY(files);
        // The current index may sit in any column, so column 0 is used to read the name.
        QTRY_COMPARE(files->currentIndex().siblingAtColumn(0).data().toString(),
                     QStringLiteral("MOVIE.AVI"));
    }

    // Feeds DuplicatesModel a result directly, without running a search, to check that a million
    // groups still form a consistent tree.
    void aMillionGroupsStayAModel() {
        auto result = std::make_shared<DuplicateResult>();
        result->Texts = "same.bin";
        const std::uint32_t groups = 1000000;
        // Reserving all 2,000,000 copies up front avoids regrowing the vector.
        result->Copies.reserve(2 * groups);
        for (std::uint32_t g = 0; g < groups; ++g) {
            // The second field advances by 2 per group, in step with the two copies appended for
            // each group.
            result->Groups.push_back({4, 2 * g, 2, 2, 4});
            // The first fields 0 and 1 pick disc "A" and "B" from the list passed to SetResult;
            // the last row's ColDisc reads "B".
            result->Copies.push_back({0, 1, 0, 8, 0, 8});
            result->Copies.push_back({1, 1, 0, 8, 0, 8});
        }
        DuplicatesModel model;
        model.SetResult(result, {"A", "B"});
        QTreeView view;
        // Uniform row heights spare the view from measuring each of the million rows when it
        // scrolls.
        view.setUniformRowHeights(true);
        view.setModel(&model);
        view.resize(600, 400);
        view.show();
        QCOMPARE(model.rowCount(), static_cast<int>(groups));
        view.scrollToBottom();
        const QModelIndex last = model.index(static_cast<int>(groups) - 1, 0);
        QCOMPARE(model.rowCount(last), 2);
        QCOMPARE(model.index(1, DuplicatesModel::ColDisc, last).data().toString(),
                 QStringLiteral("B"));
        // The child's parent must lead back to the same group index.
        QCOMPARE(model.parent(model.index(0, 0, last)), last);
    }

    void statisticsFromTheToolbar() {
        auto* action = w->findChild<QAction*>(QStringLiteral("tbtnStatistics"));
        QVERIFY(action);
        action->trigger();
        auto* win = FindWindow<StatisticsWindow>();
        QVERIFY(win);
        // The count is 6: three discs with two files each.
        QCOMPARE(win->Figures().Files, 6);
        QCOMPARE(win->findChild<QLabel*>(QStringLiteral("lblFiles"))->text(), QStringLiteral("6"));
        auto* largest = win->findChild<QTreeWidget*>(QStringLiteral("lvLargest"));
        QCOMPARE(largest->topLevelItemCount(), 6);
        // Both 5 GiB files rank first, and Alpha's is expected at the top.
        QCOMPARE(largest->topLevelItem(0)->text(2), QStringLiteral("Films/Movie.avi"));
        win->close();
    }

private:
    std::unique_ptr<PrivateHome> home;
    std::unique_ptr<TfrmMain> w;
    // Filled in by init and compared against the disc that is current after the jump.
    std::shared_ptr<TCDCDisc> beta;
};

QTEST_MAIN(ShelfWindowsTest)
#include "shelfwindows_uitest.moc"
