// The "Base" page on real widgets, offscreen, with small generated catalogues.
#include "browser/ui/BasePage.h"
#include "browser/ui/ContentBrowser.h"
#include "browser/ui/UserDialogs.h"
#include "catalogue/Base.h"
#include "catalogue/Generator.h"
#include "localisation/Language.h"
#include "shell/Log.h"
#include "shell/ui/UiInput.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace tavrel;

class BasePageTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // The catalogue under test, opened from the generated files. The page reads it only through
    // CatalogueSource, so it has to outlive the page.
    std::unique_ptr<TCDCBase> base;
    std::unique_ptr<BasePage> page;
    // The reply the replaced Question dialog gives. Each test sets it before an action that may
    // ask.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    // Counts of Question and Information calls, so a test can check how often the page asked or
    // informed without any modal box opening.
    int questions = 0;
    int informations = 0;

    void Open(int discs) {
        // The page goes before the catalogue because its CatalogueSource returns base.get(). The
        // folder is then removed and regenerated, so every test starts from a fresh catalogue of
        // `discs` discs with 50 entries each.
        page.reset();
        base.reset();
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        GeneratorOptions o;
        o.discs = discs;
        o.entriesPerDisc = 50;
        // Paths are joined by plain concatenation, so the folder is passed with its trailing slash
        // and "base.cdb" is appended to it.
        GenerateCatalogue(dir.path().toStdString() + "/", o);
        base = TCDCBase::Create(dir.path().toStdString() + "/base.cdb");
        page = std::make_unique<BasePage>();
        page->CatalogueSource = [this] { return base.get(); };
        page->SuggestionFolder = dir.path().toStdString() + "/";
        // Category nodes are created before BaseRefresh, which places the discs under them.
        page->CreateCategoryNodes();
        page->BaseRefresh();
    }

