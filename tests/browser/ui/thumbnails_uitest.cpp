// The content browser's thumbnail view and the file information's picture, on real widgets,
// offscreen, with a thumbnail file written beside a generated disc.
#include "browser/ui/BasePage.h"
#include "browser/ui/ContentBrowser.h"
#include "browser/ui/UserDialogs.h"
#include "catalogue/Base.h"
#include "catalogue/ChecksumFile.h"
#include "catalogue/Generator.h"
#include "catalogue/ThumbnailFile.h"
#include "localisation/Language.h"
#include "platform/Files.h"
#include "shell/Log.h"
#include "shell/Settings.h"
#include "shell/ui/UiInput.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QImage>
#include <QListView>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <map>

using namespace tavrel;

namespace {

// Encodes a solid-colour image of the given size as JPEG bytes in memory, so the thumbnail file
// holds real pictures whose decoded size the tests can check.
std::string Jpeg(int width, int height, Qt::GlobalColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes.toStdString();
}

} // namespace

class ThumbnailsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Declared before page, so on destruction the page, whose CatalogueSource returns this
    // pointer, goes first.
    std::unique_ptr<TCDCBase> base;
    std::unique_ptr<BasePage> page;
    std::unique_ptr<Settings> settings;
    // Counts information boxes shown through the replaced dialog hooks; each test zeroes it before
    // the action it checks.
    int informations = 0;
    // Size of the picture the last box showed; an empty QSize means the plain box without a
    // picture.
    QSize shownPicture;

    std::string Folder() const { return dir.path().toStdString() + "/"; }

    // Gives each test a fresh catalogue of one generated disc with 20 entries; the page is dropped
    // before the base because its CatalogueSource hands out the base's raw pointer.
    void Open() {
        page.reset();
        base.reset();
        // Wiping and recreating the folder also removes the thumbnail file and settings left by an
        // earlier test.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        GeneratorOptions o;
        o.discs = 1;
        o.entriesPerDisc = 20;
        GenerateCatalogue(Folder(), o);
        base = TCDCBase::Create(Folder() + "base.cdb");
        settings = std::make_unique<Settings>(Folder() + "tavrel.ini");
        page = std::make_unique<BasePage>();
        // The lambda reads the member each time it runs, so it sees the base made by the latest
        // Open.
        page->CatalogueSource = [this] { return base.get(); };
        page->SuggestionFolder = Folder();
        page->CreateCategoryNodes();
        page->BaseRefresh();
    }

    // A folder of pictures as the disc's tree: a sub-folder, "a.jpg" (40 x 30), "b.jpg" whose
    // stored bytes are no JPEG, "c.txt" without a thumbnail, then `many` more pictures. With
    // thumbnails, their file is written for that tree.
    TCDCDisc& Fill(int many, bool thumbnails) {
        DiscContentBuilder b;
        b.BeginFolder("sub", 0, "");
        b.AddFile("inside.jpg", 1, 0, "");
        b.EndFolder();
        b.AddFile("a.jpg", 1000, 0, "");
        b.AddFile("b.jpg", 1000, 0, "");
        b.AddFile("c.txt", 10, 0, "");
        for (int i = 0; i < many; ++i)
            b.AddFile("p" + std::to_string(10000 + i) + ".jpg", 500, 0, "");
        // The generated disc's content is replaced by the tree built above.
        TCDCDisc& disc = base->Disc(0);
        disc.Content = b.Finish();
        disc.ContentLoaded = true;
        if (thumbnails) {
            DiscThumbnails t;
            t.Number = disc.Number;
            // The stamp ties the file to this exact tree; withoutThumbnailsTheToggleShowsIcons
            // relies on a file carrying another tree's stamp being ignored.
            t.Stamp = EntriesStamp(*disc.Content);
            const DiscContent& tree = *disc.Content;
            // Positions count files only, in the order of tree.Records: the head and folders are
            // skipped, and c.txt takes a position without getting an entry.
            std::uint32_t position = 0;
            const std::string small = Jpeg(8, 8, Qt::blue);
            for (RecIndex i = 0; i < tree.Records.size(); ++i) {
                const TCDCFileRec& r = tree.Rec(i);
                if (r.IsHead() || r.IsFolder())
                    continue;
                const std::string_view name = tree.Name(r);
                if (name == "a.jpg")
                    t.Add(position, Jpeg(40, 30, Qt::red));
                else if (name == "b.jpg")
                    t.Add(position, "no picture at all");
                else if (name != "c.txt")
                    t.Add(position, small);
                ++position;
            }
            // Written before FillFolderTree below, which the tests expect to pick the pictures up.
            WriteFileAtomically(ThumbnailFileBeside(disc.ContentFile()), SerializeThumbnails(t));
        } else {
            ::unlink(ThumbnailFileBeside(disc.ContentFile()).c_str());
        }
        page->FillFolderTree(disc);
        return disc;
    }

    // Linear search of the model's rows by name; an invalid index comes back when no row matches,
    // which callers can test with isValid.
    QModelIndex RowNamed(const char* name) const {
        for (int row = 0; row < page->lvFilesModel->rowCount(); ++row)
            if (page->lvFilesModel->Name(row) == QLatin1String(name))
                return page->lvFilesModel->index(row, 0);
        return {};
    }

    // Shows the page at a fixed size on the second data tab and waits until it is exposed, since
    // thumbnails are decoded only for the cells on screen.
    void Show() {
        page->resize(900, 600);
        page->show();
        page->pcData->setCurrentIndex(1);
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    }

