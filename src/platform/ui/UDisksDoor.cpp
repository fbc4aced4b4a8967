/*
 * Ejects a drive's medium through UDisks2 over D-Bus. Move resolves the device node to a block
 * object and reads that block's Drive property. It then unmounts every mounted file system on a
 * block of the same drive and finally calls Eject on the drive. Each step is a blocking call
 * through Call, with Property and Paths unpacking the replies. Errors that show the service or
 * object is absent give Unavailable, so the ioctl can still try; other D-Bus errors give Failed
 * with a text built by Reason.
 */
#include "platform/ui/UDisksDoor.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace tavrel {

namespace {

// Every call is addressed to kService; the other names are the object path and interfaces it
// exposes.
const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString kManager = QStringLiteral("org.freedesktop.UDisks2.Manager");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Unmounting a busy file system or waiting for the user to authorise can take a while.
constexpr int kCallTimeoutMs = 60000;

// Errors that mean "no UDisks2 here": the ioctl tries instead.
bool ServiceMissing(const QDBusError& e) {
    // A missing name, object, method or interface, or a lost bus, counts as no UDisks2. Any other
    // error type is reported as a real failure.
    switch (e.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
        return true;
    default:
        return false;
    }
}

// For example, what "cannot eject /dev/sr0" becomes "cannot eject /dev/sr0: <message> (<error
// name>)".
std::string Reason(const QString& what, const QDBusError& e) {
    return (what + QStringLiteral(": ") + e.message() + QStringLiteral(" (") + e.name() +
            QLatin1Char(')'))
        .toStdString();
}

// The call blocks for up to kCallTimeoutMs. A timeout or transport failure comes back as an
// ErrorMessage reply, which callers test with type().
QDBusMessage Call(const QDBusConnection& bus, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, kCallTimeoutMs);
}

// A property, or an invalid QVariant when the object has no such interface.
QVariant Property(const QDBusConnection& bus, const QString& path, const QString& interface,
                  const QString& name) {
    // Properties.Get wraps the value in a D-Bus variant. An error reply or an empty argument list
    // gives an invalid QVariant, which Move reads as the object lacking that interface.
    const QDBusMessage reply =
        Call(bus, path, kProperties, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().front().value<QDBusVariant>().variant();
}

// An array of object paths may arrive still marshalled as a QDBusArgument or already demarshalled,
// so both forms are read. A reply with no arguments gives an empty list.
QList<QDBusObjectPath> Paths(const QDBusMessage& reply) {
    QList<QDBusObjectPath> paths;
    if (reply.arguments().isEmpty())
        return paths;
    const QVariant v = reply.arguments().front();
    if (v.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = v.value<QDBusArgument>();
        arg >> paths;
    } else {
        paths = qdbus_cast<QList<QDBusObjectPath>>(v);
    }
    return paths;
}

// Whether a file system's MountPoints (aay) holds any mount point.
bool Mounted(const QVariant& mountPoints) {
    // Each mount point is one byte array. A variant that is already demarshalled is read as the
    // list directly.
    if (!mountPoints.canConvert<QDBusArgument>())
        return !mountPoints.value<QList<QByteArray>>().isEmpty();
    const QDBusArgument arg = mountPoints.value<QDBusArgument>();
    QList<QByteArray> points;
    arg >> points;
    return !points.isEmpty();
}

} // namespace

// Only the name is kept. Move attaches to the named connection each time it runs.
UDisksDoor::UDisksDoor(QString connectionName)
    : connectionName_(std::move(connectionName)) {}

