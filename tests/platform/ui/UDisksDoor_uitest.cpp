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

// These are the object paths that StandInUDisks answers with: the optical block device and its
// drive, plus a second block device and drive that the door must leave alone.
const QString kBlock = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sr0");
const QString kOtherBlock = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sda1");
const QString kDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/DVD_RW");
const QString kOtherDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/Disk");

// A UDisks2 with one optical drive (/dev/sr0) and one hard disk, recording the calls that change
// something. Like the real service and the kernel, it refuses to eject a mounted disc.
class StandInUDisks : public QDBusVirtualObject {
public:
    // Mount state of the optical block. A successful Unmount clears it, and Eject fails while it
    // is set.
    bool mounted = true;
    // When set, Unmount fails with DeviceBusy and the disc stays mounted.
    bool unmountBusy = false;

    // Called from the test thread between cases while the service thread may be answering, hence
    // the lock.
    void Reset(bool isMounted, bool isBusy) {
        QMutexLocker lock(&mutex_);
        mounted = isMounted;
        unmountBusy = isBusy;
        calls_.clear();
    }

    QStringList Calls() {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

    QString introspect(const QString&) const override { return {}; }

    // Runs on the service thread for each method call under the registered path; mutex_ guards the
    // state it shares with Reset and Calls.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        QMutexLocker lock(&mutex_);
        const QString path = m.path();
        const QString member = m.member();
        const QVariantList args = m.arguments();
        QDBusMessage reply = m.createReply();
        if (member == QLatin1String("ResolveDevice")) {
            // ResolveDevice takes an options map as its first argument and looks only at its path
            // entry. Only /dev/sr0 resolves; any other node gets an empty list.
            const QString node =
                qdbus_cast<QVariantMap>(args.value(0)).value(QStringLiteral("path")).toString();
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
                // The optical block's Drive is the DVD drive, and any other path answers with the
                // hard disk's drive.
                reply << QVariant::fromValue(QDBusVariant(
                    QVariant::fromValue(QDBusObjectPath(path == kBlock ? kDrive : kOtherDrive))));
            } else if (name == QLatin1String("MountPoints") && path == kBlock) {
                QList<QByteArray> points;
                if (mounted)
                    points.append(QByteArrayLiteral("/media/ann/HOLIDAY\0"));
                reply << QVariant::fromValue(QDBusVariant(QVariant::fromValue(points)));
            } else {
                // Any other property, and MountPoints asked of the other block device, get an
                // InvalidArgs error.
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
        // Unmount and Eject answer with an empty reply when they succeed.
        bus.send(reply);
        return true;
    }

private:
    // Only Unmount and Eject are recorded, so Calls shows what the door changed and in what order.
    void Record(const QString& call) { calls_.append(call); } // under mutex_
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

    // A fresh client connection to the private bus, by name.
    QString Client() {
        // connectToBus reuses a connection that already has the given name, so the counter gives
        // each client a new name and thus a new connection.
        const QString name = QStringLiteral("client%1").arg(++connections_);
        QDBusConnection::connectToBus(address_, name);
        return name;
    }

    // The stand-in, served from its own thread (a client's calls block their thread): registered
    // once, its state reset for each case.
    void Serve(bool mounted, bool unmountBusy) {
        // The object is created on first use and moved to the service thread. The blocking queued
        // call runs the registration on that thread and returns before ok is read.
        if (standIn_ == nullptr) {
            standIn_ = new StandInUDisks;
            standIn_->moveToThread(&serviceThread_);
            bool ok = false;
            QMetaObject::invokeMethod(
                standIn_,
                [this, &ok] {
                    QDBusConnection service =
                        QDBusConnection::connectToBus(address_, QStringLiteral("service"));
                    // SubPath registers the object for every path below /org/freedesktop/UDisks2,
                    // which covers the block and drive paths. The bus name is claimed last.
                    ok = service.isConnected() &&
                         service.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"),
                                                       standIn_, QDBusConnection::SubPath) &&
                         service.registerService(QStringLiteral("org.freedesktop.UDisks2"));
                },
                Qt::BlockingQueuedConnection);
            // QVERIFY in this helper only returns from Serve; the failure is still recorded for
            // the running test.
            QVERIFY(ok);
        }
        standIn_->Reset(mounted, unmountBusy);
    }

private slots:
    void initTestCase() {
        // MountPoints is marshalled as a list of byte arrays, which needs this type registered
        // first.
        qDBusRegisterMetaType<QList<QByteArray>>();
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (dbus.isEmpty())
            QSKIP("dbus-daemon is not installed (Debian package dbus)");
        // The daemon prints its address as its first line of output, and every connection here
        // uses that bus instead of the user's session bus.
        daemon_.start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address")});
        QVERIFY(daemon_.waitForStarted());
        QVERIFY(daemon_.waitForReadyRead(10000));
        address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
        QVERIFY(!address_.isEmpty());
        serviceThread_.start();
    }

    void cleanupTestCase() {
        // The object and its connection were made on the service thread, so they are torn down
        // there before the thread stops.
        if (standIn_ != nullptr)
            QMetaObject::invokeMethod(
                standIn_,
                [this] {
                    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
                    delete standIn_;
                },
                Qt::BlockingQueuedConnection);
        serviceThread_.quit();
        serviceThread_.wait();
        daemon_.terminate();
        daemon_.waitForFinished();
    }

    // Where UDisks2 cannot help, the ioctl tries: no service, no bus, a node it does not know,
    // closing (UDisks2 has no call for it).
    void withoutTheServiceTheIoctlTries() {
        // Slots run in declaration order, so this runs before any Serve and the bus has no UDisks2
        // service yet. The name "nowhere" was never connected, so that door has no bus at all.
        QCOMPARE(int(UDisksDoor(Client()).Move("/dev/sr0", DoorMove::Open).kind),
                 int(DoorOutcome::Kind::Unavailable));
        QCOMPARE(int(UDisksDoor(QStringLiteral("nowhere")).Move("/dev/sr0", DoorMove::Open).kind),
                 int(DoorOutcome::Kind::Unavailable));
    }

    void ejectUnmountsFirst_data() {
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<bool>("unmountBusy");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("reason");
        const QString unmount = QStringLiteral("Unmount ") + kBlock;
        // Unmount goes to the block device's path and Eject to the drive's path.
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
        // Prints the door's reason before a mismatch ends the comparison.
        if (int(outcome.kind) != kind)
            qWarning("%s", outcome.reason.c_str());
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(standIn_->Calls(), calls);
        // An empty expected reason is contained in any reason.
        QVERIFY2(QString::fromStdString(outcome.reason).contains(reason), outcome.reason.c_str());
    }

    void unknownNodesAndClosingFallBack() {
        Serve(true, false);
        // /dev/sr7 does not resolve and closing has no UDisks2 call, so both fall back without
        // recording an Unmount or an Eject.
        QCOMPARE(int(UDisksDoor(Client()).Move("/dev/sr7", DoorMove::Open).kind),
                 int(DoorOutcome::Kind::Unavailable));
        QCOMPARE(int(UDisksDoor(Client()).Move("/dev/sr0", DoorMove::Close).kind),
                 int(DoorOutcome::Kind::Unavailable));
        QCOMPARE(standIn_->Calls(), QStringList());
    }
};

// Provides the test main without a GUI application. The generated moc file is included because
// UDisksDoorTest declares Q_OBJECT in this source file.
QTEST_GUILESS_MAIN(UDisksDoorTest)
#include "UDisksDoor_uitest.moc"
