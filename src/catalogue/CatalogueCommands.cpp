#include "catalogue/CatalogueCommands.h"

#include "catalogue/ChecksumFile.h"
#include "catalogue/ContentFile.h"
#include "catalogue/OwnFileWrite.h"
#include "catalogue/ThumbnailFile.h"
#include "platform/Error.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

// Deletes a catalogue file the user chose to replace. A file without any write permission is
// treated as protected by the user and kept.
bool DeleteReplacedFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace

bool FolderHoldsContentFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        if (::fnmatch("Disc*.cdc", e->d_name, FNM_CASEFOLD) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

namespace {

// The number of a content file's name "Disc<N>.cdc" (any letter case), or 0.
std::int32_t ContentFileNumber(const std::string& name) {
    if (name.size() < 9 || ::strncasecmp(name.c_str(), "Disc", 4) != 0 ||
        ::strcasecmp(name.c_str() + name.size() - 4, ".cdc") != 0)
        return 0;
    std::int64_t n = 0;
    for (std::size_t i = 4; i + 4 < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || n > 0x7FFFFFFF / 10)
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n > 0 && n <= 0x7FFFFFFF ? static_cast<std::int32_t>(n) : 0;
}

// Whether a temporary file's writer is gone: ".<target>.tmp-<pid>-<k>" of a process that no
// longer runs here, or any temporary file not touched for a day (another machine's, or a
// random name).
bool LeftByKilledWriter(const std::string& path, const std::string& name) {
    const std::size_t at = name.rfind(".tmp-");
    if (at == std::string::npos)
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (::time(nullptr) - st.st_mtime > 24 * 3600)
        return true;
    const std::string rest = name.substr(at + 5);
    const std::size_t dash = rest.find('-');
    if (dash == std::string::npos || dash == 0)
        return false;
    long pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9' || pid > 4194304)
            return false;
        pid = pid * 10 + (rest[i] - '0');
    }
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

OrphanFiles FindOrphans(const TCDCBase& base) {
    OrphanFiles out;
    const std::string folder = base.BaseFolder.empty() ? std::string("./") : base.BaseFolder;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return out;
    std::vector<std::pair<std::int32_t, std::string>> content;
    const std::string catalogueName = BaseNameOf(base.Filename);
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const std::string path = folder + name;
        if (std::int32_t n = ContentFileNumber(name)) {
            if (!base.NumberInUse(n) && TCDCBase::ContentFileName(n, folder) == path)
                content.emplace_back(n, path);
            continue;
        }
        // A content file's, or a checksum or thumbnail file's beside it.
        const bool ours = (::strncasecmp(name.c_str(), ".Disc", 5) == 0 &&
                           (name.find(".cdc.tmp-") != std::string::npos ||
                            name.find(".cdh.tmp-") != std::string::npos ||
                            name.find(".cdt.tmp-") != std::string::npos)) ||
                          name.rfind("." + catalogueName + ".tmp-", 0) == 0;
        if (ours && LeftByKilledWriter(path, name))
            out.TempFiles.push_back(path);
    }
    ::closedir(dir);
    std::sort(content.begin(), content.end());
    for (auto& [n, path] : content)
        out.ContentFiles.push_back(std::move(path));
    std::sort(out.TempFiles.begin(), out.TempFiles.end());
    return out;
}

RepairResult RepairCatalogue(TCDCBase& base, bool remove) {
    RepairResult result;
    base.Update([&] {
        const OrphanFiles orphans = FindOrphans(base);
        for (const std::string& path : orphans.TempFiles) {
            if (::unlink(path.c_str()) == 0)
                result.Removed.push_back(path);
            else
                result.Failed.push_back(path + ": " + std::strerror(errno));
        }
        for (const std::string& path : orphans.ContentFiles) {
            if (remove) {
                if (::unlink(path.c_str()) != 0) {
                    result.Failed.push_back(path + ": " + std::strerror(errno));
                    continue;
                }
                result.Removed.push_back(path);
                // Its checksums and thumbnails go with it.
                for (const std::string& beside :
                     {ChecksumFileBeside(path), ThumbnailFileBeside(path)})
                    if (::unlink(beside.c_str()) == 0)
                        result.Removed.push_back(beside);
                continue;
            }
            // Only a regular file of this folder is adopted: a link (into another catalogue, say)
            // would have this catalogue's edits land on that one's disc.
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                result.Failed.push_back(
                    path + ": " + (S_ISLNK(st.st_mode) ? "a symbolic link" : "not a regular file") +
                    "; it was left alone");
                continue;
            }
            // A file that does not begin as a content file (a system file put there, say) is
            // named, never quoted.
            std::string first;
            try {
                first = ReadFileRange(path, 0, 4);
            } catch (const std::exception&) {
            }
            if (first.compare(0, 3, "CDC") != 0 && !IsCompressedContent(first)) {
                result.Failed.push_back(path + ": not a content file; it was left alone");
                continue;
            }
            const std::int32_t number = ContentFileNumber(BaseNameOf(path));
            auto disc = std::make_shared<TCDCDisc>(number, &base);
            try {
                disc->LoadContent(true);
            } catch (const std::exception& e) {
                result.Failed.push_back(path + ": " + e.what());
                continue;
            }
            if (disc->Number != number) {
                result.Failed.push_back(path + ": its header names disc " +
                                        std::to_string(disc->Number) + "; it was left alone");
                continue;
            }
            disc->Index = base.Count();
            base.Discs.push_back(disc);
            base.NoteSuggestions(*disc);
            result.Adopted.push_back(path);
        }
    });
    return result;
}

