// The "Lended Discs" page: rows and their texts, the overdue box only on rebuilds of the disc
// views (start-up included) and never from the page's button, double click to the disc, and
// "View Lended Discs".
#include "browser/Lending.h"
#include "browser/ui/BasePage.h"
#include "browser/ui/LendingPage.h"
#include "catalogue/Generator.h"
#include "localisation/Language.h"
#include "shell/ui/MainWindowFixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

using namespace tavrel;
using namespace tavrel::uitest;

namespace {

const double kToday = DaysFromCivil(2024, 3, 15);

std::unique_ptr<TCDCBase> LendingCatalogue() {
    auto base = std::make_unique<TCDCBase>(std::string());
    auto add = [&](const char* name, const char* holder, double date) {
        auto disc = std::make_shared<TCDCDisc>(base->Count() + 1, base.get());
        disc->Name = name;
        disc->Holder = holder;
        disc->ReturnDate = date;
        disc->Index = base->Count();
        base->Discs.push_back(disc);
    };
    add("Holidays", "", kToday - 30); // a date but no holder: not listed
    add("Backup 2009", "Ann", NoReturnDate());
    add("Games", "Bob", kToday + 0.75); // due today
    return base;
}

} // namespace

class LendingPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PrivateHome> home;

    QString Lend(const char* key) { return QString::fromStdString(GetMsg(key)); }

