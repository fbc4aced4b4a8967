#include "platform/Files.h"

#include "platform/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel {

void ThrowSystemError(const std::string& what, int err) {
    throw Error(what + ": " + std::strerror(err));
}

// O_NONBLOCK keeps a FIFO, a terminal or a device put in the
// file's place from blocking the open; anything but a regular file is refused as unreadable.
int OpenRegularFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        ThrowSystemError("Cannot open \"" + path + "\"", errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        ThrowSystemError("Cannot open \"" + path + "\"", err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            ThrowSystemError("Cannot open \"" + path + "\"", EISDIR);
        throw Error("Cannot open \"" + path + "\": it is not a regular file");
    }
    // Reads of a regular file never block; clear the flag for file systems that would honour it.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

namespace {

void ReadInto(int fd, const std::string& path, std::string& out, std::uint64_t offset,
              std::size_t maxBytes) {
    std::size_t got = 0;
    while (got < maxBytes) {
        ssize_t n = ::pread(fd, out.data() + got, maxBytes - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError("Cannot read \"" + path + "\"", errno);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
}

} // namespace

std::string ReadWholeFile(const std::string& path) {
    UniqueFd fd(OpenRegularFile(path));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        ThrowSystemError("Cannot read \"" + path + "\"", errno);
    std::string out;
    if (st.st_size > 0) {
        out.resize(static_cast<std::size_t>(st.st_size));
        ReadInto(fd.get(), path, out, 0, out.size());
    }
    // A file that grew meanwhile: read on to the end.
    char chunk[65536];
    for (;;) {
        ssize_t n = ::pread(fd.get(), chunk, sizeof chunk, static_cast<off_t>(out.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError("Cannot read \"" + path + "\"", errno);
        }
        if (n == 0)
            break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
}

std::string ReadFileRange(const std::string& path, std::uint64_t offset, std::size_t maxBytes) {
    UniqueFd fd(OpenRegularFile(path));
    std::string out(maxBytes, '\0');
    ReadInto(fd.get(), path, out, offset, maxBytes);
    return out;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::uint64_t FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        ThrowSystemError("Cannot read \"" + path + "\"", errno);
    return static_cast<std::uint64_t>(st.st_size);
}

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return "./";
    return path.substr(0, slash + 1);
}

std::string BaseNameOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

void MakeFolders(const std::string& path) {
    if (path.empty() || DirectoryExists(path))
        return;
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    auto slash = parent.rfind('/');
    if (slash != std::string::npos && slash > 0)
        MakeFolders(parent.substr(0, slash));
    if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST)
        ThrowSystemError("Cannot create the folder \"" + path + "\"", errno);
}

namespace {

// The file a write to path lands on: symbolic links followed to their final target, which need
// not exist yet (a dangling link gets its target created). Raises Error on a loop.
std::string FollowLinks(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::vector<char> buf(4096);
        ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0)
            ThrowSystemError("Cannot write \"" + path + "\"", errno);
        if (static_cast<std::size_t>(n) >= buf.size())
            ThrowSystemError("Cannot write \"" + path + "\"", ENAMETOOLONG);
        std::string link(buf.data(), static_cast<std::size_t>(n));
        p = !link.empty() && link[0] == '/' ? link : FolderOf(p) + link;
    }
    ThrowSystemError("Cannot write \"" + path + "\"", ELOOP);
}

} // namespace

AtomicFileWriter::AtomicFileWriter(std::string target)
    : target_(std::move(target))
    , path_(FollowLinks(target_)) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    // An unnamed file in the target's folder: a crash or a kill leaves nothing behind, and
    // Commit() links it in. File systems without O_TMPFILE get a named temporary file.
    fd_ = ::open(FolderOf(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666 & ~mask);
    if (fd_ >= 0)
        return;
    std::string pattern = FolderOf(path_) + "." + BaseNameOf(path_) + ".tmp-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd_ < 0)
        ThrowSystemError("Cannot write \"" + target_ + "\"", errno);
    tempPath_ = buf.data();
    // mkstemp creates 0600; a catalogue is an ordinary user file.
    ::fchmod(fd_, 0666 & ~mask);
}

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

void AtomicFileWriter::Abandon() {
    if (prepared_ && !published_) {
        prepared_ = false;
        ::unlink(tempPath_.c_str());
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        if (!tempPath_.empty())
            ::unlink(tempPath_.c_str());
    }
}

void AtomicFileWriter::Write(const void* data, std::size_t size) {
    synced_ = false;
    const char* p = static_cast<const char*>(data);
    if (fd_ < 0)
        throw Error("Cannot write \"" + target_ + "\": the file is closed");
    if (used_ + size > sizeof buffer_) {
        Flush();
        if (size >= sizeof buffer_) {
            used_ = 0;
            while (size > 0) {
                ssize_t n = ::write(fd_, p, size);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    int err = errno;
                    Abandon();
                    ThrowSystemError("Cannot write \"" + target_ + "\"", err);
                }
                p += n;
                size -= static_cast<std::size_t>(n);
                written_ += static_cast<std::uint64_t>(n);
            }
            return;
        }
    }
    std::memcpy(buffer_ + used_, p, size);
    used_ += size;
}

