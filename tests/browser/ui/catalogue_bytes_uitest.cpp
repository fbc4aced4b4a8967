// A catalogue made on Windows (code page 1252 names in every field) through the "Base" page, the
// media types dialog and the lending list: shown decoded, written back byte for byte, and no edit
// lost when a write fails. Also the folder tree over a disc nested 100,000 folders deep.
#include "acquisition/ui/AcquisitionPrompts.h"
#include "browser/ui/BasePage.h"
#include "browser/ui/ContentBrowser.h"
#include "browser/ui/LendingPage.h"
#include "browser/ui/MediaTypes.h"
#include "browser/ui/UserDialogs.h"
#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "catalogue/Logo.h"
#include "localisation/Language.h"
#include "platform/Files.h"
#include "shell/Log.h"
#include "shell/ui/Prompts.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

using namespace tavrel;

namespace {

// The bytes of the fixture: E9 "é", FC "ü", F6 "ö", E0 "à" of code page 1252.
const std::string kDiscName = "Caf\xE9 disc";
// Like kDiscName, each of these holds at least one of the bytes listed above, so every field of
// the fixture carries a non-ASCII byte through the round trip.
const std::string kLabel = "VOL\xE9";
const std::string kAuthor = "Auteur \xE9";
const std::string kHolder = "H\xF6lder";
const std::string kComment = "Comment \xE9";
const std::string kMedia = "Gen\xE9rico CD-R";
const std::string kSubCat = "M\xFCsik";
const std::string kFolder = "Caf\xE9";
const std::string kFile = "d\xE9j\xE0.txt";
const std::string kFileComment = "c\xE9";

// This source's literals are UTF-8, so U("Café disc") is the decoded text a widget should show for
// kDiscName.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Writes disc n's content file: the folder kFolder holding kFile, and "top.txt".
void WriteDisc(TCDCBase& base, const std::shared_ptr<TCDCDisc>& disc) {
    // The content file is the header prologue followed by the entries, written as one buffer.
    std::string bytes;
    FieldWriter w(bytes);
    WriteContentPrologue(w, disc->Header());
    ContentEntryWriter entries(bytes);
    entries.BeginFolder(kFolder, 0);
    entries.File(kFile, 10, 0, kFileComment);
    entries.EndFolder();
    entries.File("top.txt", 5, 0);
    entries.End();
    WriteContentFile(disc->ContentFile(), bytes, false);
    // Count() taken before push_back is the position the disc takes, so Index and Disc(i) agree.
    disc->Index = base.Count();
    base.Discs.push_back(disc);
}

// Two discs: "Café disc" (every field in 1252, category Music, sub-category "Müsik", a logo) and
// "Plain" (ASCII, category Archive).
void WriteCatalogue(const std::string& folder) {
    // Built in memory and saved. Open then reads it back fresh, so the page sees only what the
    // files hold.
    TCDCBase base(folder + "base.cdb");
    // MediaTypeIndex 1 below refers to kMedia, the middle entry.
    base.MediaType = {"CD-R", kMedia, "DVD"};
    // Category 3 gets two sub-categories: kSubCat in 1252 bytes, and "Rock".
    base.CategoriesFull.Add("03" + kSubCat);
    base.CategoriesFull.Add("03Rock");
    base.Publishers = {kAuthor};
    base.Holders = {kHolder};
    auto cafe = std::make_shared<TCDCDisc>(1, &base);
    cafe->Name = kDiscName;
    cafe->VolumeLabel = kLabel;
    cafe->Author = kAuthor;
    cafe->Holder = kHolder;
    cafe->Description = kComment;
    cafe->SetCategory(3);
    cafe->SubCategory = kSubCat;
    cafe->MediaTypeIndex = 1;
    cafe->ReturnDate = 40000;
    cafe->VolumeSerial = 0x1234;
    // UpdateCheckValue runs after every header field is set and before the content file is
    // written.
    cafe->UpdateCheckValue();
    WriteDisc(base, cafe);
    auto plain = std::make_shared<TCDCDisc>(2, &base);
    plain->Name = "Plain";
    plain->VolumeLabel = "PLAIN";
    plain->UpdateCheckValue();
    WriteDisc(base, plain);
    // The logo is set after the content file was first written, and reaches that file through
    // RewriteHeader.
    RgbImage logo;
    logo.Width = logo.Height = 8;
    logo.Pixels.assign(8 * 8 * 3, 200);
    cafe->Logo = EncodeJpeg(logo);
    cafe->RewriteHeader();
    base.Save();
}

} // namespace

class CatalogueBytesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // The catalogue folder with its trailing slash, since file names are appended to it.
    std::string folder;
    std::unique_ptr<TCDCBase> base;
    std::unique_ptr<BasePage> page;
    // Replies for the Question dialog, used front first. Once the list is empty, every question
    // gets Cancel.
    std::vector<QMessageBox::StandardButton> answers;
    // Texts of every Information, add-disc information and message prompt, in the order they came.
    QStringList informations;

    void Open() {
        // The page goes before the catalogue because it reads the catalogue through
        // CatalogueSource.
        page.reset();
        base.reset();
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        folder = dir.path().toStdString() + "/";
        WriteCatalogue(folder);
        base = TCDCBase::Create(folder + "base.cdb");
        page = std::make_unique<BasePage>();
        page->CatalogueSource = [this] { return base.get(); };
        page->SuggestionFolder = folder;
        page->CreateCategoryNodes();
        page->FillSuggestionLists();
        page->BaseRefresh();
        // Shown and exposed because Click sends mouse events to the window at a widget's position.
        page->resize(1000, 700);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Anything raised while opening is dropped, so each test counts messages and answers from
        // zero.
        informations.clear();
        answers.clear();
    }
    // Discs 0 and 1 are the two discs, in the order WriteCatalogue added them.
    TCDCDisc& Cafe() { return base->Disc(0); }
    TCDCDisc& Plain() { return base->Disc(1); }
    void ShowCafe() {
        page->GotoDisc(Cafe().Index);
        QCOMPARE(page->CurrentDisc, &Cafe());
    }
    // The disc's header as its content file holds it now.
    TCDCDisc OnDisk(const TCDCDisc& d) {
        // A new disc object with the same Number loads from the content file, so the result
        // reflects the file and not Cafe() in memory.
        TCDCDisc copy(d.Number, base.get());
        copy.LoadContent(false);
        return copy;
    }
    // A click on a control delivered to its window at the control's place.
    void Click(QWidget* control) {
        // The click goes to the top-level window at the point where the control sits, so whatever
        // widget is there receives it as a real click. processEvents lets the slots it triggers
        // run before the test checks anything.
        QWidget* top = control->window();
        const QPoint at = control->mapTo(top, control->rect().center());
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    // Keys typed into whatever has the focus.
    void Type(const QString& text) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClicks(focus, text);
    }
    void TypeAtEndOf(QLineEdit* field, const QString& text) {
        // The click gives the field focus. End puts the cursor after the existing text, so the
        // typed text is appended.
        Click(field);
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        Type(text);
    }
    // Makes the content file unwritable the only way that also holds for root: a folder in its
    // place. Returns a function that puts the file back.
    std::function<void()> BreakContentFile(const TCDCDisc& d) {
        const QString file = QString::fromStdString(d.ContentFile());
        const QString aside = file + QStringLiteral(".aside");
        // The file is moved aside and a folder takes its name, so any write to that path fails.
        QFile::rename(file, aside);
        QDir().mkdir(file);
        // The folder is removed before the file is moved back, because the rename needs the path
        // free.
        return [file, aside] {
            QDir().rmdir(file);
            QFile::rename(aside, file);
        };
    }

