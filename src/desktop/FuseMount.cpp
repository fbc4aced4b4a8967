#include "desktop/FuseMount.h"

#include "desktop/CatalogueFolders.h"
#include "platform/Error.h"
#include "platform/Files.h"

#define FUSE_USE_VERSION 35
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <iterator>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tavrel {
namespace {

constexpr double kCacheSeconds = 1.0;

struct MountState {
    explicit MountState(const MountOptions& o)
        : Folders(o.Catalogue, o.DiscNumbers) {}
    CatalogueFolders Folders;
    std::chrono::steady_clock::time_point LastCheck = std::chrono::steady_clock::now();
    uid_t Uid = ::getuid();
    gid_t Gid = ::getgid();
};

MountState& State(fuse_req_t req) {
    return *static_cast<MountState*>(fuse_req_userdata(req));
}

// Looks for catalogue changes at most once a second.
CatalogueFolders& Folders(fuse_req_t req) {
    MountState& s = State(req);
    auto now = std::chrono::steady_clock::now();
    if (now - s.LastCheck >= std::chrono::seconds(1)) {
        s.LastCheck = now;
        s.Folders.Refresh();
    }
    return s.Folders;
}

bool FillStat(MountState& s, NodeId node, struct stat& st) {
    CatalogueFolders::Attributes a = s.Folders.Attr(node);
    if (a.NodeKind == CatalogueFolders::Kind::Missing)
        return false;
    st = {};
    st.st_ino = node;
    bool folder = a.NodeKind == CatalogueFolders::Kind::Folder;
    st.st_mode = folder ? (S_IFDIR | 0555) : (S_IFREG | 0444);
    st.st_nlink = folder ? 2 : 1;
    st.st_uid = s.Uid;
    st.st_gid = s.Gid;
    // A catalogue can hold any 64-bit size: a negative one shows as 0, and the count of 512-byte
    // blocks is rounded up without overflowing at 2^63 - 1.
    const std::int64_t size = std::max<std::int64_t>(a.Size, 0);
    st.st_size = size;
    st.st_blksize = 4096;
    st.st_blocks = size / 512 + (size % 512 != 0 ? 1 : 0);
    st.st_atim.tv_sec = st.st_mtim.tv_sec = st.st_ctim.tv_sec = a.Time;
    return true;
}

void OpLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    CatalogueFolders& f = Folders(req);
    auto node = f.Lookup(parent, name);
    fuse_entry_param e{};
    if (!node || !FillStat(State(req), *node, e.attr)) {
        // A negative entry, remembered as briefly as a positive one.
        e.ino = 0;
        e.entry_timeout = kCacheSeconds;
        fuse_reply_entry(req, &e);
        return;
    }
    e.ino = *node;
    e.attr_timeout = kCacheSeconds;
    e.entry_timeout = kCacheSeconds;
    fuse_reply_entry(req, &e);
}

void OpGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    Folders(req);
    struct stat st {};
    if (!FillStat(State(req), ino, st))
        fuse_reply_err(req, ENOENT);
    else
        fuse_reply_attr(req, &st, kCacheSeconds);
}

using ListingHandle = std::shared_ptr<const CatalogueFolders::Listing>;

void OpOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    CatalogueFolders& f = Folders(req);
    ListingHandle listing = f.List(ino);
    if (!listing) {
        fuse_reply_err(req,
                       f.Attr(ino).NodeKind == CatalogueFolders::Kind::Missing ? ENOENT : ENOTDIR);
        return;
    }
    // The open folder keeps the listing it began with: a refresh between two readdir calls
    // does not shift the offsets.
    fi->fh = reinterpret_cast<std::uint64_t>(new ListingHandle(std::move(listing)));
    fuse_reply_open(req, fi);
}

void OpReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi) {
    const auto& listing = **reinterpret_cast<ListingHandle*>(fi->fh);
    std::string buf(size, '\0');
    std::size_t used = 0;
    struct stat st {};
    // Offsets: 1 ".", 2 "..", then 3 + i for entry i.
    for (off_t i = off; i < static_cast<off_t>(listing.size()) + 2; ++i) {
        std::string_view name;
        if (i == 0) {
            name = ".";
            st.st_ino = ino;
            st.st_mode = S_IFDIR;
        } else if (i == 1) {
            name = "..";
            st.st_ino = kRootNode;
            st.st_mode = S_IFDIR;
        } else {
            const auto& e = listing[static_cast<std::size_t>(i - 2)];
            name = e.Name;
            st.st_ino = e.Node;
            st.st_mode = e.Folder ? S_IFDIR : S_IFREG;
        }
        std::string cname(name);
        std::size_t need =
            fuse_add_direntry(req, buf.data() + used, size - used, cname.c_str(), &st, i + 1);
        if (need > size - used)
            break;
        used += need;
    }
    fuse_reply_buf(req, buf.data(), used);
}

void OpReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    delete reinterpret_cast<ListingHandle*>(fi->fh);
    fuse_reply_err(req, 0);
}

void OpOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    CatalogueFolders& f = Folders(req);
    switch (f.Attr(ino).NodeKind) {
    case CatalogueFolders::Kind::Missing:
        fuse_reply_err(req, ENOENT);
        return;
    case CatalogueFolders::Kind::Folder:
        fuse_reply_err(req, EISDIR);
        return;
    case CatalogueFolders::Kind::CatalogueFile:
        // The bytes are on the disc, not in the catalogue.
        fuse_reply_err(req, ENODATA);
        return;
    case CatalogueFolders::Kind::InfoFile:
        if ((fi->flags & O_ACCMODE) != O_RDONLY) {
            fuse_reply_err(req, EROFS);
            return;
        }
        fi->keep_cache = 0;
        fuse_reply_open(req, fi);
        return;
    }
}

void OpRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    auto bytes = State(req).Folders.Contents(ino);
    if (!bytes) {
        fuse_reply_err(req, ENODATA);
        return;
    }
    if (off < 0 || static_cast<std::size_t>(off) >= bytes->size()) {
        fuse_reply_buf(req, nullptr, 0);
        return;
    }
    std::size_t n = std::min(size, bytes->size() - static_cast<std::size_t>(off));
    fuse_reply_buf(req, bytes->data() + off, n);
}

void OpGetxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size) {
    CatalogueFolders& f = Folders(req);
    if (f.Attr(ino).NodeKind == CatalogueFolders::Kind::Missing) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    for (const auto& [key, value] : f.ExtendedAttributes(ino)) {
        if (key != name)
            continue;
        if (size == 0)
            fuse_reply_xattr(req, value.size());
        else if (size < value.size())
            fuse_reply_err(req, ERANGE);
        else
            fuse_reply_buf(req, value.data(), value.size());
        return;
    }
    fuse_reply_err(req, ENODATA);
}

void OpListxattr(fuse_req_t req, fuse_ino_t ino, size_t size) {
    CatalogueFolders& f = Folders(req);
    if (f.Attr(ino).NodeKind == CatalogueFolders::Kind::Missing) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    std::string names;
    for (const auto& attribute : f.ExtendedAttributes(ino)) {
        names += attribute.first;
        names += '\0';
    }
    if (size == 0)
        fuse_reply_xattr(req, names.size());
    else if (size < names.size())
        fuse_reply_err(req, ERANGE);
    else
        fuse_reply_buf(req, names.data(), names.size());
}

void OpStatfs(fuse_req_t req, fuse_ino_t) {
    struct statvfs st {};
    st.f_bsize = 4096;
    st.f_frsize = 4096;
    st.f_namemax = 255;
    st.f_flag = ST_RDONLY;
    fuse_reply_statfs(req, &st);
}

fuse_lowlevel_ops MakeOps() {
    fuse_lowlevel_ops ops{};
    ops.lookup = OpLookup;
    ops.getattr = OpGetattr;
    ops.opendir = OpOpendir;
    ops.readdir = OpReaddir;
    ops.releasedir = OpReleasedir;
    ops.open = OpOpen;
    ops.read = OpRead;
    ops.getxattr = OpGetxattr;
    ops.listxattr = OpListxattr;
    ops.statfs = OpStatfs;
    return ops;
}

// SIGINT, SIGTERM and SIGHUP end the mount. They are blocked but while the loop waits for the
// next request (ppoll), so that one arriving at any moment, also while a request is served, is
// seen at once and never lost between a check and a blocking read. The program's own handlers
// (the command line lets a second signal end the process at once) are set aside meanwhile: a
// second signal must not end the process with the file system still mounted.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t g_endSignal = 0;

extern "C" void OnEndSignal(int signal) {
    g_endSignal = signal;
}

struct SignalGuard {
    struct sigaction Previous[std::size(kEndSignals)]{};
    struct sigaction PreviousPipe {};
    sigset_t PreviousMask{};
    sigset_t WaitMask{}; // the mask while the loop waits: the end signals let through
    bool Set = false;

