// The settings dialog: OK writes what it shows, Cancel takes over nothing, the virtual drives
// table, the remembered page, and the recompression run with its figures.
#include "catalogue/Generator.h"
#include "localisation/Language.h"
#include "platform/DriveTable.h"
#include "platform/Files.h"
#include "shell/ui/BottomFrame.h"
#include "shell/ui/MainWindowFixture.h"
#include "shell/ui/Progress.h"
#include "shell/ui/SettingsDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

using namespace tavrel;
using namespace tavrel::uitest;

class SettingsDialogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PrivateHome> home;

    // Runs SettingsClick; while the dialog is up, act on it and press OK or Cancel.
    void RunDialog(TfrmMain& w, const std::function<void(TfrmSettings&)>& act, bool ok) {
        bool ran = false;
        QTimer::singleShot(0, &w, [&] {
            TfrmSettings* d = w.SettingsWindow();
            QVERIFY(d->isVisible());
            act(*d);
            // ran is set only after act returns, so the check after SettingsClick shows the
            // callback ran all the way through.
            ran = true;
            (ok ? d->frameBottom1->btnOK : d->frameBottom1->btnCancel)->click();
        });
        w.SettingsClick();
        QVERIFY(ran);
        QVERIFY(!w.SettingsWindow()->isVisible());
    }

