#pragma once
// Input as a user gives it, for the window tests: keys to the widget that holds the focus, mouse
// clicks to the top-level window at a position. Events sent straight to an inner widget (a
// combo box's line edit, a view's viewport) skip what a real display goes through: the focus,
// event filters on the way, modal blocking.
#include <QApplication>
#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace tavrel::uitest {

// Keys go where a user's keys go: to the widget that holds the focus (an editable combo box,
// not its line edit; a view, not its viewport). Returns false when no widget has the focus.
inline bool SendKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    QTest::keyClick(focus, key, modifiers);
    return true;
}

inline bool SendText(const QString& text) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    QTest::keyClicks(focus, text);
    return true;
}

// Gives widget the keyboard focus the way a user would reach it (its window active first).
inline void FocusOn(QWidget* widget) {
    widget->window()->activateWindow();
    QApplication::setActiveWindow(widget->window());
    widget->setFocus(Qt::OtherFocusReason);
}

// A mouse click where a user clicks: on the top-level window, at the place of target's point
// (target's centre by default); Qt delivers it to whatever widget is there.
inline void ClickAt(QWidget* target, QPoint at = QPoint(-1, -1),
                    Qt::MouseButton button = Qt::LeftButton,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool doubleClick = false) {
    QWidget* top = target->window();
    if (at == QPoint(-1, -1))
        at = target->rect().center();
    const QPoint inTop = target->mapTo(top, at);
    QWindow* handle = top->windowHandle();
    if (handle) {
        if (doubleClick)
            QTest::mouseDClick(handle, button, modifiers, inTop);
        else
            QTest::mouseClick(handle, button, modifiers, inTop);
    } else if (doubleClick) {
        QTest::mouseDClick(top, button, modifiers, inTop);
    } else {
        QTest::mouseClick(top, button, modifiers, inTop);
    }
}

} // namespace tavrel::uitest
