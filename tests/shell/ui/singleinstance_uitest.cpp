// The single instance across two processes: this test is the first copy, the real program the
// second start.
#include "shell/ui/SingleInstance.h"
#include "shell/ui/UiTestSupport.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tavrel;
using namespace tavrel::uitest;

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void secondStartHandsOverItsLetter() {
        PrivateHome home;
        TSingleInstance first;
        QVERIFY(first.Listen());
        QSignalSpy spy(&first, &TSingleInstance::HandOverReceived);

        QProcess second;
        second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        second.start(QStringLiteral(TAVREL_BUILD_DIR "/tavrel"), {QStringLiteral("e:")});
        QVERIFY(second.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() == 1, 30000);
        QCOMPARE(spy.at(0).at(0).value<char>(), 'e');
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        // Without an argument: only "come to the front".
        QProcess third;
        third.start(QStringLiteral(TAVREL_BUILD_DIR "/tavrel"), {});
        QVERIFY(third.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() == 2, 30000);
        QCOMPARE(spy.at(1).at(0).value<char>(), char(0));
        QTRY_VERIFY_WITH_TIMEOUT(third.state() == QProcess::NotRunning, 30000);
        QCOMPARE(third.exitCode(), 0);
    }

    void socketIsPrivate() {
        PrivateHome home;
        TSingleInstance first;
        QVERIFY(first.Listen());
        struct stat st {};
        const QByteArray folder = TSingleInstance::PrivateFolder().toLocal8Bit();
        QCOMPARE(::stat(folder.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(::stat(TSingleInstance::SocketPath().toLocal8Bit().constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 077), 0);
    }

    void theLockDecidesWhoIsFirst() {
        PrivateHome home;
        // A socket left behind by a copy that was killed: no one holds the lock, so it goes.
        const QByteArray path = TSingleInstance::SocketPath().toLocal8Bit();
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.constData());
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(fd);
        }
        QVERIFY(QFile::exists(QString::fromLocal8Bit(path)));
        TSingleInstance first;
        QVERIFY(first.Listen());
        QSignalSpy spy(&first, &TSingleInstance::HandOverReceived);

        // A later copy that cannot hand over (say the first is too busy to answer) does not take
        // the name: the first stays reachable.
        TSingleInstance second;
        QVERIFY(!second.Listen());
        QVERIFY(second.OtherCopyRuns());
        QLocalSocket socket;
        socket.connectToServer(TSingleInstance::SocketPath());
        QVERIFY(socket.waitForConnected(2000));
        socket.write("Dq");
        socket.flush();
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<char>(), 'q');
    }

    void foreignFolderIsRefused() {
        PrivateHome home;
        // A runtime folder whose "tavrel" entry is not a folder of ours: no socket there.
        WriteText(home.root + QStringLiteral("/run/tavrel"), "not a folder");
        TSingleInstance first;
        QVERIFY(!first.Listen());
        QVERIFY(!TSingleInstance::HandOver({QStringLiteral("e")}));
    }

    void runOnceEntry() {
        PrivateHome home;
        WriteRunOnceEntry(QStringLiteral("/opt/my \"tavrel\"/tavrel"));
        const QByteArray text = ReadText(RunOnceEntryPath());
        QVERIFY(RunOnceEntryPath().startsWith(home.root + QStringLiteral("/config/autostart/")));
        QVERIFY2(text.contains("Exec=\"/opt/my \\\"tavrel\\\"/tavrel\" /min\n"), text.constData());
        RemoveRunOnceEntry();
        QVERIFY(!QFile::exists(RunOnceEntryPath()));
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "singleinstance_uitest.moc"
