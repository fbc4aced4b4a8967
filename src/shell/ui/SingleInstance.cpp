/*
 * Keeps one running copy per user on a Unix local socket and builds the messages a later start
 * sends to it. Listen takes an exclusive flock on the lock file before it listens, so the lock
 * decides which copy is first. HandOver connects as a client, writes one message from
 * HandOverMessage and waits briefly. OnNewConnection drops peers of another user, waits for a
 * whole message and emits one signal per connection. Both sides get their paths from
 * PrivateFolder, which refuses any folder that is not the user's own private folder.
 */
#include "shell/ui/SingleInstance.h"

#include "platform/Error.h"
#include "platform/Files.h"
#include "shell/InstanceMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Makes the sender, the message parser and the peek size in OnNewConnection agree on the longest
// path.
static_assert(tavrel::TSingleInstance::kMaxPathBytes == tavrel::kMaxInstancePathBytes);

namespace tavrel {

namespace {

constexpr const char* kMessageName = "KORVANE_SCANDRVMSG";

// Creates path (mode 0700) or accepts it when it is a real folder of ours that nobody else may
// enter.
void EnsurePrivateFolder(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        ThrowSystemError("Cannot create " + path.toStdString(), errno);
    struct stat st {};
    // lstat does not follow a symbolic link standing in the folder's place, so such a link fails
    // the S_ISDIR test.
    if (::lstat(path.constData(), &st) != 0)
        ThrowSystemError("Cannot examine " + path.toStdString(), errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw Error(path.toStdString() + " is not a folder of this user");
    // Extra group or other permission bits on our own folder are removed instead of refused; for
    // example, mode 0755 becomes 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        ThrowSystemError("Cannot make " + path.toStdString() + " private", errno);
}

// Asks the kernel (SO_PEERCRED) for the connecting process's user id; if that query fails, the
// peer counts as another user.
bool PeerIsThisUser(qintptr descriptor) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

QString QuoteExecArgument(const QString& arg) {
    // Desktop entry Exec quoting: inside double quotes, escape " ` $ and \ with a backslash;
    // "%" is doubled as field codes use it.
    QString out = QStringLiteral("\"");
    // Example: /opt/x$y%z comes out as "/opt/x\$y%%z", quotes included.
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        if (c == u'%')
            out += u'%';
        out += c;
    }
    return out + u'"';
}

} // namespace

TSingleInstance::TSingleInstance(QObject* parent)
    : QObject(parent) {}

TSingleInstance::~TSingleInstance() {
    // Closing the descriptor releases the flock, so the next start can become the first copy.
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString TSingleInstance::LockPath() {
    return SocketPath() + QStringLiteral(".lock");
}

QString TSingleInstance::PrivateFolder() {
    // Even the fallback under /tmp goes through EnsurePrivateFolder, so a folder planted there by
    // someone else raises an Error; the result always ends with a slash.
    QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    if (base.isEmpty()) {
        base = "/tmp/tavrel-" + QByteArray::number(::getuid());
        EnsurePrivateFolder(base);
    }
    const QByteArray folder = base + "/tavrel";
    EnsurePrivateFolder(folder);
    return QString::fromLocal8Bit(folder) + u'/';
}

QString TSingleInstance::SocketPath() {
    return PrivateFolder() + QString::fromLatin1(kMessageName);
}

bool TSingleInstance::HandOver(const QStringList& arguments) {
    QString path;
    try {
        path = SocketPath();
    } catch (const std::exception&) {
        return false;
    }
    QLocalSocket socket;
    // Waits up to 1000 ms and returns false when nothing accepts the connection.
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(HandOverMessage(arguments));
    socket.waitForBytesWritten(1000);
    // Give the first copy time to take the message before this process ends.
    socket.waitForDisconnected(400);
    return true;
}

// Traces: no argument gives "R"; "/min" does not start with a letter and is no existing path, so
// "R"; "E:" is a drive letter, so "DE"; an existing folder "photos" gives "P", then its absolute
// UTF-8 path, then a NUL; a missing name "Xyz" gives "DX".
QByteArray TSingleInstance::HandOverMessage(const QStringList& arguments) {
    if (arguments.isEmpty() || arguments.front().isEmpty())
        return QByteArray("R");
    const QString first = arguments.front();
    if (first == QLatin1String("--show-entry") && arguments.size() > 1) {
        const QByteArray id = arguments[1].toLatin1();
        if (id.size() <= kMaxPathBytes && !id.contains('\0'))
            return QByteArray("E") + id + QByteArray(1, '\0');
        return QByteArray("R");
    }
    // "/min", an option or anything that starts with no letter: only "come to the front".
    if (!(first[0].isLetter() && first[0].unicode() < 128) && !QFileInfo::exists(first))
        return QByteArray("R");
    const bool letterForm =
        (first.size() == 1 || (first.size() == 2 && first[1] == u':')) && first[0].isLetter();
    const QFileInfo info(first);
    if (!letterForm && info.exists() && (info.isFile() || info.isDir())) {
        const QByteArray path = info.absoluteFilePath().toUtf8();
        if (path.size() <= kMaxPathBytes && !path.contains('\0'))
            return QByteArray("P") + path + QByteArray(1, '\0');
    }
    return QByteArray("D") + first.toLocal8Bit().left(1);
}

bool TSingleInstance::Listen() {
    QString path;
    try {
        path = SocketPath();
    } catch (const std::exception&) {
        return false;
    }
    otherCopy_ = false;
    if (lockFd_ < 0) {
        const QByteArray lock = (path + QStringLiteral(".lock")).toLocal8Bit();
        // O_NOFOLLOW refuses a symbolic link in the lock file's place. O_CLOEXEC keeps the
        // descriptor, and so the lock, out of programs this copy starts.
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        // LOCK_NB makes this fail at once instead of blocking. Only EWOULDBLOCK means another copy
        // holds the lock; any other error leaves otherCopy_ false.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Another copy is the first one (perhaps busy, perhaps still starting): its socket
            // stays as it is.
            otherCopy_ = errno == EWOULDBLOCK;
            ::close(fd);
            return false;
        }
        lockFd_ = fd;
    }
    server_ = new QLocalServer(this);
    // Limits the socket file to the user; PeerIsThisUser still checks each peer.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        // We hold the lock, so no living copy listens there: the socket was left behind by a
        // copy that ended without cleaning up.
        QLocalServer::removeServer(path);
        if (!server_->listen(path))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
    return true;
}

void TSingleInstance::Close() {
    if (server_)
        server_->close();
}

void TSingleInstance::OnNewConnection() {
    // Takes every pending connection, because one newConnection signal can stand for several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        auto handle = [this, socket] {
            // The handled property makes each connection emit at most one signal, even if
            // readyRead fires again before the disconnect.
            if (socket->property("handled").toBool())
                return;
            // Peeks instead of reading, so a message split over several readyRead signals builds
            // up until it parses. kMaxPathBytes + 2 covers the kind byte, a 4096-byte path and the
            // NUL: 4098 bytes.
            const QByteArray bytes = socket->peek(kMaxPathBytes + 2);
            const InstanceMessage m = ParseInstanceMessage(
                std::string_view(bytes.constData(), std::size_t(bytes.size())));
            if (m.MessageKind == InstanceMessage::Kind::Incomplete)
                return;
            socket->setProperty("handled", true);
            socket->readAll();
            socket->disconnectFromServer();
            if (m.MessageKind == InstanceMessage::Kind::Path)
                emit HandOverPathReceived(
                    QString::fromUtf8(m.Path.data(), qsizetype(m.Path.size())));
            else if (m.MessageKind == InstanceMessage::Kind::Entry)
                emit HandOverEntryReceived(
                    QString::fromLatin1(m.Path.data(), qsizetype(m.Path.size())));
            else if (m.MessageKind == InstanceMessage::Kind::HandOver)
                emit HandOverReceived(m.Letter);
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        // Bytes that arrived before the connect above raise no readyRead, so they are handled here
        // at once.
        if (socket->bytesAvailable() > 0)
            handle();
    }
}

QString RunOnceEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/tavrel-runonce.desktop");
}

void WriteRunOnceEntry(const QString& programPath) {
    const QString path = RunOnceEntryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // If a copy is already running, HandOverMessage turns "/min" into a plain "R".
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Tavrel\n"
                                        "Exec=%1 /min\nX-GNOME-Autostart-enabled=true\n")
                             .arg(QuoteExecArgument(programPath));
    WriteFileAtomically(path.toStdString(), text.toStdString());
}

void RemoveRunOnceEntry() {
    QFile::remove(RunOnceEntryPath());
}

} // namespace tavrel
