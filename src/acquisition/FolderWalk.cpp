// How a mounted volume or a folder is read: a depth-first walk with openat, archives recorded
// with their members when asked.

#include "acquisition/Descriptions.h"
#include "acquisition/FileHasher.h"
#include "acquisition/ProbeClient.h"
#include "acquisition/Scanner.h"
#include "acquisition/WalkSupport.h"
#include "catalogue/ContentFile.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel {

using namespace walk;

void ScanFolder(const std::string& path, ContentEntryWriter& out, WalkCounters& counters,
                const WalkProgress& everyFile, const WalkOptions& options) {
    // A folder is read whole (names and their status) and written entry by entry; only the
    // folders of the last kOpenLevels levels (and the root) stay open, so a deeper tree reopens
    // a folder from the nearest open one above it, checking that it is still the same folder.
    constexpr std::size_t kOpenLevels = 48;
    struct Entry {
        std::string name;
        bool dir;
        bool regular;
        std::int64_t size;
        std::uint32_t time;
        dev_t dev;
        ino_t ino;
    };
    struct Level {
        DIR* dir = nullptr; // null while closed
        bool lost = false;  // could not be reopened: its remaining folders stay empty
        std::string name;   // in its parent
        dev_t dev = 0;
        ino_t ino = 0;
        std::size_t pathLength = 0; // of `current` while this level is listed
        std::vector<Entry> entries;
        std::size_t next = 0;
        DescriptionMap descriptions; // of its descript.ion, with file details on
    };
    std::vector<Level> stack;
    // A cancel or a failed write ends the walk with an exception: the folders still open close.
    struct CloseOpenLevels {
        std::vector<Level>& levels;
        ~CloseOpenLevels() {
            for (Level& level : levels)
                if (level.dir)
                    ::closedir(level.dir);
        }
    } closeOpenLevels{stack};
    std::string current = path;
    if (current.empty() || current.back() != '/')
        current += '/';

    auto openAt = [](int parentFd, const char* name) -> DIR* {
        int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        DIR* dir = ::fdopendir(fd);
        if (!dir)
            ::close(fd);
        return dir;
    };
    auto sameFolder = [](DIR* dir, dev_t dev, ino_t ino) {
        struct stat st {};
        return ::fstat(::dirfd(dir), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
    };
    // The level's folder open again (false when it cannot be).
    auto reopen = [&](std::size_t k) -> bool {
        if (stack[k].dir)
            return true;
        if (stack[k].lost)
            return false;
        std::size_t j = k;
        while (!stack[j].dir)
            --j; // the root stays open
        for (std::size_t i = j + 1; i <= k; ++i) {
            DIR* d = openAt(::dirfd(stack[i - 1].dir), stack[i].name.c_str());
            if (d && !sameFolder(d, stack[i].dev, stack[i].ino)) {
                ::closedir(d);
                d = nullptr;
            }
            // Levels above the window are closed again once the next one is open.
            if (i - 1 > 0 && i - 1 + kOpenLevels < stack.size() && stack[i - 1].dir) {
                ::closedir(stack[i - 1].dir);
                stack[i - 1].dir = nullptr;
            }
            if (!d) {
                stack[k].lost = true;
                return false;
            }
            stack[i].dir = d;
        }
        return true;
    };
    // Reads the level's whole listing; false when it fails part way (what was read stays).
    auto list = [&](Level& level) {
        int fd = ::dirfd(level.dir);
        for (;;) {
            errno = 0;
            dirent* e = ::readdir(level.dir);
            if (!e)
                return errno == 0;
            const char* name = e->d_name;
            if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (!options.Exclude.empty() && IsExcluded(options.Exclude, name)) {
                ++counters.Excluded;
                continue;
            }
            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            level.entries.push_back({name, S_ISDIR(st.st_mode), S_ISREG(st.st_mode),
                                     static_cast<std::int64_t>(st.st_size),
                                     DosDateTimeFromUnix(st.st_mtime), st.st_dev, st.st_ino});
        }
    };
    // With file details on: a folder's descript.ion (kept for its entries) and the texts that
    // describe the folder itself (its file_id.diz, else its first .nfo by name).
    struct FolderTexts {
        std::string diz, nfo;
    };
    auto readDescriptions = [&](Level& level) {
        FolderTexts texts;
        std::string nfoName;
        const int saved = errno;
        for (const Entry& e : level.entries) {
            if (!e.regular)
                continue;
            DescriptionFile kind = DescriptionFileKind(e.name);
            if (kind == DescriptionFile::None ||
                (kind == DescriptionFile::Nfo && !nfoName.empty() && e.name >= nfoName))
                continue;
            std::string bytes = ReadSmallFile(
                ::dirfd(level.dir), e.name,
                kind == DescriptionFile::DescriptIon ? kMaxDescriptIon : kMaxDescriptionFile);
            if (kind == DescriptionFile::DescriptIon) {
                level.descriptions = ParseDescriptIon(bytes);
            } else if (kind == DescriptionFile::Diz) {
                texts.diz = FolderDescription(bytes);
            } else {
                texts.nfo = FolderDescription(bytes);
                nfoName = e.name;
            }
        }
        errno = saved;
        return texts;
    };
    auto folderComment = [](const FolderTexts& own, const Level& parent, const std::string& name) {
        if (!own.diz.empty())
            return own.diz;
        if (std::string_view line = DescriptionOf(parent.descriptions, name); !line.empty())
            return std::string(line);
        return own.nfo;
    };
    auto unreadable = [&](const std::string& what) {
        ++counters.UnreadableFolders;
        Note(options, "Cannot read the folder \"" + what + "\": " + std::strerror(errno));
    };

    {
        Level root;
        root.dir = openAt(AT_FDCWD, current.c_str());
        if (!root.dir)
            ThrowSystemError("Cannot read the folder \"" + path + "\"", errno);
        root.pathLength = current.size();
        if (!list(root)) {
            int err = errno;
            ::closedir(root.dir);
            ThrowSystemError("Cannot read the folder \"" + path + "\"", err);
        }
        if (options.Details)
            readDescriptions(root); // the root's own texts describe the disc, not an entry
        stack.push_back(std::move(root));
    }
    while (!stack.empty()) {
        std::size_t k = stack.size() - 1;
        if (stack[k].next == stack[k].entries.size()) {
            if (stack[k].dir)
                ::closedir(stack[k].dir);
            stack.pop_back();
            if (!stack.empty()) {
                out.EndFolder();
                current.resize(stack.back().pathLength);
            }
            continue;
        }
        Entry e = std::move(stack[k].entries[stack[k].next++]);
        if (e.dir) {
            DIR* d = reopen(k) ? openAt(::dirfd(stack[k].dir), e.name.c_str()) : nullptr;
            if (!d) {
                unreadable(current + e.name);
                out.BeginFolder(e.name, e.time, folderComment({}, stack[k], e.name));
                out.EndFolder(); // cannot be opened: stored empty
                continue;
            }
            Level child;
            child.dir = d;
            child.name = std::move(e.name);
            child.dev = e.dev;
            child.ino = e.ino;
            current += child.name;
            current += '/';
            child.pathLength = current.size();
            if (!list(child))
                unreadable(current.substr(0, current.size() - 1));
            // A folder's own description is known once it is listed.
            std::string folderText;
            if (options.Details)
                folderText = folderComment(readDescriptions(child), stack[k], child.name);
            out.BeginFolder(child.name, e.time, folderText);
            // Folders beyond the window are closed; they are reopened when needed again.
            if (stack.size() > kOpenLevels && stack[stack.size() - kOpenLevels].dir) {
                ::closedir(stack[stack.size() - kOpenLevels].dir);
                stack[stack.size() - kOpenLevels].dir = nullptr;
            }
            stack.push_back(std::move(child));
            continue;
        }
        // Each file is opened once: to look for an archive, then (when it is none) to hash it
        // and read its details.
        std::optional<HashResult> hashed;
        const bool hashing = Hashing(options) && e.regular;
        const bool probing = options.Probe && options.Probe->Usable() && e.regular && e.size > 0 &&
                             DetailKindOf(e.name) != DetailKind::None;
        std::string details;
        if (((options.Archives && e.size > 0) || hashing || probing) && e.regular) {
            int fd = reopen(k) ? ::openat(::dirfd(stack[k].dir), e.name.c_str(),
                                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                               : -1;
            if (fd >= 0) {
                UniqueFd owned(fd);
                struct stat st {};
                bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
                if (options.Archives && e.size > 0 && regular &&
                    ScanArchive(fd, e.name, e.size, e.time, current, out, counters, everyFile,
                                options))
                    continue;
                if (hashing) {
                    if (regular) {
                        hashed = options.Hasher->HashFd(fd, options.KeepGoing, [&](std::size_t n) {
                            counters.BytesHashed += static_cast<std::int64_t>(n);
                        });
                    } else {
                        hashed = HashResult{false, {}, EISDIR, 0}; // replaced since listed
                    }
                }
                if (probing && regular)
                    details = ProbeDetails(fd, e.name, current + e.name, counters, options);
            } else if (hashing) {
                hashed = HashResult{false, {}, errno != 0 ? errno : ENOENT, 0};
            }
        }
        counters.BytesScanned += e.size;
        if (options.Details)
            details = JoinComment(details, DescriptionOf(stack[k].descriptions, e.name));
        out.File(e.name, e.size, e.time, details);
        if (Hashing(options)) {
            if (hashed)
                AddChecksum(options, counters, *hashed, current + e.name);
            else
                options.Checksums->AddNotHashed(); // links, devices, sockets
        }
        ++counters.FileCount;
        if (everyFile)
            everyFile(counters, current);
    }
}

const std::vector<std::string>& DefaultScanExclude() {
    static const std::vector<std::string> list{"$RECYCLE.BIN", "System Volume Information",
                                               ".Trash-*",     "lost+found",
                                               "@eaDir",       ".DS_Store",
                                               "Thumbs.db",    "desktop.ini"};
    return list;
}

bool IsExcluded(const std::vector<std::string>& patterns, std::string_view name) {
    std::string n(name);
    for (const std::string& p : patterns)
        if (!p.empty() && ::fnmatch(p.c_str(), n.c_str(), FNM_CASEFOLD) == 0)
            return true;
    return false;
}

} // namespace tavrel
