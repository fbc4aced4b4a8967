// "Export catalogue as web page..." in the Export drop-down: the page is written and the count of
// discs told; Cancel in the progress dialog leaves nothing; the catalogue file is never a target.
#include "catalogue/Generator.h"
#include "export/ui/SiteExportCommand.h"
#include "localisation/Language.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "shell/ui/MainWindowFixture.h"

#include <QAction>
#include <QProgressDialog>

using namespace tavrel;
using namespace tavrel::uitest;

// Same setup as the catalogue export test: a fresh home and a generated three-disc catalogue open
// in a new window. Cleanup also clears the site export probe.
class SiteExportTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PrivateHome> home;
    std::unique_ptr<TfrmMain> w;
    std::string source;

    QString Msg(const char* key) { return QString::fromStdString(GetMsg(key)); }
    // Finds the action anywhere under the window, checks that its caption is the exp.menu_site
    // message, then runs it. A failed check here returns from Run only, and the failure is still
    // recorded for the calling test.
    void Run() {
        auto* action = w->findChild<QAction*>(QStringLiteral("actExportSite"));
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), Msg("exp.menu_site"));
        action->trigger();
    }

private slots:
    void init() {
        home = std::make_unique<PrivateHome>();
        source = home->Folder(QStringLiteral("source"));
        GenerateCatalogue(source, {3, 40, 21});
        w = MakeMainWindow();
        OpenCatalogueFile(w->Session(), source + "base.cdb");
    }
    void cleanup() {
        SiteExportProgressProbe() = {};
        w.reset();
        home.reset();
    }

    void writesThePage() {
        const std::string page = home->Folder(QStringLiteral("web")) + "catalogue.html";
        PromptScript script;
        script.files = {QString::fromStdString(page)};
        Run();
        QCOMPARE(script.asked.size(), std::size_t(1));
        QString done = Msg("exp.site_done"); // as it is when the language's text has no %d
        // GetMsgFormat raises Error when the language's text does not fit the count argument; in
        // that case the plain text stays expected. The count 3 is the number of discs.
        try {
            done = QString::fromStdString(GetMsgFormat("exp.site_done", std::int64_t{3}));
        } catch (const Error&) {
        }
        QCOMPARE(script.asked[0].Text, done);
        const std::string html = ReadWholeFile(page);
        // The page must hold an element with id index and one with id d2.
        QVERIFY(html.find("id=\"index\"") != std::string::npos);
        QVERIFY(html.find("id=\"d2\"") != std::string::npos);
    }

    void cancelLeavesNothing() {
        const std::string page = home->Folder(QStringLiteral("cancel")) + "c.html";
        SiteExportProgressProbe() = [](QProgressDialog& dialog) { dialog.cancel(); };
        PromptScript script;
        script.files = {QString::fromStdString(page)};
        Run();
        QCOMPARE(script.asked.back().Text, Msg("export_cancel"));
        // After the cancel, no page is left at the chosen name.
        QVERIFY(!Exists(page));
    }

    void neverReplacesTheCatalogue() {
        const std::string before = ReadWholeFile(source + "base.cdb");
        PromptScript script;
        // Choosing the open catalogue's own file as the target is refused with the cancel message,
        // and the file's bytes stay unchanged.
        script.files = {QString::fromStdString(source + "base.cdb")};
        Run();
        QCOMPARE(script.asked.back().Text, Msg("export_cancel"));
        QCOMPARE(ReadWholeFile(source + "base.cdb"), before);
    }
};

QTEST_MAIN(SiteExportTest)
#include "site_export_uitest.moc"
