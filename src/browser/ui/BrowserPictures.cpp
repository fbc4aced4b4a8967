/*
 * Draws the browser's pictures at run time on transparent square pixmaps, or takes them from the
 * icon theme with Qt's standard icons as fallback. A shared helper paints a shaded disc with a
 * white centre hole. The large category pictures, the 16-pixel disc icon and the sub-category icon
 * all build on it; the last one is the large picture for index 11, shrunk. ContentIcon maps fixed
 * indexes to theme icons, a drawn archive box or one of the two sort arrows.
 */
#include "browser/ui/BrowserPictures.h"

#include "shell/ui/Pictures.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace tavrel {

namespace {

QPixmap Canvas(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    return pm;
}

// The outline pen and the hole scale with the rect. A 112-pixel disc gets a pen about 4.7 pixels
// wide and a hole about 18.7 pixels across, centred on the rect's centre.
void DrawDisc(QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(r.center(), r.width() / 2);
    g.setColorAt(0.0, QColor(0xf4, 0xf6, 0xfa));
    g.setColorAt(0.7, QColor(0xb8, 0xc8, 0xe0));
    g.setColorAt(1.0, QColor(0x8a, 0x9c, 0xc0));
    p.setBrush(g);
    p.setPen(QPen(QColor(0x50, 0x60, 0x80), r.width() / 24.0));
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    p.setBrush(Qt::white);
    const double hole = r.width() / 6;
    p.drawEllipse(QRectF(r.center().x() - hole / 2, r.center().y() - hole / 2, hole, hole));
}

} // namespace

QPixmap LargeCategoryPicture(int index) {
    QPixmap pm = Canvas(128);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Index 11 is drawn whole here and returns early. Every other index is a large disc with the
    // category's small picture on top.
    if (index == 11) {
        // A folder tab with a small disc: a group of discs inside a category.
        p.setPen(QPen(QColor(0x8a, 0x6a, 0x20), 3));
        p.setBrush(QColor(0xf0, 0xc8, 0x50));
        QPainterPath path;
        path.moveTo(10, 30);
        path.lineTo(50, 30);
        path.lineTo(60, 42);
        path.lineTo(118, 42);
        path.lineTo(118, 110);
        path.lineTo(10, 110);
        path.closeSubpath();
        p.drawPath(path);
        DrawDisc(p, QRectF(52, 52, 52, 52));
        return pm;
    }
    DrawDisc(p, QRectF(8, 8, 112, 112));
    // The category's own small picture, enlarged, over the disc's lower right.
    const QPixmap small = CategoryIcon(index).pixmap(16, 16);
    p.drawPixmap(QRect(64, 64, 60, 60), small);
    return pm;
}

QIcon DiscIcon() {
    QPixmap pm = Canvas(16);
    QPainter p(&pm);
    DrawDisc(p, QRectF(0, 0, 16, 16));
    return QIcon(pm);
}

// Shrinks the 128-pixel picture for index 11 by a factor of eight, smoothly, keeping its square
// shape.
QIcon SubCategoryIcon() {
    return QIcon(
        LargeCategoryPicture(11).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QIcon SortArrowIcon(bool descending) {
    QPixmap pm = Canvas(12);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0x50, 0x70));
    QPolygonF tri;
    // For descending the base is at the top and the tip below; for ascending it is the reverse.
    if (descending)
        tri << QPointF(2, 4) << QPointF(10, 4) << QPointF(6, 9);
    else
        tri << QPointF(2, 8) << QPointF(10, 8) << QPointF(6, 3);
    p.drawPolygon(tri);
    return QIcon(pm);
}

// Indexes 0, 1, 2 and the default use a theme name with a standard style icon as fallback. Indexes
// 4 and 5 are the ascending and descending arrows, and any other index, 3 included, gets the plain
// file picture.
QIcon ContentIcon(int index) {
    QStyle* style = QApplication::style();
    switch (index) {
    case 0:
        return QIcon::fromTheme(QStringLiteral("drive-optical"),
                                style->standardIcon(QStyle::SP_DriveCDIcon));
    case 1:
        return QIcon::fromTheme(QStringLiteral("folder"),
                                style->standardIcon(QStyle::SP_DirClosedIcon));
    case 2:
        return QIcon::fromTheme(QStringLiteral("folder-open"),
                                style->standardIcon(QStyle::SP_DirOpenIcon));
    case 6: {
        // An archive: the theme's package picture, else a corded box.
        QIcon theme = QIcon::fromTheme(QStringLiteral("package-x-generic"));
        if (!theme.isNull())
            return theme;
        QPixmap pm = Canvas(16);
        QPainter p(&pm);
        p.setPen(QColor(0x70, 0x50, 0x20));
        p.setBrush(QColor(0xd8, 0xb0, 0x68));
        p.drawRect(1, 3, 13, 11);
        p.fillRect(7, 3, 2, 12, QColor(0x70, 0x50, 0x20));
        p.drawLine(1, 6, 14, 6);
        return QIcon(pm);
    }
    case 4:
        return SortArrowIcon(false);
    case 5:
        return SortArrowIcon(true);
    default:
        return QIcon::fromTheme(QStringLiteral("text-x-generic"),
                                style->standardIcon(QStyle::SP_FileIcon));
    }
}

} // namespace tavrel
