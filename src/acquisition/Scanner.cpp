#include "acquisition/Scanner.h"

#include "acquisition/DriveInfo.h"
#include "catalogue/ContentFile.h"
#include "localisation/Format.h"
#include "platform/Files.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tavrel {

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;

std::string CutAtNul(const std::string& s) {
    return s.substr(0, s.find('\0'));
}

std::uint32_t TodayDos() {
    return PackDosDateTime(UnpackDosDateTime(DosDateTimeFromUnix(::time(nullptr)))) & 0xFFFF0000u;
}

// Code points of UTF-8 text; a byte that does not start a well-formed sequence counts as itself.
std::u32string CodePoints(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra ? (c & (0x3F >> extra)) : c;
        bool ok = extra > 0 && i + extra < s.size();
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            auto cont = static_cast<unsigned char>(s[i + k]);
            ok = (cont & 0xC0) == 0x80;
            cp = (cp << 6) | (cont & 0x3F);
        }
        if (ok) {
            out += cp;
            i += extra + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Compares two texts as ISO 9660 orders directory records: the shorter one padded with blanks.
int ComparePadded(const std::u32string& a, const std::u32string& b) {
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char32_t x = i < a.size() ? a[i] : U' ', y = i < b.size() ? b[i] : U' ';
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// The order of an image's directory records: by name, then by extension (the part after the
// last dot), each compared with blank padding.
bool IsoDirectoryOrder(std::string_view a, std::string_view b) {
    auto split = [](std::string_view s) {
        auto dot = s.rfind('.');
        if (dot == std::string_view::npos)
            return std::pair{s, std::string_view()};
        return std::pair{s.substr(0, dot), s.substr(dot + 1)};
    };
    auto [an, ae] = split(a);
    auto [bn, be] = split(b);
    auto ascii = [](std::string_view s) {
        for (char c : s)
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        return true;
    };
    if (ascii(a) && ascii(b)) {
        auto padded = [](std::string_view x, std::string_view y) {
            std::size_t n = std::max(x.size(), y.size());
            for (std::size_t i = 0; i < n; ++i) {
                char p = i < x.size() ? x[i] : ' ', q = i < y.size() ? y[i] : ' ';
                if (p != q)
                    return static_cast<unsigned char>(p) < static_cast<unsigned char>(q) ? -1 : 1;
            }
            return 0;
        };
        if (int c = padded(an, bn))
            return c < 0;
        return padded(ae, be) < 0;
    }
    if (int c = ComparePadded(CodePoints(an), CodePoints(bn)))
        return c < 0;
    return ComparePadded(CodePoints(ae), CodePoints(be)) < 0;
}

} // namespace

void ScanFolder(const std::string& path, ContentEntryWriter& out, WalkCounters& counters,
                const WalkProgress& everyFile) {
    struct Level {
        DIR* dir;
        std::string path; // ends with "/"
    };
    std::vector<Level> stack;
    auto open = [&](int parentFd, const char* name, std::string levelPath) -> bool {
        int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return false;
        }
        stack.push_back({dir, std::move(levelPath)});
        return true;
    };
    std::string root = path;
    if (root.empty() || root.back() != '/')
        root += '/';
    if (!open(AT_FDCWD, root.c_str(), root))
        return;
    while (!stack.empty()) {
        Level& top = stack.back();
        errno = 0;
        dirent* e = ::readdir(top.dir);
        if (!e) {
            // The end of the listing, or a read error: either way the folder keeps what was read.
            ::closedir(top.dir);
            stack.pop_back();
            if (!stack.empty())
                out.EndFolder();
            continue;
        }
        const char* name = e->d_name;
        if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(top.dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        std::uint32_t time = DosDateTimeFromUnix(st.st_mtime);
        if (S_ISDIR(st.st_mode)) {
            int parentFd = ::dirfd(top.dir);
            std::string childPath = top.path + name + "/";
            out.BeginFolder(name, time);
            if (!open(parentFd, name, std::move(childPath)))
                out.EndFolder(); // cannot be listed: stored empty
        } else {
            std::int64_t size = st.st_size;
            counters.BytesScanned += size;
            out.File(name, size, time);
            ++counters.FileCount;
            if (everyFile)
                everyFile(counters, top.path);
        }
    }
}

void ScanImage(const std::string& path, ContentEntryWriter& out, WalkCounters& counters,
               const WalkProgress& everyFile) {
    // The image lists its entries in its own order, not necessarily a folder before its
    // contents: gather the tree first, then write it depth first.
    struct Node {
        std::string name;
        bool folder = false;
        std::int64_t size = 0;
        std::uint32_t time = 0;
        std::vector<std::size_t> children;
    };
    std::vector<Node> nodes(1);
    nodes[0].folder = true;
    // Folders by their path inside the image ("" is the root).
    std::unordered_map<std::string, std::size_t> byPath{{std::string(), 0}};
    byPath.reserve(4096);
    // The node of a path; the image may name a file before its folders, which are then made.
    auto nodeOf = [&](const std::string& path) {
        // The deepest part of the path already known ("" is the root).
        std::size_t cut = path.size();
        std::size_t parent = 0;
        for (;;) {
            auto it = byPath.find(path.substr(0, cut));
            if (it != byPath.end()) {
                parent = it->second;
                break;
            }
            std::size_t prev = path.rfind('/', cut - 1);
            cut = prev == std::string::npos ? 0 : prev;
        }
        for (std::size_t start = cut == 0 ? 0 : cut + 1; cut < path.size(); start = cut + 1) {
            cut = std::min(path.find('/', start), path.size());
            std::size_t child = nodes.size();
            Node n;
            n.name = path.substr(start, cut - start);
            n.folder = true;
            nodes.push_back(std::move(n));
            nodes[parent].children.push_back(child);
            byPath.emplace(path.substr(0, cut), child);
            parent = child;
        }
        return parent;
    };

    archive* a = archive_read_new();
    archive_read_support_format_iso9660(a);
    // Windows shows Joliet names; Rock Ridge ones would win otherwise.
    archive_read_set_options(a, "iso9660:!rockridge");
    if (archive_read_open_filename(a, path.c_str(), 1 << 16) != ARCHIVE_OK) {
        std::string msg = archive_error_string(a) ? archive_error_string(a) : "unknown error";
        archive_read_free(a);
        throw Error("Cannot read the image \"" + path + "\": " + msg);
    }
    archive_entry* entry = nullptr;
    int r;
    std::string key, lastDir;
    std::size_t lastDirIndex = 0;
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const char* p = archive_entry_pathname_utf8(entry);
        if (!p)
            p = archive_entry_pathname(entry);
        if (!p)
            continue;
        // "./a//b/" becomes "a/b".
        key.clear();
        for (std::string_view rest(p); !rest.empty();) {
            std::size_t slash = rest.find('/');
            std::string_view part = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            if (part.empty() || part == ".")
                continue;
            if (!key.empty())
                key += '/';
            key.append(part);
        }
        if (key.empty())
            continue;
        bool isDir = archive_entry_filetype(entry) == AE_IFDIR;
        std::size_t index;
        if (isDir) {
            index = nodeOf(key);
        } else {
            // Files are named once; only their folder needs looking up, and consecutive
            // entries mostly share it.
            std::size_t slash = key.rfind('/');
            std::string_view dir = slash == std::string::npos
                                       ? std::string_view()
                                       : std::string_view(key).substr(0, slash);
            if (dir != lastDir) {
                lastDir.assign(dir);
                lastDirIndex = nodeOf(lastDir);
            }
            index = nodes.size();
            Node n;
            n.name = key.substr(slash == std::string::npos ? 0 : slash + 1);
            nodes.push_back(std::move(n));
            nodes[lastDirIndex].children.push_back(index);
        }
        Node& n = nodes[index];
        // A name the image already used as a folder of other entries stays a folder.
        n.folder = isDir || !n.children.empty();
        n.time = DosDateTimeFromUnix(archive_entry_mtime(entry));
        n.size = n.folder ? 0 : archive_entry_size(entry);
    }
    std::string failure;
    if (r != ARCHIVE_EOF)
        failure = archive_error_string(a) ? archive_error_string(a) : "unknown error";
    archive_read_free(a);
    if (!failure.empty())
        throw Error("Cannot read the image \"" + path + "\": " + failure);

    // libarchive hands entries over in the order of their data, not of the directory records.
    for (Node& n : nodes)
        std::stable_sort(n.children.begin(), n.children.end(), [&](std::size_t x, std::size_t y) {
            return IsoDirectoryOrder(nodes[x].name, nodes[y].name);
        });

    struct Frame {
        std::size_t node;
        std::size_t next;
        std::string path;
    };
    std::vector<Frame> stack{{0, 0, "/"}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == nodes[f.node].children.size()) {
            stack.pop_back();
            if (!stack.empty())
                out.EndFolder();
            continue;
        }
        const Node& n = nodes[nodes[f.node].children[f.next++]];
        if (n.folder) {
            out.BeginFolder(n.name, n.time);
            std::string childPath = f.path + n.name + "/";
            stack.push_back({static_cast<std::size_t>(&n - nodes.data()), 0, std::move(childPath)});
        } else {
            counters.BytesScanned += n.size;
            out.File(n.name, n.size, n.time);
            ++counters.FileCount;
            if (everyFile)
                everyFile(counters, f.path);
        }
    }
}