private slots:
    void init() { home = std::make_unique<PrivateHome>(); }
    void cleanup() { home.reset(); }

    void scanArchivesIsShownAndWritten() {
        // A fresh Settings object reads the file at the window's settings path each time, so every
        // check sees what was written, not what is in memory.
        auto w = MakeMainWindow();
        const std::string path = w->AppSettings().Path();
        QVERIFY(!Settings(path).ScanArchives()); // off by default
        RunDialog(
            *w,
            [](TfrmSettings& d) {
                QVERIFY(d.CheckBox1->isEnabled());
                QVERIFY(!d.CheckBox1->isChecked());
                QVERIFY(d.lblArchiveFormats->text().contains(QStringLiteral("7z")));
                // OK stores the box ticked, and Cancel after unticking leaves it stored. The last
                // run unticks it with OK.
                d.CheckBox1->click();
            },
            true);
        QVERIFY(Settings(path).ScanArchives());
        RunDialog(
            *w,
            [](TfrmSettings& d) {
                QVERIFY(d.CheckBox1->isChecked());
                d.CheckBox1->click();
            },
            false);
        QVERIFY2(Settings(path).ScanArchives(), "Cancel writes nothing");
        RunDialog(
            *w, [](TfrmSettings& d) { d.CheckBox1->click(); }, true);
        QVERIFY(!Settings(path).ScanArchives());
    }

    void okWritesTheSettingsAndCancelDoesNot() {
        auto w = MakeMainWindow();
        const std::string path = w->AppSettings().Path();
        // The defaults: notices off, compression on, and the size field usable. Two options are
        // not shown at all.
        QVERIFY(w->DisableNotifyInTray); // the default
        RunDialog(
            *w,
            [](TfrmSettings& d) {
                QVERIFY(d.cbNoNotify->isChecked());
                QVERIFY(d.cbCompress->isChecked());
                QVERIFY(d.eCritFSize->isEnabled());
                QVERIFY(!d.cbUpdateHoldersOnStart->isVisibleTo(&d));
                QVERIFY(!d.cbRestartOnShutdown->isVisibleTo(&d));
                d.cbNoNotify->click();
                d.cbCompress->click(); // unchecked: the size field goes grey
                QVERIFY(!d.eCritFSize->isEnabled());
            },
            true);
        QVERIFY(!w->DisableNotifyInTray);
        QVERIFY(!w->Compress);
        {
            Settings reread(path);
            QVERIFY(!reread.DisableNotifyInTray());
            QVERIFY(!reread.Compress());
            // The limit was not touched, so it is written as 100.
            QCOMPARE(reread.CompressLimit(), 100);
        }
        // Cancel: nothing taken over; the next showing shows the stored state again.
        RunDialog(
            *w,
            [](TfrmSettings& d) {
                d.cbNoNotify->click();
                d.cbCompress->click();
                d.eCritFSize->setValue(500);
            },
            false);
        QVERIFY(!w->DisableNotifyInTray);
        QVERIFY(!w->Compress);
        QVERIFY(!Settings(path).DisableNotifyInTray());
        RunDialog(
            *w,
            [](TfrmSettings& d) {
                QVERIFY(!d.cbNoNotify->isChecked());
                QVERIFY(!d.cbCompress->isChecked());
                QVERIFY(!d.eCritFSize->isEnabled());
                d.cbCompress->click();
                d.eCritFSize->setValue(250);
            },
            true);
        QVERIFY(w->Compress);
        QCOMPARE(w->CompressLimit, 250);
        QCOMPARE(Settings(path).CompressLimit(), 250);
        QVERIFY(Settings(path).Compress());
        // A restart reads the same values.
        w.reset();
        auto again = MakeMainWindow();
        QVERIFY(!again->DisableNotifyInTray);
        QCOMPARE(again->CompressLimit, 250);
    }

    void lastPageStaysAndVirtualDrivesAreWritten() {
        auto w = MakeMainWindow();
        const std::string iso = home->Folder(QStringLiteral("isos")) + "backup.iso";
        // A 4096-byte file is enough to stand as an image file for drive K.
        WriteText(iso, std::string(4096, '\0'));
        const std::string folder = home->Folder(QStringLiteral("folderdrive"));
        RunDialog(
            *w,
            [&](TfrmSettings& d) {
                QCOMPARE(d.pcSettings->currentIndex(), 0);
                d.pcSettings->setCurrentIndex(1);
                // The letter is given in lower case and K is entered before E. The stored list is
                // upper case and ordered E then K, and the global drive table gets K at once.
                d.SetVirtualDrive('k', iso);
                d.SetVirtualDrive('E', folder);
            },
            true);
        Settings s(w->AppSettings().Path());
        const auto drives = s.VirtualDrives();
        QCOMPARE(drives.size(), std::size_t(2));
        QCOMPARE(drives[0].first, 'E');
        QCOMPARE(drives[1].first, 'K');
        QCOMPARE(drives[1].second, iso);
        QCOMPARE(GetDriveTableConfig().virtualDrives.at('K'), iso);
        // The page stays; removing a drive and OK removes it from the file.
        RunDialog(
            *w,
            [&](TfrmSettings& d) {
                // The dialog reopens on page 1, the page last shown. Removing row 0, which is E,
                // and pressing OK drops E from the file and from the drive table.
                QCOMPARE(d.pcSettings->currentIndex(), 1);
                QCOMPARE(d.VirtualDrives().size(), std::size_t(2));
                d.lvVirtualDrives->setCurrentItem(d.lvVirtualDrives->topLevelItem(0));
                d.btnRemoveDrive->click();
            },
            true);
        const auto left = Settings(w->AppSettings().Path()).VirtualDrives();
        QCOMPARE(left.size(), std::size_t(1));
        QCOMPARE(left[0].first, 'K');
        QVERIFY(GetDriveTableConfig().virtualDrives.count('E') == 0);
    }

    void theScanOptionsHaveTheirOwnPageAndTabNeverReachesAPattern() {
        auto w = MakeMainWindow();
        RunDialog(
            *w,
            [&](TfrmSettings& d) {
                // Checksums, details and skipped names are on a page of their own.
                const int page = d.pcSettings->indexOf(d.tsScanOptions);
                QVERIFY(page >= 0);
                for (QWidget* c : {static_cast<QWidget*>(d.cbScanChecksums),
                                   static_cast<QWidget*>(d.cbScanDetails),
                                   static_cast<QWidget*>(d.mScanExclude)})
                    QVERIFY(d.tsScanOptions->isAncestorOf(c));
                QVERIFY(!d.tsScanning->isAncestorOf(d.cbScanDetails));
                d.pcSettings->setCurrentIndex(page);
                const QString before = d.mScanExclude->toPlainText();
                // Tab and Shift+Tab move the focus out of the exclusion box and leave its text
                // unchanged.
                FocusOn(d.mScanExclude);
                SendKey(Qt::Key_Tab);
                QCOMPARE(d.mScanExclude->toPlainText(), before);
                QVERIFY(QApplication::focusWidget() != d.mScanExclude);
                FocusOn(d.mScanExclude);
                SendKey(Qt::Key_Backtab, Qt::ShiftModifier);
                QCOMPARE(d.mScanExclude->toPlainText(), before);
                QVERIFY(QApplication::focusWidget() != d.mScanExclude);
                // A pasted tab is no part of a name.
                d.mScanExclude->setPlainText(QStringLiteral("\t$RECYCLE.BIN\nThumbs\t.db"));
                const auto patterns = d.ScanExcludePatterns();
                QCOMPARE(patterns.size(), std::size_t(2));
                QCOMPARE(patterns[0], std::string("$RECYCLE.BIN"));
                QCOMPARE(patterns[1], std::string("Thumbs.db"));
            },
            false);
    }

    void recompressionReportsItsFigures() {
        const std::string folder = home->Folder(QStringLiteral("big"));
        GenerateCatalogue(folder, {3, 400, 9});
        const std::string lang = home->Folder(QStringLiteral("lang")) + "interface.lang";
        // A small language file gives the texts to check. br_saved "%d|%.0n" puts the disc count
        // and the bytes saved either side of "|". try_recompress "Re" and br_proc_s "-%d" build
        // the progress title "Re-3".
        WriteText(lang, "[Messages]\nbr_saved=%d|%.0n\ntry_recompress=Re\nbr_proc_s=-%d\n"
                        "no_ds=none\n");
        auto w = MakeMainWindow();
        OpenCatalogueFile(w->Session(), folder + "base.cdb");
        LoadLanguageFile(lang);
        std::int64_t before = 0;
        // The sizes of the three disc files are added up before and after, to compare with the
        // saving the prompt reports.
        for (int n = 1; n <= 3; ++n)
            before +=
                static_cast<std::int64_t>(FileSize(folder + "Disc" + std::to_string(n) + ".cdc"));

        // script.asked collects the message boxes asked for while the script exists, instead of
        // showing them.
        PromptScript script;
        TfrmSettings* d = w->SettingsWindow();
        d->Fill(true, 10, true, {});
        d->btnRecompressClick();
        std::int64_t after = 0;
        for (int n = 1; n <= 3; ++n)
            after +=
                static_cast<std::int64_t>(FileSize(folder + "Disc" + std::to_string(n) + ".cdc"));
        QVERIFY(after < before);
        QCOMPARE(script.asked.size(), std::size_t(1));
        QCOMPARE(script.asked[0].Icon, QMessageBox::Information);
        // The single information prompt reads "count|bytes". The bytes lose their thousands
        // separators before they are compared with the drop in size on disk.
        const QStringList parts = script.asked[0].Text.split(QLatin1Char('|'));
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0], QStringLiteral("3"));
        QString saved = parts[1];
        saved.remove(QString::fromStdString(CurrentNumberFormat().thousandsSeparator));
        QCOMPARE(saved.toLongLong(), before - after);
        QCOMPARE(w->ProgressWindow()->windowTitle(), QStringLiteral("Re-3"));
        QCOMPARE(w->ProgressWindow()->pbProgress->value(), 66);
        // Afterwards the progress window is hidden and the dialog is usable again.
        QVERIFY(!w->ProgressWindow()->isVisible());
        QVERIFY(d->isEnabled());
        // The discs still read back whole.
        for (int i = 0; i < 3; ++i) {
            TCDCDisc& disc = w->Catalogue().Disc(i);
            // Clearing ContentLoaded makes EnsureContent read each recompressed disc back from
            // disk.
            disc.ContentLoaded = false;
            disc.EnsureContent();
            QVERIFY(disc.ContentLoaded);
        }
        // A second run finds nothing left to do.
        script.asked.clear();
        d->btnRecompressClick();
        // Run again on files that are already recompressed, the count and the saving are both 0.
        QCOMPARE(script.asked.back().Text, QStringLiteral("0|0"));
        // The test language is unloaded, so later tests do not use its texts.
        UnloadLanguage();
    }

    void recompressionCanBeCancelledFromTheModalSettings() {
        const std::string folder = home->Folder(QStringLiteral("big"));
        GenerateCatalogue(folder, {6, 400, 9});
        auto w = MakeMainWindow();
        w->show();
        OpenCatalogueFile(w->Session(), folder + "base.cdb");
        PromptScript script;
        TfrmSettings* d = w->SettingsWindow();
        d->Fill(true, 10, true, {});
        // Shown as SettingsClick shows it: modal.
        d->setWindowModality(Qt::ApplicationModal);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        bool usable = false, clicked = false, mainDisabled = false;
        QTimer probe;
        probe.setInterval(0);
        // The zero-interval probe runs inside the event processing of the recompression. The first
        // time the progress window is visible, it records whether that window is enabled and is
        // the active modal widget, and whether the main window is disabled. Then it clicks Cancel
        // once, at the button's place on screen.
        connect(&probe, &QTimer::timeout, [&] {
            TfrmProgress* p = w->ProgressWindow();
            if (clicked || !p->isVisible())
                return;
            usable = p->isEnabled() && QApplication::activeModalWidget() == p;
            mainDisabled = !w->isEnabled();
            clicked = true;
            // Where a user clicks: on the progress window, at its Cancel button.
            ClickAt(p->btnCancel);
        });
        probe.start();
        d->btnRecompressClick();
        probe.stop();
        QVERIFY(clicked);
        QVERIFY(usable);
        QVERIFY(mainDisabled);
        QVERIFY(w->ProgressWindow()->Cancelled);
        QVERIFY(!w->ProgressWindow()->isVisible());
        // After the cancel the progress window is hidden, and both the main window and the dialog
        // are enabled again.
        QVERIFY(w->isEnabled());
        QVERIFY(d->isEnabled());
        d->hide();
    }

    void recompressionOfAnEmptyCatalogue() {
        auto w = MakeMainWindow();
        PromptScript script;
        // With no discs the run stops after one no_ds prompt, and the progress window is never
        // shown.
        w->SettingsWindow()->btnRecompressClick();
        QCOMPARE(script.asked.size(), std::size_t(1));
        QCOMPARE(script.asked[0].Text, QString::fromStdString(GetMsg("no_ds")));
        QVERIFY(!w->ProgressWindow()->isVisible());
    }
};

QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_uitest.moc"
