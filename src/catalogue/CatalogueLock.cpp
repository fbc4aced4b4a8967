#include "catalogue/CatalogueLock.h"

#include "platform/Error.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavrel {

namespace {

std::atomic<bool> warnedUnsupported{false};

void WarnOnce(const CatalogueLockOptions& options, const std::string& text) {
    if (warnedUnsupported.exchange(true))
        return;
    if (options.Warn)
        options.Warn(text);
}

// Going on without the lock when flock fails with err: only on file systems that refuse locks
// (ENOLCK, EOPNOTSUPP).
bool LockRefusalGoesOn(int err) {
    return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS;
}

} // namespace

FileStamp StampOf(const std::string& path) {
    FileStamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return s;
    s.Exists = true;
    s.Device = static_cast<std::uint64_t>(st.st_dev);
    s.Inode = static_cast<std::uint64_t>(st.st_ino);
    s.Size = static_cast<std::int64_t>(st.st_size);
    s.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

std::string CatalogueLock::LockFileName(const std::string& catalogueFile) {
    return catalogueFile + ".lock";
}

CatalogueLock::CatalogueLock(const std::string& catalogueFile,
                             const CatalogueLockOptions& options) {
    if (catalogueFile.empty())
        return; // a catalogue without a file: whatever writes it fails by itself
    const std::string path = LockFileName(catalogueFile);
    // O_NOFOLLOW: a link in the lock's place is never followed (its target is left alone), and
    // O_NONBLOCK: a fifo there does not block the open.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    int err = fd < 0 ? errno : 0;
    // Only a folder that does not exist, or one that cannot be written and holds no lock file,
    // lets the change go on unlocked: no writer can change the catalogue there, and the write
    // that follows reports the folder's fault.
    bool goOn = err == ENOENT;
    if (fd < 0 && (err == EACCES || err == EROFS || err == EPERM)) {
        // A lock file that cannot be written is locked through a descriptor opened for reading.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0 && errno == ENOENT)
            goOn = true; // the warning names why it could not be created
        else if (fd < 0)
            err = errno;
    }
    if (fd < 0) {
        if (goOn) {
            WarnOnce(options, "The catalogue lock \"" + path + "\" cannot be created (" +
                                  std::strerror(err) + "); changes go on without it");
            return;
        }
        // Something is in the lock's place that cannot be locked: a symbolic link, a folder,
        // a file that cannot be opened. Going on would let writers change the catalogue at
        // once, so the change is refused.
        throw Error("The catalogue lock \"" + path + "\" cannot be opened (" + std::strerror(err) +
                    (err == ELOOP ? ": it is a symbolic link" : "") + "); nothing was changed");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error("The catalogue lock \"" + path +
                    "\" is not a regular file; nothing was changed");
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    bool toldWaiting = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        const int lockErr = errno;
        if (lockErr == EINTR)
            continue;
        if (lockErr != EWOULDBLOCK) {
            ::close(fd);
            if (!LockRefusalGoesOn(lockErr))
                throw Error("The catalogue lock \"" + path + "\" cannot be taken (" +
                            std::strerror(lockErr) + "); nothing was changed");
            WarnOnce(options, "The file system of \"" + path + "\" does not support locking (" +
                                  std::strerror(lockErr) + "); changes go on without the lock");
            return;
        }
        const double waited = std::chrono::duration<double>(Clock::now() - start).count();
        if (!toldWaiting && waited >= 1.0) {
            toldWaiting = true;
            if (options.Waiting)
                options.Waiting(true);
        }
        if (toldWaiting && options.KeepWaiting && !options.KeepWaiting()) {
            ::close(fd);
            if (options.Waiting)
                options.Waiting(false);
            throw Error("Another program is changing the catalogue \"" + catalogueFile +
                        "\"; the wait for it was cancelled and nothing was changed");
        }
        if (waited >= options.WaitSeconds) {
            ::close(fd);
            if (toldWaiting && options.Waiting)
                options.Waiting(false);
            throw Error("Another program is changing the catalogue \"" + catalogueFile +
                        "\" and did not finish within " +
                        std::to_string(static_cast<long long>(options.WaitSeconds)) +
                        " seconds; nothing was changed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (toldWaiting && options.Waiting)
        options.Waiting(false);
    fd_ = fd;
}

CatalogueLock::~CatalogueLock() {
    if (fd_ >= 0)
        ::close(fd_); // drops the lock
}

} // namespace tavrel
