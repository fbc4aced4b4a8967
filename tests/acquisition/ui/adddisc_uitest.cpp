// Adding discs in the desktop program under the offscreen platform: the drive dialog, the
// new-disc dialog, manual discs, images and folders as drives, the rescan question, the cancel
// paths, the media types dialog and the hand-over of a path from a second start. The dialogs are
// answered by the test through the replaceable prompts.
#include "acquisition/ui/AcquisitionPrompts.h"
#include "acquisition/ui/AddDisc.h"
#include "acquisition/ui/AddDiscCommands.h"
#include "acquisition/ui/SelDrive.h"
#include "browser/ui/BasePage.h"
#include "browser/ui/MediaTypes.h"
#include "catalogue/Base.h"
#include "catalogue/DosTime.h"
#include "localisation/Language.h"
#include "localisation/ui/FormTranslation.h"
#include "platform/DriveTable.h"
#include "shell/ui/BottomFrame.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/SingleInstance.h"
#include "shell/ui/UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>

using namespace tavrel;
using namespace tavrel::uitest;

namespace {

// Copies the shipped language files into the test's program folder.
void CopyLanguages(const QString& programFolder) {
    // Both language folders are copied: the default one loaded in init and the one that
    // placeholderIsNoDescriptionAfterALanguageSwitch switches to. A missing source folder gives an
    // empty entryList, so nothing is copied for it and no error is raised.
    for (const char* id : {"1033", "1031"}) {
        const QString from = QStringLiteral(TAVREL_BUILD_DIR "/resources/") + id;
        const QString to = programFolder + QStringLiteral("/resources/") + id;
        QDir().mkpath(to);
        // QFile::copy leaves an existing target alone and returns false. Its result is not
        // checked, so a copy that fails only shows up later, when a language is loaded.
        for (const QString& f : QDir(from).entryList(QDir::Files))
            QFile::copy(from + u'/' + f, to + u'/' + f);
    }
}

// Builds an ISO 9660 image with Joliet names (-J) through xorriso's mkisofs emulation. The -V
// label is what the drive dialog shows and what the new-disc dialog offers as the name, "HOLIDAY"
// in init.
bool MakeIso(const QString& folder, const QString& label, const QString& iso) {
    QProcess p;
    p.start(QStringLiteral("xorriso"),
            {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-quiet"),
             QStringLiteral("-J"), QStringLiteral("-V"), label, QStringLiteral("-o"), iso, folder});
    // Returns true only if the process ends within 60 s, exits normally and returns 0.
    // waitForFinished is also false when xorriso could not be started.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// Each slot runs between init and cleanup, with a fresh private home, drive table, image, prompts
// and main window. The replaced prompts send every dialog, question and note to the on* members
// and the capture lists below.
class AddDiscTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateHome> home;
    // commands is made in init against the current main window, so it must not be used once
    // cleanup has reset main.
    std::unique_ptr<TfrmMain> main;
    TAddDiscCommands* commands = nullptr;
    // The image and the folder that the settings file maps to the virtual drives E and F.
    QString iso, folder;
    // What the test answers, by dialog.
    std::function<int(TfrmSelDrive&)> onSelDrive;
    std::function<int(TfrmAddDisc&)> onAddDisc;
    std::function<int(TfrmMediaTypes&)> onMediaTypes;
    std::function<bool(const QString&, const QString&)> onYesNo;
    QStringList asked;       // captions of the questions and notes, in order
    QString lastInformation; // text of the last note
    QList<char> ejected;     // drives whose tray was opened
    // One entry per dialog run through ExecDialog, whether or not the test answers it. Questions
    // and notes add none, so index 1 in a drive-dialog-then-new-disc flow is the new-disc dialog.
    QList<bool> enabledWhileAsked;

    // The catalogue of the current main window, which is rebuilt in each init.
    TCDCBase& Base() { return main->Catalogue(); }

    // Answers the new-disc dialog with a name (and optionally more) and OK.
    static int FillAndOk(TfrmAddDisc& d, const QString& name) {
        // If the name leaves OK disabled, click() does nothing and result() keeps its initial
        // value, so the caller gets Rejected.
        d.eName->setText(name);
        d.frameBottom->btnOK->click();
        return d.result();
    }

private slots:
    // init builds an image for every test, so without xorriso the whole class is skipped.
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty())
            QSKIP("xorriso is needed to make disc images");
    }

    // Order matters: the language files must be in place before LoadLanguage, and the drive
    // config, image, folder, settings file and prompts before the main window is made last.
    void init() {
        home = std::make_unique<PrivateHome>();
        CopyLanguages(home->programFolder);
        LoadLanguage(kDefaultLanguage);
        // No real drives: empty system folders; an image E and a folder F as virtual drives.
        const QString empty = home->root + QStringLiteral("/nosys");
        QDir().mkpath(empty);
        DriveTableConfig config;
        // The chained assignment points all three roots at the same empty folder.
        config.sysRoot = config.procRoot = config.devRoot = empty.toStdString();
        SetDriveTableConfig(config);
        const QString src = home->root + QStringLiteral("/isosrc");
        WriteText(src + QStringLiteral("/readme.txt"), "hello");
        WriteText(src + QStringLiteral("/docs/manual.txt"), "a longer text for the manual");
        iso = home->root + QStringLiteral("/holiday.iso");
        // QVERIFY inside init fails the current test when the image cannot be made.
        QVERIFY(MakeIso(src, QStringLiteral("HOLIDAY"), iso));
        folder = home->root + QStringLiteral("/photos");
        WriteText(folder + QStringLiteral("/a.jpg"), "jpeg");
        WriteText(folder + QStringLiteral("/b/c.jpg"), "jpeg too");
        // toUtf8 keeps any non-ASCII characters in the temporary paths intact in the settings
        // file.
        WriteText(home->SettingsFile(), ("[DRIVES]\nE=" + iso + "\nF=" + folder + "\n").toUtf8());

        // The test object lives through all slots, so captures and answers from the previous test
        // are cleared here.
        asked.clear();
        ejected.clear();
        enabledWhileAsked.clear();
        lastInformation.clear();
        onSelDrive = nullptr;
        onAddDisc = nullptr;
        onMediaTypes = nullptr;
        onYesNo = nullptr;
        AcquisitionPrompts& p = AddDiscPrompts();
        // The enabled state is recorded before dispatching, so it shows whether the window was
        // disabled while that dialog was up. Dialogs of any other class are rejected.
        p.ExecDialog = [this](QDialog& d) {
            enabledWhileAsked << main->isEnabled();
            if (auto* s = qobject_cast<TfrmSelDrive*>(&d)) {
                // FormShow is called by hand so that the test's answer sees the drive list filled
                // and the preferred row chosen.
                s->FormShow();
                asked << QStringLiteral("SelDrive");
                return onSelDrive ? onSelDrive(*s) : int(QDialog::Rejected);
            }
            if (auto* a = qobject_cast<TfrmAddDisc*>(&d)) {
                asked << QStringLiteral("AddDisc");
                return onAddDisc ? onAddDisc(*a) : int(QDialog::Rejected);
            }
            if (auto* m = qobject_cast<TfrmMediaTypes*>(&d)) {
                asked << QStringLiteral("MediaTypes");
                return onMediaTypes ? onMediaTypes(*m) : int(QDialog::Rejected);
            }
            return int(QDialog::Rejected);
        };
        // With no answer set, every question is answered "No".
        p.AskYesNo = [this](QWidget*, const QString& caption, const QString& text) {
            asked << caption;
            return onYesNo ? onYesNo(caption, text) : false;
        };
        p.Warning = [this](QWidget*, const QString& caption, const QString&) { asked << caption; };
        p.Information = [this](QWidget*, const QString& caption, const QString& text) {
            asked << caption;
            lastInformation = text;
        };
        // Only the drive letter is recorded; the second argument is ignored.
        p.Eject = [this](char letter, char) { ejected << letter; };

        main = std::make_unique<TfrmMain>(StartOptions{});
        commands = new TAddDiscCommands(*main);
    }

    // Undoes init in reverse: first the window, then the replaced prompts, then the private home.
    void cleanup() {
        main.reset();
        ResetAddDiscPrompts();
        home.reset();
    }

    // The answer only records what the dialog shows and rejects it, so the checks after the click
    // can also prove that cancelling adds nothing.
    void driveDialogListsTheVirtualDrivesWithTheirRoots() {
        QStringList seen;
        bool selected = false, ok = false, eject = false;
        QString title;
        onSelDrive = [&](TfrmSelDrive& d) {
            for (int i = 0; i < d.lvDrives->topLevelItemCount(); ++i) {
                QTreeWidgetItem* item = d.lvDrives->topLevelItem(i);
                // Each row is recorded as letter|label|tooltip: column 0, column 1 and the first
                // column's tip.
                seen << item->text(0) + u'|' + item->text(1) + u'|' + item->toolTip(0);
            }
            // topLevelItem returns null for an empty list, so selected then stays false and the
            // check below fails.
            if (QTreeWidgetItem* e = d.lvDrives->topLevelItem(0))
                selected = e->isSelected();
            ok = d.frameBottom->btnOK->isEnabled();
            eject = d.cbEjectWhenFinished->isEnabled();
            title = d.windowTitle();
            return int(QDialog::Rejected);
        };
        // The "AddnewCD1" menu item starts the drive dialog path.
        main->MenuItem(QStringLiteral("AddnewCD1"))->Click();
        // Only Removables: the image and the folder are CD-ROM drives; each row's tip says what
        // the letter stands for.
        QCOMPARE(seen, (QStringList{QStringLiteral("E|HOLIDAY|") + iso,
                                    QStringLiteral("F|photos|") + folder}));
        QCOMPARE(title, QStringLiteral("Select Drive"));
        // The preferred drive (the current drive, the first CD drive: E) is selected and holds a
        // readable volume.
        QVERIFY(selected);
        QVERIFY(ok);
        QVERIFY(eject);
        QCOMPARE(asked, QStringList{QStringLiteral("SelDrive")});
        QCOMPARE(Base().Count(), 0); // cancelled: nothing else happens
        QVERIFY(ejected.isEmpty());
    }

    // The drive dialog is accepted on E with "eject when finished" switched on. The new-disc
    // dialog is then filled in field by field and its result is checked in the reloaded catalogue.
    void addImageThroughTheDriveDialog() {
        onSelDrive = [](TfrmSelDrive& d) {
            d.lvDrives->topLevelItem(0)->setSelected(true);
            // click() toggles the box; it starts unchecked here, because the previous test that
            // sets the static flag resets it.
            d.cbEjectWhenFinished->click();
            return d.frameBottom->btnOK->isEnabled() ? int(QDialog::Accepted)
                                                     : int(QDialog::Rejected);
        };
        onAddDisc = [](TfrmAddDisc& d) {
            // Rejecting when the name is not the volume label, or when the info line does not
            // mention a file system, makes any prefill mistake show up as a missing disc below.
            if (d.eName->text() != QStringLiteral("HOLIDAY") ||
                !d.lblInfo->text().contains(QStringLiteral("File system")))
                return int(QDialog::Rejected);
            d.eAuthor->setCurrentText(QStringLiteral("Anna"));
            d.cbCategory->setCurrentIndex(7);
            // "Blu-ray" is not among the eight default media types (mediaTypesDialogRules can add
            // it), so typing it in the editable combo appends a new type, checked at the end.
            d.cbMediaType->setCurrentText(QStringLiteral("Blu-ray"));
            d.mDiscDescr->setFocus();
            // The description's enter handler is called as focus would call it, then the text is
            // set as typing would set it.
            d.mDiscDescrEnter();
            d.mDiscDescr->setPlainText(QStringLiteral("Summer 2023"));
            d.dtCreated->setDate(QDate(2023, 8, 1));
            d.frameBottom->btnOK->click();
            return d.result();
        };
        main->MenuItem(QStringLiteral("AddnewCD1"))->Click();
        QCOMPARE(asked, (QStringList{QStringLiteral("SelDrive"), QStringLiteral("AddDisc")}));
        // Index 1 is the new-disc dialog; index 0 was the drive dialog.
        QVERIFY(!enabledWhileAsked.at(1)); // disabled during the scan
        QVERIFY(main->isEnabled());
        QCOMPARE(ejected, QList<char>{'E'});
        QVERIFY(TfrmSelDrive::EjectWhenFinished); // kept for the run
        // The flag is static and outlives the window, so it is reset here to keep later tests
        // starting with it off.
        TfrmSelDrive::EjectWhenFinished = false;

        // The catalogue file holds the disc as described.
        auto again = TCDCBase::Create(Base().Filename, {});
        QCOMPARE(again->Count(), 1);
        const TCDCDisc& disc = *again->Discs[0];
        QCOMPARE(disc.Name, std::string("HOLIDAY"));
        QCOMPARE(disc.Author, std::string("Anna"));
        QCOMPARE(int(disc.GetCategory()), 7);
        QCOMPARE(disc.Description, std::string("Summer 2023"));
        QCOMPARE(again->MediaType.back(), std::string("Blu-ray"));
        QCOMPARE(disc.MediaTypeIndex, int(again->MediaType.size()) - 1);
        QCOMPARE(UnpackDosDateTime(disc.Created).year, 2023);
        // A scanned image gets a non-zero serial; a manual disc keeps 0, as
        // manualDiscTakesTheNextFreeNumber checks.
        QVERIFY(disc.VolumeSerial != 0);
    }

    void folderFromTheMenuAndRescanOfTheSameImage() {
        // The folder picker is replaced to return the photo folder without asking.
        AddDiscPrompts().Folder = [this](QWidget*, const QString&, const QString&) {
            return folder;
        };
        onAddDisc = [](TfrmAddDisc& d) { return FillAndOk(d, QStringLiteral("Photos")); };
        commands->miFolderClick();
        QCOMPARE(Base().Count(), 1);
        QCOMPARE(Base().Discs[0]->Name, std::string("Photos"));
        QCOMPARE(Base().Discs[0]->Tree().EntryCount() > 0, true);

        // The image twice: the second time the rescan question comes, "No" leaves it alone.
        AddDiscPrompts().OpenFile = [this](QWidget*, const QString&, const QString&) {
            return iso;
        };
        onAddDisc = [](TfrmAddDisc& d) { return FillAndOk(d, QStringLiteral("Holiday")); };
        commands->miImageFileClick();
        QCOMPARE(Base().Count(), 2);
        // The disc's number and the file bytes are kept to prove that a "No" changes nothing and a
        // "Yes" keeps the same number.
        const std::int32_t number = Base().Discs[1]->Number;
        const QByteArray before = ReadText(QString::fromStdString(Base().Filename));
        asked.clear();
        // onYesNo is null here, so the rescan question is answered "No".
        commands->miImageFileClick(); // answered "No"
        QCOMPARE(asked, QStringList{QStringLiteral("Disc already in database")});
        QCOMPARE(ReadText(QString::fromStdString(Base().Filename)), before);
        // The question names the disc as catalogued, the volume's label beside it.
        onYesNo = [](const QString&, const QString& text) {
            // "Yes" is given only if the text names the catalogued name with the volume label in
            // brackets; otherwise it answers "No" and the name check below fails.
            return text.contains(QStringLiteral("Holiday (HOLIDAY)"));
        };
        asked.clear();
        commands->miImageFileClick(); // "Yes": no new-disc dialog, same place, same number
        QCOMPARE(asked, QStringList{QStringLiteral("Disc already in database")});
        QCOMPARE(Base().Count(), 2);
        QCOMPARE(Base().Discs[1]->Name, std::string("Holiday"));
        QCOMPARE(Base().Discs[1]->Number, number); // the number on the sleeve still holds
        QVERIFY(ejected.isEmpty());
        // The log says the disc was scanned again, not added.
        const QString log = main->mmLog->toPlainText();
        // Only lines naming the disc are kept; the newest one must say the disc was scanned again.
        const QStringList holiday =
            log.split(QLatin1Char('\n')).filter(QStringLiteral("Disc \"Holiday\""));
        QVERIFY2(!holiday.isEmpty() && holiday.last().contains(QStringLiteral("again")),
                 qPrintable(log));

        // "Verify disc..." on "Photos" with a folder: its own title, in the folder scanned.
        QString caption, start;
        // The caption and start folder are captured to check what the verify path asks for.
        AddDiscPrompts().Folder = [&](QWidget*, const QString& c, const QString& s) {
            caption = c;
            start = s;
            return folder;
        };
        // Choosing the folder alternative and rejecting the drive dialog sends verification to the
        // folder picker instead of a drive.
        onSelDrive = [](TfrmSelDrive& d) {
            d.ChosenAlternative = TfrmSelDrive::kFolder;
            return int(QDialog::Rejected);
        };
        // Disc 0 is "Photos", the disc to verify.
        main->tsBase->SelCurDisc(0);
        QCOMPARE(main->tsBase->CurrentDisc, Base().Discs[0].get());
        commands->VerifyDiscClick();
        QCOMPARE(caption, QString::fromStdString(GetMsg("ad.verify_folder_caption")));
        // Comparing canonical paths ignores differences in how the same folder is spelled.
        QCOMPARE(QFileInfo(start).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
    }

    // Content files Disc1.cdc and Disc2.cdc exist without discs, so the first free number is 3.
    void manualDiscTakesTheNextFreeNumber() {
        // Stray content files of discs that are gone keep their numbers.
        const QString dir = QString::fromStdString(Base().BaseFolder);
        // BaseFolder is joined without a separator, so it ends in one, as the path set at 686
        // does.
        WriteText(dir + QStringLiteral("Disc1.cdc"), "old");
        WriteText(dir + QStringLiteral("Disc2.cdc"), "old");
        onAddDisc = [](TfrmAddDisc& d) {
            // The manual dialog must open with OK disabled, no name and an info line reading "CDFS
            // (manual)". OK must follow the name: on when set, off again when cleared.
            if (d.frameBottom->btnOK->isEnabled() || !d.eName->text().isEmpty() ||
                !d.lblInfo->text().contains(QStringLiteral("CDFS (manual)")))
                return int(QDialog::Rejected);
            d.eName->setText(QStringLiteral("Shelf"));
            if (!d.frameBottom->btnOK->isEnabled())
                return int(QDialog::Rejected);
            d.eName->clear();
            if (d.frameBottom->btnOK->isEnabled())
                return int(QDialog::Rejected);
            // Confirmed with the placeholder shown: an empty description.
            d.mDiscDescr->clear();
            // The exit handler on an empty description brings the placeholder back, and saving
            // then must store an empty description.
            d.mDiscDescrExit();
            if (!d.ShowsPlaceholder())
                return int(QDialog::Rejected);
            return FillAndOk(d, QStringLiteral("Shelf"));
        };
        commands->mi_ad_ManualClick();
        QCOMPARE(Base().Count(), 1);
        const TCDCDisc& disc = *Base().Discs[0];
        QCOMPARE(disc.Number, 3);
        QCOMPARE(disc.VolumeLabel, std::string("Shelf"));
        QCOMPARE(disc.VolumeSerial, 0u);
        QCOMPARE(disc.Size, std::int64_t(0));
        QCOMPARE(disc.Description, std::string());
    }

    // Accepting the drive dialog with eject checked and then rejecting the new-disc dialog still
    // opens the tray, but writes no content file and leaves the catalogue bytes unchanged.
    void cancelledNewDiscLeavesTheCatalogueAloneButEjects() {
        const QString file = QString::fromStdString(Base().Filename);
        const QByteArray before = ReadText(file);
        onSelDrive = [](TfrmSelDrive& d) {
            d.cbEjectWhenFinished->setChecked(true);
            return int(QDialog::Accepted);
        };
        onAddDisc = [](TfrmAddDisc&) { return int(QDialog::Rejected); };
        main->MenuItem(QStringLiteral("AddnewCD1"))->Click();
        QCOMPARE(Base().Count(), 0);
        QCOMPARE(ReadText(file), before);
        QVERIFY(!QFileInfo::exists(QString::fromStdString(Base().BaseFolder) +
                                   QStringLiteral("Disc1.cdc")));
        QCOMPARE(ejected, QList<char>{'E'});
        QVERIFY(main->isEnabled());
    }

    // Pointing both paths at a folder that does not exist makes writing the content file throw.
    void aScanErrorEnablesTheWindowAgain() {
        // A catalogue whose folder is gone: writing the content file fails.
        Base().BaseFolder = (home->root + QStringLiteral("/gone/")).toStdString();
        Base().Filename = Base().BaseFolder + "base.cdb";
        onAddDisc = [](TfrmAddDisc& d) { return FillAndOk(d, QStringLiteral("X")); };
        bool raised = false;
        // Any std::exception counts. The point is what state the window is left in after it
        // propagates out of the command.
        try {
            commands->mi_ad_ManualClick();
        } catch (const std::exception&) {
            raised = true;
        }
        QVERIFY(raised);
        // A manual disc has no drive dialog, so index 0 is the new-disc dialog; the window was
        // disabled then and must be enabled again after the failure.
        QVERIFY(!enabledWhileAsked.at(0));
        QVERIFY(main->isEnabled());
        QVERIFY(!commands->Scanning());
        QCOMPARE(Base().Count(), 0);
    }

    void driveHandOverScansAtOnceOrFallsBack() {
        onAddDisc = [](TfrmAddDisc& d) { return FillAndOk(d, QStringLiteral("Handed")); };
        // The letter is lower case. E holds the image, so the scan goes straight to the new-disc
        // dialog.
        main->ReceiveHandOver('e'); // a CD drive with a disc: no drive dialog
        QCOMPARE(asked, QStringList{QStringLiteral("AddDisc")});
        QCOMPARE(Base().Count(), 1);
        asked.clear();
        // An unknown letter falls back to the drive dialog, which the null answer rejects, so the
        // count stays at 1.
        main->ReceiveHandOver('q'); // no such drive: the drive dialog, with E preselected
        QCOMPARE(asked, QStringList{QStringLiteral("SelDrive")});
        QCOMPARE(Base().Count(), 1);
        QVERIFY(ejected.isEmpty());
    }

    // Acts as if the program had been started with the folder as its argument; the first
    // activation consumes the argument and clears it.
    void startupArgumentPathIsScanned() {
        onAddDisc = [](TfrmAddDisc& d) { return FillAndOk(d, QStringLiteral("From start")); };
        main->StartupDriveArgument = folder;
        main->FirstActivationPending = true;
        main->FormActivate();
        QCOMPARE(Base().Count(), 1);
        QVERIFY(main->StartupDriveArgument.isEmpty());
        // A path that is no file or folder is refused without a scan.
        commands->PathHandOver(QStringLiteral("/dev/null"));
        commands->PathHandOver(home->root + QStringLiteral("/missing.iso"));
        commands->PathHandOver(QStringLiteral("relative/photos"));
        QCOMPARE(Base().Count(), 1);
    }

    // A real second start of the program finds the listening first instance, hands its argument
    // over and exits with 0. The first instance's signal is connected to the window's hand-over
    // slot.
    void pathHandOverFromASecondStart() {
        TSingleInstance first;
        QVERIFY(first.Listen());
        connect(&first, &TSingleInstance::HandOverPathReceived, main.get(),
                &TfrmMain::ReceivePathHandOver);
        onAddDisc = [](TfrmAddDisc& d) { return FillAndOk(d, QStringLiteral("Second")); };
        QProcess second;
        second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        // The argument is the bare name holiday.iso, which lies in this working directory.
        second.setWorkingDirectory(home->root);
        second.start(QStringLiteral(TAVREL_BUILD_DIR "/tavrel"), {QStringLiteral("holiday.iso")});
        QVERIFY(second.waitForStarted(30000));
        // QTRY_VERIFY keeps processing events while it waits, so the hand-over can be received and
        // the scan can run.
        QTRY_VERIFY_WITH_TIMEOUT(Base().Count() == 1, 30000);
        QCOMPARE(Base().Discs[0]->Name, std::string("Second"));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
        QCOMPARE(second.exitCode(), 0);
        first.Close();
    }

    // Messages: "R" alone only brings the window to the front; "D" plus the letter hands over a
    // drive given as "e:"; "P" plus the UTF-8 path plus a terminating NUL hands over a path.
    void handOverMessages() {
        QCOMPARE(TSingleInstance::HandOverMessage({}), QByteArray("R"));
        QCOMPARE(TSingleInstance::HandOverMessage({QStringLiteral("e:")}), QByteArray("De"));
        // "/min" or anything else that is no drive letter: only "come to the front".
        QCOMPARE(TSingleInstance::HandOverMessage({QStringLiteral("/min")}), QByteArray("R"));
        QCOMPARE(TSingleInstance::HandOverMessage({QStringLiteral("-x")}), QByteArray("R"));
        QCOMPARE(TSingleInstance::HandOverMessage({iso}),
                 QByteArray("P") + iso.toUtf8() + QByteArray(1, '\0'));
    }

    // Starts from the eight default types. A case-only duplicate keeps Add disabled and Return
    // adds nothing. After "Blu-ray" is added, the same text is a duplicate, so Add turns off
    // again.
    void mediaTypesDialogRules() {
        TfrmMediaTypes& d = *commands->frmMediaTypes();
        d.SetEntries(Base());
        QCOMPARE(d.lbMedia->count(), 8);
        d.eMedia->setText(QStringLiteral("generic cd-r"));
        QVERIFY(!d.btnAdd->isEnabled()); // differs only in case
        QTest::keyClick(d.eMedia, Qt::Key_Return);
        QCOMPARE(d.lbMedia->count(), 8);
        d.eMedia->setText(QStringLiteral("Blu-ray"));
        QVERIFY(d.btnAdd->isEnabled());
        QTest::keyClick(d.eMedia, Qt::Key_Return);
        QCOMPARE(d.lbMedia->count(), 9);
        QVERIFY(!d.btnAdd->isEnabled());
        // Selecting a row copies its text into the editor and enables Delete and Replace.
        d.lbMedia->setCurrentRow(1);
        QVERIFY(d.btnDelete->isEnabled() && d.btnReplace->isEnabled());
        QCOMPARE(d.eMedia->text(), QStringLiteral("Generic CD-R"));
        d.eMedia->setText(QStringLiteral("CD-R 700"));
        d.btnReplace->click();
        QCOMPARE(d.lbMedia->item(1)->text(), QStringLiteral("CD-R 700"));
        // The replaced row keeps origin 1, its old index; the added row has origin -1, meaning it
        // is new.
        QCOMPARE(d.Entries()[1].Origin, 1);
        QCOMPARE(d.Entries()[8].Origin, -1);
    }

    // Worked example: the disc uses type 4. Deleting type 4 is refused. Deleting rows 0 and 1 (the
    // second click hits the new row 0) leaves 6 types, and the disc's index drops by 2 to 2, still
    // naming "Generic DVD-R".
    void mediaTypeDeleteRenumbersDiscsAndOkKeepsTheEditorsChoice() {
        // A disc with media type 4 ("Generic DVD-R").
        onAddDisc = [](TfrmAddDisc& d) {
            d.cbMediaType->setCurrentIndex(4);
            return FillAndOk(d, QStringLiteral("Backup"));
        };
        commands->mi_ad_ManualClick();
        QCOMPARE(Base().Discs[0]->MediaTypeIndex, 4);
        const QString file = QString::fromStdString(Base().Filename);
        const QByteArray before = ReadText(file);

        // Cancel changes nothing.
        onMediaTypes = [](TfrmMediaTypes& m) {
            // Clearing the list and then cancelling must leave both the catalogue and its file
            // untouched.
            m.lbMedia->clear();
            return int(QDialog::Rejected);
        };
        commands->miMediaTypesClick();
        QCOMPARE(Base().MediaType.size(), std::size_t(8));
        QCOMPARE(ReadText(file), before);

        onMediaTypes = [this](TfrmMediaTypes& m) {
            m.lbMedia->setCurrentRow(4); // used by "Backup": refused, naming it
            m.btnDelete->click();
            if (m.lbMedia->count() != 8 || !lastInformation.contains(QStringLiteral("Backup")))
                return int(QDialog::Rejected);
            m.lbMedia->setCurrentRow(0); // unused: goes
            m.btnDelete->click();
            m.lbMedia->setCurrentRow(0);
            m.btnDelete->click();
            // Accepted only if exactly two unused types went, so a wrong refusal shows up as an
            // unchanged catalogue.
            return m.lbMedia->count() == 6 ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        commands->miMediaTypesClick();
        QCOMPARE(Base().MediaType.size(), std::size_t(6));
        QCOMPARE(Base().MediaType[0], std::string("Generic CD-RW"));
        QCOMPARE(Base().Discs[0]->MediaTypeIndex, 2);
        auto again = TCDCBase::Create(Base().Filename, {});
        QCOMPARE(again->MediaType.size(), std::size_t(6));
        QCOMPARE(again->Discs[0]->MediaTypeIndex, 2); // the content file's header was rewritten
        QCOMPARE(again->MediaType[std::size_t(again->Discs[0]->MediaTypeIndex)],
                 std::string("Generic DVD-R"));
    }

    // The first disc stores an author and a description. The second dialog must start with the
    // placeholder, media type 0 and category 0, and must offer the earlier author.
    void newDiscDialogStartsWithoutDescriptionAndKeepsAuthors() {
        onAddDisc = [](TfrmAddDisc& d) {
            d.eAuthor->setCurrentText(QStringLiteral("Ben"));
            d.mDiscDescrEnter();
            d.mDiscDescr->setPlainText(QStringLiteral("kept"));
            return FillAndOk(d, QStringLiteral("One"));
        };
        commands->mi_ad_ManualClick();
        // The next disc's description starts empty (the previous disc's is not carried over);
        // the authors typed before are offered.
        onAddDisc = [](TfrmAddDisc& d) {
            const bool ok = d.ShowsPlaceholder() &&
                            d.eAuthor->findText(QStringLiteral("Ben")) >= 0 &&
                            d.cbMediaType->currentIndex() == 0 && d.cbCategory->currentIndex() == 0;
            return ok ? FillAndOk(d, QStringLiteral("Two")) : int(QDialog::Rejected);
        };
        commands->mi_ad_ManualClick();
        QCOMPARE(Base().Count(), 2);
        QCOMPARE(Base().Discs[0]->Description, std::string("kept"));
        QCOMPARE(Base().Discs[1]->Description, std::string());
    }

    // The language changes while the dialog is open, so the placeholder on screen is still the
    // English text; saving must still store no description.
    void placeholderIsNoDescriptionAfterALanguageSwitch() {
        onAddDisc = [](TfrmAddDisc& d) {
            // The placeholder was put there in English; the program now speaks German.
            LoadLanguage("1031");
            return FillAndOk(d, QStringLiteral("One"));
        };
        commands->mi_ad_ManualClick();
        // The default language is restored for the tests that follow.
        LoadLanguage(kDefaultLanguage);
        QCOMPARE(Base().Count(), 1);
        QCOMPARE(Base().Discs[0]->Description, std::string());
    }

    void driveDialogRefreshKeepsTheUsersChoice() {
        // E holds a disc, G is an empty drive (its image is not there yet).
        const QString later = home->root + QStringLiteral("/later.iso");
        // The drive table is rebuilt on each refresh from the current config with only E and G;
        // G's image file does not exist yet, so G is an empty drive.
        auto table = [&] {
            DriveTableConfig config = GetDriveTableConfig();
            config.virtualDrives.clear();
            config.virtualDrives['E'] = iso.toStdString();
            config.virtualDrives['G'] = later.toStdString();
            return DriveTable::Build(config);
        };
        TfrmSelDrive d(main.get());
        d.Drives = table;
        d.SelectedDrive = 'E';
        SetComponentTag(&d, 1);
        d.FormShow();
        QCOMPARE(d.SelectedRowLetter(), 'E');
        // The user picks the empty drive G: OK stays off, and the refresh leaves G selected.
        d.lvDrives->setCurrentItem(d.lvDrives->topLevelItem(1));
        QCOMPARE(d.SelectedRowLetter(), 'G');
        QVERIFY(!d.frameBottom->btnOK->isEnabled());
        // Timer1Timer is the refresh tick, called directly instead of waiting for a timer.
        d.Timer1Timer();
        QCOMPARE(d.SelectedRowLetter(), 'G');
        // The disc goes in: the next refresh enables OK, still on G.
        QVERIFY(QFile::copy(iso, later));
        d.Timer1Timer();
        QCOMPARE(d.SelectedRowLetter(), 'G');
        QVERIFY(d.frameBottom->btnOK->isEnabled());
        QCOMPARE(d.SelectedDrive, 'G');
    }

    // Tray actions are named miDrive_<letter>_eject or _inject. The checks expect eject for the
    // image drive e and inject for the folder drive f, with e as the current drive.
    void trayHasDriveItemsForTheVirtualDrives() {
        QVERIFY(main->pmTray->findChild<QAction*>(QStringLiteral("miDrive_e_eject")));
        QVERIFY(main->pmTray->findChild<QAction*>(QStringLiteral("miDrive_f_inject")));
        QVERIFY(main->MenuItem(QStringLiteral("AddnewCD1"))->isEnabled());
        QCOMPARE(main->CurrentDrive, 'e');
    }
};

// QTEST_MAIN makes the application and runs every private slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(AddDiscTest)
#include "adddisc_uitest.moc"