    void Install() {
        g_endSignal = 0;
        sigset_t block;
        sigemptyset(&block);
        for (int sig : kEndSignals)
            sigaddset(&block, sig);
        ::sigprocmask(SIG_BLOCK, &block, &PreviousMask);
        WaitMask = PreviousMask;
        for (int sig : kEndSignals)
            sigdelset(&WaitMask, sig);
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the wait returns EINTR
        for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
            ::sigaction(kEndSignals[i], &action, &Previous[i]);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &PreviousPipe);
        Set = true;
    }

    ~SignalGuard() {
        if (!Set)
            return;
        for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
            ::sigaction(kEndSignals[i], &Previous[i], nullptr);
        ::sigaction(SIGPIPE, &PreviousPipe, nullptr);
        ::sigprocmask(SIG_SETMASK, &PreviousMask, nullptr);
    }
};

// Serves requests until the file system is unmounted (the device then reports ENODEV) or an end
// signal comes. 0 after either; 1 after a failure of the device.
int ServeUntilEnd(fuse_session* session, const SignalGuard& signals) {
    fuse_buf buf{};
    int rc = 0;
    pollfd pfd{};
    pfd.fd = fuse_session_fd(session);
    pfd.events = POLLIN;
    while (!fuse_session_exited(session) && g_endSignal == 0) {
        pfd.revents = 0;
        int ready = ::ppoll(&pfd, 1, nullptr, &signals.WaitMask);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            rc = 1;
            break;
        }
        int n = fuse_session_receive_buf(session, &buf);
        if (n == -EINTR || n == -EAGAIN)
            continue;
        if (n < 0) {
            rc = 1;
            break;
        }
        if (n == 0) // unmounted: ENODEV ends the session
            break;
        fuse_session_process_buf(session, &buf);
    }
    std::free(buf.mem);
    return rc;
}

struct SessionCloser {
    fuse_session* Session = nullptr;
    bool Mounted = false;
    fuse_args Args = FUSE_ARGS_INIT(0, nullptr);
    ~SessionCloser() {
        if (Mounted)
            fuse_session_unmount(Session);
        if (Session)
            fuse_session_destroy(Session);
        fuse_opt_free_args(&Args);
    }
};

// A path with every link and "." or ".." resolved; empty when it does not exist.
std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) == nullptr)
        return {};
    return real;
}

// Whether one of the two real paths is the other or inside it.
bool Overlap(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty())
        return false;
    auto within = [](const std::string& inner, const std::string& outer) {
        if (inner.compare(0, outer.size(), outer) != 0)
            return false;
        return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
    };
    return within(a, b) || within(b, a);
}

} // namespace

int RunMount(const MountOptions& options) {
    MountState state(options); // raises for a catalogue that cannot be read
    struct stat st {};
    if (::stat(options.MountPoint.c_str(), &st) != 0)
        ThrowSystemError(options.MountPoint, errno);
    if (!S_ISDIR(st.st_mode))
        throw Error(options.MountPoint + ": not a folder");
    // The catalogue's files under the mount, or the mount in the catalogue's folder: the file
    // system would read the catalogue through itself and hang every program that looks in.
    auto folderOf = [](const std::string& path) {
        std::string folder = FolderOf(path);
        return RealPath(folder.empty() ? std::string(".") : folder);
    };
    const std::string point = RealPath(options.MountPoint);
    const std::string real = RealPath(options.Catalogue);
    for (const std::string& folder :
         {folderOf(options.Catalogue), real.empty() ? real : folderOf(real)}) {
        if (Overlap(point, folder))
            throw Error(options.MountPoint + ": the catalogue's folder " + folder +
                        " is there; mount it elsewhere");
    }

    SignalGuard signals;
    SessionCloser c;
    std::string mountOptions = "ro,default_permissions,fsname=tavrel,subtype=tavrel";
    if (options.AllowOther)
        mountOptions += ",allow_other";
    fuse_opt_add_arg(&c.Args, "tavrel-cli");
    fuse_opt_add_arg(&c.Args, "-o");
    fuse_opt_add_arg(&c.Args, mountOptions.c_str());
    fuse_lowlevel_ops ops = MakeOps();
    c.Session = fuse_session_new(&c.Args, &ops, sizeof ops, &state);
    if (!c.Session)
        throw Error("cannot start the file system");
    signals.Install();
    if (fuse_session_mount(c.Session, options.MountPoint.c_str()) != 0)
        throw Error(options.MountPoint + ": cannot mount the catalogue there");
    c.Mounted = true;
    if (fuse_daemonize(options.Foreground ? 1 : 0) != 0)
        throw Error("cannot detach from the terminal");
    return ServeUntilEnd(c.Session, signals);
}

} // namespace tavrel
