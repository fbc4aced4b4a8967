// The catalogue export: into an empty folder, into a folder with an earlier export (No and Yes),
// a cancelled copy and a missing content file.
#include "catalogue/Generator.h"
#include "export/ui/CatalogueExportDialog.h"
#include "localisation/Language.h"
#include "platform/Files.h"
#include "shell/ui/MainWindowFixture.h"

#include <QProgressDialog>

using namespace tavrel;
using namespace tavrel::uitest;

// Each test gets a fresh private home holding a generated catalogue, opened in a new main window.
// Cleanup clears the progress probe, then drops the window before the home.
class CatalogueExportTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PrivateHome> home;
    std::unique_ptr<TfrmMain> w;
    std::string source;

    QString Msg(const char* key) { return QString::fromStdString(GetMsg(key)); }

private slots:
    void init() {
        home = std::make_unique<PrivateHome>();
        source = home->Folder(QStringLiteral("source"));
        // The catalogue has three discs, as the copy's Count() of 3 and the Disc1 and Disc2 files
        // used below rely on.
        GenerateCatalogue(source, {3, 40, 21});
        w = MakeMainWindow();
        OpenCatalogueFile(w->Session(), source + "base.cdb");
    }
    void cleanup() {
        // The probe is shared state outside the fixture, so a cancelling lambda left from one test
        // would cancel the next test's export.
        ExportProgressProbe() = {};
        w.reset();
        home.reset();
    }

    void emptyCatalogueSaysNoDiscs() {
        PromptScript script;
        // This catalogue is built from an empty file name and never filled, so it has no discs.
        // The export must stop at the message before asking for any target.
        TCDCBase empty{std::string()};
        ExportCatalogue(w.get(), empty);
        QCOMPARE(script.asked.back().Text, Msg("no_discs"));
        QVERIFY(script.fileRequests.empty());
    }

    void intoAnEmptyFolder() {
        const std::string target = home->Folder(QStringLiteral("target"));
        PromptScript script;
        script.files = {QString::fromStdString(target + "copy")};
        w->MenuItem(QStringLiteral("Export1"))->Click();
        // The folder is empty, so no overwrite warning comes first. The success message is the
        // only one.
        QCOMPARE(script.asked.size(), std::size_t(1));
        QCOMPARE(script.asked[0].Text, Msg("export_succes"));
        QVERIFY(Exists(target + "copy.cdb"));
        // Each disc's content file is copied byte for byte under the name Disc<Number>.cdc; for
        // example, disc number 2 gives Disc2.cdc.
        for (const auto& disc : w->Catalogue().Discs) {
            const std::string name = "Disc" + std::to_string(disc->Number) + ".cdc";
            QCOMPARE(ReadWholeFile(target + name), ReadWholeFile(source + name));
        }
        // The copy is a catalogue of its own with the same discs.
        auto copy = TCDCBase::Create(target + "copy.cdb");
        QCOMPARE(copy->Count(), 3);
        // The open catalogue keeps its own file.
        QCOMPARE(w->Catalogue().Filename, source + "base.cdb");
        // The list file written under the new name holds the same bytes as the open catalogue
        // serialized.
        QCOMPARE(ReadWholeFile(target + "copy.cdb"), w->Catalogue().Serialize());
    }

    void intoAUsedFolderAsksFirst() {
        const std::string target = home->Folder(QStringLiteral("used"));
        // A Disc1.cdc already in the folder is what makes it count as holding an earlier export.
        WriteText(target + "Disc1.cdc", "old");
        {
            PromptScript script;
            script.files = {QString::fromStdString(target + "again.cdb")};
            script.answers = {QMessageBox::No};
            w->MenuItem(QStringLiteral("Export1"))->Click();
            QCOMPARE(script.asked.size(), std::size_t(1));
            QCOMPARE(script.asked[0].Text, Msg("disc_exists"));
            QCOMPARE(script.asked[0].Caption, QStringLiteral("Warning"));
            // With No as the default button, pressing Enter on the warning keeps the old files.
            QCOMPARE(script.asked[0].DefaultButton, QMessageBox::No);
            QVERIFY(!Exists(target + "again.cdb"));
            QCOMPARE(ReadWholeFile(target + "Disc1.cdc"), std::string("old"));
        }
        PromptScript script;
        script.files = {QString::fromStdString(target + "again.cdb")};
        script.answers = {QMessageBox::Yes};
        w->MenuItem(QStringLiteral("Export1"))->Click();
        QCOMPARE(script.asked.back().Text, Msg("export_succes"));
        // After Yes, the old text is replaced by the source disc's content.
        QCOMPARE(ReadWholeFile(target + "Disc1.cdc"), ReadWholeFile(source + "Disc1.cdc"));
    }

    void cancelledCopyKeepsTheCatalogueFileAndSaysSo() {
        const std::string target = home->Folder(QStringLiteral("cancel"));
        // The probe receives the export's progress dialog and cancels it.
        ExportProgressProbe() = [](QProgressDialog& dialog) { dialog.cancel(); };
        PromptScript script;
        script.files = {QString::fromStdString(target + "c.cdb")};
        w->MenuItem(QStringLiteral("Export1"))->Click();
        QCOMPARE(script.asked.back().Text, Msg("export_cancel"));
        // Cancelling keeps the list file already written, but the copy stops before Disc2.cdc.
        QVERIFY(Exists(target + "c.cdb"));
        QVERIFY(!Exists(target + "Disc2.cdc"));
    }

    void missingContentFileFails() {
        const std::string target = home->Folder(QStringLiteral("missing"));
        // With Disc2.cdc gone, the copy fails at the second disc. Disc1.cdc is already in the
        // target, and the cancel message is shown.
        QFile::remove(QString::fromStdString(source + "Disc2.cdc"));
        PromptScript script;
        script.files = {QString::fromStdString(target + "m.cdb")};
        w->MenuItem(QStringLiteral("Export1"))->Click();
        QCOMPARE(script.asked.back().Text, Msg("export_cancel"));
        QVERIFY(Exists(target + "Disc1.cdc"));
        QVERIFY(!Exists(target + "Disc2.cdc"));
    }

    // Neither the copy nor the list is ever written over one of the open catalogue's own files:
    // its lock, a disc's checksum or thumbnail file.
    void neverOverTheCatalogueOwnFiles() {
        // DISC9.CDH is in upper case and names no disc of the three, yet it must be refused like
        // the others.
        for (const char* name : {"base.cdb.lock", "Disc1.cdh", "Disc2.cdt", "DISC9.CDH"}) {
            const std::string file = source + name;
            WriteText(file, "own");
            // Command 0 is the catalogue export and 1 the list export. Both must refuse every one
            // of these names.
            for (int command = 0; command < 2; ++command) {
                PromptScript script;
                script.files = {QString::fromStdString(file)};
                if (command == 0)
                    ExportCatalogue(w.get(), w->Catalogue());
                else
                    ExportCatalogueListCommand(w.get(), w->Catalogue());
                // QVERIFY2 reports the file name if no message came at all.
                QVERIFY2(!script.asked.empty(), name);
                QCOMPARE(script.asked.back().Text, Msg("export_cancel"));
                // The file still holds the text written above, so neither command wrote over it.
                QCOMPARE(ReadWholeFile(file), std::string("own"));
            }
        }
    }
};

QTEST_MAIN(CatalogueExportTest)
#include "catalogue_export_uitest.moc"
