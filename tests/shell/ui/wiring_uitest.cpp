// The parts of the desktop program working together in one main window, offscreen: a scan through
// the add-disc commands selects the new disc in the "Base" page; a double click on a search hit in
// a sub-folder opens that folder in the content browser with the file selected; "Delete disc"
// from the disc views makes the disc above current; "Apply" rebuilds the lending list; start-up
// and Open fill the editor's media type chooser; "Add new..." opens the media types dialog once.
#include "acquisition/ui/AcquisitionPrompts.h"
#include "acquisition/ui/AddDisc.h"
#include "acquisition/ui/AddDiscCommands.h"
#include "browser/ui/BasePage.h"
#include "browser/ui/ContentBrowser.h"
#include "browser/ui/LendingPage.h"
#include "browser/ui/MediaTypes.h"
#include "catalogue/Base.h"
#include "catalogue/Generator.h"
#include "localisation/Language.h"
#include "platform/DriveTable.h"
#include "search/ui/FindPage.h"
#include "shell/ui/BottomFrame.h"
#include "shell/ui/MainWindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>

using namespace tavrel;
using namespace tavrel::uitest;

namespace {

// Creates the parent folders first, so nested paths such as "docs/deep/needle-report.txt" can be
// written in one call. A failed open records the failure and returns from this helper only; the
// calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Reads column 0 of each top-level item of the disc list, in the order the list shows them.
QStringList ListNames(const BasePage& page) {
    QStringList names;
    for (int i = 0; i < page.lvDiscs->topLevelItemCount(); ++i)
        names << page.lvDiscs->topLevelItem(i)->text(0);
    return names;
}

} // namespace

// Each test gets a fresh private home, prompt hooks and main window from init(), and cleanup()
// tears them down again, so no test sees another's catalogue or dialogs.
class WiringTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateHome> home;
    // The main window under test, rebuilt for every test in init().
    std::unique_ptr<TfrmMain> w;
    // Add-disc commands attached to the window in init(); without them the "Add Disc" menu items
    // have nothing to run.
    TAddDiscCommands* commands = nullptr;
    // Script the ExecDialog hook runs in place of showing an add-disc dialog; when it is null the
    // dialog counts as rejected.
    std::function<int(TfrmAddDisc&)> onAddDisc;
    // How many times a media types dialog was executed through the ExecDialog hook; init() sets it
    // back to zero.
    int mediaTypesShown = 0;
    // The answer the Folder prompt gives, whatever caption or start folder it is asked with.
    QString folderToScan;

    // Valid only between init() and cleanup(), while w holds a window.
    BasePage& Page() { return *w->tsBase; }

    // A catalogue of generated discs, opened with the Open command.
    void OpenGenerated(int discs) {
        // The returned folder ends with a separator, so "base.cdb" is simply appended to it.
        const std::string folder = home->Folder(QStringLiteral("cat"));
        GenerateCatalogue(folder, {discs, 40, 7});
        // Set up before the click, so its file list is in place when Open asks for a file.
        PromptScript script;
        script.files = {QString::fromStdString(folder + "base.cdb")};
        w->MenuItem(QStringLiteral("OpenBase1"))->Click();
        QCOMPARE(w->Catalogue().Count(), discs);
    }

    // Scans folderToScan as a disc named name through "Add Disc" > "Folder...".
    void ScanFolder(const QString& name) {
        // The name is copied into the lambda, so it outlives this call. The dialog's result is
        // passed back as the exec result, which is how the add-disc command learns that OK was
        // clicked.
        onAddDisc = [name](TfrmAddDisc& d) {
            d.eName->setText(name);
            d.frameBottom->btnOK->click();
            return d.result();
        };
        // Looked up by object name in the page's add-disc pop-up menu; the test stops here if the
        // item is missing.
        auto* item = Page().pmAddDisc->findChild<QAction*>(QStringLiteral("mi_ad_Folder"));
        QVERIFY(item);
        item->trigger();
    }