void AtomicFileWriter::Flush() {
    std::size_t off = 0;
    while (off < used_) {
        ssize_t n = ::write(fd_, buffer_ + off, used_ - off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            Abandon();
            ThrowSystemError("Cannot write \"" + target_ + "\"", err);
        }
        off += static_cast<std::size_t>(n);
    }
    written_ += used_;
    used_ = 0;
}

void AtomicFileWriter::Commit() {
    Publish();
}

void AtomicFileWriter::Sync() {
    if (synced_)
        return;
    if (fd_ < 0)
        throw Error("Cannot write \"" + target_ + "\": the file is closed");
    Flush();
    // A replaced file keeps its permissions, and its group where the user may set it (a member
    // of the group); set-id bits are not carried over.
    struct stat old {};
    int err = 0;
    if (::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (old.st_gid != ::getegid() && ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Not a member of the file's group: the new file keeps the user's own group.
        }
        if (::fchmod(fd_, old.st_mode & 0777) != 0)
            err = errno;
    }
    if (err == 0 && ::fsync(fd_) != 0)
        err = errno;
    if (err != 0) {
        Abandon();
        ThrowSystemError("Cannot write \"" + target_ + "\"", err);
    }
    synced_ = true;
}

void AtomicFileWriter::Prepare() {
    if (prepared_)
        return;
    Sync();
    auto fail = [this](int err) {
        Abandon();
        ThrowSystemError("Cannot write \"" + target_ + "\"", err);
    };
    if (tempPath_.empty()) {
        // Give the unnamed file a temporary name beside the target, then rename it over.
        for (int attempt = 0; attempt < 100 && tempPath_.empty(); ++attempt) {
            std::string name = FolderOf(path_) + "." + BaseNameOf(path_) + ".tmp-" +
                               std::to_string(::getpid()) + "-" + std::to_string(attempt);
            std::string proc = "/proc/self/fd/" + std::to_string(fd_);
            if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                tempPath_ = name;
            else if (errno != EEXIST)
                fail(errno);
        }
        if (tempPath_.empty())
            fail(EEXIST);
    }
    if (::close(fd_) != 0) {
        int err = errno;
        fd_ = -1;
        ::unlink(tempPath_.c_str());
        ThrowSystemError("Cannot write \"" + target_ + "\"", err);
    }
    fd_ = -1;
    prepared_ = true;
}

void PublishFile(const std::string& temp, const std::string& target, bool replace) {
    if (replace) {
        if (::rename(temp.c_str(), target.c_str()) != 0)
            ThrowSystemError("Cannot write \"" + target + "\"", errno);
        return;
    }
    // link() fails on an existing name, also over NFS; file systems without hard links get
    // renameat2's no-replace, and where that is missing too the name is checked first (the
    // catalogue's lock keeps our own writers apart then).
    if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
        return;
    }
    int err = errno;
    if (err != EEXIST) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return;
        err = errno;
        if (err == EINVAL || err == ENOSYS) {
            struct stat st {};
            if (::lstat(target.c_str(), &st) == 0)
                err = EEXIST;
            else if (::rename(temp.c_str(), target.c_str()) == 0)
                return;
            else
                err = errno;
        }
    }
    if (err == EEXIST)
        throw FileExistsError("\"" + target + "\" exists already");
    ThrowSystemError("Cannot write \"" + target + "\"", err);
}

void AtomicFileWriter::Publish(bool syncFolder, bool replace) {
    if (published_)
        return;
    Prepare();
    try {
        PublishFile(tempPath_, path_, replace);
    } catch (const FileExistsError&) {
        throw; // still prepared: the caller may choose another name
    } catch (...) {
        prepared_ = false;
        ::unlink(tempPath_.c_str());
        throw;
    }
    published_ = true;
    if (!syncFolder)
        return;
    // Make the rename itself durable.
    int dir = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void AtomicFileWriter::Retarget(const std::string& target) {
    if (published_)
        throw Error("Cannot rename \"" + target_ + "\": it is published");
    path_ = FolderOf(path_) + BaseNameOf(target);
    target_ = target;
}

void AtomicFileWriter::PatchAt(std::uint64_t offset, std::string_view bytes) {
    if (fd_ < 0)
        throw Error("Cannot write \"" + target_ + "\": the file is closed");
    Flush();
    synced_ = false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            Abandon();
            ThrowSystemError("Cannot write \"" + target_ + "\"", err);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string AtomicFileWriter::Release() {
    Prepare();
    published_ = true; // no longer ours to remove
    return tempPath_;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
    AtomicFileWriter w(path);
    w.Write(bytes);
    w.Commit();
}

} // namespace tavrel