private slots:
    void initTestCase() {
        AppLog::Instance().SetLogFile("");
        // English texts are loaded so the label checks below ("KB in", "Selected") match.
        LoadLanguageFile(std::string(TAVREL_BUILD_DIR) + "/resources/1033/interface.lang");
        // Both dialogs are swapped for lambdas that count their calls. Question returns `answer`,
        // so no test blocks on a modal box.
        Dialogs().Question = [this](QWidget*, const QString&, const QString&,
                                    QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            ++questions;
            return answer;
        };
        Dialogs().Information = [this](QWidget*, const QString&) { ++informations; };
    }

    void buildsBothViewsAndModelsHold() {
        Open(6);
        // The tree has ten top-level nodes however many discs there are, while the list has one
        // row per disc. The disc shown after the refresh is the one on the first list row.
        QCOMPARE(page->trDiscs->topLevelItemCount(), 10);
        QCOMPARE(page->lvDiscs->topLevelItemCount(), 6);
        QVERIFY(page->CurrentDisc != nullptr);
        QCOMPARE(page->CurrentDisc, BasePage::DiscOf(page->lvDiscs->topLevelItem(0)));
        QVERIFY(!page->InfoChanged); // programmatic filling marks no change
        // Each tester watches its model for the rest of the test, so the sorting and view
        // switching below are also checked against Qt's model rules.
        QAbstractItemModelTester t1(page->trDiscs->model());
        QAbstractItemModelTester t2(page->lvDiscs->model());
        QAbstractItemModelTester t3(page->lvFilesModel);
        QAbstractItemModelTester t4(page->tvDiscContent->model());
        // The list is sorted by caption; two header clicks restore ascending order.
        page->changeDiscsView(page->mi_dvAll);
        // Caption of the first row in ascending order. After one click on the same column
        // ListSortDir is -1, and with 6 discs that caption lands on row 5.
        const QString first = page->lvDiscs->topLevelItem(0)->text(0);
        page->lvDiscsColumnClick(0);
        QCOMPARE(page->ListSortDir, -1);
        QCOMPARE(page->lvDiscs->topLevelItem(5)->text(0), first);
        page->lvDiscsColumnClick(0);
        QCOMPARE(page->lvDiscs->topLevelItem(0)->text(0), first);
        // Switching views keeps the current disc.
        TCDCDisc* current = page->CurrentDisc;
        // The button makes nbDiscs show page 0. CurrentDisc must still be the disc that was
        // current before the switch.
        page->tbtnDiscsViewClick();
        QCOMPARE(page->nbDiscs->currentIndex(), 0);
        QCOMPARE(page->CurrentDisc, current);
    }

    void checkMarksFollowBothWays() {
        Open(4);
        QTreeWidgetItem* item = page->lvDiscs->topLevelItem(1);
        TCDCDisc* disc = BasePage::DiscOf(item);
        // Unchecking the list box clears the disc's SearchMark, and the disc's tree node box
        // follows.
        item->setCheckState(0, Qt::Unchecked);
        QVERIFY(!disc->SearchMark);
        QCOMPARE(page->TreeNodeOf(disc)->checkState(0), Qt::Unchecked);
        QTreeWidgetItem* node = page->TreeNodeOf(disc);
        node->setCheckState(0, Qt::Checked); // as a click on the tree box
        QVERIFY(disc->SearchMark);
        QCOMPARE(item->checkState(0), Qt::Checked);
        // After DoSel(1) no disc is marked and every list box is unchecked.
        page->DoSel(1);
        for (const auto& d : base->Discs) {
            QVERIFY(!d->SearchMark);
            QCOMPARE(page->ListItemOf(d.get())->checkState(0), Qt::Unchecked);
        }
        // A category box cascades to its discs and their marks.
        QTreeWidgetItem* cat = page->TreeNodeOf(disc)->parent();
        // Climbs to the top-level category node, which holds the disc either directly or through a
        // sub-category node.
        while (cat->parent())
            cat = cat->parent();
        // Checking the category box marks the discs under it.
        cat->setCheckState(0, Qt::Checked);
        QVERIFY(disc->SearchMark);
        page->BaseRefresh(); // the boxes show the marks after a rebuild
        for (const auto& d : base->Discs)
            QCOMPARE(page->ListItemOf(d.get())->checkState(0) == Qt::Checked, d->SearchMark);
    }

    void unsavedChangesQuestion() {
        Open(3);
        TCDCDisc* disc = page->CurrentDisc;
        const std::string oldName = disc->Name;
        // One typed key sets InfoChanged and makes the Apply button bold.
        QTest::keyClicks(page->eDiscName, "X");
        QVERIFY(page->InfoChanged);
        QVERIFY(page->btnSaveDiscInfo->font().bold());
        answer = QMessageBox::Cancel;
        // Cancel: AskSaveDiscInfo returns false and the edit stays pending.
        QVERIFY(!page->AskSaveDiscInfo());
        QVERIFY(page->InfoChanged);
        answer = QMessageBox::No;
        // No: it returns true, the edit is dropped, and the field shows the disc's stored name
        // again.
        QVERIFY(page->AskSaveDiscInfo());
        QVERIFY(!page->InfoChanged);
        QCOMPARE(page->eDiscName->text().toStdString(), oldName);
        QCOMPARE(disc->Name, oldName);
        QTest::keyClicks(page->eDiscName, "Y");
        page->eAuthor->setEditText(QStringLiteral("New Author"));
        answer = QMessageBox::Yes;
        // Yes: the typed name and the author set in the combo are written. The disc is found again
        // after the rebuild.
        QVERIFY(page->AskSaveDiscInfo());
        QCOMPARE(disc->Name, oldName + "Y");
        QCOMPARE(page->CurrentDisc, disc); // shown again after the rebuild
        // The header on disk holds the new values.
        TCDCDisc copy(disc->Number, base.get());
        copy.LoadContent(true);
        QCOMPARE(copy.Name, oldName + "Y");
        QCOMPARE(copy.Author, std::string("New Author"));
        // Saving also writes the Publishers.txt suggestion file into SuggestionFolder.
        QVERIFY(QFile::exists(dir.path() + "/Publishers.txt"));
    }

    void contentListFoldersFirstAndLargeTotals() {
        Open(1);
        DiscContentBuilder b;
        // The LL keeps the shift in 64 bits, so the two files are 3 and 2 GiB.
        b.AddFile("a.txt", 3LL << 30, 0, "");
        b.BeginFolder("zfolder", 0, "");
        b.EndFolder();
        b.AddFile("c.txt", 2LL << 30, 0, "");
        TCDCDisc& disc = base->Disc(0);
        disc.Content = b.Finish();
        disc.ContentLoaded = true;
        page->FillFolderTree(disc);
        QAbstractItemModelTester tester(page->lvFilesModel);
        // Three rows: the folder and both files. The folder is on row 0 even though by name it
        // sorts after a.txt.
        QCOMPARE(page->lvFilesModel->rowCount(), 3);
        QVERIFY(page->lvFilesModel->RowAt(0).Folder);
        // Only files count: 5 << 30 = 5,368,709,120 bytes. Divided by 1024 that is the
        // 5,242,880.00 KB in the label, over 2 files.
        QCOMPARE(page->FolderFileBytes, 5LL << 30);
        QCOMPARE(page->lblFiles->text(), QStringLiteral("5,242,880.00 KB in 2 files"));
        page->lvFilesColumnClick(0); // same column: descending
        // Descending order still keeps the folder first, with c.txt before a.txt after it.
        QVERIFY(page->lvFilesModel->RowAt(0).Folder);
        QCOMPARE(page->lvFilesModel->Name(1), QStringLiteral("c.txt"));
        // Selecting every row switches the label to the selection total. It is still 5,242,880.00
        // KB because the folder adds nothing.
        page->lvFiles->selectAll();
        QVERIFY(page->lblFiles->text().startsWith(QStringLiteral("Selected 5,242,880.00 KB")));
    }

    // The file list's columns fit the first folder; a width the user gives stays from folder to
    // folder.
    void fileColumnsKeepTheUsersWidths() {
        Open(1);
        DiscContentBuilder b;
        b.BeginFolder("sub", 0, "");
        b.AddFile("a-file-with-a-long-name.txt", 123456789, 0, "");
        b.EndFolder();
        b.AddFile("b.txt", 1, 0, "");
        TCDCDisc& disc = base->Disc(0);
        disc.Content = b.Finish();
        disc.ContentLoaded = true;
        page->FillFolderTree(disc);
        QHeaderView* header = page->lvFiles->header();
        // A width set by hand on column 1.
        header->resizeSection(1, 217);
        // After filling, the current index is the disc's root node. Expanding it makes the row of
        // the sub folder reachable.
        const QModelIndex root = page->tvDiscContent->currentIndex();
        page->tvDiscContent->expand(root);
        const QModelIndex sub = page->tvDiscContentModel->index(0, 0, root);
        QVERIFY(sub.isValid());
        page->tvDiscContent->setCurrentIndex(sub);
        // The list now shows sub's single file, and column 1 keeps the 217 set above instead of
        // being fitted again.
        QCOMPARE(page->lvFilesModel->rowCount(), 1);
        QCOMPARE(header->sectionSize(1), 217);
    }

    void jumpingToAnotherDiscWithUnappliedEditsAsksOnce() {
        Open(3);
        TCDCDisc* shown = page->CurrentDisc;
        QVERIFY(shown);
        // The other disc is index 0 or 1, whichever is not shown.
        const int other = shown->Index == 0 ? 1 : 0;
        QTest::keyClicks(page->eDiscName, "X");
        QVERIFY(page->InfoChanged);
        // Cancel: one question, and everything stays on the disc being edited.
        questions = 0;
        answer = QMessageBox::Cancel;
        // GotoDisc returns -1 when the question is cancelled.
        QCOMPARE(page->GotoDisc(other), -1);
        QCOMPARE(questions, 1);
        QCOMPARE(page->CurrentDisc, shown);
        QVERIFY(page->InfoChanged);
        // No: one question, and the jump happens.
        questions = 0;
        answer = QMessageBox::No;
        // With No the edit is dropped and the jump happens after that single question.
        page->GotoDisc(other);
        QCOMPARE(questions, 1);
        QVERIFY(page->CurrentDisc);
        QCOMPARE(page->CurrentDisc->Index, other);
    }

    void aSingleClickOnAFileIsNotModal() {
        Open(1);
        DiscContentBuilder b;
        b.BeginFolder("folder", 0, "");
        b.EndFolder();
        b.AddFile("a.txt", 10, 0, "");
        b.AddFile("b.txt", 20, 0, "");
        TCDCDisc& disc = base->Disc(0);
        disc.Content = b.Finish();
        disc.ContentLoaded = true;
        page->FillFolderTree(disc);
        // Shown at a fixed size so the rows have real on-screen rectangles for the clicks, with
        // pcData on page 1 before the list is used.
        page->resize(900, 600);
        page->show();
        page->pcData->setCurrentIndex(1);
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QTreeView* list = page->lvFiles;
        // visualRect is in viewport coordinates. The centre is mapped into the list's own
        // coordinates, which is what ClickAt is given.
        auto rowCentre = [list](int row) {
            return list->viewport()->mapTo(list,
                                           list->visualRect(list->model()->index(row, 0)).center());
        };
        informations = 0;
        // Clicks where a user clicks: a file, then Ctrl+click another file and the folder.
        uitest::ClickAt(list, rowCentre(1));
        uitest::ClickAt(list, rowCentre(2), Qt::LeftButton, Qt::ControlModifier);
        uitest::ClickAt(list, rowCentre(0), Qt::LeftButton, Qt::ControlModifier);
        // The plain click and the two Ctrl+clicks select three rows and raise no Information.
        QCOMPARE(informations, 0);
        QCOMPARE(list->selectionModel()->selectedRows().size(), 3);
        // The information on request: a double click, Enter.
        uitest::ClickAt(list, rowCentre(1));
        // The last argument makes this a double click, which raises one Information.
        uitest::ClickAt(list, rowCentre(1), Qt::LeftButton, {}, true);
        QCOMPARE(informations, 1);
        list->setFocus();
        // Waits until focus has really arrived, so the Return key goes to the list.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        QVERIFY(uitest::SendKey(Qt::Key_Return));
        QCOMPARE(informations, 2);
        page->hide();
    }

    void subCategoriesCreateAndDelete() {
        Open(2);
        // Making CategoryNode(3) current shows the sub-category panel GroupBox1.
        QTreeWidgetItem* music = page->CategoryNode(3);
        page->trDiscs->setCurrentItem(music);
        QVERIFY(page->GroupBox1->isVisibleTo(page.get()));
        Dialogs().InputText = [](QWidget*, const QString&, const QString&) {
            return std::optional<QString>(QStringLiteral("Rock"));
        };
        page->btnCat_CreateSubClick();
        // Sub-categories are stored under a two-digit category prefix: category 3 and "Rock" give
        // "03Rock".
        QVERIFY(base->CategoriesFull.Contains("03Rock"));
        Dialogs().InputText = [](QWidget*, const QString&, const QString&) {
            return std::optional<QString>(QStringLiteral("ROCK"));
        };
        // "ROCK" differs only in case and is not added, so one entry stays and the panel lists
        // one.
        page->btnCat_CreateSubClick();
        QCOMPARE(base->CategoriesFull.size(), std::size_t(1));
        QCOMPARE(page->lbSubcat->count(), 1);
        // A disc of another category with the same sub-category name keeps it.
        base->Disc(0).SetCategory(3);
        base->Disc(0).SubCategory = "Rock";
        base->Disc(1).SetCategory(4);
        base->Disc(1).SubCategory = "Rock";
        // The rebuild puts disc 0 under a "Rock" node in category 3.
        page->BaseRefresh();
        QCOMPARE(page->TreeNodeOf(&base->Disc(0))->parent()->text(0), QStringLiteral("Rock"));
        page->trDiscs->setCurrentItem(page->CategoryNode(3));
        page->lbSubcat->setCurrentRow(0);
        // Deleting category 3's entry clears the sub-category only on discs of category 3. Disc 1
        // in category 4 keeps "Rock", and disc 0 moves back directly under its category node.
        page->btnDelSubCatClick();
        QVERIFY(!base->CategoriesFull.Contains("03Rock"));
        QVERIFY(base->Disc(0).SubCategory.empty());
        QCOMPARE(base->Disc(1).SubCategory, std::string("Rock"));
        QCOMPARE(page->TreeNodeOf(&base->Disc(0))->parent(), page->CategoryNode(3));
    }
};

QTEST_MAIN(BasePageTest)
#include "basepage_uitest.moc"
