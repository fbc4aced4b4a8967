// The translation walk over real widgets: key scheme, sections, tag rules, frames, list entries.
#include "localisation/Language.h"
#include "localisation/ui/FormTranslation.h"
#include "shell/ui/BottomFrame.h"
#include "shell/ui/UiTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace tavrel;
using namespace tavrel::uitest;

namespace {

// Test language for the frmTest window. NEVER marks values the walk must ignore because of a tag,
// a section rule or a prefix, so any of them reaching a widget fails a comparison. Empty values
// check that an empty entry keeps the built-in text.
const QByteArray kLang = "[language]\nCHARSET=204\n"
                         "[frmTest]\n"
                         "caption=Fenster\n"
                         "hint=Fensterhinweis\n"
                         "lblPlain.caption=Beschriftung\n"
                         "lblTagged.caption=NEVER\n"
                         "lblSkipped.caption=NEVER\n"
                         "cbChoice.item0=eins\ncbChoice.item1=zwei\ncbChoice.item2=drei\n"
                         "cbFixed.item0=NEVER\n"
                         "lbItems.item1=B\n"
                         "pcPages.item0=Erste\npcPages.item1=\n"
                         "nbBook.Page0=Baum\nnbBook.pgTree.hint=Seitenhinweis\n"
                         "btnInner.caption=Innen\n"
                         "chkOn.caption=An\nchkOn.hint=Hinweis\\nzweite Zeile\n"
                         "miOpen.caption=&Oeffnen\n"
                         "actSave.caption=Sichern\n"
                         "tbtnLinked.hint=\n"
                         "frameInline.btnOK.caption=Inline OK\n"
                         "btnOK.caption=NEVER\n"
                         "[TframeBottom]\n"
                         "btnOK.caption=J&a\nbtnCancel.caption=Abbruch\n";

// Builds a frmTest dialog in which each widget covers one case: object names form the keys and
// SetComponentTag sets the tag bits. Every widget and action has the dialog as a Qt parent or
// ancestor, so destroying the fixture frees them.
struct Fixture {
    QDialog form;
    QLabel* lblPlain;
    QLabel* lblTagged;
    QLabel* lblSkipped;
    QComboBox* cbChoice;
    QComboBox* cbFixed;
    QListWidget* lbItems;
    QTabWidget* pcPages;
    TNotebook* nbBook;
    QPushButton* btnInner;
    QCheckBox* chkOn;
    QAction* miOpen;
    QAction* actSave;
    QToolButton* tbtnLinked;
    TframeBottom* frameBottom;
    TframeBottom* frameInline;
    QWidget* skippedPanel;
    QPushButton* btnInSkippedPanel;

