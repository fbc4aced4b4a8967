// The progress window's cancel and close rules and the splash window's marks.
#include "shell/ui/Progress.h"
#include "shell/ui/Splash.h"
#include "shell/ui/UiInput.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace tavrel;

// Each slot builds its own progress window or splash window on the stack, so no state carries over
// between tests.
class ProgressSplashTest : public QObject {
    Q_OBJECT
private slots:
    void progressText() {
        TfrmProgress p;
        QCOMPARE(p.windowTitle(), QStringLiteral("Progress..."));
        QCOMPARE(p.lblWait->text(), QStringLiteral("Please wait..."));
        QVERIFY(p.windowFlags() & Qt::WindowStaysOnTopHint);
        // The percent is right-aligned to three characters and followed by " %": 5 gives "  5 %",
        // 42 gives " 42 %". The bar takes the same value.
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
        // The click goes to the Cancel button itself. It sets Cancelled and hides the window.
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

    void aShortOperationLeavesTheKeysWithTheOwner() {
        // A scan quicker than the window system: the progress window shows and goes before it
        // is on screen. The activation that follows late must not keep the keys.
        QWidget owner;
        auto* edit = new QLineEdit(&owner);
        owner.show();
        owner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        edit->setFocus();
        TfrmProgress p;
        // Shown and hidden again at once. Focus must come back to the owner and still be there 100
        // ms later, so typing reaches the edit box. Cancelled stays false, which shows no stray
        // key reached the progress window.
        p.ShowFor(&owner);
        p.hide();
        QTRY_COMPARE(QGuiApplication::focusWindow(), owner.windowHandle());
        QTest::qWait(100);
        QCOMPARE(QGuiApplication::focusWindow(), owner.windowHandle());
        QCOMPARE(QApplication::focusWidget(), edit);
        QVERIFY(uitest::SendText(QStringLiteral("abc")));
        QCOMPARE(edit->text(), QStringLiteral("abc"));
        QVERIFY(!p.Cancelled);

        // Shown long enough, it takes the keys (Escape cancels) and gives them back when it goes.
        p.ShowFor(&owner);
        // Left visible, the progress window gets the focus, so Escape goes to it, cancels and
        // hides it. Typing after the owner is activated again appends to the earlier "abc".
        QTRY_COMPARE(QGuiApplication::focusWindow(), p.windowHandle());
        QVERIFY(uitest::SendKey(Qt::Key_Escape));
        QVERIFY(p.Cancelled);
        QVERIFY(!p.isVisible());
        owner.activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), owner.windowHandle());
        QVERIFY(uitest::SendText(QStringLiteral("d")));
        QCOMPARE(edit->text(), QStringLiteral("abcd"));
    }

    void splashMarks() {
        const QImage mark = TfrmSplash::DrawDiscMark();
        // Cuts out the 16x16 cell of mark i, at kMarkLeft plus i steps along kMarkTop, in one
        // pixel format so the cells compare by pixels.
        auto markAt = [](const QImage& logo, int i) {
            const int x = TfrmSplash::kMarkLeft + TfrmSplash::kMarkStep * i;
            return logo.copy(x, TfrmSplash::kMarkTop, 16, 16)
                .convertToFormat(QImage::Format_ARGB32);
        };
        struct Case {
            int percent;
            int marks;
        };
        // The pairs of percent and marks fit percent × 16 / 100 rounded down: 6 gives 0.96 and so
        // 0, 7 gives 1.12 and so 1, 50 gives 8, 100 gives 16.
        for (const Case c : {Case{6, 0}, Case{7, 1}, Case{50, 8}, Case{100, 16}}) {
            TfrmSplash splash(false);
            QCOMPARE(splash.imLogo().size(), QSize(400, 250));
            const QImage before = splash.imLogo().copy();
            splash.SplashProgress(c.percent, QStringLiteral("Disc one"));
            QCOMPARE(splash.lblDiscName->text(), QStringLiteral("Disc one"));
            QCOMPARE(splash.lblDiscName->pos(), QPoint(33, 60));
            // The expected logo is the untouched logo with exactly c.marks copies of the disc mark
            // painted at their cells. Any other changed pixel makes the images differ.
            QImage expected = before.copy();
            {
                QPainter p(&expected);
                for (int i = 0; i < c.marks; ++i)
                    p.drawImage(TfrmSplash::kMarkLeft + TfrmSplash::kMarkStep * i,
                                TfrmSplash::kMarkTop, mark);
            }
            QCOMPARE(splash.imLogo(), expected);
            // The last mark's cell has really changed, and the cell after it is still untouched,
            // so the mark image is not blank.
            if (c.marks > 0)
                QVERIFY(markAt(splash.imLogo(), c.marks - 1) != markAt(before, c.marks - 1));
            if (c.marks < 16)
                QCOMPARE(markAt(splash.imLogo(), c.marks), markAt(before, c.marks));
        }
    }

    void minimisedSplashDrawsNothing() {
        // A splash made with true draws no marks, sets no disc name, and stays hidden after
        // FadeIn.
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