private slots:
    // Order matters: the private home comes first, so every file goes there. The language is
    // loaded before any text is built, and the prompt hooks are in place before the window exists.
    void init() {
        home = std::make_unique<PrivateHome>();
        LoadLanguage(kDefaultLanguage);
        // No real drives: the scanned folder becomes the only (virtual) drive.
        const std::string none = home->Folder(QStringLiteral("nosys"));
        // The sys, proc and dev roots all point at one empty folder, so no host drive shows up.
        DriveTableConfig config;
        config.sysRoot = config.procRoot = config.devRoot = none;
        SetDriveTableConfig(config);

        onAddDisc = nullptr;
        mediaTypesShown = 0;
        AcquisitionPrompts& p = AddDiscPrompts();
        // Add-disc dialogs run the onAddDisc script, and media types dialogs are counted. All
        // other dialogs, including the counted ones, are rejected without being shown.
        p.ExecDialog = [this](QDialog& d) {
            if (auto* a = qobject_cast<TfrmAddDisc*>(&d))
                return onAddDisc ? onAddDisc(*a) : int(QDialog::Rejected);
            if (qobject_cast<TfrmMediaTypes*>(&d))
                ++mediaTypesShown;
            return int(QDialog::Rejected);
        };
        p.Folder = [this](QWidget*, const QString&, const QString&) { return folderToScan; };
        // Every yes/no question is answered no, and warnings, notices and ejects do nothing. No
        // test can block on a modal box.
        p.AskYesNo = [](QWidget*, const QString&, const QString&) { return false; };
        p.Warning = [](QWidget*, const QString&, const QString&) {};
        p.Information = [](QWidget*, const QString&, const QString&) {};
        p.Eject = [](char, char) {};

        // The commands are attached after the window is built. The window must be active before
        // tests click or send keys; the Del-key rows of the delete test need the focus.
        w = MakeMainWindow();
        commands = new TAddDiscCommands(*w);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    // The reverse of init: the window goes before the prompts are reset and the home folder is
    // removed, so it never outlives what it uses.
    void cleanup() {
        w.reset();
        ResetAddDiscPrompts();
        home.reset();
    }

    void startUpAndOpenFillTheMediaTypeChooser() {
        // An empty catalogue: no disc is shown, yet the chooser offers the eight defaults.
        QCOMPARE(w->Catalogue().Count(), 0);
        // With no catalogue open, the chooser still offers the default types; its first entry is
        // checked by name.
        QCOMPARE(Page().cbMediaType->count(), 8);
        QCOMPARE(Page().cbMediaType->itemText(0), QStringLiteral("Generic CD-ROM"));
        OpenGenerated(3);
        // After Open, the chooser holds one entry per media type of the opened catalogue.
        QCOMPARE(Page().cbMediaType->count(), int(w->Catalogue().MediaType.size()));
        // Open shows the tree's first node: the first category.
        QCOMPARE(Page().trDiscs->currentItem(), Page().CategoryNode(0));
        QVERIFY(!Page().InfoChanged);
        // Switching to the list then shows the disc it highlights, not empty pages.
        Page().changeDiscsView(Page().mi_dvAll);
        QVERIFY(Page().CurrentDisc);
        QCOMPARE(BasePage::DiscOf(Page().lvDiscs->currentItem()), Page().CurrentDisc);
        QVERIFY(Page().pcData->isTabVisible(0) && Page().tbDiscInfo->isEnabled());
        QCOMPARE(Page().eDiscName->text(), QString::fromStdString(Page().CurrentDisc->Name));
    }

    void scanSelectsTheNewDiscInBothViews() {
        OpenGenerated(4);
        folderToScan = QString::fromStdString(home->Folder(QStringLiteral("holiday")));
        WriteFile(folderToScan + QStringLiteral("/a.txt"), "a");
        ScanFolder(QStringLiteral("Holiday pictures"));

        TCDCBase& base = w->Catalogue();
        QCOMPARE(base.Count(), 5);
        // A scanned disc is appended, so the last disc is the new one (4 generated + 1 = 5).
        TCDCDisc* added = base.Discs.back().get();
        QCOMPARE(added->Name, std::string("Holiday pictures"));
        QCOMPARE(Page().CurrentDisc, added);
        QCOMPARE(BasePage::DiscOf(Page().trDiscs->currentItem()), added);
        QCOMPARE(BasePage::DiscOf(Page().lvDiscs->currentItem()), added);
        // In the list, the new disc's row is also checked in column 0.
        QCOMPARE(Page().lvDiscs->currentItem()->checkState(0), Qt::Checked);
        QCOMPARE(Page().eDiscName->text(), QStringLiteral("Holiday pictures"));
        QVERIFY(ListNames(Page()).contains(QStringLiteral("Holiday pictures")));
        // Page 0 of the main tabs must be current, and the window enabled again once the scan is
        // over.
        QCOMPARE(w->pcGeneral->currentIndex(), 0);
        QVERIFY(w->isEnabled());
    }

    void doubleClickOnAHitInASubFolderOpensIt() {
        OpenGenerated(3);
        folderToScan = QString::fromStdString(home->Folder(QStringLiteral("work")));
        WriteFile(folderToScan + QStringLiteral("/top.txt"), "t");
        // Two files in docs/deep and one at the top, so the hit lies two folders down and shares
        // its folder with one other file.
        WriteFile(folderToScan + QStringLiteral("/docs/deep/other.txt"), "o");
        WriteFile(folderToScan + QStringLiteral("/docs/deep/needle-report.txt"), "needle");
        ScanFolder(QStringLiteral("Work disc"));
        TCDCBase& base = w->Catalogue();
        QCOMPARE(base.Count(), 4);
        TCDCDisc* target = base.Discs.back().get();
        // Another disc is current before the jump.
        w->Hooks.GotoDisc(0);
        QVERIFY(Page().CurrentDisc != target);

        FindPage& find = *w->tsFind;
        w->MenuItem(QStringLiteral("Find1"))->Click();
        find.cbFind->setEditText(QStringLiteral("needle-report.txt"));
        find.FindItems();
        // On a wrong hit count, the window's log is printed before the comparison fails.
        if (find.Model().rowCount() != 1)
            qWarning() << w->mmLog->toPlainText();
        QCOMPARE(find.Model().rowCount(), 1);
        // The centre of the hit's column-1 cell is clicked once to select the row, then
        // double-clicked to open it.
        const QRect rect = find.lvFounded->visualRect(find.Model().index(0, 1));
        QTest::mouseClick(find.lvFounded->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(find.lvFounded->viewport(), Qt::LeftButton, {}, rect.center());

        QCOMPARE(w->pcGeneral->currentIndex(), 0);
        QCOMPARE(Page().CurrentDisc, target);
        QCOMPARE(Page().pcData->currentWidget(), Page().tsContent);
        const QModelIndex node = Page().tvDiscContent->currentIndex();
        QVERIFY(node.isValid());
        QCOMPARE(node.data().toString(), QStringLiteral("deep"));
        QCOMPARE(node.parent().data().toString(), QStringLiteral("docs"));
        const QModelIndex file = Page().lvFiles->currentIndex();
        QVERIFY(file.isValid());
        QCOMPARE(Page().lvFilesModel->Name(file.row()), QStringLiteral("needle-report.txt"));
        QVERIFY(Page().lvFiles->selectionModel()->isRowSelected(file.row(), {}));
        // Two rows: other.txt and needle-report.txt, the contents of "deep".
        QCOMPARE(Page().lvFilesModel->rowCount(), 2);
    }

    // Four rows: list or tree view, each with deletion by the Del key or by the pop-up item.
    void deleteDiscMakesTheDiscAboveCurrent_data() {
        QTest::addColumn<bool>("list");
        QTest::addColumn<bool>("key");
        QTest::newRow("list, Del key") << true << true;
        QTest::newRow("list, pop-up item") << true << false;
        QTest::newRow("tree, Del key") << false << true;
        QTest::newRow("tree, pop-up item") << false << false;
    }

    void deleteDiscMakesTheDiscAboveCurrent() {
        QFETCH(bool, list);
        QFETCH(bool, key);
        OpenGenerated(4);
        BasePage& page = Page();
        // mi_dvAll shows the flat list and mi_dvCat the category tree.
        page.changeDiscsView(list ? page.mi_dvAll : page.mi_dvCat);
        // "Above" means earlier in the shown order. With discs A, B, C, D shown, C is deleted and
        // B must become current.
        const std::vector<TCDCDisc*> before = page.ShownDiscOrder();
        QCOMPARE(before.size(), std::size_t(4));
        TCDCDisc* victim = before[2];
        TCDCDisc* above = before[1];
        // Number and name are kept as values, so the checks after the deletion don't read through
        // the victim pointer.
        const std::int32_t victimNumber = victim->Number;
        const std::string aboveName = above->Name;
        page.SelCurDisc(victim->Index);
        QCOMPARE(page.CurrentDisc, victim);

        PromptScript script;
        // The single scripted answer confirms the deletion question.
        script.answers = {QMessageBox::Yes};
        QTreeWidget* view = list ? page.lvDiscs : page.trDiscs;
        if (key) {
            view->setFocus();
            QTRY_VERIFY(view->hasFocus());
            QTest::keyClick(view, Qt::Key_Delete);
        } else {
            // Opening the pop-up first sets up its items, so the delete item is checked to be
            // visible before it is triggered.
            page.pmCDListPopup();
            QVERIFY(page.mi_cdlDelete->isVisible());
            page.mi_cdlDelete->trigger();
        }
        // One question, one deletion.
        QCOMPARE(script.asked.size(), std::size_t(1));
        QCOMPARE(w->Catalogue().Count(), 3);
        QVERIFY(page.CurrentDisc);
        QCOMPARE(page.CurrentDisc->Name, aboveName);
        QCOMPARE(page.eDiscName->text(), QString::fromStdString(aboveName));
        QCOMPARE(BasePage::DiscOf(view->currentItem()), page.CurrentDisc);
        // The deleted disc is found by its number, and no remaining list row may carry it.
        for (int i = 0; i < page.lvDiscs->topLevelItemCount(); ++i)
            QVERIFY(BasePage::DiscOf(page.lvDiscs->topLevelItem(i))->Number != victimNumber);
    }

    void applyRebuildsTheLendingListAndReportsOverdueOnce() {
        OpenGenerated(3);
        BasePage& page = Page();
        // The second disc is the one lent out, and it is made current through the window's hooks.
        TCDCDisc* disc = w->Catalogue().Discs[1].get();
        w->Hooks.GotoDisc(1);
        QCOMPARE(page.CurrentDisc, disc);
        QCOMPARE(w->tsHolders->lvHolders->topLevelItemCount(), 0);
        // The program is up (the window was shown): from now on news of overdue discs is told.
        w->tsHolders->ShowOverdueNoticeNow();

        PromptScript script;
        // A holder plus a return date three days ago makes the disc overdue as soon as it is
        // saved.
        page.eHolder->setEditText(QStringLiteral("Carla"));
        // Ticking the return-time box is needed before the date is set.
        page.cbReturnTime->click();
        page.dtReturnTime->setDateTime(QDateTime::currentDateTime().addDays(-3));
        QVERIFY(page.InfoChanged);
        page.btnSaveDiscInfo->click();

        QCOMPARE(disc->Holder, std::string("Carla"));
        QCOMPARE(w->tsHolders->lvHolders->topLevelItemCount(), 1);
        QCOMPARE(w->tsHolders->lvHolders->topLevelItem(0)->text(1), QStringLiteral("Carla"));
        // The notice's text, followed by the overdue discs' lines.
        const QString notice = QString::fromStdString(GetMsg("lend_info"));
        // Counts the asked messages that begin with the "lend_info" text; the overdue lines follow
        // that text.
        const auto notices = [&] {
            return std::count_if(script.asked.begin(), script.asked.end(),
                                 [&](const MessageRequest& r) { return r.Text.startsWith(notice); });
        };
        QCOMPARE(notices(), 1);
        // The editor shows the same disc again, unchanged.
        QCOMPARE(page.CurrentDisc, disc);
        QVERIFY(!page.InfoChanged);
        // The page's own button rebuilds without the notice.
        w->tsHolders->btnUpdateHoldersList->click();
        QCOMPARE(notices(), 1);
    }

    void addNewOpensTheMediaTypesDialogOnce() {
        OpenGenerated(2);
        w->Hooks.GotoDisc(0);
        // The button is enabled once a disc is current.
        QVERIFY(Page().btnAddMediaType->isEnabled());
        Page().btnAddMediaType->click();
        // One click runs the dialog exactly once, as counted by the ExecDialog hook.
        QCOMPARE(mediaTypesShown, 1);
    }
};

QTEST_MAIN(WiringTest)
#include "wiring_uitest.moc"
