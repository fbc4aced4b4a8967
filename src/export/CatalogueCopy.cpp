#include "export/CatalogueCopy.h"

#include "catalogue/Base.h"
#include "platform/Error.h"
#include "platform/Files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <unistd.h>

namespace tavrel {

// FolderHoldsContentFiles is the catalogue commands' (catalogue/CatalogueCommands.cpp).

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

// Copies one file through an atomic writer; false when cancelled.
bool CopyOne(const std::string& from, const std::string& to, std::uint64_t& done,
             std::uint64_t total, const CatalogueCopyCallbacks& cb) {
    Fd in;
    in.fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0)
        ThrowSystemError("Cannot read " + from, errno);
    AtomicFileWriter out(to);
    std::string buffer(1 << 20, '\0');
    while (true) {
        if (cb.Cancelled && cb.Cancelled())
            return false; // the writer removes its temporary file
        ssize_t n = read(in.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError("Cannot read " + from, errno);
        }
        if (n == 0)
            break;
        out.Write(buffer.data(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
        if (cb.Progress)
            cb.Progress(done, total, from);
    }
    out.Commit();
    return true;
}

} // namespace

CatalogueCopyResult CopyCatalogue(const TCDCBase& base, const std::string& targetFile,
                                  const CatalogueCopyCallbacks& callbacks) {
    CatalogueCopyResult result;
    if (base.Count() == 0) {
        result.Status = CatalogueCopyStatus::NoDiscs;
        return result;
    }
    const std::string target = FolderOf(targetFile);
    std::vector<std::string> files;
    std::uint64_t total = 0;
    for (const auto& disc : base.Discs) {
        files.push_back(TCDCBase::ContentFileName(disc->Number, base.BaseFolder));
        if (FileExists(files.back()))
            total += FileSize(files.back());
    }
    base.Save(targetFile);
    std::uint64_t done = 0;
    for (const std::string& from : files) {
        const std::string to = target + BaseNameOf(from);
        if (to == from) { // exporting into the catalogue's own folder
            ++result.FilesCopied;
            continue;
        }
        try {
            if (!CopyOne(from, to, done, total, callbacks)) {
                result.Status = CatalogueCopyStatus::Cancelled;
                return result;
            }
        } catch (const Error& e) {
            result.Status = CatalogueCopyStatus::Failed;
            result.Error = e.what();
            return result;
        }
        ++result.FilesCopied;
    }
    return result;
}

} // namespace tavrel
