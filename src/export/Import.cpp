/*
 * Builds imported discs in memory and adds them to the catalogue. ImportTree keeps one disc's
 * entries as records in a vector, with names and comments in one string arena. Children are linked
 * as first-child/next-sibling lists, and an index finds a folder by parent and name.
 * CatalogueImport::Disc numbers each disc, serialises its tree into a temporary content file and
 * keeps it pending. Commit then, inside base_.Update, patches the media type and final number into
 * each file, publishes it and appends the disc, undoing all of this on any failure. The helpers
 * parse sizes, pack dates, cut UTF-8 and decode text.
 */
#include "export/Import.h"

#include "catalogue/Base.h"
#include "catalogue/ChecksumFile.h"
#include "catalogue/ContentFile.h"
#include "catalogue/DosTime.h"
#include "catalogue/FieldStream.h"
#include "catalogue/ThumbnailFile.h"
#include "localisation/Encoding.h"
#include "platform/Files.h"
#include "platform/Interrupt.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <iconv.h>
#include <limits>
#include <unistd.h>

namespace tavrel {

// ---- ImportTree

ImportTree::ImportTree() {
    // Node 0 is the root folder. 0 also means "none" in firstChild, lastChild and next, which
    // works because the root is never anyone's child or sibling.
    nodes_.emplace_back();
    nodes_[0].folder = true;
}

// Only the root survives, reset, so node numbers handed out before are no longer valid.
void ImportTree::Clear() {
    nodes_.resize(1);
    nodes_[0] = Rec{};
    nodes_[0].folder = true;
    arena_.clear();
    folderIndex_.clear();
    total_ = 0;
    renamed_ = 0;
    indexBytes_ = 0;
}

void ImportTree::CheckMemory() const {
    // Records, the arena and the folder index (its keys and about 64 bytes of table per folder).
    std::size_t bytes =
        nodes_.size() * sizeof(Rec) + arena_.size() + indexBytes_ + folderIndex_.size() * 64;
    if (bytes > kMaxBytes)
        throw Error("the disc is larger than one import holds (" + std::to_string(kMaxBytes >> 20) +
                    " MiB of names and entries)");
}

ImportTree::Node ImportTree::Add(Node parent, std::string_view name, bool folder) {
    // Every check runs before anything is appended, so a throw leaves the tree unchanged.
    std::size_t limit = folder ? kMaxEntryNameBytes - 1 : kMaxEntryNameBytes;
    if (name.empty())
        throw Error(folder ? "a folder has no name" : "a file has no name");
    if (name.size() > limit)
        throw Error("the name \"" + std::string(CutUtf8(name, 64)) + "...\" is longer than " +
                    std::to_string(limit) + " bytes");
    if (nodes_[parent].depth >= kMaxDepth)
        throw Error("folders are nested more than " + std::to_string(kMaxDepth) + " deep");
    // Keeps node numbers within Node and arena offsets within uint32. The arena test is written as
    // a subtraction so that it cannot overflow itself.
    if (nodes_.size() >= std::numeric_limits<Node>::max() - 1 ||
        arena_.size() > std::numeric_limits<std::uint32_t>::max() - name.size())
        throw Error("the disc has too many entries");
    CheckMemory();
    Rec r;
    r.nameOffset = static_cast<std::uint32_t>(arena_.size());
    r.nameLength = static_cast<std::uint32_t>(name.size());
    r.depth = static_cast<std::uint16_t>(nodes_[parent].depth + 1);
    r.folder = folder;
    std::size_t at = arena_.size();
    // The name is stored as given, then each '/' in the stored copy becomes '_'. For example,
    // "a/b" is stored as "a_b", and renamed_ rises once per name however many slashes it held.
    arena_.append(name);
    // "/" separates the folders of a path everywhere a path is shown or exported: a name holding
    // it would read back as another tree.
    if (name.find('/') != std::string_view::npos) {
        for (std::size_t i = at; i < arena_.size(); ++i)
            if (arena_[i] == '/')
                arena_[i] = '_';
        ++renamed_;
    }
    Node n = static_cast<Node>(nodes_.size());
    nodes_.push_back(r);
    // The parent is fetched only after push_back, because push_back may reallocate nodes_ and
    // invalidate earlier references.
    Rec& p = nodes_[parent];
    // Appending through lastChild keeps children in the order they were added, at constant cost.
    if (p.lastChild)
        nodes_[p.lastChild].next = n;
    else
        p.firstChild = n;
    p.lastChild = n;
    return n;
}

ImportTree::Node ImportTree::AddFolder(Node parent, std::string_view name, std::uint32_t time) {
    Node n = Add(parent, name, true);
    nodes_[n].time = time;
    // The key is the parent's number, '/', then the name as given, e.g. "12/Photos". The number
    // holds no '/', so keys of different parents cannot collide. emplace keeps the first node when
    // a key repeats.
    std::string key = std::to_string(parent) + '/';
    key.append(name);
    indexBytes_ += key.size();
    folderIndex_.emplace(std::move(key), n);
    return n;
}

ImportTree::Node ImportTree::AddFile(Node parent, std::string_view name, std::int64_t size,
                                     std::uint32_t time) {
    if (size < 0)
        throw Error("the file \"" + std::string(CutUtf8(name, 64)) + "\" has a negative size");
    // Every folder's total is part of the disc's, so a disc total that fits keeps them all
    // readable.
    std::int64_t total = 0;
    // The new total is stored only after Add succeeds, so a failed Add leaves total_ as it was.
    if (__builtin_add_overflow(total_, size, &total))
        throw Error("the file sizes of the disc add up to more than 63 bits hold (at \"" +
                    std::string(CutUtf8(name, 64)) + "\")");
    Node n = Add(parent, name, false);
    nodes_[n].size = size;
    nodes_[n].time = time;
    total_ = total;
    return n;
}

// Reuses the folder when the same parent and name were seen, otherwise creates it with time 0.
// This lets every row of a path share one node per folder.
ImportTree::Node ImportTree::FolderAt(Node parent, std::string_view name) {
    std::string key = std::to_string(parent) + '/';
    key.append(name);
    auto it = folderIndex_.find(key);
    if (it != folderIndex_.end())
        return it->second;
    return AddFolder(parent, name, 0);
}

void ImportTree::SetComment(Node node, std::string_view comment) {
    comment = CutUtf8(comment, kMaxStringBytes);
    if (comment.substr(0, kArchiveCommentMarker.size()) == kArchiveCommentMarker)
        comment.remove_prefix(1);
    CheckMemory();
    if (arena_.size() > std::numeric_limits<std::uint32_t>::max() - comment.size())
        throw Error("the disc has too many entries");
    // A second SetComment on a node leaves the earlier text unused in the arena; only the last one
    // is referenced.
    nodes_[node].commentOffset = static_cast<std::uint32_t>(arena_.size());
    nodes_[node].commentLength = static_cast<std::uint32_t>(comment.size());
    arena_.append(comment);
}

void ImportTree::SetTime(Node node, std::uint32_t time) {
    nodes_[node].time = time;
}

void ImportTree::WriteEntries(std::string& out) const {
    ContentEntryWriter w(out);
    // Depth first without recursion: the stack holds the next sibling to visit at each level.
    std::vector<Node> stack;
    Node n = nodes_[kRoot].firstChild;
    for (;;) {
        // n == 0 ends a sibling list: the folder is closed and the walk resumes at its saved next
        // sibling. For root children A (holding file f) and B: BeginFolder A, push B, File f, n=0,
        // EndFolder, n=B.
        if (n == 0) {
            if (stack.empty())
                break;
            w.EndFolder();
            n = stack.back();
            stack.pop_back();
            continue;
        }
        const Rec& r = nodes_[n];
        std::string_view name = Text(r.nameOffset, r.nameLength);
        std::string_view comment = Text(r.commentOffset, r.commentLength);
        if (r.folder) {
            w.BeginFolder(name, r.time, comment);
            stack.push_back(r.next);
            n = r.firstChild;
        } else {
            w.File(name, r.size, r.time, comment);
            n = r.next;
        }
    }
    // The root gets no BeginFolder, so only End follows its list.
    w.End();
}

// ---- CatalogueImport

CatalogueImport::CatalogueImport(TCDCBase& base, bool dryRun, std::size_t maxDiscs)
    : base_(base)
    , dryRun_(dryRun)
    , maxDiscs_(maxDiscs) {}

// Reached without Commit, for instance when an exception unwinds the caller, so the temporary
// files are deleted.
CatalogueImport::~CatalogueImport() {
    if (!done_)
        Rollback();
}

// noexcept because it runs from the destructor and from Commit's catch block; unlink failures are
// ignored.
void CatalogueImport::Rollback() noexcept {
    for (const Pending& p : pending_)
        if (!p.Temp.empty())
            ::unlink(p.Temp.c_str());
    pending_.clear();
}

std::int32_t CatalogueImport::NextNumber() {
    // As TCDCBase::NewDiscNumber, counting the discs of this import. Tentative: Commit() takes
    // another number where a writer took this one meanwhile.
    std::int32_t n = static_cast<std::int32_t>(base_.Discs.size() + added_.size()) + 1;
    while (base_.NumberInUse(n) || FileExists(TCDCBase::ContentFileName(n, base_.BaseFolder)) ||
           numbers_.count(n) > 0)
        ++n;
    return n;
}

namespace {

// Overwrites four bytes in place, little-endian: 0x01020304 becomes 04 03 02 01. O_NOFOLLOW
// refuses a symbolic link at path, and fsync makes the change durable before Commit publishes the
// file.
void PatchInt32(const std::string& path, std::uint64_t offset, std::int32_t value) {
    char le[4];
    for (int i = 0; i < 4; ++i)
        le[i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0 || ::pwrite(fd.get(), le, 4, static_cast<off_t>(offset)) != 4 ||
        ::fsync(fd.get()) != 0)
        ThrowSystemError("Cannot write \"" + path + "\"", errno);
}

} // namespace

void CatalogueImport::Disc(ImportedDisc& in) {
    if (Interrupted())
        throw Error("The import was interrupted; nothing was added");
    // count_ counts every disc offered. In a dry run, discs beyond maxDiscs_ are only counted
    // instead of refused.
    if (++count_ > maxDiscs_) {
        if (dryRun_)
            return; // counted only
        throw ImportError("the file holds more than " + std::to_string(maxDiscs_) +
                          " discs, more than one import adds (see --max-discs)");
    }
    if (base_.Discs.size() + 1 > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw ImportError("the catalogue cannot hold more discs");
    std::int32_t number = NextNumber();
    auto d = std::make_shared<TCDCDisc>(number, &base_);
    // Each text is cut on a character boundary. Holder and SubCategory together stay within
    // kMaxStringBytes minus 32.
    d->Name = CutUtf8(in.Name, kMaxStringBytes);
    if (d->Name.empty())
        d->Name = "Disc " + std::to_string(number);
    d->VolumeLabel = CutUtf8(in.VolumeLabel, kMaxStringBytes);
    d->Author = CutUtf8(in.Author, kMaxStringBytes);
    d->Description = CutUtf8(in.Description, kMaxStringBytes);
    d->Holder = CutUtf8(in.Holder, kMaxStringBytes - 32);
    d->SubCategory = CutUtf8(in.SubCategory, kMaxStringBytes - 32 - d->Holder.size());
    d->SetCategory(in.Category <= 9 ? in.Category : 0);
    d->Created = in.Created;
    d->VolumeSerial = in.VolumeSerial;
    // A negative Size means none was given, and the tree's file total is used.
    d->Size = in.Size >= 0 ? in.Size : in.Tree.TotalSize();
    d->UpdateCheckValue();

    entries_.clear();
    FieldWriter w(entries_);
    WriteContentPrologue(w, d->Header());
    // Commit patches the media type index at prologueEnd-12 and the disc number at prologueEnd-8,
    // so it depends on where WriteContentPrologue puts those fields.
    const std::uint64_t prologueEnd = entries_.size();
    in.Tree.WriteEntries(entries_);

    // The number is reserved even in a dry run, so the next NextNumber skips it.
    numbers_.insert(number);
    ImportedSummary s;
    // Index and Number are provisional; Commit overwrites both with the final values.
    s.Index = static_cast<int>(base_.Discs.size() + added_.size());
    s.Number = number;
    s.Name = d->Name;
    s.Entries = in.Tree.EntryCount();
    s.RenamedNames = in.Tree.RenamedNames();
    if (!dryRun_) {
        Pending p{d, {}, prologueEnd, ListEntryText(CutUtf8(in.MediaType, 1000))};
        AtomicFileWriter file(d->ContentFile());
        file.Write(entries_);
        // The file is left unpublished, and its path in Temp lets Rollback delete it.
        p.Temp = file.Release();
        pending_.push_back(std::move(p));
    }
    added_.push_back(std::move(s));
}

void CatalogueImport::Commit() {
    if (dryRun_) {
        done_ = true;
        return;
    }
    std::vector<std::string> published;
    std::vector<TCDCDisc*> appended;
    try {
        // Every pending disc is added within one Update call.
        base_.Update([&] {
            for (std::size_t i = 0; i < pending_.size(); ++i) {
                Pending& p = pending_[i];
                TCDCDisc& d = *p.Item;
                // The media type is matched case-insensitively against the catalogue's list and
                // appended when new. Its index is then written into the temporary file.
                if (!p.MediaType.empty()) {
                    auto& types = base_.MediaType;
                    auto it = std::find_if(types.begin(), types.end(), [&](const std::string& t) {
                        return SameTextNoCase(t, p.MediaType);
                    });
                    if (it == types.end())
                        it = types.insert(types.end(), p.MediaType);
                    d.MediaTypeIndex = static_cast<std::int32_t>(it - types.begin());
                    PatchInt32(p.Temp, p.PrologueEnd - 12, d.MediaTypeIndex);
                }
                const std::int32_t tentative = d.Number;
                // If the tentative number was taken meanwhile, a fresh one comes from
                // NewDiscNumber. A FileExistsError from PublishFile means the target appeared
                // after the check, so the loop retries, rethrowing after 101 tries.
                for (int attempt = 0;; ++attempt) {
                    if (base_.NumberInUse(d.Number) ||
                        FileExists(TCDCBase::ContentFileName(d.Number, base_.BaseFolder))) {
                        d.Number = base_.NewDiscNumber();
                        d.UpdateCheckValue();
                    }
                    // The file still holds the tentative number, so it is patched only when the
                    // number changed.
                    if (d.Number != tentative)
                        PatchInt32(p.Temp, p.PrologueEnd - 8, d.Number);
                    try {
                        PublishFile(p.Temp, d.ContentFile(), false);
                        break;
                    } catch (const FileExistsError&) {
                        if (attempt >= 100)
                            throw;
                    }
                }
                // Once published the temporary path is gone. Clearing Temp keeps Rollback away
                // from it, and published records the new path for the catch block.
                p.Temp.clear();
                published.push_back(d.ContentFile());
                // An imported disc has no checksums and no thumbnails: those left by an earlier
                // disc of this number go.
                ::unlink(ChecksumFileBeside(d.ContentFile()).c_str());
                ::unlink(ThumbnailFileBeside(d.ContentFile()).c_str());
                d.ContentStamp = StampOf(d.ContentFile());
                d.Index = base_.Count();
                base_.Discs.push_back(p.Item);
                appended.push_back(&d);
                base_.NoteSuggestions(d);
                added_[i].Index = d.Index;
                added_[i].Number = d.Number;
            }
        });
    } catch (...) {
        // On any failure, published files are deleted, appended discs removed, and the remaining
        // discs' Index renumbered to their positions. Rollback then deletes the unpublished
        // temporary files. done_ stops the destructor from rolling back again.
        for (const std::string& path : published)
            ::unlink(path.c_str());
        auto& discs = base_.Discs;
        discs.erase(std::remove_if(discs.begin(), discs.end(),
                                   [&](const std::shared_ptr<TCDCDisc>& d) {
                                       return std::find(appended.begin(), appended.end(),
                                                        d.get()) != appended.end();
                                   }),
                    discs.end());
        for (std::size_t i = 0; i < discs.size(); ++i)
            discs[i]->Index = static_cast<std::int32_t>(i);
        Rollback();
        done_ = true;
        throw;
    }
    pending_.clear();
    done_ = true;
}

// ---- helpers

bool ParseSizeWithUnit(std::string_view text, std::int64_t& bytes) {
    // Accepts spaces, digits, an optional '.' or ',' fraction and an optional unit in powers of
    // 1024, in any case. For example, "1.1 MB" gives 1048576 + round(0.1 × 1048576) = 1048576 +
    // 104858 = 1153434.
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t i = 0, n = text.size();
    while (i < n && isSpace(text[i]))
        ++i;
    std::int64_t whole = 0;
    std::size_t digits = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        if (__builtin_mul_overflow(whole, 10, &whole) ||
            __builtin_add_overflow(whole, text[i] - '0', &whole))
            return false;
    // Fraction digits past the ninth are read but ignored.
    std::int64_t frac = 0, fracScale = 1;
    if (i < n && (text[i] == '.' || text[i] == ',')) {
        ++i;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            if (fracScale < 1000000000) {
                frac = frac * 10 + (text[i] - '0');
                fracScale *= 10;
            }
    }
    // digits counts both parts, so ".5" is accepted while "" and "MB" are not.
    if (digits == 0)
        return false;
    while (i < n && isSpace(text[i]))
        ++i;
    std::string unit;
    for (; i < n && !isSpace(text[i]); ++i)
        unit +=
            static_cast<char>((text[i] >= 'A' && text[i] <= 'Z') ? text[i] - 'A' + 'a' : text[i]);
    while (i < n && isSpace(text[i]))
        ++i;
    if (i != n)
        return false;
    static const std::pair<const char*, int> kUnits[] = {
        {"", 0},    {"b", 0}, {"byte", 0}, {"bytes", 0}, {"k", 1}, {"kb", 1},
        {"kib", 1}, {"m", 2}, {"mb", 2},   {"mib", 2},   {"g", 3}, {"gb", 3},
        {"gib", 3}, {"t", 4}, {"tb", 4},   {"tib", 4},   {"p", 5}, {"pb", 5},
        {"pib", 5}, {"e", 6}, {"eb", 6},   {"eib", 6}};
    int power = -1;
    for (const auto& [name, p] : kUnits)
        if (unit == name)
            power = p;
    if (power < 0)
        return false;
    // The largest unit, e, is 1 << 60, which still fits in int64.
    std::int64_t mult = std::int64_t{1} << (10 * power);
    std::int64_t result = 0;
    if (__builtin_mul_overflow(whole, mult, &result))
        return false;
    long double part = static_cast<long double>(frac) / static_cast<long double>(fracScale) *
                       static_cast<long double>(mult);
    if (__builtin_add_overflow(result, static_cast<std::int64_t>(std::llround(part)), &result))
        return false;
    bytes = result;
    return true;
}

// Checks the date with the Gregorian leap rule, so 1900-02-29 fails and 2000-02-29 passes. Valid
// years before 1980 or after 2107 are clamped to the first or last moment the packed form holds.
bool PackCheckedDateTime(int year, int month, int day, int hour, int minute, int second,
                         std::uint32_t& packed) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return false;
    if (year < 1980)
        packed = PackDosDateTime({1980, 1, 1, 0, 0, 0});
    else if (year > 2107)
        packed = PackDosDateTime({2107, 12, 31, 23, 59, 58});
    else
        packed = PackDosDateTime({year, month, day, hour, minute, second});
    return true;
}

std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t n = maxBytes;
    // Step back over continuation bytes so that no character is split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

namespace {

// Takes charset by value so that upper-casing leaves the caller's string alone; "utf-8" and "Utf8"
// match.
bool IsUtf8Name(std::string charset) {
    for (char& c : charset)
        c = static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
    return charset == "UTF-8" || charset == "UTF8";
}

} // namespace

std::string DecodeToUtf8(std::string_view bytes, const std::string& charset,
                         const std::string& fileName) {
    // Without an encoding the bytes are kept unchecked, and only a named UTF-8 is validated. The
    // byte order mark is dropped in both cases.
    if (charset.empty() || IsUtf8Name(charset)) {
        if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        if (!charset.empty() && !IsValidUtf8(bytes))
            throw ImportError(fileName + ": the text is not valid UTF-8 (give its encoding)");
        return std::string(bytes);
    }
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw ImportError(fileName + ": unknown encoding \"" + charset + "\"");
    std::string out;
    // Starts at twice the input size. On E2BIG the buffer doubles and iconv resumes, since in,
    // inLeft and used carry the progress.
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t used = 0;
    for (;;) {
        char* o = out.data() + used;
        std::size_t outLeft = out.size() - used;
        std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        used = out.size() - outLeft;
        if (r != static_cast<std::size_t>(-1) && inLeft == 0)
            break;
        if (r == static_cast<std::size_t>(-1) && errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // bytes.size() - inLeft is the number of bytes consumed, which is the offset of the first
        // byte iconv could not convert.
        iconv_close(cd);
        throw ImportError(fileName + ": byte " + std::to_string(bytes.size() - inLeft) +
                          " cannot be decoded as " + charset);
    }
    iconv_close(cd);
    out.resize(used);
    // A byte order mark produced by decoding is removed as well.
    if (out.size() >= 3 && out.compare(0, 3, "\xEF\xBB\xBF") == 0)
        out.erase(0, 3);
    return out;
}

} // namespace tavrel
