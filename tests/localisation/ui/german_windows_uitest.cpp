// Every window of the program in German, offscreen: each text a window shows (captions, labels,
// buttons, tabs, column headers, menu entries, list items, tool tips) is another text in English
// than in German, unless it is a word both languages share. A text added to a window without a
// key in the language files stays English in German and fails here.
#include "acquisition/ui/AddDisc.h"
#include "acquisition/ui/AddDiscCommands.h"
#include "acquisition/ui/ChangesWindow.h"
#include "acquisition/ui/SelDrive.h"
#include "browser/ui/BasePage.h"
#include "browser/ui/BrowserText.h"
#include "browser/ui/MediaTypes.h"
#include "localisation/Language.h"
#include "search/Statistics.h"
#include "search/ui/ShelfWindows.h"
#include "shell/ui/MainWindowFixture.h"
#include "shell/ui/Progress.h"
#include "shell/ui/SettingsDialog.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <map>

using namespace tavrel;
using namespace tavrel::uitest;

namespace {

void CopyLanguages(const QString& programFolder) {
    for (const char* id : {"1033", "1031"}) {
        const QString from = QStringLiteral(TAVREL_BUILD_DIR "/resources/") + id;
        const QString to = programFolder + QStringLiteral("/resources/") + id;
        QDir().mkpath(to);
        for (const QString& f : QDir(from).entryList(QDir::Files))
            QFile::copy(from + u'/' + f, to + u'/' + f);
    }
}

// Words and marks that read the same in both languages.
bool Shared(const QString& text) {
    static const QStringList same = {
        QStringLiteral("Tavrel"),   QStringLiteral("O&K"),    QStringLiteral("OK"),
        QStringLiteral("Name"),     QStringLiteral("Disc"),   QStringLiteral("Status"),
        QStringLiteral("Info"),     QStringLiteral("Log"),    QStringLiteral("ISO"),
        QStringLiteral("System"),   QStringLiteral("Video"),  QStringLiteral("Info..."),
        QStringLiteral("MB"),       QStringLiteral("KB"),     QStringLiteral("GB"),
        QStringLiteral("XXH3-128"), QStringLiteral("SHA-256")}; // algorithm names
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    plain = plain.section(QLatin1Char('\t'), 0, 0).trimmed();
    bool letters = false;
    for (QChar c : plain)
        letters = letters || c.isLetter();
    return !letters || plain.size() < 2 || same.contains(plain) || same.contains(text) ||
           plain.startsWith(QLatin1String("Tavrel ")); // the caption: version and file
}

using Texts = std::map<QString, QString>; // where -> text

QString Where(const QObject* o) {
    QString path;
    for (; o; o = o->parent())
        path = (o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                          : o->objectName()) +
               QLatin1Char('/') + path;
    return path;
}

void Collect(QWidget* window, Texts& texts) {
    auto put = [&texts](const QObject* o, const QString& slot, const QString& text) {
        if (!text.isEmpty())
            texts[Where(o) + slot] = text;
    };
    put(window, QStringLiteral("title"), window->windowTitle());
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.push_front(window);
    for (QWidget* w : widgets) {
        // Qt's own parts; the status bar (the log's last line) and the list of archive formats,
        // which are no texts of a language.
        if (w->objectName().startsWith(QLatin1String("qt_")) ||
            w->objectName() == QLatin1String("StatusPanel0") ||
            w->objectName() == QLatin1String("lblArchiveFormats") ||
            w->objectName() == QLatin1String("lvLangs") ||     // the languages' own names
            w->objectName() == QLatin1String("lookInCombo") || // a folder
            w->objectName() == QLatin1String("sidebar"))       // places: folders
            continue;
        put(w, QStringLiteral("tip"), w->toolTip());
        if (auto* l = qobject_cast<QLabel*>(w))
            put(w, QStringLiteral("text"), l->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            put(w, QStringLiteral("text"), b->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            put(w, QStringLiteral("title"), g->title());
        else if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i)
                put(w, QStringLiteral("tab%1").arg(i), t->tabText(i));
        else if (auto* c = qobject_cast<QComboBox*>(w); c && !c->isEditable())
            for (int i = 0; i < c->count(); ++i)
                put(w, QStringLiteral("item%1").arg(i), c->itemText(i));
        else if (auto* h = qobject_cast<QHeaderView*>(w); h && h->model())
            for (int i = 0; i < h->count(); ++i)
                put(w, QStringLiteral("column%1").arg(i),
                    h->model()->headerData(i, h->orientation()).toString());
        if (auto* m = qobject_cast<QMenu*>(w)) {
            put(w, QStringLiteral("menu"), m->title());
            for (QAction* a : m->actions())
                put(a, QStringLiteral("entry"), a->text());
        }
        if (auto* bar = qobject_cast<QMenuBar*>(w))
            for (QAction* a : bar->actions())
                put(a, QStringLiteral("entry"), a->text());
        // List views of their own (a combo box's pop-up list holds the catalogue's entries).
        if (auto* list = qobject_cast<QListView*>(w);
            list && list->model() && !list->inherits("QComboBoxListView"))
            for (int i = 0; i < list->model()->rowCount(); ++i)
                put(w, QStringLiteral("row%1").arg(i),
                    list->model()->data(list->model()->index(i, 0)).toString());
        if (auto* tree = qobject_cast<QTreeWidget*>(w))
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                put(w, QStringLiteral("row%1").arg(i), tree->topLevelItem(i)->text(0));
    }
}

} // namespace

class GermanWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void everyWindowTextIsGerman() {
        PrivateHome home;
        CopyLanguages(home.dir.path() + QStringLiteral("/program"));
        auto w = MakeMainWindow();
        new TAddDiscCommands(*w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->FormActivate();
        // The windows, each once.
        std::vector<QWidget*> windows = {w.get(), w->SettingsWindow(), w->ProgressWindow()};
        TfrmAddDisc addDisc;
        TfrmMediaTypes mediaTypes;
        for (QWidget* d : std::initializer_list<QWidget*>{&addDisc, &mediaTypes})
            windows.push_back(d);

        auto collect = [&windows, &w](const std::string& language) {
            w->ApplyLanguage(language);
            // Qt's own dialogs take their texts when the language change reaches them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
            QCoreApplication::processEvents();
            Texts texts;
            for (QWidget* window : windows)
                Collect(window, texts);
            // The drive dialog and the shelf windows are made per use, in the language of then.
            TfrmSelDrive selDrive(w.get());
            Collect(&selDrive, texts);
            DuplicatesWindow duplicates(w.get());
            StatisticsWindow statistics(w.get(), StatisticsScope::Catalogue());
            Collect(&duplicates, texts);
            Collect(&statistics, texts);
            // What changed on a disc (a rescan, Verify): each kind of line and the summary.
            ContentChanges changes;
            ContentChange c;
            c.What = ContentChange::Kind::Added;
            c.Path = "new.txt";
            changes.Items.push_back(c);
            c.What = ContentChange::Kind::Removed;
            changes.Items.push_back(c);
            c.What = ContentChange::Kind::Unreadable;
            c.Error = EIO;
            changes.Items.push_back(c);
            c.What = ContentChange::Kind::Changed;
            c.Content = c.Size = c.Time = true;
            changes.Items.push_back(c);
            c.Content = c.Size = c.Time = false;
            c.Type = true;
            changes.Items.push_back(c);
            changes.Added = changes.Removed = changes.Changed = changes.Unreadable = 1;
            TfrmChanges list(w.get(), MsgText("ad.rescan_changes"), changes,
                             MsgText("ad.verify_no_sums"));
            Collect(&list, texts);
            return texts;
        };
        const Texts english = collect("1033");
        const Texts german = collect("1031");
        QVERIFY(german.size() > 100);
        QStringList english_left;
        for (const auto& [where, text] : german) {
            const auto e = english.find(where);
            if (e != english.end() && e->second == text && !Shared(text))
                english_left << where + QStringLiteral(": ") + text;
        }
        QVERIFY2(english_left.isEmpty(), qPrintable(QStringLiteral("English left in German:\n") +
                                                    english_left.join(QLatin1Char('\n'))));
        // The language's locale writes the numbers.
        QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
        w->ApplyLanguage("1033");
    }
};

QTEST_MAIN(GermanWindowsTest)
#include "german_windows_uitest.moc"