DoorOutcome UDisksDoor::Move(const std::string& deviceNode, DoorMove move) {
    using Kind = DoorOutcome::Kind;
    const QDBusConnection bus(connectionName_);
    // Any move other than Open, or an unconnected bus, returns Unavailable with an empty reason,
    // which leaves the move to the ioctl.
    if (move != DoorMove::Open || !bus.isConnected())
        return {Kind::Unavailable, {}};

    // 1. The block device of the node, and its drive.
    QVariantMap spec;
    // The spec's "path" key names the device file. The node's bytes are decoded with the local
    // 8-bit encoding, as file names are.
    spec.insert(QStringLiteral("path"), QString::fromLocal8Bit(deviceNode.c_str()));
    const QDBusMessage resolved =
        Call(bus, kManagerPath, kManager, QStringLiteral("ResolveDevice"), {spec, QVariantMap()});
    // Only this first call separates "no service" from a real failure. Later calls treat every
    // error reply as Failed, or simply as an absent property.
    if (resolved.type() == QDBusMessage::ErrorMessage) {
        const QDBusError e(resolved);
        if (ServiceMissing(e))
            return {Kind::Unavailable, Reason(QStringLiteral("UDisks2 unavailable"), e)};
        return {Kind::Failed, Reason(QStringLiteral("UDisks2 cannot find the drive"), e)};
    }
    // An empty result is Unavailable rather than Failed, so the ioctl still gets a try.
    const QList<QDBusObjectPath> blocks = Paths(resolved);
    if (blocks.isEmpty())
        return {Kind::Unavailable, "UDisks2 does not know " + deviceNode};
    const auto drive = Property(bus, blocks.front().path(), kBlock, QStringLiteral("Drive"))
                           .value<QDBusObjectPath>();
    // UDisks2 reports "/" for a block with no drive. An empty path means the property could not be
    // read.
    if (drive.path().isEmpty() || drive.path() == QLatin1String("/"))
        return {Kind::Unavailable, "UDisks2 knows no drive behind " + deviceNode};

    // 2. Every mounted file system on the drive's medium (the disc itself or its partitions).
    const QDBusMessage all =
        Call(bus, kManagerPath, kManager, QStringLiteral("GetBlockDevices"), {QVariantMap()});
    // This costs one property call per block device on the system. It gathers the disc itself and
    // any partitions of the same drive.
    QList<QDBusObjectPath> onDrive;
    for (const QDBusObjectPath& block : Paths(all))
        if (Property(bus, block.path(), kBlock, QStringLiteral("Drive")).value<QDBusObjectPath>() ==
            drive)
            onDrive.append(block);
    // When nothing matches, for example because the listing failed, the resolved blocks are used
    // so the node's own file system is still unmounted.
    if (onDrive.isEmpty())
        onDrive = blocks;
    // Blocks without the Filesystem interface give an invalid MountPoints and are skipped. The
    // first unmount error ends the move, so the eject is never attempted and later file systems
    // stay mounted.
    for (const QDBusObjectPath& block : onDrive) {
        const QVariant points =
            Property(bus, block.path(), kFilesystem, QStringLiteral("MountPoints"));
        if (!points.isValid() || !Mounted(points))
            continue;
        const QDBusMessage r =
            Call(bus, block.path(), kFilesystem, QStringLiteral("Unmount"), {QVariantMap()});
        if (r.type() == QDBusMessage::ErrorMessage)
            return {Kind::Failed,
                    Reason(QStringLiteral("cannot unmount ") + block.path(), QDBusError(r))};
    }

    // 3. The eject.
    const QDBusMessage r =
        Call(bus, drive.path(), kDrive, QStringLiteral("Eject"), {QVariantMap()});
    // Eject is called on the drive object, not the block, with empty options.
    if (r.type() == QDBusMessage::ErrorMessage)
        return {Kind::Failed,
                Reason(QStringLiteral("cannot eject ") + QString::fromLocal8Bit(deviceNode.c_str()),
                       QDBusError(r))};
    return {Kind::Done, {}};
}

void UDisksDoor::InstallSystemHook() {
    // The lambda captures nothing. It builds a new door on the system bus's connection name at
    // each call.
    SetMciDoorHook([](const std::string& node, DoorMove move) {
        // Without a system bus (a container, a minimal session) the connection is not
        // connected and the ioctl moves the door.
        return UDisksDoor(QDBusConnection::systemBus().name()).Move(node, move);
    });
}

} // namespace tavrel
