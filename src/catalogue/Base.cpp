#include "catalogue/Base.h"

#include "catalogue/ChecksumFile.h"
#include "catalogue/FieldStream.h"
#include "platform/Files.h"

#include <algorithm>
#include <unistd.h>

namespace tavrel {

namespace {

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void AddDistinctNoCase(std::vector<std::string>& list, const std::string& s) {
    if (s.empty())
        return;
    for (const auto& x : list)
        if (SameTextNoCase(x, s))
            return;
    list.push_back(s);
}

} // namespace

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
    return a.size() == b.size() && CompareTextNoCase(a, b) == 0;
}

bool SortedStringList::Add(const std::string& s) {
    auto it = std::lower_bound(items_.begin(), items_.end(), s, [](const auto& a, const auto& b) {
        return CompareTextNoCase(a, b) < 0;
    });
    if (it != items_.end() && CompareTextNoCase(*it, s) == 0)
        return false;
    items_.insert(it, s);
    return true;
}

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

bool SortedStringList::Remove(const std::string& s) {
    int i = IndexOf(s);
    if (i < 0)
        return false;
    items_.erase(items_.begin() + i);
    return true;
}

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
    if (start < text.size())
        out.emplace_back(text.substr(start));
    return out;
}

std::string JoinListText(const std::vector<std::string>& list) {
    std::string s;
    for (const auto& x : list) {
        s += x;
        s += "\r\n";
    }
    return s;
}

const std::vector<std::string>& TCDCBase::DefaultMediaTypes() {
    static const std::vector<std::string> types = {
        "Generic CD-ROM", "Generic CD-R",   "Generic CD-RW", "Generic DVD-ROM",
        "Generic DVD-R",  "Generic DVD-RW", "Generic DVD+R", "Generic DVD+RW"};
    return types;
}

TCDCBase::TCDCBase(const std::string& filename, LoadProgressFn loadProgress)
    : LoadProgress(std::move(loadProgress))
    , Filename(filename)
    , BaseFolder(FolderOf(filename))
    , MediaType(DefaultMediaTypes()) {}

TCDCBase::~TCDCBase() = default;

std::unique_ptr<TCDCBase> TCDCBase::Create(const std::string& filename,
                                           LoadProgressFn loadProgress) {
    auto base = std::make_unique<TCDCBase>(filename, std::move(loadProgress));
    if (FileExists(filename))
        base->Load();
    return base;
}

void TCDCBase::Load() {
    LoadBytes(ReadWholeFile(Filename));
}

void TCDCBase::LoadBytes(std::string_view bytes) {
    FieldReader r(bytes, Filename);

    std::string_view sig = bytes.substr(0, 3);
    if (sig != "CDB")
        throw FormatError(":TCDCBase - Incorrect signature - " + std::string(sig));
    r.Skip(3);
    std::uint64_t extraOff = r.FileOffset();
    std::int32_t extra = r.ReadInt32();
    if (extra < 0)
        r.FailAt(extraOff, "negative extra header length " + std::to_string(extra));
    r.Skip(static_cast<std::uint32_t>(extra));
    r.ReadInt32();

    // Read everything into a fresh catalogue first: a damaged file changes nothing.
    TCDCBase fresh(Filename, {});
    fresh.BaseName = r.ReadString();
    fresh.BaseAuthor = r.ReadString();
    fresh.BaseDescription = r.ReadString();
    std::uint64_t countOff = r.FileOffset();
    std::int32_t n = r.ReadInt32();
    if (n > 0 && static_cast<std::uint64_t>(n) * 8 > r.Remaining())
        r.FailAt(countOff, "the disc count " + std::to_string(n) + " exceeds the file");
    for (std::int32_t i = 1; i <= n; ++i) {
        std::int32_t number = r.ReadInt32();
        auto disc = std::make_shared<TCDCDisc>(number, this);
        try {
            disc->LoadContent(true);
        } catch (const std::exception&) {
            // Missing or damaged: the disc keeps its defaults and its check value 0, and drops
            // out below unless the stored value happens to be 0 too.
            disc = std::make_shared<TCDCDisc>(number, this);
        }
        fresh.NoteSuggestions(*disc);
        if (LoadProgress)
            LoadProgress(static_cast<std::int32_t>(static_cast<std::int64_t>(i) * 100 / n),
                         disc->Name);
        std::uint32_t stored = r.ReadUInt32();
        if (stored == disc->CheckValue) {
            disc->Index = static_cast<std::int32_t>(fresh.Discs.size());
            fresh.Discs.push_back(std::move(disc));
        }
    }
    fresh.MediaType = SplitListText(r.ReadStringView());
    if (!r.AtEnd())
        for (auto& s : SplitListText(r.ReadStringView()))
            fresh.CategoriesFull.Add(s);

    BaseName = std::move(fresh.BaseName);
    BaseAuthor = std::move(fresh.BaseAuthor);
    BaseDescription = std::move(fresh.BaseDescription);
    Discs = std::move(fresh.Discs);
    MediaType = std::move(fresh.MediaType);
    CategoriesFull = std::move(fresh.CategoriesFull);
    Publishers = std::move(fresh.Publishers);
    Holders = std::move(fresh.Holders);
}

