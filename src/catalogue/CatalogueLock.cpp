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
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // A folder that does not exist or cannot be written: the write that follows reports it.
        WarnOnce(options, "The catalogue lock \"" + path + "\" cannot be opened (" +
                              std::strerror(errno) + "); changes go on without it");
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error("The catalogue lock \"" + path + "\" is not a regular file");
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    bool toldWaiting = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EWOULDBLOCK) {
            ::close(fd);
            WarnOnce(options, "The file system of \"" + path + "\" does not support locking (" +
                                  std::strerror(err) + "); changes go on without the lock");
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
