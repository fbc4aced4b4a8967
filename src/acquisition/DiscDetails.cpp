/*
 * Walks a catalogued disc's records in stored order against a folder on disk, keeping a stack of
 * open folder descriptors that follows each record's parent. For each entry it builds a new
 * comment from description files (file_id.diz, descript.ion, .nfo) and from the probe's detail
 * line. Every open is one checked name relative to its parent's descriptor, without following
 * links. Nothing is written until the walk ends. Then, inside the base's update, the stored
 * entries are checked as unchanged, the content file is rewritten, and the checksum and thumbnail
 * files take the new entries' stamp.
 */
#include "acquisition/DiscDetails.h"

#include "acquisition/Descriptions.h"
#include "acquisition/ProbeClient.h"
#include "acquisition/Scanner.h"
#include "catalogue/Base.h"
#include "catalogue/ChecksumFile.h"
#include "catalogue/ContentFile.h"
#include "catalogue/Disc.h"
#include "catalogue/OwnFileWrite.h"
#include "catalogue/ThumbnailFile.h"
#include "platform/Error.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

// Whether a catalogued name can only name an entry of the folder it is opened in: never "." or
// "..", never one with a slash or a NUL byte (a catalogue may hold any of them: an imported list
// can make one). Every open below is one such name relative to its folder, without following
// links, so nothing outside the source is ever read.
bool NameStaysBeneath(std::string_view name) {
    // The explicit length of 2 puts the NUL byte into the search set; a plain "/\0" literal would
    // end at the NUL and search only for the slash.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The first bytes of a small regular file in a folder (nothing when it cannot be read).
std::string ReadSmall(int dirFd, const std::string& name, std::size_t most) {
    std::string bytes;
    if (!NameStaysBeneath(name))
        return bytes;
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; such an entry then
    // fails the regular-file check below and yields nothing.
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Reads min(most, file size) bytes, with a negative size counting as zero: a 300-byte
        // descript.ion under a larger limit is read whole.
        bytes.resize(
            std::min<std::size_t>(most, static_cast<std::size_t>(std::max<off_t>(st.st_size, 0))));
        std::size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n =
                ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
            // An interrupted read is retried at the same offset; any other error, or end of file,
            // stops the loop and the string keeps only what arrived.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    return bytes;
}

// One entry of the stack of folders open during the walk: its record, its descriptor, and the
// descript.ion entries read from it, which describe its own children.
struct Level {
    RecIndex folder = kNoRec; // kNoRec: the disc's top level
    int fd = -1;              // -1: not in the source (or inside an archive)
    DescriptionMap descriptions;
};

} // namespace