int Scan(const std::shared_ptr<TCDCDisc>& disc, char letter, ScanDrives& drives, ScanUi& ui) {
    TCDCDisc& d = *disc;
    TCDCBase& base = *d.Base;
    if (d.ContentLoaded)
        throw Error("TCDCDisc : " + d.Name + " - Content already loaded! Can not scan!");

    std::string label, fileSystem;
    int rescanIndex = -1;
    if (letter != 0) {
        VolumeQuery q = drives.Query(letter);
        d.Size = q.SizeKnown ? q.TotalBytes : 0;
        if (q.InfoKnown) {
            label = CutAtNul(q.Label);
            d.VolumeSerial = q.Serial;
            fileSystem = q.FileSystem;
        } else if (d.Size == 0) {
            std::string error = Format("System Error.  Code: %d.\r\n%s", q.ErrorCode, q.ErrorText);
            char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
            ui.Log(error, 1, true);
            ui.ShowWarning("Error", std::string("Trying process disc in \"") + upper +
                                        "\" drive. Please, check that disc is inserted!\r" + error);
            return -1;
        }
        for (int i = 0; i < base.Count(); ++i) {
            if (base.Disc(i).VolumeSerial != d.VolumeSerial)
                continue;
            std::string question = "Disc with the following data:\r Name: " + label +
                                   "\r Serial number: " + SerialText(d.VolumeSerial) +
                                   "\r is already added to your database.\rRescan disc content?";
            if (!ui.AskRescan(question))
                return -1;
            const TCDCDisc& old = base.Disc(i);
            rescanIndex = i;
            d.Name = old.Name;
            d.Author = old.Author;
            d.MediaTypeIndex = old.MediaTypeIndex;
            d.Category = old.GetCategory();
            d.Description = old.Description;
            d.Created = old.Created;
            d.Holder = old.Holder;
            d.VolumeLabel = label;
            d.UpdateCheckValue();
            break;
        }
    } else {
        fileSystem = "CDFS (manual)";
        d.Size = 0;
        d.VolumeSerial = 0;
    }

    if (rescanIndex < 0) {
        NewDiscFields fields;
        fields.Name = label;
        fields.Manual = letter == 0;
        fields.Created = TodayDos();
        fields.InfoLine =
            Format("Disc capacity - %.0n bytes/%d Mbytes\rVolume S/N - %4X-%4X\r"
                   "File system - %s",
                   d.Size, d.Size >> 20, d.VolumeSerial >> 16, d.VolumeSerial & 0xFFFF, fileSystem);
        fields.Category = 0;
        if (!ui.EditNewDisc(fields))
            return -1;
        d.Name = fields.Name;
        if (letter == 0)
            label = fields.Name;
        d.UpdateCheckValue();
        d.MediaTypeIndex = fields.MediaTypeIndex;
        d.Category = static_cast<std::uint32_t>(fields.Category);
        d.Description = fields.Description;
        d.Author = fields.Author;
        d.VolumeLabel = label;
        d.Created = fields.Created;
    }

    d.BytesScanned = 0;
    d.FileCount = 0;
    const std::string file = d.ContentFile();
    // The content file becomes visible only once complete: an error or a kill before that
    // leaves no file, and the catalogue has not been touched.
    AtomicFileWriter writer(file);
    std::string buffer;
    FieldWriter fw(buffer);
    WriteContentPrologue(fw, d.Header());
    ContentEntryWriter entries(buffer);

    std::string prefix = Format("Scaning disc in drive %s: ", std::string(letter ? 1 : 0, letter));
    ui.ProgressBegin(prefix);
    struct ProgressGuard {
        ScanUi& ui;
        ~ProgressGuard() { ui.ProgressEnd(); }
    } guard{ui};
    WalkCounters counters;
    auto everyFile = [&](const WalkCounters& c, const std::string& folder) {
        if (buffer.size() >= kFlushBytes) {
            writer.Write(buffer);
            buffer.clear();
        }
        if (c.FileCount % 256 != 0)
            return;
        int position = d.Size > 0 ? static_cast<int>(static_cast<double>(c.BytesScanned) /
                                                     static_cast<double>(d.Size) * 100.0)
                                  : 0;
        ui.ProgressUpdate(Format("%s (%d files processed)", prefix, c.FileCount), position, folder,
                          c.FileCount);
    };
    if (letter != 0) {
        ScanRoot root = drives.Root(letter);
        if (root.RootKind == ScanRoot::Kind::Image)
            ScanImage(root.Path, entries, counters, everyFile);
        else
            ScanFolder(root.Path, entries, counters, everyFile);
    }
    d.FileCount = counters.FileCount;
    d.BytesScanned = counters.BytesScanned;
    entries.End();
    writer.Write(buffer);
    writer.Commit();

    try {
        d.LoadContent(false, file);
        if (rescanIndex >= 0) {
            base.ReplaceDisc(rescanIndex, disc);
            return rescanIndex;
        }
        return base.AddDisc(disc);
    } catch (...) {
        // The catalogue was not changed: the new file belongs to nobody.
        ::unlink(file.c_str());
        throw;
    }
}

} // namespace tavrel