void TCDCBase::NoteSuggestions(const TCDCDisc& disc) {
    AddDistinctNoCase(Holders, disc.Holder);
    AddDistinctNoCase(Publishers, disc.Author);
}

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

void TCDCBase::Save(const std::string& filename,
                    const std::vector<AtomicFileWriter*>& publishFirst) const {
    if (publishFirst.empty()) {
        WriteFileAtomically(filename.empty() ? Filename : filename, Serialize());
        return;
    }
    AtomicFileWriter catalogue(filename.empty() ? Filename : filename);
    catalogue.Write(Serialize());
    for (AtomicFileWriter* w : publishFirst)
        if (w)
            w->Sync();
    catalogue.Prepare();
    // Renames back to back: the only moment a kill leaves a content file no catalogue lists.
    for (AtomicFileWriter* w : publishFirst)
        if (w)
            w->Publish(false);
    catalogue.Publish();
}

TCDCDisc& TCDCBase::Disc(int index) const {
    return *DiscPtr(index);
}

const std::shared_ptr<TCDCDisc>& TCDCBase::DiscPtr(int index) const {
    if (index < 0 || index >= Count())
        throw Error("List index out of bounds (" + std::to_string(index) + ")");
    return Discs[static_cast<std::size_t>(index)];
}

int TCDCBase::AddDisc(std::shared_ptr<TCDCDisc> disc,
                      const std::vector<AtomicFileWriter*>& publishFirst) {
    disc->Index = Count();
    disc->Base = this;
    Discs.push_back(std::move(disc));
    try {
        Save({}, publishFirst);
    } catch (...) {
        Discs.pop_back();
        throw;
    }
    return Count() - 1;
}

void TCDCBase::ReplaceDisc(int index, std::shared_ptr<TCDCDisc> disc,
                           const std::vector<AtomicFileWriter*>& publishFirst) {
    DiscPtr(index);
    disc->Index = index;
    disc->Base = this;
    std::swap(Discs[static_cast<std::size_t>(index)], disc);
    try {
        Save({}, publishFirst);
    } catch (...) {
        std::swap(Discs[static_cast<std::size_t>(index)], disc);
        throw;
    }
}

void TCDCBase::RemoveDisc(int index, bool deleteContentFile) {
    TCDCDisc& d = Disc(index);
    if (deleteContentFile) {
        ::unlink(ContentFileName(d.Number, BaseFolder).c_str());
        ::unlink(ChecksumFileName(d.Number, BaseFolder).c_str());
    }
    Discs.erase(Discs.begin() + index);
    Renumber();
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

std::string TCDCBase::ContentFileName(std::int32_t number, const std::string& folder) {
    return folder + "Disc" + std::to_string(number) + ".cdc";
}

std::int32_t TCDCBase::NewDiscNumber() const {
    std::int32_t n = Count() + 1;
    while (FileExists(ContentFileName(n, BaseFolder)))
        ++n;
    return n;
}

} // namespace tavrel
