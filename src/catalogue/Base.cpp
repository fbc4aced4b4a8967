/*
 * Reads, writes and changes the catalogue file and keeps its disc list in step with the content
 * files beside it. ReadFrom parses into a temporary TCDCBase and moves its fields over only after
 * the whole file has parsed, and ReadDisc turns any content file that cannot be used into an
 * unavailable placeholder. Changes run under CatalogueLock in a fixed order: Refresh rereads what
 * another program wrote, the change is applied, then Write replaces the file atomically and
 * records its stamp. A new content file is published just before the catalogue and takes a fresh
 * number when its own is taken.
 */
#include "catalogue/Base.h"

#include "catalogue/ChecksumFile.h"
#include "catalogue/ContentFile.h"
#include "catalogue/FieldStream.h"
#include "catalogue/ThumbnailFile.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

// Lowers ASCII A–Z only; every other byte, UTF-8 bytes included, passes unchanged.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Empty text is never added, and the first spelling seen wins: adding "ACME" then "acme" leaves
// only "ACME".
void AddDistinctNoCase(std::vector<std::string>& list, const std::string& s) {
    if (s.empty())
        return;
    for (const auto& x : list)
        if (SameTextNoCase(x, s))
            return;
    list.push_back(s);
}

} // namespace

// Compares lowered bytes as unsigned values; when one text is a prefix of the other, the shorter
// sorts first, so ("cd", "CD-R") gives -1.
int CompareTextNoCase(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(Lower(a[i]));
        auto y = static_cast<unsigned char>(Lower(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
    // The size check comes first, because texts of different lengths can never compare equal.
    return a.size() == b.size() && CompareTextNoCase(a, b) == 0;
}

// lower_bound needs items_ in CompareTextNoCase order, and every insert goes at the lower_bound
// position, which keeps that order. Adding "dvd" when "DVD" is there finds the equal entry and
// changes nothing.
bool SortedStringList::Add(const std::string& s) {
    auto it = std::lower_bound(items_.begin(), items_.end(), s, [](const auto& a, const auto& b) {
        return CompareTextNoCase(a, b) < 0;
    });
    if (it != items_.end() && CompareTextNoCase(*it, s) == 0)
        return false;
    items_.insert(it, s);
    return true;
}

// Returns the position of the entry equal ignoring case; its stored spelling may differ from s.
int SortedStringList::IndexOf(const std::string& s) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), s, [](const auto& a, const auto& b) {
        return CompareTextNoCase(a, b) < 0;
    });
    if (it != items_.end() && CompareTextNoCase(*it, s) == 0)
        return static_cast<int>(it - items_.begin());
    return -1;
}

bool SortedStringList::Contains(const std::string& s) const {
    return IndexOf(s) >= 0;
}

// Removes the entry whatever its spelling, since IndexOf ignores case.
bool SortedStringList::Remove(const std::string& s) {
    int i = IndexOf(s);
    if (i < 0)
        return false;
    items_.erase(items_.begin() + i);
    return true;
}

// Makes one pass, treating CR LF as a single break. For example, "a\r\nb\n\nc\r" gives "a", "b",
// "", "c": the empty line between the two LFs stays, and the final CR adds nothing because start
// then equals the size.
std::vector<std::string> SplitListText(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0, start = 0;
    while (i < text.size()) {
        if (text[i] == '\r' || text[i] == '\n') {
            out.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Text after the last break becomes the last entry; an empty text gives an empty list.
    if (start < text.size())
        out.emplace_back(text.substr(start));
    return out;
}

// A CR LF pair becomes one space, not two: "a\r\nb" gives "a b".
std::string ListEntryText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            c = ' ';
        }
        out += c;
    }
    return out;
}

