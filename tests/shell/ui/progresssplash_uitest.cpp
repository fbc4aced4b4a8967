// The progress window's cancel and close rules and the splash window's marks.
#include "shell/ui/Progress.h"
#include "shell/ui/Splash.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace tavrel;

class ProgressSplashTest : public QObject {
    Q_OBJECT
private slots:
    void progressText() {
        TfrmProgress p;
        QCOMPARE(p.windowTitle(), QStringLiteral("Progress..."));
        QCOMPARE(p.lblWait->text(), QStringLiteral("Please wait..."));
        QVERIFY(p.windowFlags() & Qt::WindowStaysOnTopHint);
        const std::pair<int, const char*> cases[] = {{5, "  5 %"}, {42, " 42 %"}, {100, "100 %"}};
        for (const auto& [percent, text] : cases) {
            p.SetProgress(percent);
            QCOMPARE(p.lblProgress->text(), QString::fromLatin1(text));
            QCOMPARE(p.pbProgress->value(), percent);
        }
    }

    void cancelHides() {
        TfrmProgress p;
        QVERIFY(!p.Cancelled);
        p.show();
        QTest::mouseClick(p.btnCancel, Qt::LeftButton);
        QVERIFY(p.Cancelled);
        QVERIFY(!p.isVisible());
    }

    void closeRequestsActLikeCancel() {
        TfrmProgress p;
        p.show();
        // The first request is refused but cancels; the next one is granted.
        QVERIFY(!p.FormCloseQuery());
        QVERIFY(p.Cancelled);
        QVERIFY(!p.isVisible());
        p.show();
        QVERIFY(p.FormCloseQuery());
        QVERIFY(!p.isVisible());
        // The title-bar button only ever hides the window, which lives on.
        p.Cancelled = false;
        p.show();
        p.close();
        QVERIFY(p.Cancelled);
        QVERIFY(!p.isVisible());
    }

    void splashMarks() {
        const QImage mark = TfrmSplash::DrawDiscMark();
        auto markAt = [&mark](const QImage& logo, int i) {
            const int x = TfrmSplash::kMarkLeft + TfrmSplash::kMarkStep * i;
            return logo.copy(x, TfrmSplash::kMarkTop, 16, 16)
                .convertToFormat(QImage::Format_ARGB32);
        };
        struct Case {
            int percent;
            int marks;
        };
        for (const Case c : {Case{6, 0}, Case{7, 1}, Case{50, 8}, Case{100, 16}}) {
            TfrmSplash splash(false);
            QCOMPARE(splash.imLogo().size(), QSize(400, 250));
            const QImage before = splash.imLogo().copy();
            splash.SplashProgress(c.percent, QStringLiteral("Disc one"));
            QCOMPARE(splash.lblDiscName->text(), QStringLiteral("Disc one"));
            QCOMPARE(splash.lblDiscName->pos(), QPoint(33, 60));
            QImage expected = before.copy();
            {
                QPainter p(&expected);
                for (int i = 0; i < c.marks; ++i)
                    p.drawImage(TfrmSplash::kMarkLeft + TfrmSplash::kMarkStep * i,
                                TfrmSplash::kMarkTop, mark);
            }
            QCOMPARE(splash.imLogo(), expected);
            if (c.marks > 0)
                QVERIFY(markAt(splash.imLogo(), c.marks - 1) != markAt(before, c.marks - 1));
            if (c.marks < 16)
                QCOMPARE(markAt(splash.imLogo(), c.marks), markAt(before, c.marks));
        }
    }

    void minimisedSplashDrawsNothing() {
        TfrmSplash splash(true);
        const QImage before = splash.imLogo().copy();
        splash.SplashProgress(100, QStringLiteral("x"));
        QCOMPARE(splash.imLogo(), before);
        QVERIFY(splash.lblDiscName->text().isEmpty());
        splash.FadeIn();
        QVERIFY(!splash.isVisible());
    }
};

QTEST_MAIN(ProgressSplashTest)
#include "progresssplash_uitest.moc"
