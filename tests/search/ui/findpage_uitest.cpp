// The "Find Files" page inside the main window, offscreen: the "Start search" rules, the type
// switching on typed characters, the history, cancel through the progress window, sorting,
// the preview, the jump to a hit and the export in the shown order.
#include "browser/ui/BrowserText.h"
#include "catalogue/Base.h"
#include "catalogue/ChecksumFile.h"
#include "catalogue/Disc.h"
#include "catalogue/DosTime.h"
#include "catalogue/ThumbnailFile.h"
#include "localisation/Language.h"
#include "platform/Files.h"
#include "search/ui/FindPage.h"
#include "shell/Log.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Progress.h"
#include "shell/ui/UiTestSupport.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QClipboard>
#include <QCollator>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>
#include <numeric>
#include <tuple>

using namespace tavrel;
using namespace tavrel::uitest;

namespace {

// The language file that init writes and loads. Column 1 gets its caption "Datei" from here, while
// column 3 has no entry and keeps "Path". The cancel, export and tooltip tests check the texts
// built from these messages; the tooltip expects each "\n" in founded_hint to come out as a CR LF
// break.
const QByteArray kEnglish = "[language]\nCHARSET=1\n"
                            "[MESSAGES]\n"
                            "search_for=Searching for \"%s\"\n"
                            "search_status=\\ - %d found\n"
                            "search_proc=Looking through %s\n"
                            "search_cancel=The search was cancelled.\n"
                            "founded_hint=%s\\nFolder: %s\\nDisc: %s\\nSize: %s\n"
                            "nf2=The folder \"%s\" was not found on the disc \"%s\".\n"
                            "exported=%d rows have been exported.\n"
                            "[frmMain]\n"
                            "lvFounded.column1=Datei\n";

// Numbers the disc with the base's next free number and marks its content as loaded. The disc size
// is taken from the tree's TotalSize. The shared pointer is returned so tests can compare Content
// pointers with what the page hands over.
std::shared_ptr<TCDCDisc> AddDisc(TCDCBase& base, const std::string& name,
                                  std::shared_ptr<DiscContent> content) {
    auto disc = std::make_shared<TCDCDisc>(base.NewDiscNumber(), &base);
    disc->Name = name;
    disc->Content = std::move(content);
    disc->ContentLoaded = true;
    disc->Size = disc->Content->TotalSize();
    base.AddDisc(disc);
    return disc;
}

// Alpha: Music/Rock/ten.mp3 (5), nine.mp3 (6), big.iso (7). beta: Zed.mp3 (1), Docs/a.mp3 (4).
std::shared_ptr<DiscContent> AlphaTree() {
    // Rock is nested inside Music, so ten.mp3's path is "Music/Rock/". nine.mp3 and big.iso are
    // added after both folders close, so they sit at the root with an empty path.
    DiscContentBuilder b;
    b.BeginFolder("Music", 0, "");
    b.BeginFolder("Rock", 0, "");
    b.AddFile("ten.mp3", 10, 0, "");
    b.EndFolder();
    b.EndFolder();
    b.AddFile("nine.mp3", 9, 0, "");
    // 5,000,000,000 does not fit in 32 bits. This file is the one the thousands-separator test
    // finds.
    b.AddFile("big.iso", 5000000000LL, 0, "");
    return b.Finish();
}

// The sizes 100 and 1 here, with 10 and 9 from Alpha, give the size order 1, 9, 10, 100 that the
// sort and export tests expect.
std::shared_ptr<DiscContent> BetaTree() {
    DiscContentBuilder b;
    b.AddFile("Zed.mp3", 100, 0, "");
    b.BeginFolder("Docs", 0, "");
    b.AddFile("a.mp3", 1, 0, "");
    b.EndFolder();
    return b.Finish();
}

// Reads the display text of one column, row by row, through the page's model. Model() is reached
// through a const_cast, so this helper must only read.
QStringList Column(const FindPage& page, int column) {
    QStringList out;
    auto& model = const_cast<FindPage&>(page).Model();
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, column).data().toString();
    return out;
}

// Takes the list by value, so the caller's list is left unchanged.
QStringList Reversed(QStringList list) {
    std::reverse(list.begin(), list.end());
    return list;
}

} // namespace