std::string JoinListText(const std::vector<std::string>& list) {
    std::string s;
    for (const auto& x : list) {
        // Entries without breaks are appended directly, without the copy ListEntryText makes.
        if (x.find_first_of("\r\n") == std::string::npos)
            s += x;
        else
            s += ListEntryText(x);
        // Every entry, the last included, ends with CR LF, and SplitListText drops the final empty
        // piece this leaves, so Join then Split gives the entries back.
        s += "\r\n";
    }
    return s;
}

// Built once and shared; the constructor copies it into MediaType.
const std::vector<std::string>& TCDCBase::DefaultMediaTypes() {
    static const std::vector<std::string> types = {
        "Generic CD-ROM", "Generic CD-R",   "Generic CD-RW", "Generic DVD-ROM",
        "Generic DVD-R",  "Generic DVD-RW", "Generic DVD+R", "Generic DVD+RW"};
    return types;
}

// ContentFileName appends directly to BaseFolder, so its trailing separator matters.
TCDCBase::TCDCBase(const std::string& filename, LoadProgressFn loadProgress)
    : LoadProgress(std::move(loadProgress))
    , Filename(filename)
    , BaseFolder(FolderOf(filename))
    , MediaType(DefaultMediaTypes()) {}

TCDCBase::~TCDCBase() = default;

std::unique_ptr<TCDCBase> TCDCBase::Create(const std::string& filename,
                                           LoadProgressFn loadProgress) {
    auto base = std::make_unique<TCDCBase>(filename, std::move(loadProgress));
    // Only a catalogue file that is not there makes a new, empty catalogue: one that cannot be
    // looked at (a folder without search permission) is an error, never an empty catalogue.
    struct stat st {};
    // stat succeeding loads the file, ENOENT gives the empty catalogue with default media types,
    // and any other errno raises.
    if (::stat(filename.c_str(), &st) == 0)
        base->Load();
    else if (errno != ENOENT)
        ThrowSystemError("Cannot open the catalogue \"" + filename + "\"", errno);
    return base;
}

void TCDCBase::Load() {
    // Looked at before the read: a file replaced during the read counts as changed later on.
    FileStamp stamp = StampOf(Filename);
    ReadFrom(ReadWholeFile(Filename), false);
    // Stamp is set only after ReadFrom succeeds; a failed read raises first and keeps the old
    // stamp, so a later Refresh tries again.
    Stamp = stamp;
}

// Stamp stays as it was: these bytes do not come from Filename.
void TCDCBase::LoadBytes(std::string_view bytes) {
    ReadFrom(bytes, false);
}