CatalogueSession::CatalogueSession(RunOnUiThreadFn runOnUi,
                                   TThreadLoadContent::DiscLoadedFn onDiscLoaded)
    : runOnUi_(std::move(runOnUi))
    , onDiscLoaded_(std::move(onDiscLoaded)) {}

CatalogueSession::~CatalogueSession() {
    StopLoader();
}

TCDCBase& CatalogueSession::Base() const {
    if (!catalogue_)
        throw Error("No catalogue is open");
    return *catalogue_;
}

void CatalogueSession::Adopt(std::unique_ptr<TCDCBase> base, bool startLoader) {
    // The pass walks the old catalogue: stop it before anything of it is released.
    StopLoader();
    catalogue_ = std::move(base);
    if (startLoader)
        StartLoader();
}

void CatalogueSession::StartLoader() {
    StopLoader();
    if (!runOnUi_ || !catalogue_)
        return;
    loader_ = TThreadLoadContent::Create(catalogue_.get(), runOnUi_, onDiscLoaded_);
    loader_->Start();
}

void CatalogueSession::StopLoader() {
    if (loader_)
        loader_->Stop();
}

NewCatalogueOutcome CreateNewCatalogue(CatalogueSession& session, const std::string& filename) {
    if (!DeleteReplacedFile(filename))
        return {false, kMsgCantCreate};
    // Saved before it replaces the open catalogue: a folder that cannot be written leaves the old
    // one open.
    auto fresh = std::make_unique<TCDCBase>(filename);
    fresh->SaveReplacing();
    session.Adopt(std::move(fresh));
    return {true, {}};
}

void OpenCatalogueFile(CatalogueSession& session, const std::string& filename) {
    if (!FileExists(filename))
        throw Error("The catalogue \"" + filename + "\" does not exist");
    // Read fully first: a damaged file leaves the old catalogue open.
    std::unique_ptr<TCDCBase> fresh = TCDCBase::Create(filename);
    session.Adopt(std::move(fresh));
}

void SaveCatalogue(const CatalogueSession& session) {
    session.Base().Save();
}

std::shared_ptr<TCDCDisc> DiscBefore(const std::vector<std::shared_ptr<TCDCDisc>>& viewOrder,
                                     const TCDCDisc* disc) {
    for (std::size_t i = 0; i < viewOrder.size(); ++i)
        if (viewOrder[i].get() == disc)
            return i == 0 ? nullptr : viewOrder[i - 1];
    return nullptr;
}

