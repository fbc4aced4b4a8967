#pragma once

// Several programs may change one catalogue: the desktop program in the tray, a script running
// tavrel-cli, another machine on a network share. Every change is read–change–write under an
// exclusive advisory lock (flock) on the lock file beside the catalogue file ("base.cdb.lock"
// beside "base.cdb"). Readers never lock: catalogue and content files are replaced atomically.
//
// The lock belongs to the open file description, so the kernel drops it when the holder ends,
// however it ends; nothing stale is ever left. The lock file itself stays (removing it would let
// two writers lock two different files).

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

// What identifies one version of a file: replaced atomically, a file gets a new inode; written in
// place, a new size or time.
struct FileStamp {
    bool Exists = false;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path (Exists false when there is none or it cannot be looked at).
FileStamp StampOf(const std::string& path);

struct CatalogueLockOptions {
    // How long to wait for another writer before giving up (Error).
    double WaitSeconds = 600;
    // Called once when the lock has not been had for a second, and again when it is had.
    std::function<void(bool waiting)> Waiting;
    // Called once per process when the file system refuses locking; the change goes on unlocked.
    std::function<void(const std::string& text)> Warn;
};

// Holds the catalogue's lock for its lifetime.
class CatalogueLock {
public:
    // Takes the lock of the catalogue file catalogueFile, waiting as options say. Raises Error
    // when another writer holds it longer than options.WaitSeconds.
    CatalogueLock(const std::string& catalogueFile, const CatalogueLockOptions& options);
    ~CatalogueLock();
    CatalogueLock(const CatalogueLock&) = delete;
    CatalogueLock& operator=(const CatalogueLock&) = delete;

    // False when the file system refused locking and the change goes on without it.
    bool Held() const { return fd_ >= 0; }

    static std::string LockFileName(const std::string& catalogueFile);

private:
    int fd_ = -1;
};

} // namespace tavrel
