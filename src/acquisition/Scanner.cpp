#include "acquisition/Scanner.h"

#include "catalogue/ContentFile.h"
#include "platform/Files.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;

std::string Printf(const char* fmt, auto... args) {
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(s.data(), s.size() + 1, fmt, args...);
    return s;
}

// "1,234,567": the number with thousands separators and no decimals.
std::string Thousands(std::int64_t v) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return v < 0 ? "-" + out : out;
}

std::string CutAtNul(const std::string& s) { return s.substr(0, s.find('\0')); }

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
bool IsoDirectoryOrder(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        auto dot = s.rfind('.');
        std::string name = dot == std::string::npos ? s : s.substr(0, dot);
        std::string ext = dot == std::string::npos ? std::string() : s.substr(dot + 1);
        return std::pair{CodePoints(name), CodePoints(ext)};
    };
    auto [an, ae] = split(a);
    auto [bn, be] = split(b);
    if (int c = ComparePadded(an, bn))
        return c < 0;
    return ComparePadded(ae, be) < 0;
}

} // namespace

std::string SerialText(std::uint32_t serial) {
    return Printf("%4X-%4X", serial >> 16, serial & 0xFFFF);
}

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
        std::map<std::string, std::size_t> byName;
    };
    std::vector<Node> nodes(1);
    nodes[0].folder = true;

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
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const char* p = archive_entry_pathname_utf8(entry);
        if (!p)
            p = archive_entry_pathname(entry);
        if (!p)
            continue;
        bool isDir = archive_entry_filetype(entry) == AE_IFDIR;
        std::size_t cur = 0;
        std::string_view rest(p);
        while (!rest.empty()) {
            std::size_t slash = rest.find('/');
            std::string_view part = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            if (part.empty() || part == ".")
                continue;
            bool last = rest.find_first_not_of('/') == std::string_view::npos;
            std::string key(part);
            auto it = nodes[cur].byName.find(key);
            std::size_t child;
            if (it == nodes[cur].byName.end()) {
                child = nodes.size();
                Node n;
                n.name = key;
                n.folder = !last || isDir;
                nodes.push_back(std::move(n));
                nodes[cur].children.push_back(child);
                nodes[cur].byName.emplace(std::move(key), child);
            } else {
                child = it->second;
            }
            if (last) {
                Node& n = nodes[child];
                n.folder = n.folder || isDir;
                n.time = DosDateTimeFromUnix(archive_entry_mtime(entry));
                if (!n.folder)
                    n.size = archive_entry_size(entry);
            }
            cur = child;
        }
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
            std::string error =
                Printf("System Error.  Code: %d.\r\n", q.ErrorCode) + q.ErrorText;
            char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
            ui.Log(error, 1, true);
            ui.ShowWarning("Error", std::string("Trying process disc in \"") + upper +
                                        "\" drive. Please, check that disc is inserted!\r" +
                                        error);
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
        fields.InfoLine = "Disc capacity - " + Thousands(d.Size) + " bytes/" +
                          std::to_string(d.Size >> 20) + " Mbytes\rVolume S/N - " +
                          SerialText(d.VolumeSerial) + "\rFile system - " + fileSystem;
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

    std::string prefix = letter ? Printf("Scaning disc in drive %c: ", letter)
                                : std::string("Scaning disc in drive : ");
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
        ui.ProgressUpdate(prefix + Printf(" (%d files processed)", c.FileCount), position, folder,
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
