/*
 * Catches any exception that escapes Qt's event delivery, turns it into a message text and passes
 * it to OnException, or to stderr when no handler is set or the handler throws itself. ApplyLook
 * sets the Fusion style with a blue accent palette.
 */
#include "shell/ui/Application.h"

#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <cstdio>
#include <exception>

namespace tavrel {

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        message = QString::fromStdString(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    if (OnException) {
        try {
            OnException(message);
        } catch (...) {
            // A handler that throws must not let the error leave the loop, so the message falls
            // back to stderr.
            std::fprintf(stderr, "tavrel: %s\n", message.toLocal8Bit().constData());
        }
    } else {
        std::fprintf(stderr, "tavrel: %s\n", message.toLocal8Bit().constData());
    }
    // The event is reported as not handled.
    return false;
}

void TApplication::ApplyLook() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p = QApplication::style()->standardPalette();
    const QColor accent(0x2a, 0x6f, 0xd1);
    p.setColor(QPalette::Window, QColor(0xe9, 0xf0, 0xfa));
    p.setColor(QPalette::Button, QColor(0xdc, 0xe7, 0xf7));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::ToolTipBase, QColor(0xf5, 0xf9, 0xff));
    QApplication::setPalette(p);
}

} // namespace tavrel
