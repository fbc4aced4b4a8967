// New, Open, Save and Delete disc of the main window, driven as the user would through the
// command list, with scripted answers for the boxes and dialogs.
#include "catalogue/CatalogueCommands.h"
#include "catalogue/CatalogueLock.h"
#include "catalogue/Generator.h"
#include "localisation/Language.h"
#include "shell/ui/MainWindowFixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrel;
using namespace tavrel::uitest;

class CatalogueCommandsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PrivateHome> home;

private slots:
    void init() { home = std::make_unique<PrivateHome>(); }
    void cleanup() { home.reset(); }

    void newOverContentFilesKeepsThemAndNumbersContinue() {
        const std::string folder = home->Folder(QStringLiteral("shared"));
        GenerateCatalogue(folder, {2, 10, 7});
        QFile::remove(QString::fromStdString(folder + "base.cdb"));
        auto w = MakeMainWindow();
        TCDCBase* before = &w->Catalogue();

        { // "No" to the warning: nothing happens.
            PromptScript script;
            script.answers = {QMessageBox::Yes, QMessageBox::No};
            script.files = {QString::fromStdString(folder + "fresh")};
            w->MenuItem(QStringLiteral("CreateNew1"))->Click();
            QCOMPARE(script.asked.size(), std::size_t(2));
            QCOMPARE(script.asked[0].Text, QString::fromStdString(GetMsg("create_new")));
            QCOMPARE(script.asked[1].Caption, QStringLiteral("Warning"));
            QCOMPARE(script.asked[1].DefaultButton, QMessageBox::No);
            QCOMPARE(&w->Catalogue(), before);
            QVERIFY(!Exists(folder + "fresh.cdb"));
            QVERIFY(script.fileRequests[0].Save);
            QCOMPARE(script.fileRequests[0].Filter, QStringLiteral("Korvane Base (*.cdb)"));
        }
        { // "Yes": an empty catalogue; both content files stay; the next disc is number 3.
            PromptScript script;
            script.answers = {QMessageBox::Yes, QMessageBox::Yes};
            script.files = {QString::fromStdString(folder + "fresh")};
            w->MenuItem(QStringLiteral("CreateNew1"))->Click();
            QCOMPARE(w->Catalogue().Filename, folder + "fresh.cdb");
            QCOMPARE(w->Catalogue().Count(), 0);
            QVERIFY(Exists(folder + "fresh.cdb"));
            QVERIFY(Exists(folder + "Disc1.cdc"));
            QVERIFY(Exists(folder + "Disc2.cdc"));
            QCOMPARE(w->Catalogue().NewDiscNumber(), 3);
            QCOMPARE(w->AppSettings().BaseLocation(), folder + "fresh.cdb");
            QVERIFY(w->windowTitle().contains(QStringLiteral("fresh.cdb")) ||
                    w->windowTitle() == QStringLiteral("caption_pro"));
        }
        { // "No" to the first question: not even the file dialog.
            PromptScript script;
            script.answers = {QMessageBox::No};
            w->MenuItem(QStringLiteral("CreateNew1"))->Click();
            QVERIFY(script.fileRequests.empty());
        }
    }

    void newOverAnUndeletableFileSaysCantCreate() {
        const std::string folder = home->Folder(QStringLiteral("locked"));
        WriteText(folder + "base.cdb", "not ours");
        QFile::setPermissions(QString::fromStdString(folder),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        auto w = MakeMainWindow();
        TCDCBase* before = &w->Catalogue();
        PromptScript script;
        script.answers = {QMessageBox::Yes};
        script.files = {QString::fromStdString(folder + "base.cdb")};
        w->MenuItem(QStringLiteral("CreateNew1"))->Click();
        QFile::setPermissions(QString::fromStdString(folder), QFileDevice::ReadOwner |
                                                                  QFileDevice::WriteOwner |
                                                                  QFileDevice::ExeOwner);
        if (::geteuid() == 0)
            QSKIP("root may delete anything");
        QVERIFY(script.AskedText(QString::fromStdString(GetMsg("cant_create"))));
        QCOMPARE(&w->Catalogue(), before);
    }

    void openFailureKeepsTheOldCatalogue() {
        const std::string good = home->Folder(QStringLiteral("good"));
        GenerateCatalogue(good, {3, 10, 3});
        const std::string bad = home->Folder(QStringLiteral("bad"));
        WriteText(bad + "base.cdb", "XYZ this is no catalogue");
        auto w = MakeMainWindow();
        {
            PromptScript script;
            script.files = {QString::fromStdString(good + "base.cdb")};
            w->MenuItem(QStringLiteral("OpenBase1"))->Click();
            QCOMPARE(w->Catalogue().Count(), 3);
            QCOMPARE(w->AppSettings().BaseLocation(), good + "base.cdb");
            QVERIFY(!script.fileRequests[0].Save);
        }
        TCDCBase* before = &w->Catalogue();
        {
            PromptScript script;
            script.files = {QString::fromStdString(bad + "base.cdb")};
            w->MenuItem(QStringLiteral("OpenBase1"))->Click();
        }
        QCOMPARE(&w->Catalogue(), before);
        QCOMPARE(w->Catalogue().Count(), 3);
        QCOMPARE(w->AppSettings().BaseLocation(), good + "base.cdb");
        QVERIFY(!w->StatusPanel0->text().isEmpty()); // the error was reported
        // Save still writes the old catalogue to its own file.
        QFile::remove(QString::fromStdString(good + "base.cdb"));
        w->MenuItem(QStringLiteral("miPost"))->Click();
        QVERIFY(Exists(good + "base.cdb"));
    }

    // Another program holds the catalogue's lock (flock base.cdb.lock sleep 90) when Save is
    // chosen: the window stays live with a waiting window, whose Cancel gives the change up and
    // leaves the file as it was; once the lock is free, Save writes.
    void aChangeWaitingForTheLockStaysLiveAndCanBeCancelled() {
        const std::string folder = home->Folder(QStringLiteral("waited"));
        GenerateCatalogue(folder, {2, 10, 5});
        auto w = MakeMainWindow();
        w->show();
        {
            PromptScript script;
            script.files = {QString::fromStdString(folder + "base.cdb")};
            w->MenuItem(QStringLiteral("OpenBase1"))->Click();
        }
        // The window follows the catalogue opened (its lock options are the window's).
        QTRY_VERIFY_WITH_TIMEOUT(static_cast<bool>(w->Catalogue().LockOptions.KeepWaiting), 10000);
        w->Catalogue().LockOptions.WaitSeconds = 30; // a guard against a hang
        // Save writes the file anew (a temporary file renamed over it): another inode.
        auto inode = [&] {
            struct stat st {};
            return ::stat((folder + "base.cdb").c_str(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t before = inode();
        QVERIFY(before != 0);
        const std::string lockName = CatalogueLock::LockFileName(folder + "base.cdb");
        const int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

        int looks = 0;
        bool timerRan = false, dialogShown = false;
        QTimer::singleShot(1300, w.get(), [&] { timerRan = true; });
        w->Hooks.LockWaitLook = [&] {
            ++looks;
            auto* wait = w->findChild<QProgressDialog*>(QStringLiteral("dlgLockWait"));
            if (!wait)
                return;
            dialogShown = dialogShown || wait->isVisible();
            // Timers run while waiting: the window is live. Then the user cancels.
            if (timerRan)
                if (auto* cancel = wait->findChild<QPushButton*>())
                    cancel->click();
        };
        QElapsedTimer clock;
        clock.start();
        {
            PromptScript script;
            w->MenuItem(QStringLiteral("miPost"))->Click();
        }
        QVERIFY(clock.elapsed() < 20000);
        QVERIFY(dialogShown);
        QVERIFY(timerRan);
        QVERIFY(looks > 5);
        QVERIFY2(inode() == before, "the cancelled change wrote nothing");
        QTRY_VERIFY(!w->findChild<QProgressDialog*>(QStringLiteral("dlgLockWait")));
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        ::close(fd); // the other program is done
        w->Hooks.LockWaitLook = nullptr;
        w->MenuItem(QStringLiteral("miPost"))->Click();
        QVERIFY(inode() != before);
    }

    // Another program (a script running tavrel-cli) adds a disc while the window is open: Save
    // keeps it, and the disc views follow it.
    void savesKeepWhatAnotherProgramAdded() {
        const std::string folder = home->Folder(QStringLiteral("shared"));
        GenerateCatalogue(folder, {2, 10, 7});
        const std::string other = home->Folder(QStringLiteral("other"));
        GenerateCatalogue(other, {3, 10, 9});
        auto w = MakeMainWindow();
        {
            PromptScript script;
            script.files = {QString::fromStdString(folder + "base.cdb")};
            w->MenuItem(QStringLiteral("OpenBase1"))->Click();
        }
        QCOMPARE(w->Catalogue().Count(), 2);

        // The other program: its disc 3 made it in place and into the catalogue file.
        QVERIFY(QFile::copy(QString::fromStdString(other + "Disc3.cdc"),
                            QString::fromStdString(folder + "Disc3.cdc")));
        auto outside = TCDCBase::Create(folder + "base.cdb");
        QCOMPARE(RepairCatalogue(*outside, false).Adopted.size(), std::size_t(1));
        outside->Update([&] { outside->MediaType.push_back("Outside"); });

        // The window's own Save, with its old picture of the catalogue.
        w->MenuItem(QStringLiteral("miPost"))->Click();
        auto onDisk = TCDCBase::Create(folder + "base.cdb");
        QCOMPARE(onDisk->Count(), 3);
        QCOMPARE(onDisk->MediaType.back(), std::string("Outside"));

        // The views follow (the timer's next look, here at once).
        w->FollowCatalogue();
        QCOMPARE(w->Catalogue().Count(), 3);
        QCOMPARE(w->Hooks.DiscViewOrder().size(), std::size_t(3));

        // A delete by the other program: the window's views drop the disc, and a Save of the
        // window does not bring it back.
        auto again = TCDCBase::Create(folder + "base.cdb");
        again->DeleteDisc(again->Disc(0), true);
        w->FollowCatalogue();
        QCOMPARE(w->Hooks.DiscViewOrder().size(), std::size_t(2));
        w->MenuItem(QStringLiteral("miPost"))->Click();
        QCOMPARE(TCDCBase::Create(folder + "base.cdb")->Count(), 2);
    }

    void openedCatalogueIsLoadedInTheBackground() {
        const std::string folder = home->Folder(QStringLiteral("loaded"));
        GenerateCatalogue(folder, {3, 30, 5});
        auto w = MakeMainWindow();
        std::vector<TCDCDisc*> handed;
        w->Hooks.DiscLoaded = [&](TCDCDisc* d) { handed.push_back(d); };
        PromptScript script;
        script.files = {QString::fromStdString(folder + "base.cdb")};
        w->MenuItem(QStringLiteral("OpenBase1"))->Click();
        QTRY_COMPARE_WITH_TIMEOUT(handed.size(), std::size_t(4), 10000);
        QCOMPARE(handed.back(), nullptr);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(handed[i], &w->Catalogue().Disc(i));
            QVERIFY(w->Catalogue().Disc(i).ContentLoaded);
        }
    }

    void deleteChoosesTheDiscAboveInTheShownView_data() {
        QTest::addColumn<QList<int>>("view");    // catalogue indexes, top to bottom
        QTest::addColumn<int>("deleted");        // catalogue index
        QTest::addColumn<int>("expectedNumber"); // Number of the next current disc, 0: none
        QTest::newRow("list, second row") << QList<int>{0, 1, 2} << 1 << 1;
        QTest::newRow("list, first row") << QList<int>{0, 1, 2} << 0 << 0;
        QTest::newRow("tree, category order") << QList<int>{2, 0, 1} << 0 << 3;
        QTest::newRow("tree, first node") << QList<int>{2, 0, 1} << 2 << 0;
    }
    void deleteChoosesTheDiscAboveInTheShownView() {
        QFETCH(QList<int>, view);
        QFETCH(int, deleted);
        QFETCH(int, expectedNumber);
        const std::string folder = home->Folder(QStringLiteral("del"));
        GenerateCatalogue(folder, {3, 10, 11});
        auto w = MakeMainWindow();
        OpenCatalogueFile(w->Session(), folder + "base.cdb");
        TCDCBase& base = w->Catalogue();
        std::shared_ptr<TCDCDisc> current = base.Discs[deleted];
        const std::string contentFile = current->ContentFile();
        const std::string name = current->Name;
        TCDCDisc* selected = nullptr;
        bool cleared = false;
        w->Hooks.CurrentDisc = [&] { return current.get(); };
        w->Hooks.DiscViewOrder = [&] {
            std::vector<std::shared_ptr<TCDCDisc>> order;
            for (int i : view)
                order.push_back(base.Discs[i]);
            return order;
        };
        w->Hooks.SelCurDisc = [&](TCDCDisc* d) { selected = d; };
        w->Hooks.DiscDeleted = [&] { cleared = true; };

        { // No keeps the disc.
            PromptScript script;
            w->MenuItem(QStringLiteral("Deletecurrentdisc1"))->Click();
            QCOMPARE(base.Count(), 3);
            QCOMPARE(script.asked.size(), std::size_t(1));
            QCOMPARE(script.asked[0].Icon, QMessageBox::Warning);
            QVERIFY(script.asked[0].Caption.isEmpty());
        }
        PromptScript script;
        script.answers = {QMessageBox::Yes};
        w->MenuItem(QStringLiteral("Deletecurrentdisc1"))->Click();
        QCOMPARE(base.Count(), 2);
        QVERIFY(!Exists(contentFile));
        QVERIFY(cleared);
        if (expectedNumber == 0) {
            QVERIFY(selected == nullptr);
        } else {
            QVERIFY(selected != nullptr);
            QCOMPARE(selected->Number, expectedNumber);
        }
        // The catalogue file on disk holds two discs now.
        auto reread = TCDCBase::Create(folder + "base.cdb");
        QCOMPARE(reread->Count(), 2);
        for (const auto& d : reread->Discs)
            QVERIFY(d->Name != name || d->Number != current->Number);
    }

    void deleteWithoutCurrentDiscDoesNothing() {
        auto w = MakeMainWindow();
        PromptScript script;
        w->MenuItem(QStringLiteral("Deletecurrentdisc1"))->Click();
        QVERIFY(script.asked.empty());
    }
};

QTEST_MAIN(CatalogueCommandsTest)
#include "catalogue_commands_uitest.moc"