private slots:
    // One-time set-up: logging to no file, the interface texts from the build tree, and both
    // information dialogs replaced by counters so no modal box blocks the tests.
    void initTestCase() {
        AppLog::Instance().SetLogFile("");
        LoadLanguageFile(std::string(TAVREL_BUILD_DIR) + "/resources/1033/interface.lang");
        // The plain box resets shownPicture to an empty size, so a case expecting no picture
        // cannot pass on a size left by the previous case.
        Dialogs().Information = [this](QWidget*, const QString&) {
            ++informations;
            shownPicture = QSize();
        };
        Dialogs().InformationWithPicture = [this](QWidget*, const QString&, const QPixmap& p) {
            ++informations;
            shownPicture = p.size();
        };
    }

    // The toggle from the keyboard and with the mouse, kept in the settings; the pictures are
    // decoded only for the cells on screen; files without one show their type icon.
    void toggleShowsPicturesAndIsKept() {
        Open();
        page->UseSettings(settings.get());
        QVERIFY(!page->ThumbnailView());
        // 3000 extra pictures on top of sub, a.jpg, b.jpg and c.txt give 3004 rows; inside.jpg
        // lies in the sub-folder and is not a row here.
        Fill(3000, true);
        Show();
        QAbstractItemModelTester tester(page->lvFilesModel);
        QCOMPARE(page->lvFilesModel->rowCount(), 3004);
        // Nothing is decoded while the detail list is shown.
        QCOMPARE(page->lvFilesModel->ThumbnailsDecoded(), 0);

        uitest::FocusOn(page->tbtnThumbnails);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page->tbtnThumbnails));
        // Space on the focused tool button toggles it as a click would, and the choice is written
        // to the settings at once as "1".
        QVERIFY(uitest::SendKey(Qt::Key_Space));
        QVERIFY(page->ThumbnailView());
        QCOMPARE(page->pcFileViews->currentWidget(), static_cast<QWidget*>(page->lvThumbnails));
        QCOMPARE(settings->ReadString("MAIN", "ThumbnailView", "0"), std::string("1"));
        QTRY_VERIFY(page->lvFilesModel->ThumbnailsDecoded() > 0);
        // Fewer than 300 of 3004 rows decoded shows that decoding follows the visible cells, not
        // the whole list.
        QVERIFY2(page->lvFilesModel->ThumbnailsDecoded() < 300,
                 qPrintable(QString::number(page->lvFilesModel->ThumbnailsDecoded())));

        const QVariant a = RowNamed("a.jpg").data(Qt::DecorationRole);
        QCOMPARE(a.typeId(), QMetaType::QPixmap);
        // The decoration keeps the stored picture's 40 x 30 size.
        QCOMPARE(a.value<QPixmap>().size(), QSize(40, 30));
        // Undecodable bytes, no thumbnail entry and a folder all fall back to the type icon.
        for (const char* none : {"b.jpg", "c.txt", "sub"})
            QCOMPARE(RowNamed(none).data(Qt::DecorationRole).typeId(), QMetaType::QIcon);

        // The detail list keeps its type icons.
        uitest::ClickAt(page->tbtnThumbnails);
        QVERIFY(!page->ThumbnailView());
        QCOMPARE(page->pcFileViews->currentWidget(), static_cast<QWidget*>(page->lvFiles));
        QCOMPARE(RowNamed("a.jpg").data(Qt::DecorationRole).typeId(), QMetaType::QIcon);
        QCOMPARE(settings->ReadString("MAIN", "ThumbnailView", "0"), std::string("0"));

        // The next start shows what was left.
        settings->WriteString("MAIN", "ThumbnailView", "1");
        // Reading the settings again restores the thumbnail view and checks the tool button to
        // match.
        page->UseSettings(settings.get());
        QVERIFY(page->ThumbnailView());
        QVERIFY(page->tbtnThumbnails->isChecked());
        page->hide();
    }

    // The file's information shows its picture; a file without one gets the plain box.
    void informationShowsThePicture() {
        Open();
        Fill(5, true);
        Show();
        page->SetThumbnailView(true);
        QListView* view = page->lvThumbnails;
        view->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view));
        const struct {
            const char* name;
            QSize picture;
        } cases[] = {{"a.jpg", QSize(40, 30)}, {"c.txt", QSize()}, {"b.jpg", QSize()}};
        for (const auto& c : cases) {
            const QModelIndex row = RowNamed(c.name);
            QVERIFY(row.isValid());
            // The row is made current on the thumbnail view, and Return then opens that file's
            // information once.
            view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
            informations = 0;
            QVERIFY(uitest::SendKey(Qt::Key_Return));
            QCOMPARE(informations, 1);
            QCOMPARE(shownPicture, c.picture);
        }
        // A double click on a cell, where a user clicks.
        const QModelIndex a = RowNamed("a.jpg");
        view->scrollTo(a);
        // visualRect is in viewport coordinates, so it is mapped to the view that ClickAt
        // receives.
        const QPoint at = view->viewport()->mapTo(view, view->visualRect(a).center());
        informations = 0;
        // A single click followed by a double click at the same point, as a mouse delivers them;
        // the count of one shows the box opens once.
        uitest::ClickAt(view, at);
        uitest::ClickAt(view, at, Qt::LeftButton, {}, true);
        QCOMPARE(informations, 1);
        QCOMPARE(shownPicture, QSize(40, 30));
        // One selection for both views.
        QCOMPARE(page->lvFiles->currentIndex().row(), a.row());
        QCOMPARE(page->lvFiles->selectionModel()->selectedRows().size(), 1);
        page->hide();
    }

    // No thumbnail file, or one of another tree: the toggle still works, every file shows its
    // type icon.
    void withoutThumbnailsTheToggleShowsIcons() {
        Open();
        Fill(5, false);
        Show();
        page->SetThumbnailView(true);
        QVERIFY(page->ThumbnailView());
        QCOMPARE(RowNamed("a.jpg").data(Qt::DecorationRole).typeId(), QMetaType::QIcon);

        Fill(5, true);
        QCOMPARE(RowNamed("a.jpg").data(Qt::DecorationRole).typeId(), QMetaType::QPixmap);
        // The same names in another tree: the file on disk no longer fits it.
        TCDCDisc& disc = base->Disc(0);
        // Keeps the bytes written for the tree with five extra pictures.
        const std::string kept = ReadWholeFile(ThumbnailFileBeside(disc.ContentFile()));
        // Six extra pictures make a different tree with the same leading names, and remove the
        // thumbnail file.
        Fill(6, false);
        // Puts back the old bytes, whose stamp was taken from the five-picture tree.
        WriteFileAtomically(ThumbnailFileBeside(disc.ContentFile()), kept);
        // Clearing first makes the next fill start from an empty browser.
        page->ClearContentBrowser();
        page->FillFolderTree(disc);
        // The stamp no longer matches the tree, so the file is ignored and a.jpg shows its type
        // icon.
        QCOMPARE(RowNamed("a.jpg").data(Qt::DecorationRole).typeId(), QMetaType::QIcon);
        page->hide();
    }
};

QTEST_MAIN(ThumbnailsTest)
#include "thumbnails_uitest.moc"
