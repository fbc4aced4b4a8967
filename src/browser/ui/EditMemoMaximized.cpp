/*
 * Moves a text field out of its window into a modal, maximized dialog with an Edit and a View
 * menu, then puts it back where it was. EditMemoMaximized swaps the field for a placeholder in its
 * parent's layout and records its geometry. It then publishes the field and the dialog through
 * g_memo and g_window and runs the dialog. The menu handlers and the Escape filter reach the field
 * only through those pointers. When exec returns, a local Restore object's destructor reparents
 * the field, swaps it back for the placeholder and clears both pointers, so MaximizedMemo and
 * MaximizedEditorWindow report null again.
 */
#include "browser/ui/EditMemoMaximized.h"

#include "browser/ui/BrowserText.h"
#include "browser/ui/UserDialogs.h"
#include "platform/Files.h"
#include "shell/Log.h"

#include <QDialog>
#include <QFile>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// Set only while the editor runs, and cleared by Restore; a QPointer also goes null if its object
// is destroyed, so each handler checks it before use.
QPointer<QPlainTextEdit> g_memo;
QPointer<QDialog> g_window;

// Looks the caption up in the language's frmMain section under the name plus ".caption", for
// example "Copy1.caption"; when the language has no such text, the given English words are used.
QString Caption(const char* name, const char* english) {
    if (auto text = LanguageText("frmMain", std::string(name) + ".caption"))
        return QString::fromStdString(*text);
    return QString::fromLatin1(english);
}

// With the default empty key sequence the item gets no shortcut; the action's object name is the
// item name, for example "Copy1".
QAction* AddItem(QMenu* menu, const char* name, const char* english, const QKeySequence& key = {}) {
    QAction* a = menu->addAction(Caption(name, english));
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(key);
    return a;
}

const QString kTextFilter = QStringLiteral("Text Files (*.txt)");

// Escape in the field closes the editor.
class EscapeCloses : public QObject {
public:
    using QObject::QObject;
    // Consumes Escape only while a window is open, so the field never receives it; every other
    // event passes on unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && g_window) {
            g_window->close();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QPlainTextEdit* MaximizedMemo() {
    return g_memo;
}
QDialog* MaximizedEditorWindow() {
    return g_window;
}

void EditMemoMaximized(QPlainTextEdit* memo) {
    // A null field, or a call while a field is already maximized, does nothing, since g_memo and
    // g_window can hold one editor only.
    if (!memo || g_memo)
        return;
    QWidget* home = memo->parentWidget();
    const QRect bounds = memo->geometry();
    QLayout* homeLayout = home ? home->layout() : nullptr;
    // The placeholder keeps the field's slot in the home layout while the field lives in the
    // dialog; replaceWidget returns the layout item it dropped, which is deleted here.
    auto* placeholder = new QWidget(home);
    if (homeLayout)
        delete homeLayout->replaceWidget(memo, placeholder);

    QDialog window;
    window.setObjectName(QStringLiteral("frmMemoMaximized"));
    window.setWindowTitle(MsgText("edit_decr"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar(&window);
    bar->setObjectName(QStringLiteral("mMenu_Edit"));
    layout->setMenuBar(bar);
    QMenu* edit = bar->addMenu(Caption("Edit1", "Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    QAction* copy = AddItem(edit, "Copy1", "Copy", QKeySequence::Copy);
    QAction* cut = AddItem(edit, "Cut1", "Cut", QKeySequence::Cut);
    QAction* paste = AddItem(edit, "Paste1", "Paste", QKeySequence::Paste);
    edit->addSeparator();
    QAction* load = AddItem(edit, "Loadfromfile1", "Load from file...");
    QAction* save = AddItem(edit, "Savetofile1", "Save to file...");
    edit->addSeparator();
    QAction* stop = AddItem(edit, "Stopediting1", "Stop editing");
    QMenu* view = bar->addMenu(Caption("View1", "View"));
    view->setObjectName(QStringLiteral("View1"));
    QAction* font = AddItem(view, "Font1", "Font...");
    // The field handles its own clipboard keys; the menu shows them.
    for (QAction* a : {copy, cut, paste})
        a->setShortcutContext(Qt::WidgetShortcut);

    QObject::connect(copy, &QAction::triggered, [] {
        if (g_memo)
            g_memo->copy();
    });
    QObject::connect(cut, &QAction::triggered, [] {
        if (g_memo)
            g_memo->cut();
    });
    QObject::connect(paste, &QAction::triggered, [] {
        if (g_memo)
            g_memo->paste();
    });
    QObject::connect(load, &QAction::triggered, [&window] {
        if (!g_memo)
            return;
        const QString file = Dialogs().OpenFile(&window, kTextFilter);
        if (file.isEmpty())
            return;
        QFile f(file);
        // An unreadable file is logged at level 2 and the field keeps its text; otherwise the
        // file's whole content, passed through ShowBytes, replaces the text.
        if (!f.open(QIODevice::ReadOnly)) {
            Log("Cannot read " + file.toStdString() + ": " + f.errorString().toStdString(), 2);
            return;
        }
        const QByteArray bytes = f.readAll();
        g_memo->setPlainText(
            ShowBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    });
    QObject::connect(save, &QAction::triggered, [&window] {
        if (!g_memo)
            return;
        const QString file = Dialogs().SaveFile(&window, kTextFilter, QStringLiteral("txt"));
        if (file.isEmpty())
            return;
        QString text = g_memo->toPlainText();
        // Line breaks are written as CR LF, and a final one is added to non-empty text: "a\nb" is
        // saved as "a\r\nb\r\n", while empty text is saved empty.
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        if (!text.isEmpty() && !text.endsWith(QStringLiteral("\r\n")))
            text += QStringLiteral("\r\n");
        // A failed write is logged at level 2 and the editor stays open.
        try {
            WriteFileAtomically(file.toStdString(), text.toStdString());
        } catch (const std::exception& e) {
            Log(e.what(), 2);
        }
    });
    QObject::connect(stop, &QAction::triggered, [&window] {
        // The close is queued, so it runs from the event loop after the triggered signal has
        // returned.
        QMetaObject::invokeMethod(&window, &QDialog::close, Qt::QueuedConnection);
    });
    QObject::connect(font, &QAction::triggered, [&window] {
        if (!g_memo)
            return;
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, g_memo->font(), &window);
        if (ok)
            g_memo->setFont(chosen);
    });

    // Puts the field back however the editor ends.
    struct Restore {
        QPlainTextEdit* memo;
        QWidget* home;
        QLayout* homeLayout;
        QWidget* placeholder;
        QRect bounds;
        // Restore is declared after window, so it is destroyed first: the field is moved back to
        // home before the dialog's destructor would delete it as a child. A null memo skips every
        // step.
        ~Restore() {
            if (!memo)
                return;
            memo->setParent(home);
            if (homeLayout)
                delete homeLayout->replaceWidget(placeholder, memo);
            delete placeholder;
            memo->setGeometry(bounds);
            memo->show();
            g_memo = nullptr;
            g_window = nullptr;
        }
    } restore{memo, home, homeLayout, placeholder, bounds};

    EscapeCloses escape;
    memo->installEventFilter(&escape);
    // Published after the filter is installed and before exec, so the handlers and MaximizedMemo
    // see the field for the whole run.
    g_memo = memo;
    g_window = &window;
    layout->addWidget(memo);
    memo->show();
    memo->setFocus();
    window.setWindowState(Qt::WindowMaximized);
    window.exec();
    memo->removeEventFilter(&escape);
}

} // namespace tavrel
