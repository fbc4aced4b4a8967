#pragma once
// One running copy per user. The first copy listens on a local socket named after the message
// "KORVANE_SCANDRVMSG" in the user's private runtime folder; a second start connects, hands over
// the first character of its first argument and ends.
//
// Messages (one per connection): "R" = come to the front; "D" + one byte = come to the front and
// take this drive letter; "P" + an absolute path (UTF-8, at most 4096 bytes) + a NUL byte = come
// to the front and scan this image file or folder. A second start sends "P" when its first
// argument names an existing file or folder (not a drive letter "E" or "E:"); the first copy
// checks the path again before it uses it. "E" + an entry identifier + a NUL byte = come to the
// front and show this catalogue entry (sent for "--show-entry ID", the desktop search's
// activation).
//
// The socket sits in a folder only the user can enter (0700, owned by the user; the folder is
// refused otherwise), the socket itself is user-only, and the first copy checks the peer's user
// id on every connection: another user's process can neither connect nor be mistaken for us.
//
// Who is first is decided by an exclusive lock (flock) on "KORVANE_SCANDRVMSG.lock" beside the
// socket, held for the first copy's life: only the lock's holder listens, and a socket left
// behind is removed only by a process that holds the lock (so no copy that is alive, busy or
// still starting, ever loses its name to a later one).
#include <QObject>
#include <QString>

class QLocalServer;

namespace tavrel {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(QObject* parent = nullptr);
    ~TSingleInstance() override;

    // $XDG_RUNTIME_DIR/tavrel/ (or /tmp/tavrel-<uid>/ without it), created 0700; raises Error
    // when the folder exists but is not the user's own private folder.
    static QString PrivateFolder();
    static QString SocketPath();

    // Tries to hand the message to a running copy; true when one took it.
    static bool HandOver(const QStringList& arguments);
    // The message a later start sends for its arguments.
    static QByteArray HandOverMessage(const QStringList& arguments);
    static constexpr int kMaxPathBytes = 4096;
    // Becomes the first copy: takes the lock and listens for later starts. False when the socket
    // cannot be made or another copy holds the lock (OtherCopyRuns() tells which).
    bool Listen();
    bool OtherCopyRuns() const { return otherCopy_; }
    static QString LockPath();
    // Stops listening and removes the socket (the program's end).
    void Close();

signals:
    // A later start asked to come to the front; letter is 0 when it handed no drive.
    void HandOverReceived(char letter);
    // A later start handed over an image file or folder (absolute; not yet checked).
    void HandOverPathReceived(const QString& path);
    // A later start asked to show a catalogue entry (its identifier; not yet checked).
    void HandOverEntryReceived(const QString& id);

private:
    void OnNewConnection();
    QLocalServer* server_ = nullptr; // child
    int lockFd_ = -1;                // held open (and locked) for the first copy's life
    bool otherCopy_ = false;
};

// The one-shot autostart entry "$XDG_CONFIG_HOME/autostart/tavrel-runonce.desktop".
QString RunOnceEntryPath();
// Written when the session ends while the program runs: starts it once with "/min".
void WriteRunOnceEntry(const QString& programPath);
// Removed at every start, so that the entry starts the program only once.
void RemoveRunOnceEntry();

} // namespace tavrel
