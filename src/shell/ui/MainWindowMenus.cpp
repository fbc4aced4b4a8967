// The menu bar, the keys that open menus, and the remembered layout of the main window.
//
// The menu bar holds every command of the tool bars and pages, each with a mnemonic. The
// shortcuts shown beside its entries act through the command list on key release (as before);
// the entries only show them. The drop-downs of the "Base" page's tool buttons (Add Disc,
// Discs View, Export) are the same menus as sub-menus here, so that what is added to them is
// found in both places.
#include "browser/ui/BasePage.h"
#include "browser/ui/LendingPage.h"
#include "localisation/Language.h"
#include "localisation/ui/FormTranslation.h"
#include "localisation/ui/LanguagePage.h"
#include "search/ui/FindPage.h"
#include "shell/Log.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/Prompts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

namespace tavrel {

namespace {

constexpr const char* kWindow = "WINDOW";
constexpr int kCtrl = 0x4000;

// Alt pressed and released alone opens the menu bar: the main window does it (as F10), so the
// menu bar's own handling of Alt, which some styles switch on, stays off.
class MenuBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The shortcut beside a menu entry, after each translation of its text.
void ShowKeys(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        const QVariant keys = a->property("keys");
        if (!keys.isValid())
            continue;
        const QString text = a->text().section(QLatin1Char('\t'), 0, 0);
        a->setText(text + QLatin1Char('\t') +
                   QKeySequence(keys.toString()).toString(QKeySequence::NativeText));
    }
}

// The named views and splitters of a window whose layout is kept.
template <typename T>
QList<T*> Named(QWidget* window) {
    QList<T*> found;
    for (T* w : window->findChildren<T*>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            found.push_back(w);
    return found;
}

} // namespace

void TfrmMain::BuildMenuBar() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mbMain"));
    auto* style = new MenuBarStyle(QApplication::style()->name());
    style->setParent(bar);
    bar->setStyle(style);

