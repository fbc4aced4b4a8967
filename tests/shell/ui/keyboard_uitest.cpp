// The main window and its dialogs from the keyboard alone, offscreen: Tab walks every window
// round without a trap and reaches the tool bar; the menu bar holds every command with a
// mnemonic and opens with F10; the documented keys act in every state; Tab leaves the description
// and Ctrl+Tab types a tab; the search box takes the keys when its page is opened; the layout is
// remembered across a restart.
#include "acquisition/ui/AddDisc.h"
#include "acquisition/ui/AddDiscCommands.h"
#include "acquisition/ui/ChangesWindow.h"
#include "acquisition/ui/SelDrive.h"
#include "browser/ui/BasePage.h"
#include "browser/ui/ContentBrowser.h"
#include "browser/ui/MediaTypes.h"
#include "catalogue/Base.h"
#include "catalogue/Generator.h"
#include "export/ui/ImportDialog.h"
#include "search/Statistics.h"
#include "search/ui/FindPage.h"
#include "search/ui/ShelfWindows.h"
#include "shell/Settings.h"
#include "shell/ui/MainWindowFixture.h"
#include "shell/ui/SettingsDialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSet>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

using namespace tavrel;
using namespace tavrel::uitest;

namespace {

QString NameOf(const QWidget* w) {
    if (!w)
        return QStringLiteral("(none)");
    QString name = QString::fromLatin1(w->metaObject()->className());
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (!p->objectName().isEmpty()) {
            name += QLatin1Char(' ') + p->objectName();
            break;
        }
    return name;
}

struct TabWalk {
    QList<QWidget*> Reached;
    QString Trap; // empty: the walk came round to where it began
};

// Presses Tab from the focus in window until the focus comes back to where it began. A trap: the
// focus stays, comes back to a widget other than the first, or lands on a widget that cannot be
// seen (hidden or of no size).
TabWalk WalkTabOrder(QWidget* start, int limit = 400) {
    TabWalk walk;
    FocusOn(start);
    QWidget* first = QApplication::focusWidget();
    QSet<QWidget*> seen;
    QWidget* w = first;
    for (int i = 0; i < limit; ++i) {
        if (!w) {
            walk.Trap = QStringLiteral("no widget has the focus");
            return walk;
        }
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) {
            walk.Trap = QStringLiteral("the focus is on an invisible ") + NameOf(w);
            return walk;
        }
        walk.Reached.push_back(w);
        seen.insert(w);
        // A control with parts (a date field's day, month and year) may keep Tab for a few
        // presses; one that never lets go is a trap.
        QWidget* next = w;
        for (int stay = 0; stay < 8 && next == w; ++stay) {
            SendKey(Qt::Key_Tab);
            next = QApplication::focusWidget();
        }
        if (next == first)
            return walk;
        if (seen.contains(next)) {
            walk.Trap = QStringLiteral("Tab after ") + NameOf(w) +
                        QStringLiteral(" goes back to ") + NameOf(next);
            return walk;
        }
        w = next;
    }
    walk.Trap = QStringLiteral("the walk does not end");
    return walk;
}

void CopyLanguages(const QString& programFolder) {
    for (const char* id : {"1033", "1031"}) {
        const QString from = QStringLiteral(TAVREL_BUILD_DIR "/resources/") + id;
        const QString to = programFolder + QStringLiteral("/resources/") + id;
        QDir().mkpath(to);
        for (const QString& f : QDir(from).entryList(QDir::Files))
            QFile::copy(from + u'/' + f, to + u'/' + f);
    }
}

bool Reaches(const TabWalk& walk, const QWidget* target) {
    for (const QWidget* w : walk.Reached)
        if (w == target || (target && target->isAncestorOf(w)))
            return true;
    return false;
}

// Every entry of a menu and its sub-menus has a text with a mnemonic, unique in its menu.
void CheckMnemonics(QMenu* menu, QStringList& faults) {
    QSet<QChar> used;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        const QString text = a->text().section(QLatin1Char('\t'), 0, 0);
        const int amp = text.indexOf(QLatin1Char('&'));
        if (amp < 0 || amp + 1 >= text.size()) {
            faults << menu->title() + QStringLiteral(" > ") + text +
                          QStringLiteral(": no mnemonic");
            continue;
        }
        const QChar key = text.at(amp + 1).toLower();
        if (used.contains(key))
            faults << menu->title() + QStringLiteral(" > ") + text +
                          QStringLiteral(": mnemonic used twice");
        used.insert(key);
        if (a->menu())
            CheckMnemonics(a->menu(), faults);
    }
}

