/*
 * Draws the program's pictures at run time, painting with QPainter onto transparent square pixmaps
 * and wrapping each in a QIcon. The application icon is the exception: it comes from the installed
 * theme, with a set of bundled bitmaps in several sizes as the fallback. Category and tool
 * pictures share two helpers: Canvas gives a blank square, and DrawDisc paints a ringed disc with
 * a hole. WindowOpacitySupported only inspects the Qt platform name.
 */
#include "shell/ui/Pictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

namespace tavrel {

namespace {

// Every picture starts from a fully transparent square, so anything a picture leaves unpainted
// stays see-through; a fresh QPixmap's contents are not defined until filled.
QPixmap Canvas(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    return pm;
}

// The outline width scales with the disc (1 px for a 16-pixel rect). The hole is one fifth of the
// width across (3.2 px for 16). The half-pixel inset keeps the antialiased outline inside r. The
// pen and a white brush stay set on p afterwards, so callers that draw more must set their own.
void DrawDisc(QPainter& p, const QRectF& r, const QColor& colour) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(170), r.width() / 16.0));
    p.setBrush(colour);
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setBrush(Qt::white);
    const double hole = r.width() / 5.0;
    p.drawEllipse(r.center(), hole / 2, hole / 2);
}

} // namespace

bool WindowOpacitySupported() {
    // Qt's Wayland platform plugins all carry a "wayland" prefix, so startsWith covers every
    // variant and not just the plain name.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QIcon AppIcon() {
    // The installed theme's icon first (a theme may restyle it), else the built-in sizes.
    QIcon builtIn;
    // Each size is added as its own file, so QIcon can pick an exact bitmap for each size instead
    // of scaling one image. An icon found in the theme takes precedence over all of them.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/tavrel-%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QStringLiteral("tavrel"), builtIn);
}

QIcon CategoryIcon(int category) {
    static const std::array<QColor, 10> colours = {
        QColor(0x8d, 0x6e, 0x63), QColor(0x60, 0x7d, 0x8b), QColor(0xe5, 0x39, 0x35),
        QColor(0x8e, 0x24, 0xaa), QColor(0x1e, 0x88, 0xe5), QColor(0x54, 0x6e, 0x7a),
        QColor(0x43, 0xa0, 0x47), QColor(0xfb, 0x8c, 0x00), QColor(0x00, 0x89, 0x7b),
        QColor(0xc0, 0xca, 0x33)};
    // Any index outside 0..9, negative ones included, falls back to the neutral grey instead of
    // indexing past the array.
    const QColor c =
        category >= 0 && category < 10 ? colours[std::size_t(category)] : QColor(0x9e, 0x9e, 0x9e);
    QPixmap pm = Canvas(16);
    QPainter p(&pm);
    DrawDisc(p, QRectF(0, 0, 16, 16), c);
    p.end();
    return QIcon(pm);
}

// The pen is set once before the branches, and a branch only overrides it where it needs another.
// An unknown name matches no branch and yields a blank, transparent 24 x 24 icon.
QIcon ToolIcon(const QString& name) {
    QPixmap pm = Canvas(24);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x2a, 0x6f, 0xd1);
    p.setPen(QPen(blue.darker(140), 1.5));
    if (name == QLatin1String("new")) {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5, 3, 14, 18));
        p.drawLine(QPointF(9, 12), QPointF(15, 12));
        p.drawLine(QPointF(12, 9), QPointF(12, 15));
    } else if (name == QLatin1String("open")) {
        p.setBrush(QColor(0xff, 0xd0, 0x40));
        QPainterPath path;
        path.moveTo(3, 7);
        path.lineTo(9, 7);
        path.lineTo(11, 9);
        path.lineTo(21, 9);
        path.lineTo(21, 19);
        path.lineTo(3, 19);
        path.closeSubpath();
        p.drawPath(path);
    } else if (name == QLatin1String("add")) {
        DrawDisc(p, QRectF(2, 2, 18, 18), blue.lighter(130));
        p.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 3));
        // The plus sits over the lower-right edge of the disc (the disc spans 2..20), so it
        // overlaps the disc.
        p.drawLine(QPointF(18, 13), QPointF(18, 23));
        p.drawLine(QPointF(13, 18), QPointF(23, 18));
    } else if (name == QLatin1String("view")) {
        p.setBrush(blue.lighter(160));
        // Three bars, each 4 px high and 6 px apart: their tops are at y = 4, 10 and 16, and the
        // last ends at 20.
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(4, 4 + i * 6, 16, 4));
    } else if (name == QLatin1String("settings")) {
        p.setBrush(QColor(0x90, 0xa4, 0xae));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 12), 3, 3);
    } else if (name == QLatin1String("export")) {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 5, 12, 15));
        p.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 2.5));
        p.drawLine(QPointF(10, 12), QPointF(21, 12));
        p.drawLine(QPointF(17, 8), QPointF(21, 12));
        p.drawLine(QPointF(17, 16), QPointF(21, 12));
    } else if (name == QLatin1String("exit")) {
        p.setPen(QPen(QColor(0xc6, 0x28, 0x28), 3));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    }
    p.end();
    return QIcon(pm);
}

} // namespace tavrel