    auto menu = [bar](const char* name, const QString& title) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(QString::fromLatin1(name) + QStringLiteral("Menu"));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        connect(m, &QMenu::aboutToShow, m, [m] { ShowKeys(m); });
        return m;
    };
    // An entry that runs a command of the command list (by name) or a function.
    auto entry = [this](QMenu* m, const char* name, const QString& caption, const char* keys,
                        std::function<void()> run) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        if (keys)
            a->setProperty("keys", QString::fromLatin1(keys));
        m->addAction(a);
        connect(a, &QAction::triggered, this, [this, run] {
            try {
                run();
            } catch (const std::exception& e) {
                ApplicationEventsException(QString::fromStdString(e.what()));
            }
        });
        return a;
    };
    auto command = [this](const char* name) {
        return [this, name] {
            if (TMenuItem* item = MenuItem(QString::fromLatin1(name)))
                item->Click();
        };
    };
    // A drop-down of the tool bar as a sub-menu.
    auto sub = [](QMenu* m, QMenu* dropDown, const char* name, const QString& caption) {
        if (!dropDown)
            return;
        QAction* a = m->addMenu(dropDown);
        a->setObjectName(QString::fromLatin1(name));
        a->setText(caption);
    };

    QMenu* file = menu("mbFile", tr("&File"));
    entry(file, "mbNewBase", tr("&New Base..."), "Ctrl+N", command("CreateNew1"));
    entry(file, "mbOpenBase", tr("&Open Base..."), "Ctrl+O", command("OpenBase1"));
    entry(file, "mbSave", tr("&Save"), "Ctrl+S", command("miPost"));
    file->addSeparator();
    sub(file, tsBase->tbtnExport->menu(), "mbExport", tr("&Export"));
    file->addSeparator();
    entry(file, "mbExit", tr("E&xit"), "Ctrl+Q", [this] { ExitClick(); });

    QMenu* discs = menu("mbDiscs", tr("&Discs"));
    entry(discs, "mbAddNewDisc", tr("&Add new disc..."), "Ctrl+Ins", command("AddnewCD1"));
    sub(discs, tsBase->pmAddDisc, "mbAddDisc", tr("Add &Disc"));
    discs->addSeparator();
    entry(discs, "mbDeleteDisc", tr("De&lete disc"), "Del", command("Deletecurrentdisc1"));
    sub(discs, tsBase->pmDiscsView, "mbDiscsView", tr("Discs &View"));
    discs->addSeparator();
    // The disc tree's pop-up commands for the current disc (some are added to that menu by other
    // parts of the program after this one is built: they are looked up when chosen).
    auto discCommand = [this](const char* name) {
        return [this, name] {
            tsBase->pmCDListPopup(); // their enabled state, as when the pop-up opens
            for (QAction* a : tsBase->pmCDList->actions())
                if (a->objectName() == QLatin1String(name) && a->isEnabled())
                    a->trigger();
        };
    };
    const std::pair<const char*, const char*> fromPopup[] = {
        {"mbVerifyDisc", "mi_cdlVerify"},
        {"mbDiscStatistics", "mi_cdlStatistics"},
        {"mbShowDiscsInFileManager", "miShowDiscsInFileManager"}};
    entry(discs, fromPopup[0].first, tr("Ve&rify disc..."), nullptr,
          discCommand(fromPopup[0].second));
    entry(discs, fromPopup[1].first, tr("Disc S&tatistics..."), nullptr,
          discCommand(fromPopup[1].second));
    entry(discs, fromPopup[2].first, tr("Show discs in &file manager"), nullptr,
          discCommand(fromPopup[2].second));
    connect(discs, &QMenu::aboutToShow, this, [this, discs, fromPopup] {
        tsBase->pmCDListPopup();
        for (const auto& [entryName, popupName] : fromPopup) {
            QAction* source = nullptr;
            for (QAction* a : tsBase->pmCDList->actions())
                if (a->objectName() == QLatin1String(popupName))
                    source = a;
            for (QAction* a : discs->actions())
                if (a->objectName() == QLatin1String(entryName)) {
                    a->setVisible(source != nullptr);
                    a->setEnabled(source && source->isEnabled());
                }
        }
    });

    QMenu* view = menu("mbView", tr("&View"));
    entry(view, "mbBase", tr("&Base"), "F2", command("miViewbase"));
    entry(view, "mbFind", tr("&Find Files"), "F3", command("Find1"));
    entry(view, "mbLended", tr("&Lended Discs"), "F4", command("miLendedLiscs"));
    entry(view, "mbLanguage", tr("La&nguage"), nullptr, [this] { SelectPage(3); });
    entry(view, "mbLog", tr("L&og"), nullptr, [this] { SelectPage(4); });
    // The current hit of the search results, as Enter on it.
    QAction* gotoFound = entry(view, "mbGotoFound", tr("&Go to found file"), nullptr,
                               [this] { tsFind->lvFoundedDblClick(); });
    connect(view, &QMenu::aboutToShow, this,
            [this, gotoFound] { gotoFound->setEnabled(tsFind->HasCurrentHit()); });
    view->addSeparator();
    // The shelf windows' commands are tool-bar actions of the "Base" page.
    auto toolAction = [this](const char* name) {
        return [this, name] {
            for (QAction* a : tsBase->tbBase->actions())
                if (a->objectName() == QLatin1String(name))
                    a->trigger();
        };
    };
    entry(view, "mbStatistics", tr("&Statistics..."), nullptr, toolAction("tbtnStatistics"));
    entry(view, "mbDuplicates", tr("D&uplicates..."), nullptr, toolAction("tbtnDuplicates"));

    QMenu* tools = menu("mbTools", tr("&Tools"));
    entry(tools, "mbSettings", tr("&Settings..."), nullptr, command("miSettings"));
    entry(tools, "mbMediaTypes", tr("&Media Types..."), nullptr, command("miMediaTypes"));

    QMenu* help = menu("mbHelp", tr("&Help"));
    entry(help, "mbAbout", tr("&About Tavrel..."), nullptr, [this] {
        QMessageBox::about(this, AppTitle(), AppTitle() + QLatin1Char(' ') + VersionText());
    });

    // The conventional keys beside the documented ones: Ctrl+F searches, Ctrl+Q ends.
    auto* findKey = new TMenuItem("miFindKey", QString(), kCtrl | 'F', this);
    findKey->OnClick = [this] { tbtnFindClick(); };
    auto* exitKey = new TMenuItem("miExitKey", QString(), kCtrl | 'Q', this);
    exitKey->OnClick = [this] { ExitClick(); };
    for (TMenuItem* item : {findKey, exitKey}) {
        SetComponentTag(item, 128);
        MainMenuRoot->Items.push_back(item);
    }
}