std::shared_ptr<TCDCDisc> DeleteDisc(CatalogueSession& session, int index, bool deleteContentFile,
                                     const std::vector<std::shared_ptr<TCDCDisc>>& viewOrder) {
    TCDCBase& base = session.Base();
    std::shared_ptr<TCDCDisc> disc = base.DiscPtr(index);
    std::shared_ptr<TCDCDisc> next = DiscBefore(viewOrder, disc.get());
    session.StopLoader();
    base.DeleteDisc(*disc, deleteContentFile);
    // The catalogue was read again when another program had changed it: the disc before may be
    // gone, or be another object now.
    if (next)
        next = base.FindDisc(next->Number, next->CheckValue);
    return next;
}

RecompressStepResult RecompressDisc(TCDCDisc& disc, bool compress, std::int64_t limitKB) {
    RecompressStepResult result;
    if (!compress)
        return result;
    std::string path = disc.ContentFile();
    bool nowCompressed = false;
    // Under the catalogue's lock: another program's rewrite of the same file (an edit) never
    // crosses this one.
    std::unique_ptr<CatalogueLock> lock;
    if (disc.Base)
        lock = std::make_unique<CatalogueLock>(disc.Base->Filename, disc.Base->LockOptions);
    if (!disc.Unavailable.empty())
        throw Error(disc.Name);
    disc.ReplaceContentFile([&] {
        std::string raw = ReadWholeFile(path);
        if (IsCompressedContent(raw)) {
            nowCompressed = true;
            return false;
        }
        if (static_cast<std::int64_t>(raw.size()) <= limitKB * 1024)
            return false;
        // Only a content file that reads is packed; the check costs far less than the packing.
        ParseContentBytes(raw, path, false, disc.Name);
        std::string packed = CompressContent(raw);
        if (packed.size() >= raw.size())
            return false;
        if (PlainContentBytes(packed, path) != raw)
            throw Error("Compressing \"" + path + "\" did not give back its bytes; it was kept");
        WriteOwnFileAtomically(path, packed);
        disc.ContentStamp = StampOf(path);
        nowCompressed = true;
        result.Success = true;
        result.SavedBytes = static_cast<std::int64_t>(raw.size() - packed.size());
        return true;
    });
    if (nowCompressed)
        disc.Compressed = true;
    return result;
}

RecompressSummary RecompressCatalogue(TCDCBase& base, bool compress, std::int64_t limitKB,
                                      const RecompressCallbacks& cb) {
    RecompressSummary summary;
    int count = base.Count();
    if (count == 0) {
        if (cb.ShowMessage)
            cb.ShowMessage(kMsgNoDiscs);
        return summary;
    }
    if (cb.Begin)
        cb.Begin(kMsgTryRecompress);
    for (int i = 0; i < count; ++i) {
        RecompressProgress p;
        p.DiscNumber = i + 1;
        p.Position = static_cast<int>(static_cast<std::int64_t>(i) * 100 / count);
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d %%", p.Position);
        p.PercentText = percent;
        if (cb.Progress)
            cb.Progress(p);
        if (i >= base.Count())
            break; // another program deleted discs meanwhile
        // Held: a change by another program may take the disc out of the list meanwhile.
        const std::shared_ptr<TCDCDisc> held = base.DiscPtr(i);
        TCDCDisc& disc = *held;
        try {
            RecompressStepResult r = RecompressDisc(disc, compress, limitKB);
            if (r.Success) {
                ++summary.DiscsDone;
                summary.SavedBytes += static_cast<double>(r.SavedBytes);
            }
        } catch (const std::exception& e) {
            if (cb.DiscFailed)
                cb.DiscFailed(disc, e.what());
        }
        if (cb.Cancelled && cb.Cancelled()) {
            summary.Cancelled = true;
            break;
        }
    }
    if (cb.End)
        cb.End();
    if (cb.Summary)
        cb.Summary(kMsgRecompressSaved, summary.DiscsDone, summary.SavedBytes);
    return summary;
}

} // namespace tavrel
