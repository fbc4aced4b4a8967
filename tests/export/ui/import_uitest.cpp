// "Import..." and the list export in the drop-down of the Export button: an import with its
// options dialog, a damaged file and a cancelled import (nothing added), and the list.
#include "catalogue/Generator.h"
#include "export/ui/CatalogueExportDialog.h"
#include "export/ui/ImportDialog.h"
#include "localisation/Language.h"
#include "platform/Files.h"
#include "shell/ui/MainWindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QToolButton>

using namespace tavrel;
using namespace tavrel::uitest;

// Each test gets a fresh private home with a generated catalogue of two discs, opened in a new
// main window. Cleanup clears both probes, then drops the window before the home.
class ImportTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PrivateHome> home;
    std::unique_ptr<TfrmMain> w;
    std::string source;
    // TAVREL_TEST_DATA is joined to the literal at compile time, so the path points into the test
    // data folder.
    const QString hcf = QStringLiteral(TAVREL_TEST_DATA "/import/cdcat-latin2.hcf");

    // Looks up an action by object name inside the menu named pmExport and returns nullptr if that
    // menu is missing. Tests that call trigger() on the result directly assume it exists.
    QAction* Action(const char* name) {
        auto* menu = w->findChild<QMenu*>(QStringLiteral("pmExport"));
        return menu ? menu->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
    }

private slots:
    void init() {
        home = std::make_unique<PrivateHome>();
        source = home->Folder(QStringLiteral("source"));
        GenerateCatalogue(source, {2, 10, 3});
        w = MakeMainWindow();
        OpenCatalogueFile(w->Session(), source + "base.cdb");
    }
    void cleanup() {
        ImportProgressProbe() = {};
        ImportOptionsProbe() = {};
        w.reset();
        home.reset();
    }

    void importsThroughTheExportButtonsMenu() {
        PromptScript script;
        script.files = {hcf};
        bool sawCdcat = false;
        // The probe stands in for the user on the options dialog: it records whether the file was
        // detected as cdcat and accepts.
        ImportOptionsProbe() = [&](ImportOptionsDialog& d) {
            sawCdcat = d.IsCdcat();
            return int(QDialog::Accepted);
        };
        QAction* import = Action("actImport");
        QVERIFY(import);
        import->trigger();
        QVERIFY(sawCdcat);
        // The import adds two discs to the two generated ones, making four. Disc(2) is expected to
        // be an imported disc.
        QCOMPARE(w->Catalogue().Count(), 4);
        QCOMPARE(w->Catalogue().Disc(2).Name, std::string("Holiday photos"));
        // Saved: the catalogue file holds the new discs.
        QCOMPARE(TCDCBase::Create(source + "base.cdb")->Count(), 4);
    }

    void aDelimitedListWithOptions() {
        const std::string csv = home->Folder(QStringLiteral("in")) + "list.txt";
        // One line with a path, a size of 12 and a day.month.year date, separated by semicolons.
        WriteText(csv, "a/b.txt;12;05.06.2007\n");
        PromptScript script;
        script.files = {QString::fromStdString(csv)};
        ImportOptionsProbe() = [&](ImportOptionsDialog& d) {
            d.cbSeparator->setCurrentText(QStringLiteral(";"));
            d.chHeader->setChecked(false);
            d.edDateFormat->setText(QStringLiteral("DD.MM.YYYY"));
            return int(QDialog::Accepted);
        };
        bool sawText = false;
        // Without a header row and without columns the file names no path: nothing is added.
        Action("actImport")->trigger();
        QCOMPARE(w->Catalogue().Count(), 2);
        // Some message must be shown for an import that adds nothing.
        QVERIFY(!script.asked.empty());

        // The same file name is queued again for the second file request.
        script.files = {QString::fromStdString(csv)};
        ImportOptionsProbe() = [&](ImportOptionsDialog& d) {
            sawText = !d.IsCdcat();
            d.cbSeparator->setCurrentText(QStringLiteral(";"));
            d.chHeader->setChecked(false);
            // Naming the three columns maps the fields to path, size and date, so the line yields
            // one disc.
            d.edColumns->setText(QStringLiteral("path, size, date"));
            d.edDateFormat->setText(QStringLiteral("DD.MM.YYYY"));
            d.edDiscName->setText(QStringLiteral("From a list"));
            return int(QDialog::Accepted);
        };
        Action("actImport")->trigger();
        QVERIFY(sawText);
        QCOMPARE(w->Catalogue().Count(), 3);
        QCOMPARE(w->Catalogue().Disc(2).Name, std::string("From a list"));
        // The size 12 comes from the second field of the line.
        QCOMPARE(w->Catalogue().Disc(2).Size, 12);
    }

    void aDamagedFileOrACancelAddsNothing() {
        const std::string before = ReadWholeFile(source + "base.cdb");
        const std::string bad = home->Folder(QStringLiteral("in")) + "bad.xml";
        // The second medium has a time with month 13. The whole import must fail, including the
        // valid first medium.
        WriteText(bad, "<catalog><media name=\"a\"/><media name=\"b\"><file name=\"x\" "
                       "time=\"2001.13.01 00:00\"/></media></catalog>");
        {
            PromptScript script;
            script.files = {QString::fromStdString(bad)};
            ImportOptionsProbe() = [](ImportOptionsDialog&) { return int(QDialog::Accepted); };
            Action("actImport")->trigger();
            QCOMPARE(w->Catalogue().Count(), 2);
            QVERIFY(!script.asked.empty());
        }
        {
            PromptScript script;
            script.files = {hcf};
            ImportOptionsProbe() = [](ImportOptionsDialog&) { return int(QDialog::Accepted); };
            // Cancelling the progress dialog during the import must leave the count at two.
            ImportProgressProbe() = [](QProgressDialog& d) { d.cancel(); };
            Action("actImport")->trigger();
            QCOMPARE(w->Catalogue().Count(), 2);
            QVERIFY(script.AskedText(QString::fromStdString(GetMsg("imp.cancelled"))));
        }
        // Neither attempt changed the catalogue file or wrote a third disc file.
        QCOMPARE(ReadWholeFile(source + "base.cdb"), before);
        QVERIFY(!Exists(source + "Disc3.cdc"));
    }

    void theListExportWritesEveryEntry() {
        const std::string out = home->Folder(QStringLiteral("out")) + "all.csv";
        PromptScript script;
        script.files = {QString::fromStdString(out)};
        QAction* list = Action("actExportList");
        QVERIFY(list);
        list->trigger();
        const std::string text = ReadWholeFile(out);
        // rfind starting at position 0 can only match at the start, so this checks that the header
        // is the first line and ends in CRLF.
        QVERIFY(text.rfind("disc_number,disc_name,path,name,type,size,date_time,comment\r\n", 0) ==
                0);
        // There are 21 line ends: the header plus 20 entries from the generated catalogue.
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), 21);
    }
};

QTEST_MAIN(ImportTest)
#include "import_uitest.moc"