// Each slot gets a fresh private home, language, main window and two discs from init, and cleanup
// discards them.
class FindPageTest : public QObject {
    Q_OBJECT
private slots:
    // The order matters. The language and export templates are written and loaded before TfrmMain
    // is built, and the locale is set to en_US so sizes show with commas. Alpha is added first, so
    // it is disc index 0 in the hooks.
    void init() {
        home = std::make_unique<PrivateHome>();
        WriteLanguage(home->programFolder, QStringLiteral("1033"), QStringLiteral("English"),
                      kEnglish);
        const QString lang = home->programFolder + QStringLiteral("/resources/1033/");
        // The export header takes the search text. Each row takes four fields: disc, name, size
        // and path. The expected file in exportWritesTheShownOrder shows how these lines end up.
        WriteText(lang + QStringLiteral("export_htm.template1"), "<h1>%s</h1>\n");
        WriteText(lang + QStringLiteral("export_htm.item"), "<tr>%s|%s|%s|%s</tr>\n");
        WriteText(lang + QStringLiteral("export_htm.template2"), "</html>\n");
        LoadLanguage(kDefaultLanguage);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        w = std::make_unique<TfrmMain>(StartOptions{});
        alpha = AddDisc(w->Catalogue(), "Alpha", AlphaTree());
        beta = AddDisc(w->Catalogue(), "beta", BetaTree());
        page = w->tsFind;
        // The tester checks the model's consistency on every change and fails the running test
        // through QtTest.
        tester = std::make_unique<QAbstractItemModelTester>(
            &page->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first activation shows the "Base" page: let it happen before the tests.
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTRY_VERIFY(!w->FirstActivationPending);
        // Page 1 is the Find page.
        w->SelectPage(1);
        errors.clear();
        messages.clear();
        // Errors and messages are collected into lists instead of being shown, so no dialog blocks
        // an offscreen run and tests can count them.
        page->ReportError = [this](const QString& text) { errors << text; };
        page->ShowMessage = [this](const QString& text) { messages << text; };
    }
    // Resets in reverse order of creation. The tester watches the page's model, so it must go
    // before the window that owns that model.
    void cleanup() {
        tester.reset();
        w.reset();
        home.reset();
    }

    // Besides the captions, this pins the defaults other tests rely on: expression type 0, sizes 1
    // and 100, and minimum unit index 2.
    void columnCaptionsComeFromTheLanguage() {
        QCOMPARE(page->Model().headerData(1, Qt::Horizontal).toString(), QStringLiteral("Datei"));
        QCOMPARE(page->Model().headerData(3, Qt::Horizontal).toString(), QStringLiteral("Path"));
        QCOMPARE(page->cbExprType->currentIndex(), 0);
        QCOMPARE(page->eMinSize->value(), 1);
        QCOMPARE(page->eMaxSize->value(), 100);
        QCOMPARE(page->cbMinType->currentIndex(), 2);
        QCOMPARE(page->gbSearchResults->title(), QStringLiteral("Search results       "));
    }

    // QTRY waits because focus arrives through the event loop after the page switch, not at once.
    void findCommandFocusesTheSearchBox() {
        w->SelectPage(0);
        w->MenuItem(QStringLiteral("Find1"))->Click();
        QCOMPARE(w->pcGeneral->currentIndex(), 1);
        QTRY_VERIFY(page->cbFind->hasFocus());
    }

    // With the search box empty the button is off, whatever the limits.
    void startSearchFollowsTextAndSizeLimits() {
        QVERIFY(!page->btnFind->isEnabled());
        page->cbFind->setEditText(QStringLiteral("x"));
        QVERIFY(page->btnFind->isEnabled());
        // 5 Mbytes minimum, 1 Mbytes maximum: no size can pass.
        page->eMinSize->setValue(5);
        page->cbUseMin->setChecked(true);
        QVERIFY(page->btnFind->isEnabled());
        page->cbUseMax->setChecked(true);
        page->eMaxSize->setValue(1);
        QVERIFY(!page->btnFind->isEnabled());
        // Units count: 5 Mbytes against 6000 Kbytes is fine, 4000 Kbytes is not.
        page->cbMaxType->setCurrentIndex(1);
        page->eMaxSize->setValue(6000);
        QVERIFY(page->btnFind->isEnabled());
        page->eMaxSize->setValue(4000);
        QVERIFY(!page->btnFind->isEnabled());
        // With the minimum off, any maximum can be met again.
        page->cbUseMin->setChecked(false);
        QVERIFY(page->btnFind->isEnabled());
        page->cbFind->setEditText(QString());
        QVERIFY(!page->btnFind->isEnabled());

        // Enter runs the search even with the button disabled: limits that nothing passes leave
        // only the disc hits.
        page->cbUseMin->setChecked(true);
        page->cbMaxType->setCurrentIndex(2);
        page->eMaxSize->setValue(1);
        page->cbFind->setEditText(QStringLiteral("a"));
        page->cbExprType->setCurrentIndex(2);
        QVERIFY(!page->btnFind->isEnabled());
        QTest::keyClick(page->cbFind->lineEdit(), Qt::Key_Return);
        QCOMPARE(Column(*page, 0), (QStringList{"Alpha", "beta"}));
        QCOMPARE(Column(*page, 1), (QStringList{"", ""}));
        QVERIFY(page->gbSearchResults->isVisibleTo(page));
        QVERIFY(page->btnPrintResults->isEnabled());
    }

    // The four hits are ten.mp3, nine.mp3, Zed.mp3 and a.mp3.
    void enterWhereTheUserTypesRunsTheSearchAndOpensAHit() {
        // Keys go to the focus widget, as on a real display: the combo box, not its line edit.
        page->cbExprType->setCurrentIndex(0);
        page->cbFind->lineEdit()->clear();
        FocusOn(page->cbFind);
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        QVERIFY(SendText(QStringLiteral("*.mp3")));
        QCOMPARE(page->cbFind->currentText(), QStringLiteral("*.mp3"));
        QCOMPARE(page->Model().rowCount(), 0);
        QVERIFY(SendKey(Qt::Key_Return));
        QCOMPARE(page->Model().rowCount(), 4);
        QVERIFY(page->gbSearchResults->isVisibleTo(page));

        // Enter on a hit in the list opens it like a double click.
        int shownDisc = -1;
        // The hook returns false and only records the disc. Row 0 under the default disc sort is
        // an Alpha row, hence disc index 0.
        w->Hooks.ShowContentHit = [&](int discIndex, const std::shared_ptr<const DiscContent>&,
                                      RecIndex) {
            shownDisc = discIndex;
            return false;
        };
        page->lvFounded->setCurrentIndex(page->Model().index(0, 0));
        FocusOn(page->lvFounded);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page->lvFounded));
        // Key_Enter is the keypad key, unlike the Key_Return used on the search box.
        QVERIFY(SendKey(Qt::Key_Enter));
        QCOMPARE(shownDisc, 0);
        w->Hooks.ShowContentHit = nullptr;
    }

    // Puts "*Zed*" into the history, so it is a candidate for completion when "*" is typed.
    void completionSuggestsButEnterSearchesWhatWasTyped() {
        page->cbExprType->setCurrentIndex(0);
        page->cbFind->setEditText(QStringLiteral("*Zed*"));
        page->FindItems();
        QCOMPARE(page->Model().rowCount(), 1);
        // "*" and Enter searches "*", not the earlier "*Zed*" that begins the same way.
        page->cbFind->lineEdit()->clear();
        FocusOn(page->cbFind);
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        QVERIFY(SendText(QStringLiteral("*")));
        QCOMPARE(page->cbFind->currentText(), QStringLiteral("*"));
        // A suggestion list, when shown, takes the press; the release goes to the box.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            QTest::keyPress(popup, Qt::Key_Return);
            QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);
        } else {
            QVERIFY(SendKey(Qt::Key_Return));
        }
        QCOMPARE(page->cbFind->currentText(), QStringLiteral("*"));
        // "*" matches big.iso, the folders and more, so the count exceeds the four mp3 files.
        QVERIFY(page->Model().rowCount() > 4); // every file and folder, not Zed.mp3 alone
    }

    void typedCharactersSwitchTheTypeButPastingDoesNot() {
        QLineEdit* edit = page->cbFind->lineEdit();
        struct Case {
            int before;
            const char* typed;
            int after;
        };
        // Each case lists the type before typing, the keys typed and the type after. Typing "*" or
        // "?" switches type 2 to 0 but leaves type 1 alone, and a backslash switches 0 or 2 to 1.
        // Plain letters change nothing, and the text is never altered.
        const Case cases[] = {
            {2, "ab*", 0}, {2, "a?", 0}, {1, "a*", 1}, {0, "x\\", 1}, {2, "a\\d", 1}, {2, "abc", 2},
        };
        for (const Case& c : cases) {
            edit->clear();
            page->cbExprType->setCurrentIndex(c.before);
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
            QCOMPARE(page->cbExprType->currentIndex(), c.after);
            QCOMPARE(edit->text(), QString::fromLatin1(c.typed));
        }
        edit->clear();
        page->cbExprType->setCurrentIndex(2);
        // Ctrl+V pastes wildcard and backslash characters in one go and leaves type 2 selected.
        QGuiApplication::clipboard()->setText(QStringLiteral("a*b\\c?"));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), QStringLiteral("a*b\\c?"));
        QCOMPARE(page->cbExprType->currentIndex(), 2);
    }

    void historyKeepsTheLastHundredIgnoringCase() {
        page->cbExprType->setCurrentIndex(2);
        // This loop runs 101 searches, p0 to p100. With a cap of 100 the oldest, p0, is dropped,
        // so p1 is at the front.
        for (int i = 0; i <= 100; ++i) {
            page->cbFind->setEditText(QStringLiteral("p%1").arg(i));
            page->FindItems();
        }
        // "P100" matches the stored "p100" ignoring case. It adds no entry, the stored spelling
        // stays "p100", and the box still shows what was typed.
        page->cbFind->setEditText(QStringLiteral("P100"));
        page->FindItems();
        const auto history = page->History();
        QCOMPARE(history.size(), std::size_t{100});
        QCOMPARE(history.front(), std::string("p1"));
        QCOMPARE(history.back(), std::string("p100"));
        QCOMPARE(page->cbFind->currentText(), QStringLiteral("P100"));
    }

    void invalidExpressionKeepsTheFormerHits() {
        // The default expression type, 0, finds the four mp3 files.
        page->cbFind->setEditText(QStringLiteral("*.mp3"));
        page->FindItems();
        QCOMPARE(page->Model().rowCount(), 4);
        page->cbExprType->setCurrentIndex(0);
        // "a(b" is rejected under type 0. It reports one error, leaves the four earlier rows in
        // the model, hides the results box and re-enables the window. The text is still added to
        // the history.
        page->cbFind->setEditText(QStringLiteral("a(b"));
        page->FindItems();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(page->Model().rowCount(), 4);
        QVERIFY(page->gbSearchResults->isHidden());
        QVERIFY(w->isEnabled());
        QCOMPARE(page->History().back(), std::string("a(b"));
    }

    // Alpha and beta plus 40 copies of BetaTree make 42 discs with two mp3 files each, 84 hits in
    // all. Fewer rows than that proves the search stopped early.
    void cancelThroughTheProgressWindow() {
        // Enough discs that the search is still running when Cancel arrives.
        for (int i = 0; i < 40; ++i)
            AddDisc(w->Catalogue(), "More" + std::to_string(i), BetaTree());
        TfrmProgress* progress = w->ProgressWindow();
        bool sawDisabled = false;
        bool sawProgress = false;
        // FindItems runs while this zero-delay timer fires, so the search must process events as
        // it goes. The callback checks the window and progress state mid-search and then clicks
        // Cancel.
        QTimer::singleShot(0, this, [&] {
            sawDisabled = !w->isEnabled() && page->Searching();
            sawProgress = progress->isVisible() && progress->isEnabled() &&
                          progress->windowTitle().startsWith(QStringLiteral("Searching for"));
            QTest::mouseClick(progress->btnCancel, Qt::LeftButton);
        });
        page->cbFind->setEditText(QStringLiteral("*.mp3"));
        page->FindItems();
        QVERIFY(sawDisabled);
        QVERIFY(sawProgress);
        QVERIFY(page->LastOutcome().Cancelled);
        QVERIFY(page->Model().rowCount() < 2 * 42);
        QVERIFY(!progress->isVisible());
        QVERIFY(w->isEnabled());
        QVERIFY(w->mmLog->toPlainText().contains(QStringLiteral("The search was cancelled.")));
        // "item(s) found!" is not in kEnglish, so it comes from the built-in text.
        QVERIFY(w->mmLog->toPlainText().contains(QStringLiteral("item(s) found!")));
    }

    // The sizes follow a change of language (its thousands separator) without a new search.
    void sizesFollowTheLanguagesThousandsSeparator() {
        // Under en_US the size column shows commas, and after switching to German it shows dots.
        // The LanguageChanged hook redraws the existing rows.
        page->cbFind->setEditText(QStringLiteral("big.iso"));
        page->FindItems();
        QCOMPARE(Column(*page, kColSize), QStringList{QStringLiteral("5,000,000,000")});
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        w->Hooks.LanguageChanged();
        QCOMPARE(Column(*page, kColSize), QStringList{QStringLiteral("5.000.000.000")});
        // The default locale is process-wide, so it is put back for the rest of this test's run.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void sortsByEveryColumnBothWays() {
        page->cbFind->setEditText(QStringLiteral("*.mp3"));
        page->FindItems();
        QCOMPARE(page->Model().rowCount(), 4);
        // Collation order puts "Zed.mp3" last, whereas byte order would put it before lowercase
        // names.
        const QStringList names{"a.mp3", "nine.mp3", "ten.mp3", "Zed.mp3"}; // locale order
        const QStringList sizes{"1", "9", "10", "100"};
        const QStringList paths{"", "", "Docs/", "Music/Rock/"};
        const QStringList discs{"Alpha", "Alpha", "beta", "beta"};
        // As the arrow on "Disc" says, and each disc's hits by folder and name, not in the order
        // the disc stores them (ten.mp3 in Music/Rock comes first there).
        QCOMPARE(page->lvFounded->header()->sortIndicatorSection(), int(kColDisc));
        QVERIFY(page->lvFounded->header()->isSortIndicatorShown());
        QCOMPARE(Column(*page, kColName),
                 (QStringList{"nine.mp3", "ten.mp3", "Zed.mp3", "a.mp3"}));

        // The first click on a column sorts ascending, and a second click on the same column
        // reverses it.
        page->lvFoundedColumnClick(kColName);
        QCOMPARE(Column(*page, kColName), names);
        page->lvFoundedColumnClick(kColName);
        QCOMPARE(Column(*page, kColName), Reversed(names));
        QCOMPARE(page->lvFounded->header()->sortIndicatorOrder(), Qt::DescendingOrder);

        // A click on the header itself.
        QHeaderView* header = page->lvFounded->header();
        // Five pixels into the Size section and five down from the top keeps the click inside that
        // header section.
        const QPoint sizeHeader(header->sectionViewportPosition(kColSize) + 5, 5);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
        QCOMPARE(Column(*page, kColSize), sizes);
        QCOMPARE(header->sortIndicatorSection(), kColSize);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
        QCOMPARE(Column(*page, kColSize), Reversed(sizes));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

        page->lvFoundedColumnClick(kColPath);
        QCOMPARE(Column(*page, kColPath), paths);
        page->lvFoundedColumnClick(kColPath);
        QCOMPARE(Column(*page, kColPath), Reversed(paths));
        page->lvFoundedColumnClick(kColDisc);
        QCOMPARE(Column(*page, kColDisc), discs);
        page->lvFoundedColumnClick(kColDisc);
        QCOMPARE(Column(*page, kColDisc), Reversed(discs));
        // "Name" again sorts the way it went last: descending.
        page->lvFoundedColumnClick(kColName);
        QCOMPARE(Column(*page, kColName), Reversed(names));
        // A new search puts its rows in the current order.
        page->FindItems();
        QCOMPARE(Column(*page, kColName), Reversed(names));
    }

    // The list's order, at fill time and after a click, is FoundItems::Compare's with the user's
    // collation: discs named alike but for case, equal names in several folders, names that
    // differ only in case or in accents, a name that is not UTF-8, disc hits among the files.
    void sortsLikeTheCollationForEveryColumnAndDirection() {
        // The "alpha" disc holds three folders whose names differ only in case or accent. Each
        // folder has five files of size 7, with a duplicated "a.mp3" and names differing only in
        // case or accent. At the root are a name that is not UTF-8 and Ba.mp3 at 5,000,000,000, so
        // most sizes tie.
        DiscContentBuilder b;
        for (const char* folder : {"Music", "music", "\xC3\xA9t\xC3\xA9"}) {
            b.BeginFolder(folder, 0, "");
            for (const char* name : {"a.mp3", "A.mp3",
                                     "\xC3\xA1"
                                     "a.mp3",
                                     "ba.mp3", "a.mp3"})
                b.AddFile(name, 7, 0, "");
            b.EndFolder();
        }
        b.AddFile("\xFF"
                  "a.mp3",
                  7, 0, "");
        b.AddFile("Ba.mp3", 5000000000LL, 0, "");
        AddDisc(w->Catalogue(), "alpha", b.Finish());
        // Two discs named alike except for case, plus a third whose name is accented.
        AddDisc(w->Catalogue(), "Alpha", BetaTree());
        AddDisc(w->Catalogue(), "b\xC3\xA9ta", AlphaTree());

        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseSensitive);
        // Turns the collator's result into -1, 0 or 1, the form Compare expects from a collate
        // function.
        const CollateFn collate = [&](std::string_view x, std::string_view y) {
            const int c = collator.compare(ShowBytes(x), ShowBytes(y));
            return (c > 0) - (c < 0);
        };
        SearchRequest request;
        request.Text = "*a*"; // folders without an "a": the search goes into them
        FoundItems found;     // the rows in the order the search delivers them
        // Runs the library search directly to get the rows in delivery order, as a reference for
        // the page's results.
        tavrel::FindItems(w->Catalogue(), request, found);
        QVERIFY(found.size() > 20);
        // A row is identified by its disc, whether it is a disc hit, and its node, so two orders
        // can be compared regardless of positions.
        auto identity = [](const recFoundItem& r) {
            return std::make_tuple(r.Disc.get(), r.IsDisc, r.Node);
        };
        // The rows of from, stably sorted with Compare.
        auto expected = [&](const FoundItems& from, int column, int direction) {
            std::vector<std::size_t> order(from.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
                const int c = from.Compare(x, y, column, collate) * direction;
                // On the size column, equal sizes stay in their input order. On other columns,
                // ties are broken by disc, path and name, always ascending whatever the direction;
                // the sorted column itself is skipped in that chain.
                if (c != 0 || column == kColSize)
                    return c < 0;
                // Ties: by disc, folder and name, ascending.
                for (const int tie : {kColDisc, kColPath, kColName})
                    if (const int t = tie == column ? 0 : from.Compare(x, y, tie, collate); t != 0)
                        return t < 0;
                return false;
            });
            std::vector<decltype(identity(from[0]))> v;
            for (std::size_t i : order)
                v.push_back(identity(from[i]));
            return v;
        };
        auto shown = [&] {
            std::vector<decltype(identity(found[0]))> v;
            const FoundItems& items = page->Model().Items();
            for (std::size_t i = 0; i < items.size(); ++i)
                v.push_back(identity(items[i]));
            return v;
        };
        page->cbExprType->setCurrentIndex(0);
        page->cbFind->setEditText(QStringLiteral("*a*"));
        page->FindItems();
        for (int column = 0; column < kFoundColumnCount; ++column) {
            for (int direction : {1, -1}) {
                const QByteArray where =
                    QByteArray::number(column) + " " + QByteArray::number(direction);
                // A click sorts the shown rows (equal ones keep their places)...
                FoundItems before = page->Model().Items();
                page->lvFoundedColumnClick(column);
                // The first click on a column may give the other direction. In that case the
                // snapshot is retaken and the column clicked again, so each pass checks the wanted
                // direction.
                if (page->SortState().Direction() != direction) {
                    before = page->Model().Items();
                    page->lvFoundedColumnClick(column);
                }
                QCOMPARE(page->SortState().Direction(), direction);
                QVERIFY2(shown() == expected(before, column, direction), where.constData());
                // ... a new search sorts the rows as the search delivers them.
                page->FindItems();
                QCOMPARE(page->Model().Items().size(), found.size());
                QVERIFY2(shown() == expected(found, column, direction), where.constData());
            }
        }
    }

    void localeRanksFollowTheCollator() {
        // The list covers case and accent variants, a duplicated "a", the empty string, a byte
        // that is not UTF-8, and "10" against "9".
        const std::vector<std::string> texts{"b",  "B",    "a", "\xC3\xA1", "A",  "", "a", "a b",
                                             "ab", "\xFF", "Z", "\xC3\xA4", "10", "9"};
        const std::vector<std::string_view> views(texts.begin(), texts.end());
        const std::vector<std::uint32_t> ranks = LocaleRanks(views);
        QCOMPARE(ranks.size(), texts.size());
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseSensitive);
        // For every ordered pair, comparing the ranks must give the same sign as the collator.
        // This implies equal texts, such as the two "a" entries, get equal ranks.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            for (std::size_t j = 0; j < texts.size(); ++j) {
                const int c = collator.compare(ShowBytes(texts[i]), ShowBytes(texts[j]));
                const int r = (ranks[i] > ranks[j]) - (ranks[i] < ranks[j]);
                QVERIFY2((c > 0) - (c < 0) == r, (texts[i] + " / " + texts[j]).c_str());
            }
        }
        QVERIFY(LocaleRanks({}).empty());
    }

    // Type 2 with "MP" matches the lowercase "mp3" names, so case is ignored.
    void plainTextPreviewHighlightsTheFirstMatch() {
        page->cbExprType->setCurrentIndex(2);
        page->cbFind->setEditText(QStringLiteral("MP"));
        page->FindItems();
        QVERIFY(!page->gbSearchResults->isHidden());
        page->lvFoundedColumnClick(kColName); // a.mp3, nine.mp3, ten.mp3, Zed.mp3
        page->lvFounded->setCurrentIndex(page->Model().index(1, 0));
        QCOMPARE(page->eSRMatch->toPlainText(), QStringLiteral("nine.mp3"));
        auto formatAt = [&](int position) {
            QTextCursor cursor(page->eSRMatch->document());
            // charFormat reports the format of the character before the cursor, so position + 1
            // reads the character at position.
            cursor.setPosition(position + 1); // the format of the character before the cursor
            return cursor.charFormat();
        };
        // In "nine.mp3", positions 5 and 6 are "m" and "p", the match. Positions 0, 4 and 7 are
        // outside it: bold only, not red or underlined.
        for (int i : {5, 6}) {
            QCOMPARE(formatAt(i).foreground().color(), QColor(Qt::red));
            QVERIFY(formatAt(i).fontUnderline());
            QVERIFY(formatAt(i).font().bold());
        }
        for (int i : {0, 4, 7}) {
            QVERIFY(formatAt(i).foreground().color() != QColor(Qt::red));
            QVERIFY(!formatAt(i).fontUnderline());
            QVERIFY(formatAt(i).font().bold());
        }
        QVERIFY(!page->eSRMatch->textCursor().hasSelection());
        // nine.mp3 sits at the root, so the Folder line is empty.
        QCOMPARE(page->lvFounded->toolTip(),
                 QStringLiteral("nine.mp3\r\nFolder: \r\nDisc: Alpha\r\nSize: 9"));
    }

    void doubleClickJumpsToTheHit() {
        // The content browser's side is the page's (basepage_uitest); here: what is handed over.
        int shownDisc = -1;
        std::shared_ptr<const DiscContent> shownTree;
        // 99 is not a record index any call here should hand over, so it shows whether the hook
        // ran and set the record.
        RecIndex shownRecord = 99;
        // The hook records what is handed over, switches to page 0 and returns true. The test then
        // checks that the page index stays 0 after the jump.
        w->Hooks.ShowContentHit = [&](int discIndex, const std::shared_ptr<const DiscContent>& tree,
                                      RecIndex record) {
            shownDisc = discIndex;
            shownTree = tree;
            shownRecord = record;
            w->SelectPage(0);
            return true;
        };
        page->cbFind->setEditText(QStringLiteral("*.mp3"));
        page->FindItems();
        page->lvFoundedColumnClick(kColName); // a.mp3, nine.mp3, ten.mp3, Zed.mp3

        // After the name sort, row 2 is ten.mp3 and row 1 is nine.mp3. Their records are 5 and 6
        // in Alpha's tree, and both are on disc 0.
        for (const auto& [row, record] : {std::pair{2, RecIndex{5}}, std::pair{1, RecIndex{6}}}) {
            // Each pass starts from the Find page, because the previous jump left page 0 showing.
            w->SelectPage(1);
            page->lvFounded->setCurrentIndex(page->Model().index(row, 0));
            page->lvFoundedDblClick();
            QCOMPARE(shownDisc, 0);
            QCOMPARE(w->pcGeneral->currentIndex(), 0);
            QCOMPARE(shownTree.get(), alpha->Content.get());
            QCOMPARE(shownRecord, record);
        }

        // Through a real double click on the row of a disc hit.
        page->cbExprType->setCurrentIndex(2);
        // Type 2 matches the disc name "Alpha" and no file, giving a single disc-hit row.
        page->cbFind->setEditText(QStringLiteral("alpha"));
        w->SelectPage(1);
        page->FindItems();
        QCOMPARE(page->Model().rowCount(), 1);
        const QRect rect = page->lvFounded->visualRect(page->Model().index(0, 1));
        // The single click makes the row current before the double click opens it.
        QTest::mouseClick(page->lvFounded->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(page->lvFounded->viewport(), Qt::LeftButton, {}, rect.center());
        // A disc hit hands over no tree and no record.
        QCOMPARE(shownTree, nullptr);
        QCOMPARE(shownRecord, kNoRec);
    }

    // "Search in:" and the date range, set from the keyboard and the mouse as a user sets them.
    void searchInAndTheDateRangeFromKeysAndClicks() {
        // Each date is packed as a DOS date and time at noon.
        auto day = [](int y, int m, int d) { return PackDosDateTime({y, m, d, 12, 0, 0}); };
        DiscContentBuilder b;
        // beach.jpg's file date is 2010, but its details hold a 2004 capture date. canon.txt
        // matches only by name and has no details. new.jpg's file and detail dates are both in
        // 2005.
        b.BeginFolder("pictures", day(2004, 7, 1), "");
        b.AddFile("beach.jpg", 3000, day(2010, 1, 1),
                  "taken 2004-07-02 09:15:31 \xC2\xB7 Canon EOS 300D");
        b.AddFile("canon.txt", 10, day(2004, 5, 5), "");
        b.AddFile("new.jpg", 10, day(2005, 3, 1), "taken 2005-02-01 10:00:00 \xC2\xB7 Canon");
        b.EndFolder();
        AddDisc(w->Catalogue(), "Gamma", b.Finish());

        QCOMPARE(page->cbSearchIn->currentIndex(), 0);
        QCOMPARE(page->cbSearchIn->currentText(), QStringLiteral("names and details"));
        QVERIFY(!page->cbUseDateFrom->isChecked());
        QVERIFY(!page->cbUseDateBefore->isChecked());

        // Tab runs from the search box through the new fields in the order they are shown.
        FocusOn(page->cbFind);
        QList<QWidget*> order;
        // Sends up to 60 Tabs and records each distinct focus widget in turn, stopping after 16.
        for (int i = 0; i < 60 && order.size() < 16; ++i) {
            QWidget* now = QApplication::focusWidget();
            if (order.isEmpty() || order.back() != now)
                order << now;
            SendKey(Qt::Key_Tab);
        }
        order.removeAll(page->btnFind); // off while the search box is empty
        const QList<QWidget*> want{page->cbSearchIn, page->cbOnlyNames,     page->cbUseMin,
                                   page->eMinSize,   page->cbMinType,       page->cbUseDateFrom,
                                   page->eDateFrom,  page->cbUseMax,        page->eMaxSize,
                                   page->cbMaxType,  page->cbUseDateBefore, page->eDateBefore};
        // The expected fields must follow "Search in:" one after another in exactly this order.
        int at = static_cast<int>(order.indexOf(page->cbSearchIn));
        QVERIFY2(at > 0, "Tab reaches \"Search in:\"");
        for (QWidget* expected : want) {
            QVERIFY2(at < order.size() && order[at] == expected,
                     qPrintable(expected->objectName()));
            ++at;
        }

        auto names = [&] {
            QStringList n = Column(*page, kColName);
            n.sort();
            return n;
        };
        // Selecting all first makes the typed text replace the old one. QTRY then waits until the
        // search has finished.
        auto search = [&](const QString& text) {
            FocusOn(page->cbFind);
            page->cbFind->lineEdit()->selectAll();
            QVERIFY(SendText(text));
            QVERIFY(SendKey(Qt::Key_Return));
            QTRY_VERIFY(!page->Searching());
        };
        page->cbExprType->setCurrentIndex(2);
        // In names and details, "canon" matches canon.txt by name and the other two files through
        // their details.
        search(QStringLiteral("canon"));
        QCOMPARE(names(), (QStringList{"beach.jpg", "canon.txt", "new.jpg"}));

        // "details only" with the arrow keys, from the keyboard focus.
        FocusOn(page->cbSearchIn);
        // Two Downs from index 0 land on Comments. The later single Up from there lands on Names.
        QVERIFY(SendKey(Qt::Key_Down));
        QVERIFY(SendKey(Qt::Key_Down));
        QCOMPARE(page->cbSearchIn->currentIndex(), static_cast<int>(SearchIn::Comments));
        QCOMPARE(page->cbSearchIn->currentText(), QStringLiteral("details only"));
        search(QStringLiteral("canon"));
        QCOMPARE(names(), (QStringList{"beach.jpg", "new.jpg"}));
        QCOMPARE(page->LastSearchIn(), SearchIn::Comments);
        // The preview shows the details under the name, the match marked.
        page->lvFoundedColumnClick(kColName);
        page->lvFounded->setCurrentIndex(page->Model().index(0, 0));
        QCOMPARE(page->eSRMatch->toPlainText(),
                 QString::fromUtf8("beach.jpg\ntaken 2004-07-02 09:15:31 \xC2\xB7 Canon EOS 300D"));
        QTextCursor cursor(page->eSRMatch->document());
        // The cursor sits just after the "C" of "Canon" in the details line, so the format read is
        // the first matched character. The name line has no match.
        cursor.setPosition(QStringLiteral("beach.jpg\ntaken 2004-07-02 09:15:31 \u00B7 C").size());
        QCOMPARE(cursor.charFormat().foreground().color(), QColor(Qt::red));

        // 2004 only: a click on each check box, the dates typed into the fields.
        ClickAt(page->cbUseDateFrom, QPoint(8, page->cbUseDateFrom->height() / 2));
        QVERIFY(page->cbUseDateFrom->isChecked());
        // Tab from the check box into the date field selects its year; typed digits move on
        // through month and day.
        auto typeDate = [&](QCheckBox* use, QDateEdit* edit, const QString& digits) {
            FocusOn(use);
            QVERIFY(SendKey(Qt::Key_Tab));
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
            QVERIFY(SendText(digits));
        };
        typeDate(page->cbUseDateFrom, page->eDateFrom, QStringLiteral("20040101"));
        QCOMPARE(page->eDateFrom->date(), QDate(2004, 1, 1));
        // With only a start of 2004-01-01, both detail matches still pass.
        search(QStringLiteral("canon"));
        QCOMPARE(names(), (QStringList{"beach.jpg", "new.jpg"}));

        ClickAt(page->cbUseDateBefore, QPoint(8, page->cbUseDateBefore->height() / 2));
        QVERIFY(page->cbUseDateBefore->isChecked());
        // Not after the start: "Start search" is off.
        typeDate(page->cbUseDateBefore, page->eDateBefore, QStringLiteral("20040101"));
        QCOMPARE(page->eDateBefore->date(), QDate(2004, 1, 1));
        QVERIFY(!page->btnFind->isEnabled());
        typeDate(page->cbUseDateBefore, page->eDateBefore, QStringLiteral("20050101"));
        QCOMPARE(page->eDateBefore->date(), QDate(2005, 1, 1));
        QVERIFY(page->btnFind->isEnabled());
        // In [2004-01-01, 2005-01-01) only beach.jpg remains. It passes despite its 2010 file
        // date, because its details' 2004 date lies in the range, while new.jpg's dates are both
        // in 2005.
        search(QStringLiteral("canon"));
        QCOMPARE(names(), (QStringList{"beach.jpg"}));

        // Names only, by the keyboard; Alpha and beta's entries have no date: outside the range.
        FocusOn(page->cbSearchIn);
        QVERIFY(SendKey(Qt::Key_Up));
        QCOMPARE(page->cbSearchIn->currentIndex(), static_cast<int>(SearchIn::Names));
        // With names only, canon.txt matches by name, and its 2004-05-05 file date is inside the
        // range.
        search(QStringLiteral("canon"));
        QCOMPARE(names(), (QStringList{"canon.txt"}));
        page->cbExprType->setCurrentIndex(0);
        search(QStringLiteral("*.mp3"));
        QCOMPARE(page->Model().rowCount(), 0);
        // The range off again with a click: every mp3.
        ClickAt(page->cbUseDateFrom, QPoint(8, page->cbUseDateFrom->height() / 2));
        ClickAt(page->cbUseDateBefore, QPoint(8, page->cbUseDateBefore->height() / 2));
        search(QStringLiteral("*.mp3"));
        QCOMPARE(page->Model().rowCount(), 4);
    }

    // After two clicks the sizes run 100, 10, 9, 1, which is the row order the export must write.
    void exportWritesTheShownOrder() {
        page->cbFind->setEditText(QStringLiteral("*.mp3"));
        page->FindItems();
        page->lvFoundedColumnClick(kColSize); // 1, 9, 10, 100
        page->lvFoundedColumnClick(kColSize); // 100, 10, 9, 1
        const QString file = home->root + QStringLiteral("/out.htm");
        int asked = 0;
        // The first call returns an empty name and is treated as a cancel; the second returns the
        // real file.
        page->AskExportFile = [&] {
            ++asked;
            return asked == 1 ? QString() : file;
        };
        page->btnPrintResultsClick(); // cancelled: nothing written
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(messages.isEmpty());
        page->btnPrintResultsClick();
        // Rows at the root show "&nbsp;" in the path field. Each template line is followed by a
        // blank CR LF line.
        const QByteArray expected = "<h1>*.mp3</h1>\r\n\r\n"
                                    "<tr>beta|Zed.mp3|100|&nbsp;</tr>\r\n\r\n"
                                    "<tr>Alpha|ten.mp3|10|Music/Rock/</tr>\r\n\r\n"
                                    "<tr>Alpha|nine.mp3|9|&nbsp;</tr>\r\n\r\n"
                                    "<tr>beta|a.mp3|1|Docs/</tr>\r\n\r\n"
                                    "</html>\r\n\r\n";
        QCOMPARE(ReadText(file), expected);
        QCOMPARE(messages, QStringList{QStringLiteral("4 rows have been exported.")});
        QVERIFY(errors.isEmpty());
    }

    // Off by default; checked, a found file whose disc has a thumbnail gets it inline.
    void exportWithThumbnailsCarriesThePictures() {
        // The thumbnail set is tied to Alpha by its number and a stamp of its entries.
        DiscThumbnails t;
        t.Number = alpha->Number;
        t.Stamp = EntriesStamp(*alpha->Content);
        const std::string jpeg = "\xFF\xD8 ten \xFF\xD9";
        std::uint32_t position = 0;
        // Positions count file records only, skipping the head and folders. ten.mp3 has the lowest
        // record index of Alpha's files, so it gets position 0.
        for (const TCDCFileRec& r : alpha->Content->Records) {
            if (r.IsHead() || r.IsFolder())
                continue;
            if (alpha->Content->Name(r) == "ten.mp3")
                t.Add(position, jpeg);
            ++position;
        }
        QCOMPARE(t.Count(), std::size_t(1));
        // The thumbnail file is written next to Alpha's content file, where the export looks for
        // it.
        WriteFileAtomically(ThumbnailFileBeside(alpha->ContentFile()), SerializeThumbnails(t));
        page->cbFind->setEditText(QStringLiteral("*.mp3"));
        page->FindItems();
        const QString file = home->root + QStringLiteral("/pictures.htm");
        page->AskExportFile = [&] { return file; };
        QVERIFY(!page->cbExportThumbnails->isChecked());
        page->btnPrintResultsClick();
        QVERIFY(!ReadText(file).contains("data:image"));
        page->cbExportThumbnails->setChecked(true);
        page->btnPrintResultsClick();
        // The bytes appear base64-encoded in an img tag placed before the name. Only one file has
        // a thumbnail, so exactly one data URI is expected.
        const QByteArray html = ReadText(file);
        const QByteArray img =
            QByteArray("<img class=\"thumbnail\" src=\"data:image/jpeg;base64,") +
            QByteArray::fromStdString(jpeg).toBase64() + "\" alt=\"\"> ten.mp3";
        QVERIFY2(html.contains(img), html.constData());
        QCOMPARE(html.count("data:image"), 1);
        QVERIFY(errors.isEmpty());
    }

private:
    // This private folder holds the language files and export outputs, and is removed in cleanup.
    std::unique_ptr<PrivateHome> home;
    std::unique_ptr<TfrmMain> w;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // Points into w and is reset for each test. It is not owned.
    FindPage* page = nullptr;
    std::shared_ptr<TCDCDisc> alpha;
    std::shared_ptr<TCDCDisc> beta;
    // These collect the page's error reports and messages in place of dialogs.
    QStringList errors;
    QStringList messages;
};

// The moc include after it is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(FindPageTest)
#include "findpage_uitest.moc"