bool TfrmMain::MenuKey(QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    QWidget* focus = QApplication::focusWidget();
    if (key->key() == Qt::Key_F10 && mods == Qt::NoModifier) {
        QMenuBar* bar = menuBar();
        if (!bar->actions().isEmpty()) {
            bar->setActiveAction(bar->actions().front());
            return true;
        }
        return false;
    }
    if ((key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) ||
        (key->key() == Qt::Key_Menu && mods == Qt::NoModifier)) {
        if (!focus || focus->window() != this)
            return false;
        // The pop-up menu of the focused control, at its current row.
        QWidget* target = focus;
        QPoint at = focus->rect().center();
        if (auto* v = qobject_cast<QAbstractItemView*>(focus)) {
            target = v->viewport();
            const QRect r = v->visualRect(v->currentIndex());
            at = r.isValid() ? r.center() : QPoint(4, 4);
        }
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at),
                                key->modifiers());
        QApplication::sendEvent(target, &event);
        return true;
    }
    // F4 is the "Lended Discs" command: it does not open a combo box's list (Alt+Down does).
    if (key->key() == Qt::Key_F4 && mods == Qt::NoModifier && focus && focus->window() == this) {
        for (QWidget* w = focus; w; w = w->parentWidget())
            if (qobject_cast<QComboBox*>(w))
                return true;
    }
    return false;
}

void TfrmMain::RestoreLayout() {
    // The file dialogs' last folders, section "FOLDERS".
    DialogFolders().Read = [this](const QString& kind) {
        try {
            return QString::fromStdString(
                AppSettings().ReadString("FOLDERS", kind.toStdString(), ""));
        } catch (const std::exception&) {
            return QString();
        }
    };
    DialogFolders().Write = [this](const QString& kind, const QString& folder) {
        try {
            AppSettings().WriteString("FOLDERS", kind.toStdString(), folder.toStdString());
        } catch (const std::exception& e) {
            Log(e.what(), 1, false);
        }
    };
    try {
        const std::vector<int> rect = AppSettings().ReadNumbers(kWindow, "MainWindow");
        if (rect.size() == 4 && rect[2] > 100 && rect[3] > 100) {
            QRect wanted(rect[0], rect[1], rect[2], rect[3]);
            // Only where a screen is now: a monitor that was taken away leaves the window where
            // the window manager puts it.
            bool onScreen = false;
            for (QScreen* screen : QGuiApplication::screens())
                onScreen = onScreen || screen->availableGeometry().intersects(wanted);
            if (onScreen) {
                if (QScreen* screen = QGuiApplication::screenAt(wanted.center()))
                    wanted.setSize(wanted.size().boundedTo(screen->availableSize()));
                resize(wanted.size());
                move(wanted.topLeft());
            } else {
                resize(wanted.size());
            }
        }
        FitToScreen();
        if (AppSettings().ReadString(kWindow, "Maximized", "0") == "1")
            setWindowState(windowState() | Qt::WindowMaximized);
        for (QSplitter* s : Named<QSplitter>(this)) {
            const std::vector<int> sizes =
                AppSettings().ReadNumbers(kWindow, "Splitter." + s->objectName().toStdString());
            if (int(sizes.size()) == s->count())
                s->setSizes(QList<int>(sizes.begin(), sizes.end()));
        }
        for (QTreeView* v : Named<QTreeView>(this)) {
            QHeaderView* header = v->header();
            const int n = header->count();
            const std::vector<int> cols =
                AppSettings().ReadNumbers(kWindow, "Columns." + v->objectName().toStdString());
            if (n == 0 || int(cols.size()) != n + 2)
                continue;
            for (int i = 0; i < n; ++i)
                if (cols[std::size_t(i)] > 0 &&
                    header->sectionResizeMode(i) == QHeaderView::Interactive)
                    header->resizeSection(i, cols[std::size_t(i)]);
            v->setProperty("columnsRestored", true); // no fitting to the contents over them
            const int sortColumn = cols[std::size_t(n)];
            if (v->isSortingEnabled() && sortColumn >= 0 && sortColumn < n)
                v->sortByColumn(sortColumn, cols[std::size_t(n) + 1] ? Qt::DescendingOrder
                                                                     : Qt::AscendingOrder);
        }
    } catch (const std::exception& e) {
        Log(e.what(), 1, false);
    }
}

