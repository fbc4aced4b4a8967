#include "export/CatalogueCopy.h"

#include "catalogue/Base.h"
#include "catalogue/CatalogueLock.h"
#include "catalogue/ChecksumFile.h"
#include "catalogue/ThumbnailFile.h"
#include "platform/Error.h"
#include "platform/Files.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

// The path with its folder made absolute and free of "." "..", and symbolic links resolved as
// far as they exist.
std::string CanonicalPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// The file a write to path lands on: links followed, the last one even when it dangles (the
// writer creates its target).
std::string LandsOn(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::vector<char> buf(4096);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size())
            break;
        std::string link(buf.data(), static_cast<std::size_t>(n));
        p = !link.empty() && link[0] == '/' ? link : FolderOf(p) + link;
    }
    return CanonicalPath(p);
}

// True when both paths name the same file: the same device and inode where both exist (links
// followed), else the same canonical path where a write lands.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return LandsOn(a) == LandsOn(b);
}

// The open catalogue's own files, found by device and inode where they exist, else by path.
class OwnFiles {
public:
    void Add(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            ids_.insert({st.st_dev, st.st_ino});
        paths_.insert(CanonicalPath(path));
    }
    bool Holds(const std::string& path) const {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            return ids_.count({st.st_dev, st.st_ino}) > 0;
        return paths_.count(CanonicalPath(path)) > 0;
    }

private:
    std::set<std::pair<dev_t, ino_t>> ids_;
    std::set<std::string> paths_;
};

// Copies one file through an atomic writer; false when cancelled.
bool CopyOne(const std::string& from, const std::string& to, std::uint64_t& done,
             std::uint64_t total, const CatalogueCopyCallbacks& cb) {
    UniqueFd in(OpenRegularFile(from));
    AtomicFileWriter out(to);
    std::string buffer(1 << 20, '\0');
    while (true) {
        if (cb.Cancelled && cb.Cancelled())
            return false; // the writer removes its temporary file
        ssize_t n = read(in.get(), buffer.data(), buffer.size());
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

bool IsContentFileName(const std::string& name) {
    return ::fnmatch("Disc*.cdc", name.c_str(), FNM_CASEFOLD) == 0;
}

bool IsCatalogueFileName(const std::string& name) {
    // Content, checksum and thumbnail files, any catalogue's lock, and the temporary files of
    // the writers of all of them.
    for (const char* pattern :
         {"Disc*.cdc", "Disc*.cdh", "Disc*.cdt", "*.cdb.lock", ".Disc*.tmp-*", ".*.cdb.tmp-*"})
        if (::fnmatch(pattern, name.c_str(), FNM_CASEFOLD) == 0)
            return true;
    return false;
}

void CheckCopyTarget(const TCDCBase& base, const std::string& targetFile) {
    // The name as given and the name a write lands on (symbolic links followed, a dangling one
    // too) are both checked.
    for (const std::string& name : {BaseNameOf(targetFile), BaseNameOf(LandsOn(targetFile))})
        if (IsCatalogueFileName(name))
            throw Error("\"" + targetFile +
                        "\" is named like one of a catalogue's own files; choose another name");
    if (SameFile(targetFile, base.Filename))
        throw Error("\"" + targetFile + "\" is the open catalogue; choose another file");
    if (!base.Filename.empty() && SameFile(targetFile, CatalogueLock::LockFileName(base.Filename)))
        throw Error("\"" + targetFile + "\" is the open catalogue's lock; choose another file");
    for (const auto& disc : base.Discs) {
        const std::string content = TCDCBase::ContentFileName(disc->Number, base.BaseFolder);
        for (const std::string& own :
             {content, ChecksumFileBeside(content), ThumbnailFileBeside(content)})
            if (SameFile(targetFile, own))
                throw Error("\"" + targetFile +
                            "\" is one of the open catalogue's files; choose another file");
    }
}

CatalogueCopyResult CopyCatalogue(const TCDCBase& base, const std::string& targetFile,
                                  const CatalogueCopyCallbacks& callbacks) {
    CatalogueCopyResult result;
    if (base.Count() == 0) {
        result.Status = CatalogueCopyStatus::NoDiscs;
        return result;
    }
    CheckCopyTarget(base, targetFile);
    const std::string target = FolderOf(targetFile);
    // The files beside each content file that go with it: its checksums and its thumbnails.
    constexpr std::size_t kBeside = 2;
    auto besideOf = [](const std::string& contentFile) {
        return std::array<std::string, kBeside>{ChecksumFileBeside(contentFile),
                                                ThumbnailFileBeside(contentFile)};
    };
    std::vector<std::string> files;
    std::vector<std::array<std::string, kBeside>> besideFiles; // empty where the disc has none
    std::uint64_t total = 0;
    for (const auto& disc : base.Discs) {
        files.push_back(TCDCBase::ContentFileName(disc->Number, base.BaseFolder));
        if (FileExists(files.back()))
            total += FileSize(files.back());
        std::array<std::string, kBeside> beside = besideOf(files.back());
        for (std::string& f : beside) {
            if (FileExists(f))
                total += FileSize(f);
            else
                f.clear();
        }
        besideFiles.push_back(std::move(beside));
    }
    OwnFiles ours;
    ours.Add(base.Filename);
    ours.Add(CatalogueLock::LockFileName(base.Filename));
    for (const std::string& f : files)
        ours.Add(f);
    for (const auto& beside : besideFiles)
        for (const std::string& f : beside)
            if (!f.empty())
                ours.Add(f);
    base.SaveAs(targetFile);
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& from = files[i];
        const std::string to = target + BaseNameOf(from);
        if (to == from || SameFile(to, from)) { // exporting into the catalogue's own folder
            ++result.FilesCopied;
            continue;
        }
        try {
            // A file in the way that is (or links to) the open catalogue or another of its
            // content files is never written over.
            if (ours.Holds(to))
                throw Error("Cannot write \"" + to +
                            "\": it is the open catalogue or one of its content files");
            if (!CopyOne(from, to, done, total, callbacks)) {
                result.Status = CatalogueCopyStatus::Cancelled;
                return result;
            }
            // The disc's checksums and thumbnails go with it; a file of that name already there
            // belongs to another disc and goes.
            const std::array<std::string, kBeside> besideTo = besideOf(to);
            for (std::size_t k = 0; k < kBeside; ++k) {
                if (ours.Holds(besideTo[k]))
                    throw Error("Cannot write \"" + besideTo[k] +
                                "\": it is one of the open catalogue's files");
                if (!besideFiles[i][k].empty()) {
                    if (!CopyOne(besideFiles[i][k], besideTo[k], done, total, callbacks)) {
                        result.Status = CatalogueCopyStatus::Cancelled;
                        return result;
                    }
                } else {
                    ::unlink(besideTo[k].c_str());
                }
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