private slots:
    void initTestCase() {
        AppLog::Instance().SetLogFile("");
        LoadLanguageFile(std::string(TAVREL_BUILD_DIR) + "/resources/1033/interface.lang");
        // The fixture's bytes are code page 1252, and the decoded texts compared below only match
        // if the English language file uses that code page.
        QCOMPARE(LanguageCodePage(), 1252);
        Dialogs().Question = [this](QWidget*, const QString&, const QString&,
                                    QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            // An empty queue answers Cancel.
            if (answers.empty())
                return QMessageBox::Cancel;
            const auto a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
        Dialogs().Information = [this](QWidget*, const QString& text) { informations << text; };
        AddDiscPrompts().Information = [this](QWidget*, const QString&, const QString& text) {
            informations << text;
        };
        // Dialogs run through ExecDialog count as accepted at once, with no modal loop.
        AddDiscPrompts().ExecDialog = [](QDialog&) { return int(QDialog::Accepted); };
        Prompts().Message = [this](const MessageRequest& r) {
            informations << r.Text; // the overdue notice of the lending list
            return QMessageBox::Ok;
        };
    }

    void everyWindowShowsTheNamesDecoded() {
        Open();
        ShowCafe();
        // Each field shows the 1252 bytes decoded, compared with UTF-8 literals through U.
        QCOMPARE(page->eDiscName->text(), U("Café disc"));
        QCOMPARE(page->lblVolumeTitle->text(), U("VOLé"));
        QCOMPARE(page->eAuthor->currentText(), U("Auteur é"));
        QCOMPARE(page->eHolder->currentText(), U("Hölder"));
        QCOMPARE(page->mDiscDescr->toPlainText(), U("Comment é"));
        QCOMPARE(page->cbMediaType->currentText(), U("Genérico CD-R"));
        QCOMPARE(page->cbSubCat->currentText(), U("Müsik"));
        // The tree's sub-category node that holds Café is named from kSubCat.
        QCOMPARE(page->TreeNodeOf(&Cafe())->parent()->text(0), U("Müsik"));
        QVERIFY(page->lvDiscs->toolTip().contains(U("Auteur é")));
        // The folder tree and the file list.
        const QModelIndex root = page->ContentNodeOf(0);
        QCOMPARE(root.data().toString(), U("VOLé"));
        const QModelIndex cafeFolder = page->tvDiscContentModel->index(0, 0, root);
        QCOMPARE(cafeFolder.data().toString(), U("Café"));
        page->tvDiscContent->setCurrentIndex(cafeFolder);
        QCOMPARE(page->lvFilesModel->Name(0), U("déjà.txt"));
        // The file's tooltip carries its comment, kFileComment.
        QVERIFY(page->lvFilesModel->data(page->lvFilesModel->index(0, 0), Qt::ToolTipRole)
                    .toString()
                    .contains(U("cé")));
        // The lending list.
        LendingPage lending;
        lending.Rebuild(*base, nullptr);
        // Drops messages raised by the rebuild (such as the overdue notice through
        // Prompts().Message), so the count below holds only the media-type message.
        informations.clear();
        QCOMPARE(lending.lvHolders->topLevelItem(0)->text(0), U("Café disc"));
        QCOMPARE(lending.lvHolders->topLevelItem(0)->text(1), U("Hölder"));
        // The media types dialog and its "in use" message.
        TfrmMediaTypes types;
        types.SetEntries(*base);
        QCOMPARE(types.lbMedia->item(1)->text(), U("Genérico CD-R"));
        types.lbMedia->setCurrentRow(1);
        // Café uses media type 1, so deleting it raises one message that names the disc.
        types.btnDeleteClick();
        QCOMPARE(informations.size(), 1);
        QVERIFY(informations.front().contains(U("Café disc")));
    }

    void applyKeepsUneditedBytesAndStoresTypedTextAsUtf8() {
        Open();
        ShowCafe();
        Click(page->btnSaveDiscInfo); // nothing edited
        // OnDisk compares with the file: an Apply without edits writes every field back with its
        // original 1252 bytes, logo included.
        TCDCDisc disk = OnDisk(Cafe());
        QCOMPARE(disk.Name, kDiscName);
        QCOMPARE(disk.Author, kAuthor);
        QCOMPARE(disk.Holder, kHolder);
        QCOMPARE(disk.Description, kComment);
        QCOMPARE(disk.SubCategory, kSubCat);
        QCOMPARE(disk.MediaTypeIndex, 1);
        QVERIFY(!disk.Logo.empty());
        QCOMPARE(Cafe().SubCategory, kSubCat);
        QCOMPARE(page->TreeNodeOf(&Cafe())->parent()->text(0), U("Müsik")); // still in its node
        // The suggestion files keep the catalogue's bytes.
        QCOMPARE(ReadWholeFile(folder + "Publishers.txt"), kAuthor + "\r\n");

        // An edited field goes back as typed (UTF-8); the others keep their bytes.
        TypeAtEndOf(page->eDiscName, QStringLiteral("!"));
        // Typing sets InfoChanged; Apply clears it once the write succeeds.
        QVERIFY(page->InfoChanged);
        Click(page->btnSaveDiscInfo);
        QVERIFY(!page->InfoChanged);
        disk = OnDisk(Cafe());
        // The edited name is stored as UTF-8 bytes of the typed text, while the untouched fields
        // keep their 1252 bytes.
        QCOMPARE(disk.Name, std::string("Caf\xC3\xA9 disc!"));
        QCOMPARE(disk.Author, kAuthor);
        QCOMPARE(disk.Description, kComment);
    }

    void failedApplyChangesNothingAndKeepsThePage() {
        Open();
        ShowCafe();
        TypeAtEndOf(page->eDiscName, QStringLiteral("2"));
        // From here until repair() every write of Café's content file fails.
        const std::function<void()> repair = BreakContentFile(Cafe());
        Click(page->btnSaveDiscInfo);
        QCOMPARE(Cafe().Name, kDiscName); // the disc takes nothing the file did not take
        // The edit stays pending and on show, so the user can try again.
        QVERIFY(page->InfoChanged);
        QCOMPARE(page->eDiscName->text(), U("Café disc2"));
        // Leaving the disc with "Yes" tries again, fails again and stays.
        answers = {QMessageBox::Yes};
        // Yes tries to save before leaving. The save fails, so GotoDisc stays on Café with the
        // edit intact.
        page->GotoDisc(Plain().Index);
        QCOMPARE(page->CurrentDisc, &Cafe());
        QCOMPARE(page->eDiscName->text(), U("Café disc2"));
        QVERIFY(page->InfoChanged);
        repair();
        // With the file back, the same Apply succeeds and the name on disk carries the appended
        // "2".
        Click(page->btnSaveDiscInfo);
        QVERIFY(!page->InfoChanged);
        QCOMPARE(OnDisk(Cafe()).Name, std::string("Caf\xC3\xA9 disc2"));
    }

    void everyEditAsksBeforeItIsLost() {
        Open();
        ShowCafe();
        // Ticking the disc's own box keeps the edit on show.
        TypeAtEndOf(page->eDiscName, QStringLiteral("3"));
        // Unchecking Café's list box changes only its SearchMark, not the pending edit.
        page->ListItemOf(&Cafe())->setCheckState(0, Qt::Unchecked);
        QVERIFY(!Cafe().SearchMark);
        QCOMPARE(page->eDiscName->text(), U("Café disc3"));
        QVERIFY(page->InfoChanged);
        // No drops the edit on leaving, so ShowCafe returns to a clean page.
        answers = {QMessageBox::No};
        page->GotoDisc(Plain().Index);
        ShowCafe();
        // "Set Return Time" and the clear-sub-category button are edits.
        Click(page->cbReturnTime);
        QVERIFY(page->InfoChanged);
        answers = {QMessageBox::No};
        page->GotoDisc(Plain().Index);
        QCOMPARE(page->CurrentDisc, &Plain());
        ShowCafe();
        // The earlier No dropped the return-time change, so the page comes back clean.
        QVERIFY(!page->InfoChanged);
        Click(page->btnClearSubCat);
        QVERIFY(page->InfoChanged);
        QCOMPARE(page->cbSubCat->currentIndex(), -1);
        // Cancel keeps Café shown with the pending clear, which the Apply below writes as an empty
        // sub-category.
        answers = {QMessageBox::Cancel};
        page->GotoDisc(Plain().Index);
        QCOMPARE(page->CurrentDisc, &Cafe());
        Click(page->btnSaveDiscInfo);
        QVERIFY(OnDisk(Cafe()).SubCategory.empty());
    }

    void logoDeletionWaitsForApply() {
        Open();
        ShowCafe();
        QVERIFY(!page->ShownLogo().empty());
        // The delete asks first. Yes clears the shown logo, but the disc keeps its logo until
        // Apply.
        answers = {QMessageBox::Yes};
        Click(page->btndl_Del);
        QVERIFY(page->ShownLogo().empty());
        QVERIFY(!Cafe().Logo.empty());
        answers = {QMessageBox::No}; // leave without applying
        page->GotoDisc(Plain().Index);
        ShowCafe();
        // Back on Café the logo shows again, since the deletion was dropped.
        QVERIFY(!page->ShownLogo().empty());
        Click(page->btnSaveDiscInfo); // an Apply of something else keeps the logo
        QVERIFY(!OnDisk(Cafe()).Logo.empty());
        answers = {QMessageBox::Yes};
        Click(page->btndl_Del);
        const std::function<void()> repair = BreakContentFile(Cafe());
        // The deletion is pending and the write fails, so the disc keeps its logo.
        Click(page->btnSaveDiscInfo);
        QVERIFY(!Cafe().Logo.empty()); // failed write: the disc keeps it
        repair();
        // After the repair, the pending deletion is applied both in memory and in the file.
        Click(page->btnSaveDiscInfo);
        QVERIFY(Cafe().Logo.empty());
        QVERIFY(OnDisk(Cafe()).Logo.empty());
    }

    void subCategoryChooserFollowsTheCategory() {
        Open();
        ShowCafe();
        // Category 3 has two sub-categories in the catalogue: kSubCat and "Rock".
        QCOMPARE(page->cbSubCat->count(), 2);
        page->cbCategory->setCurrentIndex(4); // as a choice in the list
        QVERIFY(page->InfoChanged);
        // Category 4 has none, so the chooser empties and the Apply writes an empty sub-category.
        QCOMPARE(page->cbSubCat->count(), 0);
        Click(page->btnSaveDiscInfo);
        const TCDCDisc disk = OnDisk(Cafe());
        QCOMPARE(int(disk.GetCategory()), 4);
        QVERIFY(disk.SubCategory.empty());

        // A sub-category missing from the catalogue's list survives an Apply of other fields.
        Plain().EnsureContent();
        Plain().SubCategory = "Gone \xE9";
        Plain().RewriteHeader();
        page->GotoDisc(Plain().Index);
        // The chooser shows that value decoded, although it is not among its entries.
        QCOMPARE(page->cbSubCat->currentText(), U("Gone é"));
        Click(page->btnSaveDiscInfo);
        // The Apply writes the original 1252 bytes back.
        QCOMPARE(OnDisk(Plain()).SubCategory, std::string("Gone \xE9"));
    }

    void mediaTypesOkWritesTheBytesItRead() {
        Open();
        const std::string before = ReadWholeFile(folder + "base.cdb");
        QVERIFY(before.find(kMedia) != std::string::npos);
        TfrmMediaTypes types;
        // The call returns true here with no entry changed. Both the media types in memory and the
        // rewritten file still hold kMedia as it was read.
        QVERIFY(EditCatalogueMediaTypes(types, *base)); // OK, nothing edited
        QCOMPARE(base->MediaType[1], kMedia);
        const std::string after = ReadWholeFile(folder + "base.cdb");
        QVERIFY(after.find(kMedia) != std::string::npos);
        QVERIFY(after.find("\xEF\xBF\xBD") == std::string::npos);

        // Replace refuses an empty name and a name in the list already (any case).
        types.SetEntries(*base);
        // Entry 1 (kMedia) is selected for every replace attempt.
        types.lbMedia->setCurrentRow(1);
        // An empty text, blanks only, and "dvd" (equal to entry 2 "DVD" except for case) are each
        // refused with one message, leaving entry 1 unchanged.
        for (const QString& refused : {QString(), QStringLiteral("  "), QStringLiteral("dvd")}) {
            informations.clear();
            types.eMedia->setText(refused);
            types.btnReplaceClick();
            QCOMPARE(informations.size(), 1);
            QCOMPARE(types.Entries()[1].Text, kMedia);
        }
        types.eMedia->setText(U("Genérico DVD"));
        types.btnReplaceClick();
        // The accepted name is stored as UTF-8 bytes, and only entry 1 changes.
        QCOMPARE(types.Entries()[1].Text, std::string("Gen\xC3\xA9rico DVD"));
        QCOMPARE(types.Entries()[0].Text, std::string("CD-R"));
    }

    void subCategoriesMatchOnBytes() {
        Open();
        page->trDiscs->setCurrentItem(page->CategoryNode(3));
        QVERIFY(page->GroupBox1->isVisibleTo(page.get()));
        // Category 3 lists kSubCat and "Rock", with kSubCat first.
        QCOMPARE(page->lbSubcat->count(), 2);
        QCOMPARE(page->lbSubcat->item(0)->text(), U("Müsik"));
        // An empty name is refused.
        Dialogs().InputText = [](QWidget*, const QString&, const QString&) {
            return std::optional<QString>(QStringLiteral(" "));
        };
        // A blank name is refused with one message, and CategoriesFull keeps its 2 entries.
        informations.clear();
        page->btnCat_CreateSubClick();
        QCOMPARE(informations.size(), 1);
        QCOMPARE(base->CategoriesFull.size(), std::size_t(2));
        // A new one shows in the tree at once.
        Dialogs().InputText = [](QWidget*, const QString&, const QString&) {
            return std::optional<QString>(QStringLiteral("Jazz"));
        };
        page->btnCat_CreateSubClick();
        QVERIFY(base->CategoriesFull.Contains("03Jazz"));
        // The new sub-category appears as a child node of category 3, while that node stays
        // current.
        bool shown = false;
        for (int i = 0; i < page->CategoryNode(3)->childCount(); ++i)
            shown = shown || page->CategoryNode(3)->child(i)->text(0) == QStringLiteral("Jazz");
        QVERIFY(shown);
        QCOMPARE(page->trDiscs->currentItem(), page->CategoryNode(3));
        // Deleting the 1252 one matches its entry and the disc's sub-category.
        const QList<QListWidgetItem*> found =
            page->lbSubcat->findItems(U("Müsik"), Qt::MatchExactly);
        // findItems finds the decoded text exactly once.
        QCOMPARE(found.size(), 1);
        page->lbSubcat->setCurrentItem(found.front());
        page->btnDelSubCatClick();
        // The entry is removed by its 1252 bytes, and Café's sub-category is cleared in memory and
        // on disk.
        QVERIFY(!base->CategoriesFull.Contains("03" + kSubCat));
        QVERIFY(Cafe().SubCategory.empty());
        QVERIFY(OnDisk(Cafe()).SubCategory.empty());
        // A second spelling of the name is also absent, and the catalogue read anew from base.cdb
        // lacks the entry too.
        QVERIFY(!base->CategoriesFull.Contains("03M\xC3\xBCsik"));
        QVERIFY(!TCDCBase::Create(folder + "base.cdb")->CategoriesFull.Contains("03" + kSubCat));
    }

    void searchJumpFindsTheFolderByItsBytes() {
        Open();
        TCDCDisc& cafe = Cafe();
        cafe.EnsureContent();
        const std::shared_ptr<const DiscContent> tree = cafe.Content;
        // The record of kFile, found by its name bytes among records that are not heads.
        RecIndex file = kNoRec;
        for (RecIndex i = 0; i < tree->Records.size(); ++i)
            if (!tree->Rec(i).IsHead() && tree->Name(i) == kFile)
                file = i;
        QVERIFY(file != kNoRec);
        // The same tree, and a tree read again (other records, same bytes).
        TCDCDisc reread(cafe.Number, base.get());
        reread.LoadContent(false);
        // ShowContentHit must find the folder from either tree, whichever one the hit came from.
        for (const auto& hitTree : {tree, std::shared_ptr<const DiscContent>(reread.Content)}) {
            // Starting from Plain makes each jump switch discs.
            page->GotoDisc(Plain().Index);
            // The hit opens the content tab, selects folder Café in the tree, and selects the
            // file's row in the list.
            QVERIFY(page->ShowContentHit(cafe.Index, hitTree, file));
            QCOMPARE(page->CurrentDisc, &cafe);
            QCOMPARE(page->pcData->currentWidget(), page->tsContent);
            QCOMPARE(page->tvDiscContent->currentIndex().data().toString(), U("Café"));
            const QModelIndex row = page->lvFiles->currentIndex();
            QVERIFY(row.isValid());
            QCOMPARE(page->lvFilesModel->Name(row.row()), U("déjà.txt"));
        }
        // A disc hit shows the root.
        QVERIFY(page->ShowContentHit(cafe.Index, nullptr, kNoRec));
        QCOMPARE(page->tvDiscContent->currentIndex(), page->ContentNodeOf(0));
    }

    void folderTreeOfADiscNested100000Deep() {
        Open();
        constexpr int kDepth = 100000;
        DiscContentBuilder b;
        // 100,000 nested folders with one file at the bottom; the matching EndFolder calls close
        // them.
        for (int i = 0; i < kDepth; ++i)
            b.BeginFolder(std::string("d").append(std::to_string(i)), 0, "");
        b.AddFile("bottom.txt", 1, 0, "");
        for (int i = 0; i < kDepth; ++i)
            b.EndFolder();
        TCDCDisc& disc = Plain();
        disc.Content = b.Finish();
        disc.ContentLoaded = true;
        page->FillFolderTree(disc);
        {
            // The tester lives only in this block, so it checks the model once and then stops
            // watching.
            QAbstractItemModelTester tester(page->tvDiscContentModel,
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        }
        // Down the first levels by hand, as a user expanding folders.
        QModelIndex node = page->ContentNodeOf(0);
        // Each of the first 20 levels has exactly one child. Expanding them one at a time ends at
        // d19, since the names count from d0.
        for (int level = 0; level < 20; ++level) {
            QCOMPARE(page->tvDiscContentModel->rowCount(node), 1);
            node = page->tvDiscContentModel->index(0, 0, node);
            page->tvDiscContent->expand(node);
        }
        QCOMPARE(node.data().toString(), QStringLiteral("d19"));
        // The deepest folder: its row knows its parents without a walk from the top.
        const RecIndex deepest = disc.Content->Rec(disc.Content->Records.size() - 1).Parent;
        const QModelIndex bottom = page->ContentNodeOf(deepest);
        QCOMPARE(bottom.data().toString(), QStringLiteral("d99999"));
        QCOMPARE(bottom.parent().data().toString(), QStringLiteral("d99998"));
        // Selecting that folder fills the list with its one file.
        page->tvDiscContent->setCurrentIndex(bottom);
        QCOMPARE(page->lvFilesModel->Name(0), QStringLiteral("bottom.txt"));
        // The jump to a search hit at the bottom.
        page->GotoDisc(Cafe().Index);
        const auto file = RecIndex(disc.Content->Records.size() - 1);
        QVERIFY(page->ShowContentHit(disc.Index, disc.Content, file));
        QCOMPARE(page->tvDiscContent->currentIndex().data().toString(), QStringLiteral("d99999"));
        QCOMPARE(page->lvFilesModel->Name(page->lvFiles->currentIndex().row()),
                 QStringLiteral("bottom.txt"));
        // Another disc, then the page goes: nothing is torn down recursively.
        page->GotoDisc(Cafe().Index);
        page->GotoDisc(Plain().Index);
        page.reset();
    }

    void expandAllOnAFolderNested30000DeepStaysBounded() {
        Open();
        constexpr int kDepth = 30000;
        // 30,000 empty nested folders, with no file.
        DiscContentBuilder b;
        for (int i = 0; i < kDepth; ++i)
            b.BeginFolder(std::string("d").append(std::to_string(i)), 0, "");
        for (int i = 0; i < kDepth; ++i)
            b.EndFolder();
        TCDCDisc& disc = Plain();
        disc.Content = b.Finish();
        disc.ContentLoaded = true;
        page->FillFolderTree(disc);
        QTreeView* tree = page->tvDiscContent;
        const QModelIndex first = page->tvDiscContentModel->index(0, 0, page->ContentNodeOf(0));
        // The tree gets the first folder as current and keyboard focus, so the key presses below
        // reach it.
        tree->setCurrentIndex(first);
        tree->setFocus();
        QApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tree));
        // Qt's expand-all key: expanded down to the shown depth, the rest stays closed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Asterisk);
        QApplication::processEvents();
        QModelIndex node = first;
        int expandedLevels = 0;
        // Counts expanded levels from the first folder downward. The loop stops at the first
        // closed node, which the "+" test then uses.
        while (node.isValid() && tree->isExpanded(node)) {
            ++expandedLevels;
            node = page->tvDiscContentModel->index(0, 0, node);
        }
        // Expansion stops one level short of kMaxShownDepth, and the label says the deeper folders
        // stay closed.
        QCOMPARE(expandedLevels, FolderTreeView::kMaxShownDepth - 1);
        QVERIFY(page->lblFiles->text().contains(QStringLiteral("stay closed")));
        // "+" on the row at that depth opens nothing more.
        tree->setCurrentIndex(node);
        // Cleared so the text seen next can only come from this key press.
        page->lblFiles->clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus);
        QVERIFY(!tree->isExpanded(node));
        QVERIFY(page->lblFiles->text().contains(QStringLiteral("stay closed")));
        // The page leaves the deep disc before it is destroyed.
        page->GotoDisc(Cafe().Index);
        page.reset();
    }

    void languageSwitchTranslatesTheTextsBuiltByCode() {
        Open();
        ShowCafe();
        // German texts are loaded, and RetranslateTexts re-sets the texts the page builds in code.
        LoadLanguageFile(std::string(TAVREL_BUILD_DIR) + "/resources/1031/interface.lang");
        page->RetranslateTexts();
        QCOMPARE(page->CategoryNode(0)->text(0), QStringLiteral("Archiv"));
        QCOMPARE(page->lvFilesModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Dateiname"));
        // CategoryCaption gives the same text as the node shows.
        QCOMPARE(BasePage::CategoryCaption(9), page->CategoryNode(9)->text(0));
        // English is loaded again, so the language is back to what initTestCase set.
        LoadLanguageFile(std::string(TAVREL_BUILD_DIR) + "/resources/1033/interface.lang");
        page->RetranslateTexts();
        QCOMPARE(page->CategoryNode(0)->text(0), QStringLiteral("Archive"));
    }
};

QTEST_MAIN(CatalogueBytesTest)
#include "catalogue_bytes_uitest.moc"