void TfrmMain::FitToScreen() {
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen)
        screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // The window manager's frame: known once the window is shown, else a title bar's worth.
    QSize frame = frameGeometry().size() - geometry().size();
    if (frame.height() <= 0)
        frame = QSize(8, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    const QSize room(std::max(avail.width() - frame.width(), 200),
                     std::max(avail.height() - frame.height(), 150));
    // Pages that ask for more than the screen has are squeezed rather than left off-screen.
    const QSize least = minimumSizeHint();
    if (least.width() > room.width())
        setMinimumWidth(room.width());
    if (least.height() > room.height())
        setMinimumHeight(room.height());
    if (width() > room.width() || height() > room.height())
        resize(size().boundedTo(room));
    // The frame inside the available area.
    QRect placed(pos(), size() + frame);
    if (!avail.contains(placed)) {
        placed.moveLeft(std::clamp(placed.left(), avail.left(),
                                   std::max(avail.left(), avail.right() + 1 - placed.width())));
        placed.moveTop(std::clamp(placed.top(), avail.top(),
                                  std::max(avail.top(), avail.bottom() + 1 - placed.height())));
        move(placed.topLeft());
    }
}

void TfrmMain::SaveLayout() {
    std::vector<std::pair<std::string, std::string>> values;
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    // The place of the frame, which move() takes back at the next start: the window manager's
    // decoration lies between it and the client area (without this the window crept down and
    // right by its title bar at every start).
    const QPoint decoration = geometry().topLeft() - pos();
    const QPoint frame = normal.topLeft() - decoration;
    values.emplace_back("MainWindow", Settings::NumbersText(
                                          {frame.x(), frame.y(), normal.width(), normal.height()}));
    values.emplace_back("Maximized", isMaximized() ? "1" : "0");
    for (QSplitter* s : Named<QSplitter>(this)) {
        const QList<int> sizes = s->sizes();
        // A splitter never shown has no sizes worth keeping.
        bool shown = false;
        for (int v : sizes)
            shown = shown || v > 0;
        if (shown)
            values.emplace_back(
                "Splitter." + s->objectName().toStdString(),
                Settings::NumbersText(std::vector<int>(sizes.begin(), sizes.end())));
    }
    for (QTreeView* v : Named<QTreeView>(this)) {
        QHeaderView* header = v->header();
        const int n = header->count();
        if (n == 0 || v->isHeaderHidden())
            continue;
        std::vector<int> cols;
        for (int i = 0; i < n; ++i)
            cols.push_back(header->sectionSize(i));
        cols.push_back(header->isSortIndicatorShown() ? header->sortIndicatorSection() : -1);
        cols.push_back(header->sortIndicatorOrder() == Qt::DescendingOrder ? 1 : 0);
        values.emplace_back("Columns." + v->objectName().toStdString(),
                            Settings::NumbersText(cols));
    }
    try {
        AppSettings().WriteStrings(kWindow, values);
    } catch (const std::exception& e) {
        Log(e.what(), 2, false);
    }
}

} // namespace tavrel
