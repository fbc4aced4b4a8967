#include "acquisition/WalkSupport.h"

#include "acquisition/Descriptions.h"
#include "acquisition/ProbeClient.h"
#include "catalogue/ContentFile.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::walk {

void Note(const WalkOptions& options, const std::string& line) {
    if (options.Log)
        options.Log(line);
}

// Records the checksum of a file the walk just wrote (path names it in log lines).
void AddChecksum(const WalkOptions& options, WalkCounters& counters, const HashResult& r,
                 const std::string& path) {
    if (r.Ok) {
        options.Checksums->AddHashed(r.Digest);
        return;
    }
    options.Checksums->AddUnreadable(r.Error, r.Offset);
    ++counters.UnreadableFiles;
    Note(options, "Cannot read the file \"" + path + "\" at byte " + std::to_string(r.Offset) +
                      ": " + std::strerror(r.Error));
}

// The first bytes of the open file fd (at most most).
std::string ReadSmallFile(int fd, std::int64_t most) {
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(most, 0)), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The first bytes of a small file in a folder (nothing when it cannot be read).
std::string ReadSmallFile(int dirFd, const std::string& name, std::size_t most) {
    std::string bytes;
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return bytes;
    bytes.resize(
        std::min<std::size_t>(most, static_cast<std::size_t>(std::max<off_t>(st.st_size, 0))));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The details line of the file open as fd, through the probe; a picture's thumbnail goes to
// options.Thumbnails at the file's position.
std::string ProbeDetails(int fd, const std::string& name, const std::string& shown,
                         const WalkCounters& counters, const WalkOptions& options) {
    const bool thumbnail = options.Thumbnails && DetailKindOf(name) == DetailKind::Picture;
    std::optional<ProbeReply> reply = options.Probe->Probe(fd, name, thumbnail, shown);
    if (!reply)
        return {};
    if (thumbnail && !reply->Thumbnail.empty())
        options.Thumbnails->emplace_back(static_cast<std::uint32_t>(counters.FileCount),
                                         std::move(reply->Thumbnail));
    return std::move(reply->Line);
}

bool Hashing(const WalkOptions& options) {
    return options.Checksums && options.Hasher;
}

// Keeps the bytes of a name that the content file can hold.
bool StorableName(std::string_view name) {
    return !name.empty() && name.size() < kMaxEntryNameBytes;
}

} // namespace tavrel::walk
