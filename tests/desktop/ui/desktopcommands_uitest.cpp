// The desktop program's part in the desktop: a search result's identifier shows that entry in the
// "Base" page (also one whose name holds "/", and a disc's own); anything else only brings the
// window forward. "Show discs in file manager" sits in the disc list's and the tray's menus.
#include "browser/ui/BasePage.h"
#include "browser/ui/ContentBrowser.h"
#include "desktop/ShelfFixture.h"
#include "desktop/ui/DesktopCommands.h"
#include "shell/ui/MainWindowFixture.h"

#include <QMenu>
#include <QTreeView>

using namespace tavrel;
using namespace tavrel::uitest;

class DesktopCommandsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PrivateHome> home;

    static bool HasItem(QMenu* menu) {
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Show discs in file manager"))
                return true;
        return false;
    }

private slots:
    void init() {
        home = std::make_unique<PrivateHome>();
        test::WriteShelfCatalogue(home->Folder(QStringLiteral("data/tavrel/tavrel_base")) +
                                  "base.cdb");
    }
    void cleanup() { home.reset(); }

    void showsTheEntryASearchResultNames() {
        auto w = MakeMainWindow();
        QCOMPARE(w->Catalogue().Count(), 3);
        auto* desktop = new DesktopCommands(*w);
        BasePage* page = w->tsBase;

        desktop->ShowEntry(QStringLiteral("1:Music/Live/concert.flac"));
        QCOMPARE(page->CurrentDisc, &w->Catalogue().Disc(0));
        QCOMPARE(page->pcData->currentWidget(), page->tsContent);
        QCOMPARE(page->lvFilesModel->Name(page->lvFiles->currentIndex().row()),
                 QStringLiteral("concert.flac"));

        // A name holding "/" ("../.." on disc 2) is still found.
        desktop->ShowEntry(QStringLiteral("2:../../passwd"));
        QCOMPARE(page->CurrentDisc, &w->Catalogue().Disc(1));
        QCOMPARE(page->lvFilesModel->Name(page->lvFiles->currentIndex().row()),
                 QStringLiteral("passwd"));

        // Not an identifier, or a disc the catalogue lacks: nothing changes.
        desktop->ShowEntry(QStringLiteral("../../etc/passwd"));
        desktop->ShowEntry(QStringLiteral("99:Music"));
        QCOMPARE(page->CurrentDisc, &w->Catalogue().Disc(1));

        QVERIFY(HasItem(page->pmCDList));
        QVERIFY(HasItem(w->pmTray));
    }
};

QTEST_MAIN(DesktopCommandsTest)
#include "desktopcommands_uitest.moc"
