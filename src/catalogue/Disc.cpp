/*
 * Loads a disc's content file into its fields and coordinates that with the background loader
 * through the disc's ContentLoadGuard. ReadAhead fills the guard's pending read under its mutex.
 * EnsureContent takes the same mutex, so it waits for a running read and installs the pending
 * result instead of reading again. Install copies the header fields and, on full reads, the tree
 * and logo, then marks the guard loaded so later read-aheads are skipped. ReplaceContentFile holds
 * the mutex while the file is rewritten and drops any pending read it would make stale.
 */
#include "catalogue/Disc.h"

#include "catalogue/Base.h"
#include "platform/Error.h"

namespace tavrel {

// Called by SetSearchMark for each change unless the disc's MarkLock is set.
CheckMarkHookFn CheckMarkHook;

TCDCDisc::TCDCDisc(std::int32_t number, TCDCBase* base)
    : Base(base)
    , Number(number)
    , Content(std::make_shared<DiscContent>()) {}

std::string TCDCDisc::ContentFile() const {
    return TCDCBase::ContentFileName(Number, Base ? Base->BaseFolder : std::string("./"));
}

ContentHeader TCDCDisc::Header() const {
    ContentHeader h;
    h.Version = 2;
    // The lending and sub-category flags are always set, so a written file always carries fields 5
    // to 7.
    h.HasLending = true;
    h.HasSubCategory = true;
    h.Holder = Holder;
    h.ReturnDate = ReturnDate;
    h.SubCategory = SubCategory;
    h.Name = Name;
    h.Description = Description;
    h.VolumeLabel = VolumeLabel;
    h.Author = Author;
    h.Category = Category;
    h.Size = Size;
    h.VolumeSerial = VolumeSerial;
    h.MediaTypeIndex = MediaTypeIndex;
    h.Number = Number;
    h.Created = Created;
    return h;
}

void TCDCDisc::Install(ContentFileData&& data, bool headerOnly) {
    ContentHeader& h = data.Header;
    Version = h.Version;
    // A file without lending data leaves the disc's holder, return date and sub-category as they
    // were.
    if (h.HasLending) {
        Holder = std::move(h.Holder);
        ReturnDate = h.ReturnDate;
        if (h.HasSubCategory)
            SubCategory = std::move(h.SubCategory);
    }
    Name = std::move(h.Name);
    Description = std::move(h.Description);
    VolumeLabel = std::move(h.VolumeLabel);
    Author = std::move(h.Author);
    Category = h.Category;
    Size = h.Size;
    VolumeSerial = h.VolumeSerial;
    MediaTypeIndex = h.MediaTypeIndex;
    Number = h.Number;
    Created = h.Created;
    UpdateCheckValue();
    Compressed = data.Compressed;
    if (headerOnly) {
        // A tree already in memory stays: a header read never takes the entries away.
        if (!ContentLoaded)
            Content = std::make_shared<DiscContent>();
        return;
    }
    Content = std::move(data.Content);
    // On a full read, the stored size gives way to the total of the tree just read.
    Size = Content->TotalSize();
    Logo = std::move(data.Logo);
    ContentLoaded = true;
    // From here on ReadAhead does nothing for this disc.
    LoadGuard.loaded_.store(true, std::memory_order_release);
}

void TCDCDisc::LoadContent(bool headerOnly, const std::string& filename) {
    std::string path = filename.empty() ? ContentFile() : filename;
    // Looked at before the read: a file replaced during the read counts as changed later on.
    FileStamp stamp = StampOf(path);
    Install(ReadContentFile(path, headerOnly, Name), headerOnly);
    // Reading some other file leaves the stamp of the disc's own file untouched.
    if (filename.empty())
        ContentStamp = stamp;
}

void TCDCDisc::MarkUnavailable(const std::string& reason) {
    // For disc 3 and reason "gone" the name becomes "Disc 3 (unavailable: gone)", and
    // EnsureContent raises that text.
    Unavailable = reason.empty() ? std::string("unreadable") : reason;
    Name = "Disc " + std::to_string(Number) + " (unavailable: " + Unavailable + ")";
}

void TCDCDisc::EnsureContent() {
    if (ContentLoaded)
        return;
    if (!Unavailable.empty())
        throw Error(Name);
    // Waits while the loader reads this disc; its result, when there is one, saves a second read.
    std::lock_guard lock(LoadGuard.mutex_);
    std::unique_ptr<ContentFileData> ahead = std::move(LoadGuard.pending_);
    if (ahead)
        Install(std::move(*ahead), false);
    else
        Install(ReadContentFile(ContentFile(), false, Name), false);
}

void TCDCDisc::ReplaceContentFile(const std::function<bool()>& change) const {
    std::lock_guard lock(LoadGuard.mutex_);
    // The pending read is dropped only when change reports that the file was replaced.
    if (change())
        LoadGuard.pending_.reset();
}

void TCDCDisc::RewriteHeader() const {
    if (!Unavailable.empty())
        throw Error(Name + ": its content file cannot be written");
    ReplaceContentFile([&] {
        RewriteContentFileHeader(ContentFile(), Header(), Logo, Name);
        // Stamped after the write, so the disc's own rewrite does not count as a later outside
        // change.
        ContentStamp = StampOf(ContentFile());
        return true;
    });
}

void ContentLoadGuard::ReadAhead(const std::string& path, const std::string& discName) {
    std::lock_guard lock(mutex_);
    // A failing read throws before pending_ is set, leaving the guard empty for EnsureContent to
    // read itself.
    if (loaded_.load(std::memory_order_acquire) || pending_)
        return;
    pending_ = std::make_unique<ContentFileData>(ReadContentFile(path, false, discName));
}

void ContentLoadGuard::Discard() {
    std::lock_guard lock(mutex_);
    pending_.reset();
}

void TCDCDisc::SetSearchMark(bool value) {
    SearchMark = value;
    if (MarkLock)
        return;
    if (CheckMarkHook)
        CheckMarkHook(*this, value);
}

} // namespace tavrel
