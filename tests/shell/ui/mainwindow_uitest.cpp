// The main window under the offscreen platform: start-up effects, shortcuts on key release, the
// ribbon and page guard, language switching, closing and exit, the disc-arrival poll.
#include "acquisition/DriveInfo.h"
#include "browser/ui/BasePage.h"
#include "catalogue/Base.h"
#include "catalogue/Generator.h"
#include "localisation/Language.h"
#include "localisation/ui/LanguagePage.h"
#include "platform/DriveTable.h"
#include "shell/Log.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Progress.h"
#include "shell/ui/UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

using namespace tavrel;
using namespace tavrel::uitest;

namespace {

const QByteArray kEnglish = "[language]\nCHARSET=1\n"
                            "[MESSAGES]\n"
                            "dc.loaded=%s %s is loaded\n"
                            "caption_pro=Tavrel %s [%s]\n"
                            "dc.min=Tavrel keeps running here\n"
                            "s_in=\\ in drive\n"
                            "s_found=\\ found\n"
                            "ds_found=%s (%s) in %s: %.1f Mb\n"
                            "no_inf=Not in the catalogue\n"
                            "descr_na=No description\n";
const QByteArray kGerman =
    "[MESSAGES]\ncaption_pro=Tavrel %s {%s}\n"
    "[frmMain]\npcGeneral.item1=Dateisuche\ntbtnNewBase.caption=&Neue Basis\n"
    "[frmProgress]\ncaption=Fortschritt...\n";

// Returns the window in a unique_ptr so a test can destroy it at a chosen moment. The default
// empty argument list is a plain start with no command-line options.
std::unique_ptr<TfrmMain> MakeMain(const QStringList& args = {}) {
    StartOptions options;
    options.Arguments = args;
    return std::make_unique<TfrmMain>(options);
}

} // namespace