DiscDetailsCounts FillDiscDetails(TCDCBase& base, const TCDCDisc& disc, const std::string& folder,
                                  const DiscDetailsOptions& options) {
    std::shared_ptr<const DiscContent> tree = disc.Content;
    if (!tree)
        throw Error("The disc's content is not loaded");
    const DiscContent& c = *tree;
    DiscDetailsCounts counts;

    // From the push below on, the stack owns this descriptor, so the guard closes it on any throw
    // or return.
    int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        ThrowSystemError("Cannot read the folder \"" + folder + "\"", errno);
    std::vector<Level> open;
    // Closes the descriptors still on the stack when the function leaves, whether by return,
    // cancellation or the conflict error. The pop loop closes its own before popping, so none is
    // closed twice.
    struct CloseAll {
        std::vector<Level>& levels;
        ~CloseAll() {
            for (Level& l : levels)
                if (l.fd >= 0)
                    ::close(l.fd);
        }
    } closeAll{open};
    open.push_back({kNoRec, root, {}});
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    // path is the current folder's path on disk, ending in a slash; pathLengths holds its length
    // at each stack level, so popping a level trims it back.
    std::vector<std::size_t> pathLengths{path.size()};

    // The texts of the folder list starting after head (its file_id.diz, .nfo; descript.ion into
    // level).
    auto readDescriptions = [&](RecIndex head, Level& level) {
        std::string diz, nfo, nfoName;
        for (RecIndex i = c.Rec(head).Next; i != kNoRec; i = c.Rec(i).Next) {
            const TCDCFileRec& r = c.Rec(i);
            if (r.IsFolder())
                continue;
            std::string name(c.Name(r));
            DescriptionFile kind = DescriptionFileKind(name);
            // Of several .nfo files the smallest name wins: after b.nfo, a.nfo replaces it and
            // c.nfo is then skipped. A later descript.ion or file_id.diz simply overrides an
            // earlier one.
            if (kind == DescriptionFile::None ||
                (kind == DescriptionFile::Nfo && !nfoName.empty() && name >= nfoName))
                continue;
            std::string bytes = ReadSmall(
                level.fd, name,
                kind == DescriptionFile::DescriptIon ? kMaxDescriptIon : kMaxDescriptionFile);
            if (kind == DescriptionFile::DescriptIon) {
                level.descriptions = ParseDescriptIon(bytes);
            } else if (kind == DescriptionFile::Diz) {
                diz = FolderDescription(bytes);
            } else {
                nfo = FolderDescription(bytes);
                nfoName = name;
            }
        }
        return std::make_pair(diz, nfo);
    };
    // Reads the top level's description files before any entry is visited, so its descript.ion is
    // ready for the top-level entries.
    readDescriptions(0, open.back());

    // One optional comment per record; only those that are set replace the stored comment.
    std::vector<std::optional<std::string>> comments(c.Records.size());
    std::vector<std::pair<std::uint32_t, std::string>> thumbnails;
    // Counts every file record in stored order, skipped ones included, so a thumbnail's position
    // matches the file positions the checksum and thumbnail files use.
    std::uint32_t filePosition = 0;
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.IsHead())
            continue;
        // Levels are popped until the top one is r's parent, but the root level always stays.
        while (open.size() > 1 && r.Parent != open.back().folder) {
            if (open.back().fd >= 0)
                ::close(open.back().fd);
            open.pop_back();
            pathLengths.pop_back();
            path.resize(pathLengths.back());
        }
        // Polled once per record; a cancel throws before anything is written, and the guard closes
        // the open folders.
        if (options.KeepGoing && !options.KeepGoing())
            throw ScanCancelled();
        Level& parent = open.back();
        std::string name(c.Name(r));
        if (r.IsFolder()) {
            Level level;
            level.folder = i;
            // An archive folder, or a folder under one missing from the source, gets no
            // descriptor. It is still pushed with fd -1, so its children are passed over without
            // being read or counted as missing.
            if (parent.fd >= 0 && !IsArchiveFolder(c, r)) {
                if (NameStaysBeneath(name))
                    level.fd = ::openat(parent.fd, name.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (level.fd < 0)
                    ++counts.Missing;
            }
            // A folder's comment takes its own file_id.diz first, then its entry in the parent's
            // descript.ion, then its chosen .nfo.
            if (level.fd >= 0) {
                auto [diz, nfo] = readDescriptions(r.Child, level);
                std::string text = diz;
                if (text.empty())
                    text = std::string(DescriptionOf(parent.descriptions, name));
                if (text.empty())
                    text = nfo;
                if (!text.empty())
                    comments[i] = std::move(text);
            }
            open.push_back(std::move(level));
            path += name;
            path += '/';
            pathLengths.push_back(path.size());
            continue;
        }
        // The position is taken before the skip below, so unread files still use up their number.
        const std::uint32_t position = filePosition++;
        if (parent.fd < 0)
            continue;
        std::string details;
        // Only non-empty files whose name has a detail kind are opened; any other file gets at
        // most its descript.ion description.
        if (options.Probe && options.Probe->Usable() && r.Size > 0 &&
            DetailKindOf(name) != DetailKind::None) {
            int fd = NameStaysBeneath(name)
                         ? ::openat(parent.fd, name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                         : -1;
            // A name that fails to open counts as missing. A non-regular entry is neither counted
            // nor probed.
            struct stat st {};
            if (fd < 0) {
                ++counts.Missing;
            } else if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                ++counts.Files;
                // A thumbnail is requested for pictures only, and kept only when the reply carries
                // bytes.
                const bool thumbnail =
                    options.Thumbnails && DetailKindOf(name) == DetailKind::Picture;
                if (auto reply = options.Probe->Probe(fd, name, thumbnail, path + name)) {
                    details = std::move(reply->Line);
                    if (thumbnail && !reply->Thumbnail.empty())
                        thumbnails.emplace_back(position, std::move(reply->Thumbnail));
                }
            }
            if (fd >= 0)
                ::close(fd);
        }
        // When details and description are both empty, nothing is set and the stored comment
        // stays.
        std::string text = JoinComment(details, DescriptionOf(parent.descriptions, name));
        if (!text.empty())
            comments[i] = std::move(text);
    }

    // Counts only comments that differ from the stored ones, so a re-read that gives the same text
    // counts as unchanged.
    std::size_t changed = 0;
    for (RecIndex i = 1; i < c.Records.size(); ++i)
        changed += comments[i] && *comments[i] != c.Comment(c.Rec(i));
    counts.Commented = static_cast<int>(changed);
    counts.Thumbnails = static_cast<int>(thumbnails.size());
    // With no comment changed and no thumbnail made, no file is touched.
    if (changed == 0 && thumbnails.empty())
        return counts;

    std::string entries;
    // Each record gets its new comment where one was read, and its stored comment otherwise.
    // before serializes the stored entries the same way, for the conflict check.
    WriteEntries(entries, c, [&](RecIndex i) -> std::string_view {
        return comments[i] ? std::string_view(*comments[i]) : c.Comment(c.Rec(i));
    });
    std::string before;
    WriteEntries(before, c);
    base.UpdateDisc(disc, [&](TCDCDisc& current) {
        std::string now;
        WriteEntries(now, *current.Content);
        // Compares the disc as it now stands under the lock with the copy the walk started from;
        // any difference abandons the whole update.
        if (now != before)
            throw Error("Another program changed the disc meanwhile: nothing was written; "
                        "read its details again");
        // The checksums stay the same files' checksums, and thumbnails not made again stay the
        // same files' thumbnails: they follow the entries' new stamp.
        const std::uint64_t stamp = Xxh3_64(entries);
        // The checksums are reloaded from the current disc, and only their stamp changes.
        std::optional<DiscChecksums> sums = LoadDiscChecksums(current);
        std::optional<DiscThumbnails> thumbs;
        if (!thumbnails.empty()) {
            thumbs = CollectThumbnails(std::move(thumbnails));
        } else if (LoadDiscThumbnails(current)) {
            const std::string file = ThumbnailFileBeside(current.ContentFile());
            // An unreadable or malformed thumbnail file is passed over; thumbs stays empty and no
            // thumbnail file is written.
            try {
                thumbs = ParseThumbnails(ReadWholeFile(file), file);
            } catch (const Error&) {
            }
        }
        // The content file is rewritten first; the side files then take its new stamp.
        RewriteContentFileEntries(current.ContentFile(), entries, current.Name);
        if (sums) {
            sums->Stamp = stamp;
            WriteOwnFileAtomically(ChecksumFileBeside(current.ContentFile()),
                                   SerializeChecksums(*sums));
        }
        if (thumbs) {
            thumbs->Number = current.Number;
            thumbs->Stamp = stamp;
            WriteOwnFileAtomically(ThumbnailFileBeside(current.ContentFile()),
                                   SerializeThumbnails(*thumbs));
        }
    });
    return counts;
}

} // namespace tavrel
