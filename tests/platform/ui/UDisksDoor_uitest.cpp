// The eject through UDisks2, against a stand-in UDisks2 service on a private bus: the order of
// the calls (unmount, then eject), UDisks2's failures passed on with their reason, and the
// answers that let the kernel's ioctl try instead.
#include "platform/ui/UDisksDoor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

using namespace tavrel;

namespace {

const QString kBlock = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sr0");
const QString kOtherBlock = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sda1");
const QString kDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/DVD_RW");
const QString kOtherDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/Disk");

// A UDisks2 with one optical drive (/dev/sr0) and one hard disk, recording the calls that change
// something. Like the real service and the kernel, it refuses to eject a mounted disc.
class StandInUDisks : public QDBusVirtualObject {
public:
    bool mounted = true;
    bool unmountBusy = false;

    QStringList Calls() {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        const QString path = m.path();
        const QString member = m.member();
        const QVariantList args = m.arguments();
        QDBusMessage reply = m.createReply();
        if (member == QLatin1String("ResolveDevice")) {
            const QString node = args.value(0).toMap().value(QStringLiteral("path")).toString();
            QList<QDBusObjectPath> found;
            if (node == QLatin1String("/dev/sr0"))
                found.append(QDBusObjectPath(kBlock));
            reply << QVariant::fromValue(found);
        } else if (member == QLatin1String("GetBlockDevices")) {
            reply << QVariant::fromValue(
                QList<QDBusObjectPath>{QDBusObjectPath(kOtherBlock), QDBusObjectPath(kBlock)});
        } else if (member == QLatin1String("Get")) {
            const QString name = args.value(1).toString();
            if (name == QLatin1String("Drive")) {
                reply << QVariant::fromValue(QDBusVariant(
                    QVariant::fromValue(QDBusObjectPath(path == kBlock ? kDrive : kOtherDrive))));
            } else if (name == QLatin1String("MountPoints") && path == kBlock) {
                QList<QByteArray> points;
                if (mounted)
                    points.append(QByteArrayLiteral("/media/ann/HOLIDAY\0"));
                reply << QVariant::fromValue(QDBusVariant(QVariant::fromValue(points)));
            } else {
                reply = m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                           QStringLiteral("No such interface"));
            }
        } else if (member == QLatin1String("Unmount")) {
            Record(QStringLiteral("Unmount ") + path);
            if (unmountBusy)
                reply =
                    m.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"),
                                       QStringLiteral("target is busy"));
            else
                mounted = false;
        } else if (member == QLatin1String("Eject")) {
            Record(QStringLiteral("Eject ") + path);
            if (mounted)
                reply = m.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.Failed"),
                                           QStringLiteral("still mounted"));
        } else {
            return false;
        }
        bus.send(reply);
        return true;
    }

private:
    void Record(const QString& call) {
        QMutexLocker lock(&mutex_);
        calls_.append(call);
    }
    QMutex mutex_;
    QStringList calls_;
};

} // namespace

class UDisksDoorTest : public QObject {
    Q_OBJECT

    QProcess daemon_;
    QString address_;
    QThread serviceThread_;
    StandInUDisks* standIn_ = nullptr;
    int connections_ = 0;

    QDBusConnection Client() {
        return QDBusConnection::connectToBus(address_,
                                             QStringLiteral("client%1").arg(++connections_));
    }

    // A fresh stand-in, served on its own thread (the client's calls block their thread).
    void Serve(bool mounted, bool unmountBusy) {
        standIn_ = new StandInUDisks;
        standIn_->mounted = mounted;
        standIn_->unmountBusy = unmountBusy;
        standIn_->moveToThread(&serviceThread_);
        const QString name = QStringLiteral("service%1").arg(++connections_);
        QDBusConnection service = QDBusConnection::connectToBus(address_, name);
        QVERIFY(service.isConnected());
        QVERIFY(service.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), standIn_,
                                              QDBusConnection::SubPath));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.UDisks2")));
        serviceName_ = name;
    }

    void StopServing() {
        QDBusConnection::disconnectFromBus(serviceName_);
        QMetaObject::invokeMethod(standIn_, &QObject::deleteLater);
        standIn_ = nullptr;
    }
    QString serviceName_;

private slots:
    void initTestCase() {
        qDBusRegisterMetaType<QList<QByteArray>>();
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (dbus.isEmpty())
            QSKIP("dbus-daemon is not installed (Debian package dbus)");
        daemon_.start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address")});
        QVERIFY(daemon_.waitForStarted());
        QVERIFY(daemon_.waitForReadyRead(10000));
        address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
        QVERIFY(!address_.isEmpty());
        serviceThread_.start();
    }

    void cleanupTestCase() {
        serviceThread_.quit();
        serviceThread_.wait();
        daemon_.terminate();
        daemon_.waitForFinished();
    }

    void ejectUnmountsFirst_data() {
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<bool>("unmountBusy");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("reason");
        const QString unmount = QStringLiteral("Unmount ") + kBlock;
        const QString eject = QStringLiteral("Eject ") + kDrive;
        QTest::newRow("mounted: unmount, then eject")
            << true << false << int(DoorOutcome::Kind::Done) << QStringList{unmount, eject}
            << QString();
        QTest::newRow("not mounted: eject only")
            << false << false << int(DoorOutcome::Kind::Done) << QStringList{eject} << QString();
        QTest::newRow("busy: no eject, the reason told")
            << true << true << int(DoorOutcome::Kind::Failed) << QStringList{unmount}
            << QStringLiteral("target is busy");
    }

    void ejectUnmountsFirst() {
        QFETCH(bool, mounted);
        QFETCH(bool, unmountBusy);
        QFETCH(int, kind);
        QFETCH(QStringList, calls);
        QFETCH(QString, reason);
        Serve(mounted, unmountBusy);
        const DoorOutcome outcome = UDisksDoor(Client()).Move("/dev/sr0", DoorMove::Open);
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(standIn_->Calls(), calls);
        QVERIFY2(QString::fromStdString(outcome.reason).contains(reason), outcome.reason.c_str());
        StopServing();
    }

    // Where UDisks2 cannot help, the ioctl tries: no service, a node it does not know, closing.
    void fallsBackToTheIoctl() {
        QCOMPARE(int(UDisksDoor(Client()).Move("/dev/sr0", DoorMove::Open).kind),
                 int(DoorOutcome::Kind::Unavailable));
        Serve(true, false);
        QCOMPARE(int(UDisksDoor(Client()).Move("/dev/sr7", DoorMove::Open).kind),
                 int(DoorOutcome::Kind::Unavailable));
        QCOMPARE(int(UDisksDoor(Client()).Move("/dev/sr0", DoorMove::Close).kind),
                 int(DoorOutcome::Kind::Unavailable));
        QCOMPARE(int(UDisksDoor(QDBusConnection(QStringLiteral("nowhere")))
                         .Move("/dev/sr0", DoorMove::Open)
                         .kind),
                 int(DoorOutcome::Kind::Unavailable));
        QCOMPARE(standIn_->Calls(), QStringList());
        StopServing();
    }
};

QTEST_GUILESS_MAIN(UDisksDoorTest)
#include "UDisksDoor_uitest.moc"