// Qt Test runs init before and cleanup after every private slot, so each test gets a fresh private
// home, the English language and a tray probe that answers true.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // The 1033 language is written into the private program folder and loaded as the default. Its
    // MESSAGES entries are the format strings the expected texts below are built from.
    void init() {
        home = std::make_unique<PrivateHome>();
        WriteLanguage(home->programFolder, QStringLiteral("1033"), QStringLiteral("English"),
                      kEnglish);
        LoadLanguage(kDefaultLanguage);
        // These tests describe a desktop with a notification area unless they say otherwise.
        TfrmMain::TrayProbe = [] { return true; };
    }
    // TrayProbe is static, so the probe set to false by the no-tray test would reach every later
    // test if it were not put back here. The home is dropped last.
    void cleanup() {
        TfrmMain::TrayProbe = [] { return true; };
        home.reset();
    }

    // A window closed while the background pass still hands discs over: the pass must not
    // reach the window that is gone.
    void closingTheWindowDuringTheLoaderPassIsSafe() {
        // A generated catalogue in the default catalogue folder gives the background pass discs to
        // hand over.
        const QString folder = QFileInfo(home->DefaultCatalogue()).absolutePath();
        tavrel::GenerateCatalogue(folder.toStdString(), {40, 2000, 3});
        // Three rounds of building a window, letting one event pass start the loader, then
        // destroying it at once. The short waits let late hand-overs arrive after the window is
        // gone. The test passes if nothing crashes.
        for (int round = 0; round < 3; ++round) {
            auto w = MakeMain();
            QCoreApplication::processEvents();
            w.reset();
            QTest::qWait(50);
        }
        // A final wait gives any background work still running time to finish after the last
        // window is gone.
        QTest::qWait(500);
    }

    // In a fresh home there is no settings file and no catalogue folder yet, so building the
    // window must create both.
    void firstStartWritesSettingsAndMakesTheCatalogueFolder() {
        auto w = MakeMain();
        QVERIFY(QFileInfo(home->DefaultCatalogue()).absoluteDir().exists());
        const QByteArray ini = ReadText(home->SettingsFile());
        QVERIFY2(ini.contains("BaseLocation=" + home->DefaultCatalogue().toUtf8()),
                 ini.constData());
        QCOMPARE(w->Catalogue().Count(), 0);
        // A log line is a time stamp, " : " and the message. dc.loaded fills its two %s with the
        // program name and the version.
        QVERIFY2(w->mmLog->toPlainText().contains(QStringLiteral(" : Tavrel 0.1.0 is loaded")),
                 qPrintable(w->mmLog->toPlainText()));
        // caption_pro fills "Tavrel %s [%s]" with the version and the catalogue file name.
        QCOMPARE(w->windowTitle(), QStringLiteral("Tavrel 0.1.0 [base.cdb]"));
        QCOMPARE(w->TrayIcon->toolTip(), QStringLiteral("Tavrel"));
        // The ribbon mirrors the page control tab for tab and is the only way between pages,
        // because the page control's own tab bar stays hidden.
        QCOMPARE(w->MainRibbon->count(), 5); // Base, Find Files, Lended Discs, Language, Log
        for (int i = 0; i < 5; ++i)
            QCOMPARE(w->MainRibbon->tabText(i), w->pcGeneral->tabText(i));
        QVERIFY(!w->pcGeneral->tabBar()->isVisible());
        QCOMPARE(w->pcGeneral->currentIndex(), 0);
        QCOMPARE(w->tsBase->trDiscs->topLevelItemCount(), 10);
        QCOMPARE(w->tsBase->pcData->count(), 3);
        QCOMPARE(w->tsBase->nbDiscs->count(), 2);
    }

    void logLinesKeepOneLine() {
        auto w = MakeMain();
        // Each of CR and LF becomes a space, so "first\r\nsecond" is logged as "first  second"
        // with two spaces and stays one line.
        Log("first\r\nsecond", 0, false);
        QVERIFY(w->mmLog->toPlainText().contains(QStringLiteral(" : first  second")));
    }

    void unreadableCatalogueLeavesAnEmptyUnsavedOne() {
        // The settings point at a file that is not a catalogue. Loading must fail without touching
        // that file or the stored BaseLocation.
        QDir().mkpath(home->root + QStringLiteral("/cat"));
        const QString broken = home->root + QStringLiteral("/cat/base.cdb");
        WriteText(broken, "not a catalogue at all");
        WriteText(home->SettingsFile(), "[MAIN]\nBaseLocation=" + broken.toUtf8() + "\n");
        auto w = MakeMain();
        // The failure is reported in the status bar, and the window continues with an empty
        // catalogue that has no file name.
        QVERIFY(!w->StatusPanel0->text().isEmpty());
        QCOMPARE(w->Catalogue().Count(), 0);
        QVERIFY(w->Catalogue().Filename.empty());
        QCOMPARE(ReadText(broken), QByteArray("not a catalogue at all"));
        QVERIFY(ReadText(home->SettingsFile()).contains("BaseLocation=" + broken.toUtf8()));
        // Saving has nowhere to go: it is reported, and the damaged file stays.
        w->MenuItem(QStringLiteral("miPost"))->Click();
        QCOMPARE(ReadText(broken), QByteArray("not a catalogue at all"));
        QVERIFY(w->mmLog->toPlainText().contains(w->StatusPanel0->text()));
    }

    void shortcutsActOnKeyRelease() {
        auto w = MakeMain();
        // An edit box that stays visible whatever page is shown.
        auto* edit = new QLineEdit;
        // The edit box sits in the status bar, so it stays visible and can keep the focus
        // whichever page is shown.
        w->statusBar()->addWidget(edit);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(w->pcGeneral->currentIndex(), 0);
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit);

        struct Case {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            int page; // the page afterwards
        };
        // The rows run in order and each starts on the page the previous row left. F3 goes from 0
        // to 1. F1 keeps 1. F2 goes back to 0. F4 goes to 2. Shift+F3 matches nothing and stays on
        // 2.
        const Case cases[] = {
            {Qt::Key_F3, Qt::NoModifier, 1},    // Find!
            {Qt::Key_F1, Qt::NoModifier, 1},    // Help: no command
            {Qt::Key_F2, Qt::NoModifier, 0},    // View base (hidden item)
            {Qt::Key_F4, Qt::NoModifier, 2},    // View Lended Discs
            {Qt::Key_F3, Qt::ShiftModifier, 2}, // no such shortcut
        };
        for (const Case& c : cases) {
            // "View Lended Discs" gives the list the focus: back to the edit box each time.
            edit->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), edit);
            // A full press and release is sent because the commands run on the release.
            QTest::keyPress(edit, c.key, c.mods);
            QTest::keyRelease(edit, c.key, c.mods);
            QCOMPARE(w->pcGeneral->currentIndex(), c.page);
        }
        // A key press alone does nothing; the release does.
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        // The page is still 2 from the last row. The press alone leaves it there, and only the
        // release moves to page 0.
        QTest::keyPress(edit, Qt::Key_F2);
        QCOMPARE(w->pcGeneral->currentIndex(), 2);
        QTest::keyRelease(edit, Qt::Key_F2);
        QCOMPARE(w->pcGeneral->currentIndex(), 0);

        // Ctrl+S in an edit box saves the catalogue (the page chosen by F2 took the focus).
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        // The catalogue file exists only after Ctrl+S, so its presence shows the save ran while an
        // edit box had the focus.
        QVERIFY(!QFile::exists(home->DefaultCatalogue()));
        QTest::keyPress(edit, Qt::Key_S, Qt::ControlModifier);
        QTest::keyRelease(edit, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(QFile::exists(home->DefaultCatalogue()));
    }

    void shortCutValues() {
        // The expected values show the key code in the low byte with modifier bits above it. Ctrl
        // adds 0x4000, so N (0x4E) gives 0x404E.
        QCOMPARE(ShortCutValue(Qt::Key_N, Qt::ControlModifier), 0x404E);
        // F12 gives 0x7B and Insert gives 0x2D, not Qt's own key values, so special keys are
        // mapped to other codes.
        QCOMPARE(ShortCutValue(Qt::Key_F12, Qt::NoModifier), 0x007B);
        QCOMPARE(ShortCutValue(Qt::Key_Insert, Qt::ControlModifier), 0x402D);
        // Shift and Alt together add 0xA000, so A (0x41) gives 0xA041.
        QCOMPARE(ShortCutValue(Qt::Key_A, Qt::ShiftModifier | Qt::AltModifier), 0xA041);
        // A modifier key pressed on its own yields 0, meaning no shortcut.
        QCOMPARE(ShortCutValue(Qt::Key_Control, Qt::ControlModifier), 0);
    }

    void dispatchVisitsEveryBranch() {
        auto w = MakeMain();
        int runs = 0;
        // Three items share the code 0x41: a at the top level, b inside sub, and a disabled one
        // also inside sub.
        auto* a = new TMenuItem("a", {}, 0x41, w.get());
        auto* sub = new TMenuItem("sub", {}, 0, w.get());
        auto* b = new TMenuItem("b", {}, 0x41, w.get());
        auto* disabled = new TMenuItem("c", {}, 0x41, w.get());
        a->OnClick = b->OnClick = disabled->OnClick = [&runs] { ++runs; };
        disabled->setEnabled(false);
        sub->Items = {b, disabled};
        // The root is on the stack with no parent, while the items are owned by the window, so
        // nothing is deleted twice.
        TMenuItem root("root", {}, 0, nullptr);
        root.Items = {a, sub};
        // Dispatch goes down into the submenu and skips the disabled item. It returns 2, the
        // number of commands it ran, and runs matches that count.
        QCOMPARE(w->DispatchShortCut(&root, 0x41), 2);
        QCOMPARE(runs, 2);
    }

    void ribbonAndPagesStayInStep() {
        auto w = MakeMain();
        // Each spy counts one signal. The counts show that each change is signalled exactly once
        // on each side, and that the ribbon and the pages do not set each other off again.
        QSignalSpy pageSpy(w->pcGeneral, &QTabWidget::currentChanged);
        QSignalSpy ribbonSpy(w->MainRibbon, &QTabBar::currentChanged);
        w->MainRibbon->setCurrentIndex(1);
        QCOMPARE(w->pcGeneral->currentIndex(), 1);
        QCOMPARE(pageSpy.count(), 1);
        QCOMPARE(ribbonSpy.count(), 1);
        w->tbtnFindClick();
        // Between them, tbtnFindClick and SelectPage(2) raise each count by exactly one, and the
        // ribbon follows the page change made from code.
        w->SelectPage(2);
        QCOMPARE(w->MainRibbon->currentIndex(), 2);
        QCOMPARE(pageSpy.count(), 2);
        QCOMPARE(ribbonSpy.count(), 2);
        QCOMPARE(w->pcGeneral->property("tag").toInt(), 0);
        // The log page has a ribbon tab of its own.
        w->SelectPage(4);
        QCOMPARE(w->MainRibbon->currentIndex(), 4);
        w->MainRibbon->setCurrentIndex(4);
        QCOMPARE(w->pcGeneral->currentWidget(), w->tsLog);
    }

    void applyingALanguageTranslatesEveryOpenWindow() {
        WriteLanguage(home->programFolder, QStringLiteral("1031"), QStringLiteral("Deutsch"),
                      kGerman);
        auto w = MakeMain();
        // The shared windows are created first, so the progress window exists and can be
        // translated along with the main window.
        w->CreateSharedWindows();
        QTreeWidget* list = w->tbsLang->lvLangs;
        // Two rows: the English language written in init and the German one written above.
        QCOMPARE(list->topLevelItemCount(), 2);
        QVERIFY(list->selectedItems().isEmpty());
        // Applying with no row selected changes nothing, so the ribbon still shows the English tab
        // name.
        w->tbsLang->btnApplyLangClick(); // nothing selected: nothing happens
        QCOMPARE(w->MainRibbon->tabText(1), QStringLiteral("Find Files"));
        QTreeWidgetItem* german =
            list->findItems(QStringLiteral("Deutsch"), Qt::MatchExactly).value(0);
        QVERIFY(german);
        QCOMPARE(german->text(1), QStringLiteral("A. Translator"));
        german->setSelected(true);
        // The click goes through the real button. The main window pages, the ribbon, the Base page
        // button, the progress window and the title all change. The braces in the title come from
        // the German caption_pro.
        w->tbsLang->btnApplyLang->click();
        QCOMPARE(w->pcGeneral->tabText(1), QStringLiteral("Dateisuche"));
        QCOMPARE(w->MainRibbon->tabText(1), QStringLiteral("Dateisuche"));
        QCOMPARE(w->tsBase->tbtnNewBase->text(), QStringLiteral("&Neue Basis"));
        QCOMPARE(w->ProgressWindow()->windowTitle(), QStringLiteral("Fortschritt..."));
        QCOMPARE(w->windowTitle(), QStringLiteral("Tavrel 0.1.0 {base.cdb}"));
        // The choice is stored under the language's number, so the next start uses it.
        QVERIFY(ReadText(home->SettingsFile()).contains("AppLanguage=1031"));
    }

    void closingHidesAndExitEnds() {
        auto w = MakeMain();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // With a tray, closing only hides the window and does not start the exit.
        w->close();
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(!w->Exiting);
        QSignalSpy exited(w.get(), &TfrmMain::Exited);
        // ExitClick is the real exit. It emits Exited once and sets Exiting.
        w->ExitClick();
        QCOMPARE(exited.count(), 1);
        QVERIFY(w->Exiting);
    }

    void withoutATrayClosingEndsAndMinimisingStaysInTheTaskBar() {
        // The probe is set before the window is built, so the window is made as if the desktop had
        // no notification area.
        TfrmMain::TrayProbe = [] { return false; };
        auto w = MakeMain();
        w->DisableNotifyInTray = false;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(!w->TrayIcon->isVisible());
        // Minimising keeps the window (and its task bar button).
        w->ApplicationEventsMinimize();
        QVERIFY(w->isVisible());
        // Balloons go to the status bar.
        w->ShowBalloon(0, QStringLiteral("HOLIDAY found"), QStringLiteral("Tavrel"));
        QCOMPARE(w->StatusPanel0->text(), QStringLiteral("Tavrel: HOLIDAY found"));
        // The latest log line shows in the status bar.
        Log("something happened", 0, false);
        QVERIFY(w->StatusPanel0->text().endsWith(QStringLiteral("something happened")));
        // Closing the window ends the program through the normal exit path.
        QSignalSpy exited(w.get(), &TfrmMain::Exited);
        // close() returns true here and goes through the exit path, so Exited fires once.
        QVERIFY(w->close());
        QCOMPARE(exited.count(), 1);
        QVERIFY(w->Exiting);
    }

    void oneLongOperationAtATime() {
        auto w = MakeMain();
        w->show();
        // BeginBusy disables the whole window while the operation runs.
        QVERIFY(w->BeginBusy(QStringLiteral("search")));
        QVERIFY(!w->isEnabled());
        QVERIFY(w->Busy());
        // A second long operation is refused with a log line.
        QVERIFY(!w->BeginBusy(QStringLiteral("scan")));
        QVERIFY(w->mmLog->toPlainText().contains(
            QStringLiteral("Busy with search: scan was not started.")));
        // A drive hand-over waits (the last of many wins), and runs once the program is free.
        std::vector<char> ran;
        w->Hooks.DriveHandOver = [&](char letter) { ran.push_back(letter); };
        // Three hand-overs while busy keep only the last, 'g'.
        w->ReceiveHandOver('e');
        w->ReceiveHandOver('f');
        w->ReceiveHandOver('g');
        // Not a drive letter ("/min" of a second start): only to the front, nothing queued.
        w->ReceiveHandOver('/');
        QTest::qWait(400);
        QVERIFY(ran.empty());
        // Closing waits for the operation too.
        QVERIFY(!w->close());
        w->EndBusy();
        QVERIFY(w->isEnabled());
        // After EndBusy the queued hand-over runs once with 'g'. The later wait shows it is not
        // run a second time.
        QTRY_COMPARE(ran.size(), std::size_t(1));
        QCOMPARE(ran[0], 'g');
        QTest::qWait(400);
        QCOMPARE(ran.size(), std::size_t(1));
    }

    void exitRefusedByTheUnsavedCheckKeepsRunning() {
        auto w = MakeMain();
        // The hook stands in for the unsaved-changes question. Answering false stops ExitClick
        // before Exited is emitted.
        w->Hooks.AskSaveDiscInfo = [] { return false; };
        QSignalSpy exited(w.get(), &TfrmMain::Exited);
        w->ExitClick();
        QCOMPARE(exited.count(), 0);
        QVERIFY(!w->Exiting);
    }

    void formDestroyWritesCompressAndLimitOnlyWhenOn() {
        // The settings start with Compress=1 and CompressLimit=777, and the window reads 777.
        WriteText(home->SettingsFile(), "[MAIN]\nCompress=1\nCompressLimit=777\n");
        auto w = MakeMain();
        QCOMPARE(w->CompressLimit, 777);
        w->Compress = false;
        w->CompressLimit = 5;
        // With Compress off, FormDestroy writes Compress=0 but leaves the stored limit at 777
        // rather than 5.
        w->FormDestroy();
        QByteArray ini = ReadText(home->SettingsFile());
        QVERIFY(ini.contains("Compress=0"));
        QVERIFY(ini.contains("CompressLimit=777"));
        w->Compress = true;
        // With Compress on, the limit in memory, 5, is written.
        w->FormDestroy();
        ini = ReadText(home->SettingsFile());
        QVERIFY(ini.contains("Compress=1"));
        QVERIFY(ini.contains("CompressLimit=5"));
    }

    void minimisingShowsTheBalloonUnlessSwitchedOff() {
        auto w = MakeMain();
        w->DisableNotifyInTray = false;
        w->show();
        // With a tray and notices on, minimising hides the window and shows the dc.min text as a
        // balloon.
        w->ApplicationEventsMinimize();
        QVERIFY(!w->isVisible());
        QCOMPARE(w->LastBalloon().Text, QStringLiteral("Tavrel keeps running here"));
        const int count = w->BalloonCount();
        w->DisableNotifyInTray = true;
        w->show();
        w->ApplicationEventsMinimize();
        // With DisableNotifyInTray set, minimising adds no balloon, so the count stays the same.
        QCOMPARE(w->BalloonCount(), count);
    }

    void trayClicksWaitForTheFirstActivation() {
        auto w = MakeMain();
        // Before the first FormActivate a tray click is ignored and does not start the show/hide
        // timer.
        w->TrayIconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(!w->tmrShowHide->isActive());
        w->FormActivate();
        QVERIFY(!w->FirstActivationPending);
        w->TrayIconActivated(QSystemTrayIcon::Trigger);
        // After activation a click starts tmrShowHide, and the window changes only when the timer
        // fires, so QTRY waits. Each click flips visibility: hidden to shown, then shown to
        // hidden.
        QVERIFY(w->tmrShowHide->isActive());
        QTRY_VERIFY(w->isVisible()); // hidden before the click: the click shows it
        w->TrayIconActivated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(!w->isVisible());
    }

    void discArrivalBalloons() {
        QDir().mkpath(home->root + QStringLiteral("/discA/x"));
        QDir().mkpath(home->root + QStringLiteral("/DATA/y"));
        QDir().mkpath(home->root + QStringLiteral("/Holiday/z"));
        auto w = MakeMain();
        // Points virtual drive E at one of the folders made above. sysRoot is a folder that is
        // never created.
        auto useFolder = [&](const QString& folder) {
            DriveTableConfig config = GetDriveTableConfig();
            config.sysRoot = (home->root + QStringLiteral("/nosys")).toStdString();
            config.virtualDrives = {{'E', (home->root + folder).toStdString()}};
            SetDriveTableConfig(config);
        };
        useFolder(QStringLiteral("/discA"));
        // The first poll records the disc in E. A second poll with nothing changed adds no
        // balloon.
        w->Timer1Timer();
        const int before = w->BalloonCount();
        w->Timer1Timer(); // nothing changed
        QCOMPARE(w->BalloonCount(), before);

        useFolder(QStringLiteral("/DATA"));
        w->Timer1Timer();
        QCOMPARE(w->BalloonCount(), before + 1);
        recDriveInfo data;
        GetDriveInfo(CurrentDrives(), 'e', data);
        // The size is computed the way the balloon shows it: bytes over 1048576 with one decimal,
        // so 3145728 bytes would give "3.0".
        const QString size = QString::number(double(data.Size) / 1048576.0, 'f', 1);
        QCOMPARE(
            w->LastBalloon().Title.left(63),
            (QStringLiteral("\"DATA in drive E found (") + size + QStringLiteral(" Mb)")).left(63));
        // The disc is not in the catalogue, so no_inf is the balloon text.
        QCOMPARE(w->LastBalloon().Text, QStringLiteral("Not in the catalogue"));

        // A catalogued disc: its name, category, drive and size, and its description.
        useFolder(QStringLiteral("/Holiday"));
        recDriveInfo holiday;
        GetDriveInfo(CurrentDrives(), 'e', holiday);
        // A disc is added whose VolumeSerial equals the serial of E, so the next poll finds it in
        // the catalogue.
        auto disc = std::make_shared<TCDCDisc>(1, &w->Catalogue());
        disc->Name = "Summer";
        disc->VolumeSerial = holiday.Serial;
        disc->SetCategory(3);
        w->Catalogue().Discs.push_back(disc);
        w->Timer1Timer();
        // The title follows ds_found "%s (%s) in %s: %.1f Mb": disc name, the category name set by
        // SetCategory(3), the drive, and the size in Mb.
        QCOMPARE(w->LastBalloon().Title,
                 QStringLiteral("Summer (Music) in E: ") +
                     QString::number(double(holiday.Size) / 1048576.0, 'f', 1) +
                     QStringLiteral(" Mb"));
        // The disc has no description, so descr_na is shown.
        QCOMPARE(w->LastBalloon().Text, QStringLiteral("No description"));
        // The drive table is global, so it is reset here to keep the virtual drive E out of later
        // tests.
        SetDriveTableConfig(DriveTableConfig{});
    }

private:
    // Made in init and reset in cleanup, so every test has a fresh private folder with its own
    // settings and catalogue.
    std::unique_ptr<PrivateHome> home;
};

QTEST_MAIN(MainWindowTest)
#include "mainwindow_uitest.moc"