QAction* FindEntry(QMenu* menu, const QString& name) {
    for (QAction* a : menu->actions()) {
        if (a->objectName() == name)
            return a;
        if (a->menu())
            if (QAction* found = FindEntry(a->menu(), name))
                return found;
    }
    return nullptr;
}

QAction* FindEntry(QMenuBar* bar, const QString& name) {
    for (QAction* a : bar->actions()) {
        if (a->objectName() == name)
            return a;
        if (a->menu())
            if (QAction* found = FindEntry(a->menu(), name))
                return found;
    }
    return nullptr;
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateHome> home;
    std::unique_ptr<TfrmMain> w;

    void OpenGenerated(int discs) {
        const std::string folder = home->Folder(QStringLiteral("cat"));
        GenerateCatalogue(folder, {discs, 20, 5});
        PromptScript script;
        script.files = {QString::fromStdString(folder + "base.cdb")};
        w->MenuItem(QStringLiteral("OpenBase1"))->Click();
        QCOMPARE(w->Catalogue().Count(), discs);
    }

private slots:
    void init() {
        home = std::make_unique<PrivateHome>();
        CopyLanguages(home->dir.path() + QStringLiteral("/program"));
        w = MakeMainWindow();
        new TAddDiscCommands(*w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->FormActivate();
    }
    void cleanup() {
        w.reset();
        home.reset();
    }

    void tabWalksEveryPageRoundAndReachesTheToolBar() {
        OpenGenerated(3);
        w->tsBase->SelCurDisc(0);
        for (int page = 0; page < w->pcGeneral->count(); ++page) {
            w->SelectPage(page);
            QWidget* start = page == 0 ? static_cast<QWidget*>(w->tsBase->trDiscs)
                                       : static_cast<QWidget*>(w->MainRibbon);
            const TabWalk walk = WalkTabOrder(start);
            QVERIFY2(walk.Trap.isEmpty(),
                     qPrintable(QStringLiteral("page %1: ").arg(page) + walk.Trap));
            QVERIFY(Reaches(walk, w->MainRibbon));
            if (page == 0) {
                for (QToolButton* b : w->tsBase->tbBase->findChildren<QToolButton*>())
                    if (b->isVisible() && !b->objectName().startsWith(QLatin1String("qt_")))
                        QVERIFY2(Reaches(walk, b), qPrintable(NameOf(b)));
                QVERIFY(Reaches(walk, w->tsBase->pcData));
            }
        }
        // Each page of "Disc Content" and "Disc Info" too.
        w->SelectPage(0);
        for (int tab = 0; tab < 2; ++tab) {
            w->tsBase->pcData->setCurrentIndex(tab);
            const TabWalk walk = WalkTabOrder(w->tsBase->trDiscs);
            QVERIFY2(walk.Trap.isEmpty(), qPrintable(walk.Trap));
        }
    }

    void theMenuBarHoldsEveryCommandWithAMnemonic() {
        QMenuBar* bar = w->menuBar();
        QStringList faults;
        QSet<QChar> titles;
        for (QAction* a : bar->actions()) {
            const QString t = a->text();
            const int amp = t.indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0, qPrintable(t));
            QVERIFY2(!titles.contains(t.at(amp + 1).toLower()), qPrintable(t));
            titles.insert(t.at(amp + 1).toLower());
            CheckMnemonics(a->menu(), faults);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // The tool bar's commands, the drop-downs' entries and the pages.
        for (const char* name :
             {"mbNewBase",    "mbOpenBase",    "mbSave",       "mbExit",      "mbAddNewDisc",
              "mbDeleteDisc", "mbBase",        "mbFind",       "mbLended",    "mbLanguage",
              "mbLog",        "mbStatistics",  "mbDuplicates", "mbSettings",  "mbMediaTypes",
              "actImport",    "actExportList", "mi_ad_Folder", "mi_ad_Image", "mi_ad_Manual",
              "mi_ad_Scan",   "mi_dvAll"})
            QVERIFY2(FindEntry(bar, QString::fromLatin1(name)), name);
        // The tool buttons' texts carry mnemonics too (Alt+letter), none the same as a menu's.
        for (QToolButton* b : w->tsBase->tbBase->findChildren<QToolButton*>()) {
            if (b->defaultAction() || b->objectName().startsWith(QLatin1String("qt_")) ||
                b->objectName().isEmpty())
                continue;
            const int amp = b->text().indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0, qPrintable(b->objectName()));
            QVERIFY2(!titles.contains(b->text().at(amp + 1).toLower()),
                     qPrintable(b->objectName()));
        }
    }

    void f10OpensTheMenuBarAndShiftF10ThePopUp() {
        OpenGenerated(2);
        FocusOn(w->tsBase->trDiscs);
        SendKey(Qt::Key_F10);
        QVERIFY(w->menuBar()->activeAction() != nullptr);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QApplication::activePopupWidget()->close();
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        w->menuBar()->setActiveAction(nullptr);

        // Shift+F10 on the disc tree opens its pop-up menu.
        FocusOn(w->tsBase->trDiscs);
        bool shown = false;
        QTimer::singleShot(200, this, [&shown] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                shown = popup->objectName() == QLatin1String("pmCDList");
                popup->close();
            }
        });
        SendKey(Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(shown);
    }

    void theDocumentedKeysActInEveryState() {
        // F3, a search typed and run with Enter, then F4 and F2.
        FocusOn(w->tsBase->trDiscs);
        SendKey(Qt::Key_F3);
        QCOMPARE(w->pcGeneral->currentIndex(), 1);
        QVERIFY(w->tsFind->cbFind->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == w->tsFind->cbFind);
        SendText(QStringLiteral("abc"));
        SendKey(Qt::Key_Return);
        QTRY_VERIFY(!w->Busy());
        // The window is active again once the progress window's last events are in.
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        SendKey(Qt::Key_F4);
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        QCOMPARE(w->pcGeneral->currentIndex(), 2);
        SendKey(Qt::Key_F2);
        QCOMPARE(w->pcGeneral->currentIndex(), 0);
        // F4 in a combo box of the search page shows the lended discs, not the box's list.
        SendKey(Qt::Key_F3);
        FocusOn(w->tsFind->cbExprType);
        SendKey(Qt::Key_F4);
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        QCOMPARE(w->pcGeneral->currentIndex(), 2);
        // Ctrl+F searches.
        FocusOn(w->tsBase->trDiscs);
        SendKey(Qt::Key_F2);
        SendKey(Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(w->pcGeneral->currentIndex(), 1);
    }

    void ctrlInsertAddsANewDisc() {
        // Also on a machine without an optical drive (as here): the drive dialog then offers the
        // other ways.
        int asked = 0;
        w->MenuItem(QStringLiteral("AddnewCD1"))->OnClick = [&asked] { ++asked; };
        FocusOn(w->tsBase->trDiscs);
        SendKey(Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(asked, 1);
    }

    void aKeyRunsItsCommandOnceAlsoWhenTheCommandTakesTheFocusAway() {
        // F12 opens the export; its dialogs leave the program without an active window for a
        // moment, while the key's release still travels up to the main window.
        int runs = 0;
        w->MenuItem(QStringLiteral("Export1"))->OnClick = [&runs] {
            ++runs;
            QApplication::setActiveWindow(nullptr);
        };
        FocusOn(w->tsBase->trDiscs);
        SendKey(Qt::Key_F12);
        QCOMPARE(runs, 1);
    }

    void theStatusLineFollowsTheCurrentFile() {
        OpenGenerated(1);
        w->tsBase->SelCurDisc(0);
        BasePage* page = w->tsBase;
        page->pcData->setCurrentIndex(1); // "Disc Content"
        // A folder whose list has two files one after the other.
        QTreeView* list = page->lvFiles;
        auto twoFiles = [&]() -> int {
            for (int r = 0; r + 1 < page->lvFilesModel->rowCount(); ++r)
                if (!page->lvFilesModel->RowAt(r).Folder &&
                    !page->lvFilesModel->RowAt(r + 1).Folder)
                    return r;
            return -1;
        };
        QModelIndexList folders{page->tvDiscContentModel->index(0, 0)};
        int first = -1;
        while (!folders.isEmpty() && first < 0) {
            const QModelIndex folder = folders.takeFirst();
            page->tvDiscContent->setCurrentIndex(folder);
            first = twoFiles();
            for (int c = 0; c < page->tvDiscContentModel->rowCount(folder); ++c)
                folders << page->tvDiscContentModel->index(c, 0, folder);
        }
        QVERIFY(first >= 0);
        w->resize(1000, 700);
        QTRY_VERIFY(list->isVisible());
        const auto rowAt = [list](int row) {
            return list->viewport()->mapTo(list,
                                           list->visualRect(list->model()->index(row, 0)).center());
        };
        const QString a = page->lvFilesModel->Name(first);
        const QString b = page->lvFilesModel->Name(first + 1);
        ClickAt(list, rowAt(first));
        QVERIFY2(w->StatusPanel0->text().contains(a), qPrintable(w->StatusPanel0->text()));
        FocusOn(list);
        SendKey(Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), first + 1);
        QVERIFY2(w->StatusPanel0->text().contains(b), qPrintable(w->StatusPanel0->text()));
        // A right click selects the row its menu is for (the menu closed again).
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        closer.start(50);
        ClickAt(list, rowAt(first), Qt::RightButton);
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        closer.stop();
        QVERIFY2(w->StatusPanel0->text().contains(a), qPrintable(w->StatusPanel0->text()));
        // Another folder: no file is described any more.
        page->tvDiscContent->setCurrentIndex(page->tvDiscContentModel->index(0, 0));
        page->lvFiles->setCurrentIndex(QModelIndex());
        QVERIFY2(!w->StatusPanel0->text().contains(a), qPrintable(w->StatusPanel0->text()));
    }

    void theSearchBoxTakesTheKeysWhenItsTabIsClicked() {
        FocusOn(w->tsBase->trDiscs);
        ClickAt(w->MainRibbon, w->MainRibbon->tabRect(1).center());
        QCOMPARE(w->pcGeneral->currentIndex(), 1);
        SendText(QStringLiteral("song"));
        QCOMPARE(w->tsFind->cbFind->currentText(), QStringLiteral("song"));
    }

    void tabLeavesTheDescriptionAndCtrlTabTypesATab() {
        OpenGenerated(1);
        w->tsBase->SelCurDisc(0);
        w->tsBase->pcData->setCurrentIndex(0);
        QPlainTextEdit* memo = w->tsBase->mDiscDescr;
        QVERIFY(memo->isVisible());
        FocusOn(memo);
        memo->setPlainText(QStringLiteral("ab"));
        memo->moveCursor(QTextCursor::End);
        SendKey(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(memo->toPlainText(), QStringLiteral("ab\t"));
        SendKey(Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != memo);
        QCOMPARE(memo->toPlainText(), QStringLiteral("ab\t"));
    }

    // Every dialog and window of its own: Tab goes round without a trap and reaches each of its
    // buttons.
    void everyDialogHasNoTrapAndReachesItsButtons() {
        OpenGenerated(2);
        ContentChanges changes;
        ContentChange added;
        added.What = ContentChange::Kind::Added;
        added.Path = "new.txt";
        changes.Items.push_back(added);
        changes.Added = 1;
        TfrmAddDisc addDisc(w.get());
        TfrmMediaTypes mediaTypes(w.get());
        TfrmSelDrive selDrive(w.get());
        DuplicatesWindow duplicates(w.get());
        StatisticsWindow statistics(w.get(), StatisticsScope::Catalogue());
        TfrmChanges changesWindow(w.get(), QStringLiteral("Changes"), changes);
        ImportOptionsDialog import(QStringLiteral("list.csv"), w.get());
        const std::vector<QWidget*> dialogs = {w->SettingsWindow(), &addDisc,    &mediaTypes,
                                               &selDrive,           &duplicates, &statistics,
                                               &changesWindow,      &import};
        for (QWidget* dialog : dialogs) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QWidget* first = nullptr;
            for (QWidget* c : dialog->findChildren<QWidget*>())
                if ((c->focusPolicy() & Qt::TabFocus) && c->isVisible() && c->isEnabled()) {
                    first = c;
                    break;
                }
            QVERIFY2(first, qPrintable(dialog->objectName()));
            const TabWalk walk = WalkTabOrder(first);
            QVERIFY2(walk.Trap.isEmpty(),
                     qPrintable(dialog->objectName() + QStringLiteral(": ") + walk.Trap));
            for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
                if (b->isVisible() && b->isEnabled() && (b->focusPolicy() & Qt::TabFocus) &&
                    !b->objectName().startsWith(QLatin1String("qt_")))
                    QVERIFY2(Reaches(walk, b),
                             qPrintable(dialog->objectName() + QStringLiteral(": ") + NameOf(b)));
            dialog->hide();
        }
    }

    // A page chosen from the menu bar or by its key takes the keys, wherever the focus was.
    void aPageChosenByACommandTakesTheKeys() {
        OpenGenerated(2);
        w->tsBase->SelCurDisc(0);
        for (const char* name : {"mbLanguage", "mbLog", "mbBase"}) {
            FocusOn(w->tsBase->trDiscs);
            QAction* entry = w->findChild<QAction*>(QString::fromLatin1(name));
            QVERIFY2(entry, name);
            entry->trigger();
            QTRY_VERIFY(QApplication::focusWidget() != nullptr);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus->isVisible() && w->pcGeneral->currentWidget()->isAncestorOf(focus),
                     qPrintable(QString::fromLatin1(name) + QStringLiteral(": ") + NameOf(focus)));
        }
        // F4 from the file list of the disc: the lent discs' page has the keys.
        FocusOn(w->tsBase->trDiscs);
        SendKey(Qt::Key_F4);
        QCOMPARE(w->pcGeneral->currentIndex(), 2);
        QTRY_VERIFY(w->pcGeneral->currentWidget()->isAncestorOf(QApplication::focusWidget()));
    }

    // Alt pressed and released alone opens the menu bar; Alt with another key does not.
    void altAloneOpensTheMenuBar() {
        FocusOn(w->tsBase->trDiscs);
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt, Qt::NoModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QVERIFY(w->menuBar()->activeAction() != nullptr);
        QApplication::activePopupWidget()->close();
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        w->menuBar()->setActiveAction(nullptr);

        FocusOn(w->tsBase->trDiscs);
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt, Qt::NoModifier);
        QTest::qWait(50);
        QVERIFY(QApplication::activePopupWidget() == nullptr);
    }

    void theLayoutIsRememberedAcrossARestart() {
        w->showNormal();
        // Within the offscreen screen (800 x 600); the window's least height is more than that.
        w->resize(700, 500);
        w->move(40, 30);
        auto* splitter = w->findChild<QSplitter*>(QStringLiteral("splBase"));
        QVERIFY(splitter);
        splitter->setSizes({300, 600});
        const QList<int> sizes = splitter->sizes();
        const QSize size = w->size();
        w->FormDestroy();
        w.reset();

        w = MakeMainWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->width(), size.width());
        QCOMPARE(w->AppSettings().ReadNumbers("WINDOW", "MainWindow")[2], size.width());
        QCOMPARE(w->findChild<QSplitter*>(QStringLiteral("splBase"))->sizes(), sizes);
    }

    // The offscreen screen (800 x 600) is smaller than the window's pages ask for, as a scaled
    // screen is (a scale factor of 2 on 1600 x 1000): the window fits it, frame and all, from a
    // remembered place partly off the screen and from none.
    void theWindowFitsTheScreenItLandsOn() {
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        for (const char* remembered : {"-60,-40,3000,2000", "500,300,700,700", ""}) {
            w->FormDestroy();
            w.reset();
            Settings::Open().WriteStrings("WINDOW",
                                          {{"MainWindow", remembered}, {"Maximized", "0"}});
            w = MakeMainWindow();
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            QTest::qWait(20);
            const QByteArray where(remembered);
            QVERIFY2(w->minimumSize().height() <= avail.height() &&
                         w->minimumSize().width() <= avail.width(),
                     where.constData());
            QVERIFY2(w->height() <= avail.height() && w->width() <= avail.width(),
                     where.constData());
            QVERIFY2(avail.contains(w->geometry()), where.constData());
        }
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_uitest.moc"
