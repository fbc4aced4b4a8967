/*
 * Shows a frameless splash window that stays on top and paints one prepared picture. The
 * constructor draws the background logo and a small disc mark once. SplashProgress stamps rows of
 * marks into the logo itself and pumps events so that progress shows while the caller is busy.
 * FadeIn and FadeOut animate the window's opacity in a nested event loop. A minimised start turns
 * all three into no-ops.
 */
#include "shell/ui/Splash.h"

#include "shell/ui/Pictures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QScreen>

namespace tavrel {

TfrmSplash::TfrmSplash(bool minimisedStart, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , minimised_(minimisedStart) {
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(false);
    // logo_ is both the background and the canvas for the progress marks, so marks stay in it once
    // drawn.
    logo_ = DrawLogo();
    disc_ = DrawDiscMark();
    lblDiscName = new QLabel(this);
    lblDiscName->setObjectName(QStringLiteral("lblDiscName"));
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setBold(true);
    lblDiscName->setFont(f);
    lblDiscName->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    lblDiscName->move(33, 60);
    lblDiscName->resize(kWidth - 40, 20);

    // Centred on the monitor it is on, halves rounded toward zero.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect m = screen->geometry();
        move(m.left() + (m.width() - kWidth) / 2, m.top() + (m.height() - kHeight) / 2);
    }
}

QImage TfrmSplash::DrawLogo() {
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, kHeight);
    bg.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    bg.setColorAt(1, QColor(0x0b, 0x22, 0x45));
    p.fillRect(img.rect(), bg);
    // A large stylised disc at the right.
    QRadialGradient disc(QPointF(320, 160), 120);
    disc.setColorAt(0.0, QColor(0xe8, 0xf0, 0xff));
    disc.setColorAt(0.6, QColor(0x7f, 0xa8, 0xe0));
    disc.setColorAt(1.0, QColor(0x3a, 0x6c, 0xb5));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QPointF(320, 160), 110, 110);
    p.setBrush(QColor(0x0b, 0x22, 0x45));
    p.drawEllipse(QPointF(320, 160), 18, 18);
    // The program's name.
    QFont title(QStringLiteral("Sans"), 30, QFont::Bold);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(28, 120, 260, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tavrel"));
    QFont sub(QStringLiteral("Sans"), 10);
    p.setFont(sub);
    p.setPen(QColor(0xc8, 0xd8, 0xf0));
    p.drawText(QRect(30, 170, 260, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("disc catalogue"));
    return img;
}

QImage TfrmSplash::DrawDiscMark() {
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.setBrush(QColor(0xff, 0xd0, 0x40));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawEllipse(QRectF(6.5, 6.5, 3, 3));
    p.end();
    return img;
}

void TfrmSplash::SplashProgress(int percent, const QString& discName) {
    if (minimised_)
        return;
    // 50 percent gives 8 marks and 100 gives 16. Marks are redrawn from the first slot each time,
    // so a lower later value removes none.
    const int n = (percent & 0xFF) * 16 / 100;
    {
        QPainter p(&logo_);
        for (int i = 0; i < n; ++i)
            p.drawImage(kMarkLeft + kMarkStep * i, kMarkTop, disc_);
    }
    lblDiscName->setText(discName);
    update();
    // Runs pending events here so that the repaint shows while the caller keeps the GUI thread
    // busy.
    QCoreApplication::processEvents();
}

void TfrmSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, logo_);
}

void TfrmSplash::Fade(double from, double to, int ms) {
    if (!WindowOpacitySupported()) {
        // No fading there: shown or hidden at once.
        return;
    }
    // The animation and loop live on the stack, so Fade returns only when the fade is done; user
    // input is held back meanwhile.
    QPropertyAnimation anim(this, "windowOpacity");
    anim.setDuration(ms);
    anim.setStartValue(from);
    anim.setEndValue(to);
    QEventLoop loop;
    connect(&anim, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
    anim.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TfrmSplash::FadeIn() {
    if (minimised_)
        return;
    // Opacity is set to 0 before show() so the window does not flash at full opacity before the
    // fade starts.
    if (WindowOpacitySupported())
        setWindowOpacity(0.0);
    show();
    Fade(0.0, 1.0, 400);
}

void TfrmSplash::FadeOut() {
    if (minimised_)
        return;
    // Starts from the current opacity, so it also works when the window is still partly faded in.
    Fade(windowOpacity(), 0.0, 200);
    hide();
}

} // namespace tavrel