    Fixture() {
        form.setObjectName(QStringLiteral("frmTest"));
        form.setWindowTitle(QStringLiteral("Window"));
        auto named = [](auto* w, const char* name) {
            w->setObjectName(QString::fromLatin1(name));
            return w;
        };
        lblPlain = named(new QLabel(QStringLiteral("Label"), &form), "lblPlain");
        lblTagged = named(new QLabel(QStringLiteral("Tagged"), &form), "lblTagged");
        // Tag 1: the text is kept but the character set is applied.
        SetComponentTag(lblTagged, 1);
        lblSkipped = named(new QLabel(QStringLiteral("Skipped"), &form), "lblSkipped");
        // Tag 128: neither the text nor the character set changes.
        SetComponentTag(lblSkipped, 128);
        cbChoice = named(new QComboBox(&form), "cbChoice");
        cbChoice->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        // The selection at index 1 must survive the replacement of all three entries.
        cbChoice->setCurrentIndex(1);
        cbFixed = named(new QComboBox(&form), "cbFixed");
        cbFixed->addItems({QStringLiteral("fixed")});
        // Tag 64 keeps the entries, so cbFixed.item0 is never used.
        SetComponentTag(cbFixed, 64);
        lbItems = named(new QListWidget(&form), "lbItems");
        lbItems->addItems({QStringLiteral("a"), QStringLiteral("b")});
        // Only item1 has an entry, so item0 stays a and the current row stays 0.
        lbItems->setCurrentRow(0);
        pcPages = named(new QTabWidget(&form), "pcPages");
        pcPages->addTab(named(new QWidget, "tsFirst"), QStringLiteral("First"));
        pcPages->addTab(named(new QWidget, "tsSecond"), QStringLiteral("Second"));
        // A button on the second tab page; its key is btnInner.caption in the window section, with
        // no page prefix.
        btnInner = named(new QPushButton(QStringLiteral("Inner"), pcPages->widget(1)), "btnInner");
        nbBook = named(new TNotebook(&form), "nbBook");
        // The page's caption key is nbBook.Page0 and its hint key nbBook.pgTree.hint.
        nbBook->AddPage(named(new QWidget, "pgTree"), QStringLiteral("Tree"));
        chkOn = named(new QCheckBox(QStringLiteral("On"), nbBook->widget(0)), "chkOn");
        QMenu* menu = named(new QMenu(&form), "pmMenu");
        miOpen = named(new QAction(QStringLiteral("Open"), &form), "miOpen");
        menu->addAction(miOpen);
        actSave = named(new QAction(QStringLiteral("Save"), &form), "actSave");
        // The tool button has an empty tooltip and an empty hint entry, so its tooltip must come
        // from the linked action.
        tbtnLinked = named(new QToolButton(&form), "tbtnLinked");
        tbtnLinked->setDefaultAction(actSave);
        tbtnLinked->setToolTip(QString());
        // An unnamed frame with tag 0 reads its own [TframeBottom] section, never the window's
        // btnOK.caption.
        frameBottom = new TframeBottom(&form);
        frameInline = named(new TframeBottom(&form), "frameInline");
        // Tag 64 translates the frame inline from the window section under the frameInline.
        // prefix; btnCancel has no such key and stays Cancel.
        SetComponentTag(frameInline, 64);
        skippedPanel = named(new QWidget(&form), "pnlSkipped");
        SetComponentTag(skippedPanel, 128);
        // Named like the tab page's button, so it reads the same btnInner.caption even inside a
        // tag-128 panel.
        btnInSkippedPanel =
            named(new QPushButton(QStringLiteral("Inside"), skippedPanel), "btnInner");
    }
};

} // namespace

class FormTranslationTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init before every test slot, so each slot starts with kLang loaded even if an
    // earlier one unloaded or replaced the language.
    void init() {
        QVERIFY(dir.isValid());
        WriteText(dir.path() + QStringLiteral("/interface.lang"), kLang);
        LoadLanguageFile((dir.path() + QStringLiteral("/interface.lang")).toStdString());
    }

    void walkFollowsKeysTagsAndSections() {
        Fixture f;
        // The walk pushes a section for the window and for each frame; all must be popped again
        // when it returns.
        TranslateForm(&f.form, true);
        QVERIFY(SectionStack().empty());
        QCOMPARE(f.form.windowTitle(), QStringLiteral("Fenster"));
        QCOMPARE(f.form.toolTip(), QStringLiteral("Fensterhinweis"));
        QCOMPARE(f.form.property("charset").toInt(), 204);
        // Labels: tag > 0 keeps the text but takes the character set; bit 7 skips everything.
        QCOMPARE(f.lblPlain->text(), QStringLiteral("Beschriftung"));
        QCOMPARE(f.lblTagged->text(), QStringLiteral("Tagged"));
        QCOMPARE(f.lblTagged->property("charset").toInt(), 204);
        QCOMPARE(f.lblSkipped->text(), QStringLiteral("Skipped"));
        QVERIFY(!f.lblSkipped->property("charset").isValid());
        // Combo boxes keep their selection; bit 6 keeps the entries.
        QCOMPARE(f.cbChoice->itemText(0), QStringLiteral("eins"));
        QCOMPARE(f.cbChoice->itemText(2), QStringLiteral("drei"));
        QCOMPARE(f.cbChoice->currentIndex(), 1);
        QCOMPARE(f.cbChoice->currentText(), QStringLiteral("zwei"));
        QCOMPARE(f.cbFixed->itemText(0), QStringLiteral("fixed"));
        QCOMPARE(f.lbItems->item(0)->text(), QStringLiteral("a"));
        QCOMPARE(f.lbItems->item(1)->text(), QStringLiteral("B"));
        QCOMPARE(f.lbItems->currentRow(), 0);
        // Page captions; an empty value keeps the text; controls on pages are the window's.
        QCOMPARE(f.pcPages->tabText(0), QStringLiteral("Erste"));
        QCOMPARE(f.pcPages->tabText(1), QStringLiteral("Second"));
        QCOMPARE(f.btnInner->text(), QStringLiteral("Innen"));
        // Notebook: page names with ".Page", page hints with the notebook's prefix.
        QCOMPARE(f.nbBook->PageName(0), QStringLiteral("Baum"));
        QCOMPARE(f.nbBook->widget(0)->toolTip(), QStringLiteral("Seitenhinweis"));
        QCOMPARE(f.chkOn->text(), QStringLiteral("An"));
        QCOMPARE(f.chkOn->toolTip(), QStringLiteral("Hinweis\r\nzweite Zeile"));
        // Menu items and actions; a linked tool button falls back to its action.
        QCOMPARE(f.miOpen->text(), QStringLiteral("&Oeffnen"));
        QCOMPARE(f.actSave->text(), QStringLiteral("Sichern"));
        QCOMPARE(f.actSave->toolTip(), QStringLiteral("Sichern"));
        QCOMPARE(f.tbtnLinked->toolTip(), QStringLiteral("Sichern"));
        // Frames: tag 0 in their own section, tag 64 inline with a prefix.
        QCOMPARE(f.frameBottom->btnOK->text(), QStringLiteral("J&a"));
        QCOMPARE(f.frameBottom->btnCancel->text(), QStringLiteral("Abbruch"));
        QCOMPARE(f.frameInline->btnOK->text(), QStringLiteral("Inline OK"));
        QCOMPARE(f.frameInline->btnCancel->text(), QStringLiteral("Cancel"));
        // A skipped container keeps its own texts, but the window's controls inside it are walked.
        QCOMPARE(f.btnInSkippedPanel->text(), QStringLiteral("Innen"));
    }

    // Tag 128 on the window skips the whole walk, frames included.
    void windowWithTag128StaysEnglish() {
        Fixture f;
        SetComponentTag(&f.form, 128);
        TranslateForm(&f.form, true);
        QCOMPARE(f.form.windowTitle(), QStringLiteral("Window"));
        QCOMPARE(f.lblPlain->text(), QStringLiteral("Label"));
        QCOMPARE(f.frameBottom->btnOK->text(), QStringLiteral("O&K"));
    }

    // With no language loaded the walk changes nothing.
    void noLanguageLeavesTheBuiltInTexts() {
        UnloadLanguage();
        Fixture f;
        TranslateForm(&f.form, true);
        QCOMPARE(f.form.windowTitle(), QStringLiteral("Window"));
        QCOMPARE(f.cbChoice->itemText(0), QStringLiteral("one"));
    }

    // Headers use lvRows.columnN in the window section; column1 has no key and stays Size. Tag 128
    // on lvOwn keeps its rows, so item0 is unused, but its header still becomes Sprache.
    void listColumnHeadersAreTheWindowsEvenInAListKeepingItsRows() {
        WriteText(dir.path() + QStringLiteral("/interface.lang"),
                  "[frmList]\nlvRows.column0=Datei\nlvRows.column2=Zeit\n"
                  "lvOwn.column0=Sprache\nlvOwn.item0=NEVER\n");
        LoadLanguageFile((dir.path() + QStringLiteral("/interface.lang")).toStdString());
        QDialog form;
        form.setObjectName(QStringLiteral("frmList"));
        auto* rows = new QTreeWidget(&form);
        rows->setObjectName(QStringLiteral("lvRows"));
        rows->setHeaderLabels(
            {QStringLiteral("File"), QStringLiteral("Size"), QStringLiteral("Time")});
        auto* own = new QTreeWidget(&form);
        own->setObjectName(QStringLiteral("lvOwn"));
        SetComponentTag(own, 128);
        own->setHeaderLabels({QStringLiteral("Language")});
        new QTreeWidgetItem(own, {QStringLiteral("English")});
        TranslateForm(&form, true);
        QCOMPARE(rows->headerItem()->text(0), QStringLiteral("Datei"));
        QCOMPARE(rows->headerItem()->text(1), QStringLiteral("Size"));
        QCOMPARE(rows->headerItem()->text(2), QStringLiteral("Zeit"));
        QCOMPARE(own->headerItem()->text(0), QStringLiteral("Sprache"));
        QCOMPARE(own->topLevelItem(0)->text(0), QStringLiteral("English"));
    }

    // Called outside TranslateForm, TranslateText returns its input unchanged although a language
    // is loaded.
    void translateTextNeedsAWalk() {
        QCOMPARE(TranslateText(QStringLiteral("x"), "caption"), QStringLiteral("x"));
    }

private:
    // One temporary folder serves all slots; init rewrites its interface.lang before each one.
    QTemporaryDir dir;
};

QTEST_MAIN(FormTranslationTest)
#include "formtranslation_uitest.moc"