// Both a throw from LoadContent and a check value that differs from the catalogue record give the
// same result: a placeholder carrying the stored check value, so a save writes the record back
// unchanged. The placeholder's ContentStamp lets Refresh retry only once the content file changes.
std::shared_ptr<TCDCDisc> TCDCBase::ReadDisc(std::int32_t number, std::uint32_t storedCheckValue) {
    auto disc = std::make_shared<TCDCDisc>(number, this);
    std::string reason;
    try {
        disc->LoadContent(true);
        if (disc->CheckValue != storedCheckValue)
            reason = "its content file belongs to another disc";
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (reason.empty())
        return disc;
    // A fresh object, so nothing half-loaded from the failed attempt reaches the catalogue.
    auto unavailable = std::make_shared<TCDCDisc>(number, this);
    unavailable->ContentStamp = StampOf(unavailable->ContentFile());
    unavailable->CheckValue = storedCheckValue;
    unavailable->MarkUnavailable(reason);
    return unavailable;
}

void TCDCBase::ReadFrom(std::string_view bytes, bool keepDiscs) {
    FieldReader r(bytes, Filename);

    // substr clamps at the end of the bytes, so a file shorter than three bytes fails here as
    // well.
    std::string_view sig = bytes.substr(0, 3);
    if (sig != "CDB")
        throw FormatError(":TCDCBase - Incorrect signature - " + std::string(sig));
    r.Skip(3);
    // The offset is taken before the read so that the error points at the length field itself.
    std::uint64_t extraOff = r.FileOffset();
    std::int32_t extra = r.ReadInt32();
    if (extra < 0)
        r.FailAt(extraOff, "negative extra header length " + std::to_string(extra));
    r.Skip(static_cast<std::uint32_t>(extra));
    // The reserved field is read and dropped.
    r.ReadInt32();

    // Read everything into a fresh catalogue first: a damaged file changes nothing.
    TCDCBase fresh(Filename, {});
    // fresh has no progress callback; its default MediaType is replaced at the end in every case.
    fresh.BaseName = r.ReadString();
    fresh.BaseAuthor = r.ReadString();
    fresh.BaseDescription = r.ReadString();
    std::uint64_t countOff = r.FileOffset();
    std::int32_t n = r.ReadInt32();
    // Each disc record takes 8 bytes, so an impossible count fails before any content file is
    // read: n = 1000 with 100 bytes left needs 8000. The 64-bit product cannot overflow. A count
    // of zero or less skips the loop.
    if (n > 0 && static_cast<std::uint64_t>(n) * 8 > r.Remaining())
        r.FailAt(countOff, "the disc count " + std::to_string(n) + " exceeds the file");
    for (std::int32_t i = 1; i <= n; ++i) {
        std::int32_t number = r.ReadInt32();
        std::uint32_t stored = r.ReadUInt32();
        // During a Refresh (keepDiscs), an object with the same number and check value is reused,
        // so loaded trees and marks survive.
        std::shared_ptr<TCDCDisc> disc = keepDiscs ? FindDisc(number, stored) : nullptr;
        // A disc listed twice gets an object for each place.
        if (!disc || !disc->Unavailable.empty() || fresh.FindDisc(number, stored) == disc)
            disc = ReadDisc(number, stored);
        // Only readable discs feed the Holders and Publishers suggestions.
        if (disc->Unavailable.empty())
            fresh.NoteSuggestions(*disc);
        // The percent is computed in 64 bits: i = 3 of n = 4 gives 75.
        if (LoadProgress)
            LoadProgress(static_cast<std::int32_t>(static_cast<std::int64_t>(i) * 100 / n),
                         disc->Name);
        // Index is the position in the new list, which becomes Discs unchanged.
        disc->Index = static_cast<std::int32_t>(fresh.Discs.size());
        fresh.Discs.push_back(std::move(disc));
    }
    fresh.MediaType = SplitListText(r.ReadStringView());
    // Old files end after the media types; the sub-categories then stay empty.
    if (!r.AtEnd())
        for (auto& s : SplitListText(r.ReadStringView()))
            fresh.CategoriesFull.Add(s);

    // Objects the new list drops move to Retired rather than being freed; the moved-from slots
    // vanish when Discs is replaced below.
    for (auto& d : Discs)
        if (std::find(fresh.Discs.begin(), fresh.Discs.end(), d) == fresh.Discs.end())
            Retired.push_back(std::move(d));
    // No read can fail from here on, so the catalogue switches all at once. Publishers and Holders
    // hold only what this read noted.
    BaseName = std::move(fresh.BaseName);
    BaseAuthor = std::move(fresh.BaseAuthor);
    BaseDescription = std::move(fresh.BaseDescription);
    Discs = std::move(fresh.Discs);
    MediaType = std::move(fresh.MediaType);
    CategoriesFull = std::move(fresh.CategoriesFull);
    Publishers = std::move(fresh.Publishers);
    Holders = std::move(fresh.Holders);
}

bool TCDCBase::Refresh() {
    bool changed = false;
    FileStamp now = StampOf(Filename);
    // Compares with the stamp of this program's last read or write, so its own writes are not
    // reread.
    if (now != Stamp) {
        // A catalogue file that is gone keeps what this program holds: the next write puts it
        // back rather than dropping every disc.
        if (now.Exists) {
            ReadFrom(ReadWholeFile(Filename), true);
            changed = true;
        }
        // Stamp is updated even when the file is gone, so a missing file is not looked at again on
        // every call.
        Stamp = now;
    }
    // Content files another program rewrote (an edit, a rescan), or that can be read again.
    for (auto& d : Discs) {
        // Content files unchanged since they were last read are skipped.
        if (StampOf(d->ContentFile()) == d->ContentStamp)
            continue;
        std::shared_ptr<TCDCDisc> fresh = ReadDisc(d->Number, d->CheckValue);
        // Unreadable for a moment (a share's hiccup, a file being restored): what this program
        // holds of the disc stays, and the next look tries again.
        if (!fresh->Unavailable.empty() && d->Unavailable.empty())
            continue;
        // The replacement takes over the old object's position and search mark; the old object is
        // retired, not freed.
        fresh->Index = d->Index;
        fresh->SearchMark = d->SearchMark;
        Retired.push_back(std::move(d));
        d = std::move(fresh);
        changed = true;
    }
    // Generation counts only the refreshes that changed something.
    if (changed)
        ++Generation;
    return changed;
}

// The lock covers Refresh, change and Write together; when change raises, Write is skipped and the
// lock's destructor releases it.
void TCDCBase::Update(const std::function<void()>& change) {
    CatalogueLock lock(Filename, LockOptions);
    Refresh();
    change();
    Write(nullptr, nullptr, false);
}

void TCDCBase::Save() {
    Update([] {});
}

// Refresh is skipped here, so whatever another program wrote is overwritten.
void TCDCBase::SaveReplacing() {
    CatalogueLock lock(Filename, LockOptions);
    Write(nullptr, nullptr, false);
}

// Takes no lock and leaves Stamp alone, because the file written is not Filename.
void TCDCBase::SaveAs(const std::string& filename) const {
    WriteFileAtomically(filename, Serialize());
}

void TCDCBase::NoteSuggestions(const TCDCDisc& disc) {
    AddDistinctNoCase(Holders, disc.Holder);
    AddDistinctNoCase(Publishers, disc.Author);
}

// Writes a zero extra header length and a zero reserved field. Every disc gets its number and
// check value, unavailable discs included, so a disc that cannot be read survives the save.
std::string TCDCBase::Serialize() const {
    std::string out;
    FieldWriter w(out);
    w.WriteChars("CDB");
    w.WriteInt32(0);
    w.WriteInt32(0);
    w.WriteString(BaseName, "catalogue name");
    w.WriteString(BaseAuthor, "catalogue author");
    w.WriteString(BaseDescription, "catalogue description");
    w.WriteInt32(Count());
    for (const auto& d : Discs) {
        w.WriteInt32(d->Number);
        w.WriteUInt32(d->CheckValue);
    }
    w.WriteString(JoinListText(MediaType), "media type list");
    w.WriteString(JoinListText(CategoriesFull.Items()), "sub-category list");
    return out;
}

// Writes the number little-endian into the content bytes at NumberOffset, so 258 becomes 02 01 00
// 00. Every file is then retargeted to the new stem, each beside file keeping its own ending: with
// number 12, a target ending ".abc" becomes "<folder>Disc12.abc".
void TCDCBase::GiveNumber(PendingDiscFiles& files, TCDCDisc& disc, std::int32_t number) {
    disc.Number = number;
    disc.UpdateCheckValue();
    std::string le(4, '\0');
    for (int i = 0; i < 4; ++i)
        le[static_cast<std::size_t>(i)] =
            static_cast<char>((static_cast<std::uint32_t>(number) >> (8 * i)) & 0xFF);
    files.Content->PatchAt(files.NumberOffset, le);
    const std::string content = ContentFileName(number, BaseFolder);
    files.Content->Retarget(content);
    const std::string stem = content.substr(0, content.size() - 4); // without ".cdc"
    for (AtomicFileWriter* w : files.Beside) {
        const std::string& old = w->Target();
        const std::size_t dot = old.rfind('.');
        w->Retarget(stem + (dot == std::string::npos ? std::string() : old.substr(dot)));
    }
    if (files.Renumbered)
        files.Renumbered(number);
}

// Without a disc or pending content file, only the catalogue is written atomically.
void TCDCBase::Write(PendingDiscFiles* files, TCDCDisc* disc, bool newContentFile) {
    if (!files || !files->Content || !disc) {
        WriteFileAtomically(Filename, Serialize());
        Stamp = StampOf(Filename);
        return;
    }
    // Loops so that a name taken between the check and the publish leads to another number.
    for (int attempt = 0;; ++attempt) {
        // A new content file takes a number no disc has and no file bears: another writer may
        // have taken the disc's own meanwhile.
        if (newContentFile) {
            // A number counts as taken when another disc in memory has it or its content file
            // exists on disk.
            const auto taken = [&](std::int32_t number) {
                for (const auto& d : Discs)
                    if (d.get() != disc && d->Number == number)
                        return true;
                return FileExists(ContentFileName(number, BaseFolder));
            };
            if (taken(disc->Number)) {
                // The search starts at the larger of the disc's number and Count(): with number 5
                // and Count() 9, it tries 9, then 10, and so on.
                std::int32_t number = std::max<std::int32_t>(disc->Number, Count());
                while (taken(number))
                    ++number;
                GiveNumber(*files, *disc, number);
            }
        }
        // The catalogue bytes are written and the content files synced before any rename, so
        // publishing is only renames.
        AtomicFileWriter catalogue(Filename);
        catalogue.Write(Serialize());
        files->Content->Sync();
        for (AtomicFileWriter* w : files->Beside)
            w->Sync();
        catalogue.Prepare();
        // Renames back to back: the only moment a kill leaves a content file no catalogue lists.
        try {
            // FileExistsError restarts the loop, where taken now sees the new file; after 100
            // retries it is raised.
            files->Content->Publish(false, !newContentFile);
        } catch (const FileExistsError&) {
            // Made by a writer that takes no lock, between the look and the link.
            if (attempt >= 100)
                throw;
            continue;
        }
        // When a beside file or the catalogue fails to publish, new files already in place are
        // unlinked, since no catalogue lists them.
        try {
            for (AtomicFileWriter* w : files->Beside)
                w->Publish(false);
            catalogue.Publish();
        } catch (...) {
            // The catalogue was not changed: a new file that made it in place belongs to nobody.
            if (newContentFile) {
                ::unlink(files->Content->Target().c_str());
                for (AtomicFileWriter* w : files->Beside)
                    if (w->Published())
                        ::unlink(w->Target().c_str());
            }
            throw;
        }
        // The stamps are taken after publishing, so the next Refresh does not reread this
        // program's own write.
        Stamp = StampOf(Filename);
        disc->ContentStamp = StampOf(disc->ContentFile());
        return;
    }
}

TCDCDisc& TCDCBase::Disc(int index) const {
    return *DiscPtr(index);
}

// Raises Error for an index outside 0..Count()-1.
const std::shared_ptr<TCDCDisc>& TCDCBase::DiscPtr(int index) const {
    if (index < 0 || index >= Count())
        throw Error("List index out of bounds (" + std::to_string(index) + ")");
    return Discs[static_cast<std::size_t>(index)];
}

// The number is saved first because Write may renumber the disc; on failure the disc leaves the
// list and gets its number and check value back.
int TCDCBase::AddDisc(std::shared_ptr<TCDCDisc> disc, PendingDiscFiles* files) {
    CatalogueLock lock(Filename, LockOptions);
    Refresh();
    TCDCDisc* added = disc.get();
    const std::int32_t number = disc->Number;
    disc->Index = Count();
    disc->Base = this;
    Discs.push_back(std::move(disc));
    try {
        Write(files, added, true);
    } catch (...) {
        Discs.pop_back();
        added->Number = number;
        added->UpdateCheckValue();
        throw;
    }
    // With files, Write has already stamped the content file.
    if (!files)
        added->ContentStamp = StampOf(added->ContentFile());
    return Count() - 1;
}

// The old disc is taken by index before the lock, then found again by number and check value after
// Refresh, since another writer may have moved or removed it.
int TCDCBase::ReplaceDisc(int index, std::shared_ptr<TCDCDisc> disc, PendingDiscFiles* files) {
    const std::shared_ptr<TCDCDisc> old = DiscPtr(index);
    CatalogueLock lock(Filename, LockOptions);
    Refresh();
    disc->Base = this;
    TCDCDisc* replacing = disc.get();
    std::shared_ptr<TCDCDisc> current = FindDisc(old->Number, old->CheckValue);
    if (!current) {
        // Deleted by another program meanwhile: the scan adds the disc again.
        disc->Index = Count();
        Discs.push_back(std::move(disc));
        try {
            Write(files, replacing, true);
        } catch (...) {
            Discs.pop_back();
            throw;
        }
        return Count() - 1;
    }
    const auto at = static_cast<std::size_t>(current->Index);
    disc->Index = current->Index;
    // The same number lets Write replace the existing content file; a different number needs a new
    // file with a free number.
    const bool sameFile = replacing->Number == current->Number;
    // After the swap, disc holds the old object, so a failed Write can swap it back.
    std::swap(Discs[at], disc);
    try {
        Write(files, replacing, !sameFile);
    } catch (...) {
        std::swap(Discs[at], disc);
        throw;
    }
    return static_cast<int>(at);
}

// The unlink results are ignored; Renumber makes every Index match its position again.
void TCDCBase::RemoveDisc(int index, bool deleteContentFile) {
    TCDCDisc& d = Disc(index);
    if (deleteContentFile) {
        ::unlink(ContentFileName(d.Number, BaseFolder).c_str());
        ::unlink(ChecksumFileName(d.Number, BaseFolder).c_str());
        ::unlink(ThumbnailFileName(d.Number, BaseFolder).c_str());
    }
    Discs.erase(Discs.begin() + index);
    Renumber();
}

// Number and check value are copied first, because the Refresh inside Update may replace this
// object.
bool TCDCBase::DeleteDisc(const TCDCDisc& disc, bool deleteContentFile) {
    const std::int32_t number = disc.Number;
    const std::uint32_t check = disc.CheckValue;
    bool removed = false;
    Update([&] {
        if (std::shared_ptr<TCDCDisc> current = FindDisc(number, check)) {
            RemoveDisc(current->Index, false);
            removed = true;
        }
    });
    // After the catalogue no longer lists it: a failed write leaves the disc whole.
    if (removed && deleteContentFile) {
        ::unlink(ContentFileName(number, BaseFolder).c_str());
        ::unlink(ChecksumFileName(number, BaseFolder).c_str());
        ::unlink(ThumbnailFileName(number, BaseFolder).c_str());
    }
    return removed;
}

// Only the content file's header is rewritten here; Write is not called, so the catalogue file
// stays as it is.
std::shared_ptr<TCDCDisc> TCDCBase::UpdateDisc(const TCDCDisc& disc,
                                               const std::function<void(TCDCDisc&)>& change) {
    const std::int32_t number = disc.Number;
    const std::uint32_t check = disc.CheckValue;
    CatalogueLock lock(Filename, LockOptions);
    Refresh();
    std::shared_ptr<TCDCDisc> current = FindDisc(number, check);
    if (!current)
        throw DiscGoneError("Disc " + std::to_string(number) +
                            " was deleted from the catalogue by another program");
    // Content is loaded before the header and logo are saved, so a failed change can restore them.
    current->EnsureContent();
    const ContentHeader saved = current->Header();
    const std::string savedLogo = current->Logo;
    try {
        change(*current);
        current->RewriteHeader();
    } catch (...) {
        // The disc keeps the values its content file holds.
        TCDCDisc& d = *current;
        d.Holder = saved.Holder;
        d.ReturnDate = saved.ReturnDate;
        d.SubCategory = saved.SubCategory;
        d.Name = saved.Name;
        d.Description = saved.Description;
        d.VolumeLabel = saved.VolumeLabel;
        d.Author = saved.Author;
        d.Category = saved.Category;
        d.Size = saved.Size;
        d.VolumeSerial = saved.VolumeSerial;
        d.MediaTypeIndex = saved.MediaTypeIndex;
        d.Created = saved.Created;
        d.Logo = savedLogo;
        throw;
    }
    return current;
}

// Rebuilds the content file in memory from what this program holds, then lets AddDisc publish it
// with the catalogue, where it may take another number.
std::shared_ptr<TCDCDisc> TCDCBase::AddDiscAgain(const TCDCDisc& gone) {
    auto disc = std::make_shared<TCDCDisc>(gone.Number, this);
    ContentFileData data;
    data.Header = gone.Header();
    data.Content = std::make_shared<DiscContent>(*gone.Content);
    data.Logo = gone.Logo;
    disc->Install(std::move(data), false);
    disc->SearchMark = gone.SearchMark;

    std::string bytes;
    FieldWriter w(bytes);
    WriteContentPrologue(w, disc->Header());
    PendingDiscFiles pending;
    // GiveNumber patches the disc number at this offset.
    pending.NumberOffset = bytes.size() - 8; // the disc number, then the created date
    WriteEntries(bytes, disc->Tree());
    // The logo is stored as an Int32 length followed by its bytes, and only when it is not empty;
    // the limit keeps the length within Int32.
    if (!disc->Logo.empty()) {
        if (disc->Logo.size() > 0x7FFFFFFF)
            throw Error("The logo picture is too large to be stored");
        w.WriteInt32(static_cast<std::int32_t>(disc->Logo.size()));
        w.WriteChars(disc->Logo);
    }
    // The file is written but not published; AddDisc's Write publishes it.
    AtomicFileWriter file(disc->ContentFile());
    file.Write(bytes);
    pending.Content = &file;
    AddDisc(disc, &pending);
    return disc;
}

// Returns the first disc that matches, in catalogue order.
std::shared_ptr<TCDCDisc> TCDCBase::FindDisc(std::int32_t number, std::uint32_t checkValue) const {
    for (const auto& d : Discs)
        if (d->Number == number && d->CheckValue == checkValue)
            return d;
    return nullptr;
}

bool TCDCBase::NumberInUse(std::int32_t number) const {
    for (const auto& d : Discs)
        if (d->Number == number)
            return true;
    return false;
}

void TCDCBase::Renumber() {
    for (std::size_t i = 0; i < Discs.size(); ++i)
        Discs[i]->Index = static_cast<std::int32_t>(i);
}

void TCDCBase::LockMarks() {
    for (auto& d : Discs)
        d->MarkLock = true;
}

void TCDCBase::UnlockMarks() {
    for (auto& d : Discs)
        d->MarkLock = false;
}

// For example, number 7 with folder "/cat/" gives "/cat/Disc7.cdc".
std::string TCDCBase::ContentFileName(std::int32_t number, const std::string& folder) {
    return folder + "Disc" + std::to_string(number) + ".cdc";
}

// For example, with three discs numbered 1, 2 and 4, the search starts at 4, finds it in use, and
// returns 5 unless Disc5.cdc exists.
std::int32_t TCDCBase::NewDiscNumber() const {
    std::int32_t n = Count() + 1;
    while (NumberInUse(n) || FileExists(ContentFileName(n, BaseFolder)))
        ++n;
    return n;
}

} // namespace tavrel