private slots:
    void init() { home = std::make_unique<PrivateHome>(); }
    void cleanup() { home.reset(); }

    void rowsAndTheOverdueBox() {
        auto w = MakeMainWindow();
        LendingPage* page = w->tsHolders;
        page->Today = [] { return kToday; };
        w->Session().Adopt(LendingCatalogue(), false);
        PromptScript script;
        w->BaseRefresh();
        QTreeWidget* lv = page->lvHolders;
        QCOMPARE(lv->topLevelItemCount(), 2);
        QCOMPARE(lv->topLevelItem(0)->text(0), QStringLiteral("Backup 2009"));
        QCOMPARE(lv->topLevelItem(0)->text(1), QStringLiteral("Ann"));
        QCOMPARE(lv->topLevelItem(0)->text(2), QStringLiteral("N/A"));
        QCOMPARE(lv->topLevelItem(1)->text(2),
                 QLocale().toString(QDate(2024, 3, 15), QLocale::ShortFormat));
        QCOMPARE(lv->topLevelItem(1)->text(3), QString());
        QCOMPARE(lv->headerItem()->text(3), QStringLiteral("Note"));
        QCOMPARE(lv->columnWidth(2), 80);
        QVERIFY(script.asked.empty()); // nothing overdue
        page->ShowOverdueNoticeNow();  // the program is up
        QVERIFY(script.asked.empty());

        // The next day the disc due "today" is overdue: a refresh of the disc views says so...
        page->Today = [] { return kToday + 1; };
        w->BaseRefresh();
        QCOMPARE(lv->topLevelItem(1)->text(3), Lend("expired"));
        QCOMPARE(script.asked.size(), std::size_t(1));
        // ... naming the disc, its holder and its due date.
        QVERIFY2(script.asked[0].Text.startsWith(Lend("lend_info")),
                 qPrintable(script.asked[0].Text));
        QVERIFY2(script.asked[0].Text.contains(QStringLiteral("Games")) &&
                     script.asked[0].Text.contains(QStringLiteral("Bob")),
                 qPrintable(script.asked[0].Text));
        QVERIFY(!script.asked[0].Text.contains(QStringLiteral("Backup 2009")));
        // The overdue row stands out.
        QVERIFY(lv->topLevelItem(1)->font(0).bold());
        QVERIFY(!lv->topLevelItem(0)->font(0).bold());
        // ... once: later rebuilds with the same overdue discs (an Apply, another disc) do not,
        // nor the start's notice afterwards.
        w->BaseRefresh();
        page->ShowOverdueNoticeNow();
        QCOMPARE(script.asked.size(), std::size_t(1));
        // Another disc becoming overdue is news; one given back is not.
        TCDCDisc& backup = *w->Catalogue().Discs[1];
        backup.ReturnDate = kToday - 2;
        w->BaseRefresh();
        QCOMPARE(script.asked.size(), std::size_t(2));
        QVERIFY(script.asked[1].Text.contains(QStringLiteral("Backup 2009")));
        backup.Holder.clear();
        w->BaseRefresh();
        QCOMPARE(script.asked.size(), std::size_t(2));
        backup.Holder = "Ann";
        backup.ReturnDate = NoReturnDate();
        w->BaseRefresh();
        // ... the page's own button does not.
        page->btnUpdateHoldersList->click();
        QCOMPARE(script.asked.size(), std::size_t(2));
        QCOMPARE(lv->topLevelItemCount(), 2);
        // The log has the total.
        QVERIFY(w->mmLog->toPlainText().contains(QString::fromStdString(LendingTotalText(2))));
    }

    void overdueDiscAtStartUpIsReported() {
        const std::string folder = home->Folder(QStringLiteral("base"));
        GenerateCatalogue(folder, {2, 10, 4});
        {
            auto base = TCDCBase::Create(folder + "base.cdb");
            TCDCDisc& disc = base->Disc(1);
            disc.Holder = "Cid";
            disc.ReturnDate = LocalToday() - 1;
            disc.RewriteHeader();
        }
        Settings(SettingsFilePath()).SetBaseLocation(folder + "base.cdb");
        PromptScript script;
        auto w = MakeMainWindow();
        // Not before the window is up: at its first activation.
        QVERIFY(script.asked.empty());
        w->FormActivate();
        QTRY_VERIFY(!script.asked.empty());
        QVERIFY(script.asked[0].Text.startsWith(Lend("lend_info")));
        QVERIFY2(script.asked[0].Text.contains(QString::fromStdString(w->Catalogue().Disc(1).Name)),
                 qPrintable(script.asked[0].Text));
        QCOMPARE(w->tsHolders->lvHolders->topLevelItemCount(), 1);
        QCOMPARE(w->tsHolders->lvHolders->topLevelItem(0)->text(1), QStringLiteral("Cid"));
    }

    void doubleClickGoesToTheDisc() {
        auto w = MakeMainWindow();
        w->tsHolders->Today = [] { return kToday; };
        w->Session().Adopt(LendingCatalogue(), false);
        w->BaseRefresh();
        int wanted = -1;
        w->Hooks.GotoDisc = [&](int index) { wanted = index; };
        w->SelectPage(2);
        w->tsBase->pcData->setCurrentIndex(1);
        QTreeWidget* lv = w->tsHolders->lvHolders;
        w->tsHolders->lvHoldersDblClick(); // nothing selected: nothing happens
        QCOMPARE(wanted, -1);
        lv->setCurrentItem(lv->topLevelItem(1));
        w->tsHolders->lvHoldersDblClick();
        QCOMPARE(wanted, 2);
        QCOMPARE(w->pcGeneral->currentIndex(), 0);
        QCOMPARE(w->tsBase->pcData->currentIndex(), 0);
    }

    void viewLendedDiscsAsksAboutUnsavedChangesFirst() {
        auto w = MakeMainWindow();
        w->show();
        bool allow = false;
        w->Hooks.AskSaveDiscInfo = [&] { return allow; };
        w->SelectPage(0);
        w->MenuItem(QStringLiteral("miLendedLiscs"))->Click();
        QCOMPARE(w->pcGeneral->currentIndex(), 0);
        allow = true;
        w->MenuItem(QStringLiteral("miLendedLiscs"))->Click();
        QCOMPARE(w->pcGeneral->currentIndex(), 2);
        QCOMPARE(w->MenuItem(QStringLiteral("miLendedLiscs"))->ShortCut, 0x73); // F4
    }
};

QTEST_MAIN(LendingPageTest)
#include "lending_page_uitest.moc"
