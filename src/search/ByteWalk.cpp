#include "search/ByteWalk.h"

#include "catalogue/Base.h"
#include "catalogue/ContentFile.h"
#include "localisation/Encoding.h"
#include "platform/Error.h"
#include "search/FoundItems.h"
#include "search/TextScan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavrel {

using namespace scan;

void BytesHits::AppendPath(std::string& out, std::uint32_t parent) const {
    if (parent == kNoBytesPath)
        return;
    std::vector<std::uint32_t> chain;
    for (std::uint32_t f = parent; f != kNoBytesPath; f = Folders[f].Parent)
        chain.push_back(f);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out.append(Folders[*it].Name);
        out += '/';
    }
}

namespace {

struct SearchStopped {};

// Collects the hits of one content file while VisitContentBytes reads it. Filtered false: only
// the size limits apply (the plain path, as in the tree walk).
template <bool Filtered>
class BytesWalk final : public ContentEntryVisitor {
public:
    BytesWalk(std::string_view bytes, const NameMatcher& matcher, const EntryFilter& filter,
              BytesHits& out, const std::atomic<bool>* stop, bool ascii)
        : base_(bytes.data())
        , size_(bytes.size())
        , matcher_(matcher)
        , filter_(filter)
        , limits_(filter.Limits)
        , out_(out)
        , stop_(stop)
        , scratch_(matcher)
        , emptyMatches_(matcher.Match(std::string_view(), scratch_))
        , lit_(matcher.Literal())
        , ascii_(ascii) {
        const std::size_t m = matcher.Literal().size();
        useLiteral_ = m >= 2 && !emptyMatches_ && !matcher.MatchesAll() && size_ >= m;
        if (useLiteral_)
            lastStart_ = size_ - m + 1;
    }

    void File(std::string_view name, std::int64_t size, std::uint32_t time,
              std::string_view comment) override {
        Tick();
        if (open_.empty())
            out_.TotalSize += size;
        if (limits_.TooSmall(size) || limits_.TooLarge(size) || !Accepts(name, time, comment))
            return;
        out_.Hits.push_back(BytesHit{name, size, OpenPath(), false});
    }

    void BeginFolder(std::string_view name, std::uint32_t time, std::string_view comment) override {
        Tick();
        // An archive's marker is no comment of the user's.
        if (!comment.empty() && comment[0] == kArchiveCommentMarker[0] && IsArchiveComment(comment))
            comment = {};
        open_.push_back(Open{name, out_.Hits.size(), kNoBytesPath, Accepts(name, time, comment)});
    }

    void EndFolder(std::int64_t size) override {
        Open f = open_.back();
        open_.pop_back();
        if (open_.empty())
            out_.TotalSize += size;
        if (limits_.TooSmall(size)) {
            out_.Hits.resize(f.firstHit); // never entered
        } else if (f.matched && !limits_.TooLarge(size)) {
            out_.Hits.resize(f.firstHit); // a hit: not entered
            out_.Hits.push_back(BytesHit{f.name, size, OpenPath(), true});
        }
    }

private:
    struct Open {
        std::string_view name;
        std::size_t firstHit; // hits before this folder
        std::uint32_t path;   // its node in out_.Folders once a hit needed it
        bool matched;
    };

    void Tick() {
        if (++sinceCheck_ == kStopCheckRecords) {
            sinceCheck_ = 0;
            if (Stopped(stop_))
                throw SearchStopped{};
        }
    }

    // The path node of the innermost open folder, made for it and the folders above as needed.
    std::uint32_t OpenPath() {
        std::size_t k = open_.size();
        while (k > 0 && open_[k - 1].path == kNoBytesPath)
            --k;
        std::uint32_t parent = k > 0 ? open_[k - 1].path : kNoBytesPath;
        for (; k < open_.size(); ++k) {
            out_.Folders.push_back(BytesPathNode{parent, open_[k].name});
            parent = open_[k].path = static_cast<std::uint32_t>(out_.Folders.size() - 1);
        }
        return parent;
    }

    // Whether the literal occurs within text (a view into the bytes). Texts come in file order,
    // so the next occurrence is searched for only once the walk has passed the last one.
    bool MayContain(std::string_view text) {
        const std::size_t m = lit_.lower.size();
        if (text.size() < m)
            return false;
        const std::size_t a = static_cast<std::size_t>(text.data() - base_);
        if (next_ == kNotFound)
            return false;
        if (next_ < a || !started_) {
            started_ = true;
            next_ = a < lastStart_ ? FindFolded(base_, a, lastStart_, lit_) : kNotFound;
            if (next_ == kNotFound)
                return false;
        }
        return next_ + m <= a + text.size();
    }

    // Whether an entry within the size limits is a hit (as the tree walk's Walk::Matches).
    bool Accepts(std::string_view name, std::uint32_t time, std::string_view comment) {
        if constexpr (Filtered) {
            if (filter_.Dates.Active() && !filter_.Dates.Contains(time, comment))
                return false;
            switch (filter_.In) {
            case SearchIn::Names:
                if (matcher_.MatchesAll())
                    return true;
                return (!useLiteral_ || MayContain(name)) && Test(name);
            case SearchIn::Comments:
                if (comment.empty())
                    return false;
                if (matcher_.MatchesAll())
                    return true;
                return (!useLiteral_ || MayContain(comment)) && Test(comment);
            case SearchIn::NamesAndComments:
                break;
            }
        } else {
            (void)time;
        }
        return Matches(name, comment);
    }

    bool Matches(std::string_view name, std::string_view comment) {
        if (matcher_.MatchesAll())
            return true;
        if (useLiteral_ && !MayContain(name) && !MayContain(comment))
            return false;
        if (Test(name))
            return true;
        return comment.empty() ? emptyMatches_ : Test(comment);
    }

    bool Test(std::string_view text) {
        return ascii_ ? matcher_.MatchAscii(text, scratch_) : matcher_.Match(text, scratch_);
    }

    const char* base_;
    std::size_t size_;
    const NameMatcher& matcher_;
    const EntryFilter& filter_;
    const SizeLimits& limits_;
    BytesHits& out_;
    const std::atomic<bool>* stop_;
    NameMatcher::Scratch scratch_;
    bool emptyMatches_;
    FoldedLiteral lit_;
    bool useLiteral_ = false;
    std::size_t lastStart_ = 0;
    std::size_t next_ = 0;
    bool started_ = false;
    bool ascii_;
    std::vector<Open> open_;
    unsigned sinceCheck_ = 0;
};

class NoVisitor final : public ContentEntryVisitor {
public:
    void File(std::string_view, std::int64_t, std::uint32_t, std::string_view) override {}
    void BeginFolder(std::string_view, std::uint32_t, std::string_view) override {}
    void EndFolder(std::int64_t) override {}
};

// The quick pass over the entries (field 18): the loader's checks (ParseEntries in
// ContentFile.cpp: lengths within the bytes, end tags where they belong, no negative file size,
// folder totals within 64 bits outside archives, the entry and name limits of a tree in memory)
// in one tight loop that builds and hands out nothing. It says only whether the entries are
// sound; the loader's own reader then names a fault.
enum class QuickCheck { Sound, Damaged, Stopped, HoldsLiteral };

struct EntriesSummary {
    std::size_t End = 0;        // the offset after the top-level end tag
    std::int64_t TotalSize = 0; // as a loaded tree gives it
    bool HighByte = false;      // some name or comment holds a byte above 0x7F
};

struct QuickLevel {
    std::int64_t sum;
    std::int64_t archiveSize; // -1: no archive
};

std::int64_t WrappingAdd(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::uint16_t Word(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// With a literal, the bytes from at to the end are also searched for it, a stretch at a time a
// little ahead of the check, so that both read the bytes while they are in the cache; the first
// occurrence ends the pass (HoldsLiteral).
QuickCheck CheckEntriesQuickly(std::string_view bytes, std::size_t at, const FoldedLiteral* lit,
                               bool wantHighByte, std::vector<QuickLevel>& levels,
                               const std::atomic<bool>* stop, EntriesSummary& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t pos = at;
    constexpr std::size_t kStretch = 64u << 10;
    std::size_t scanned = at; // no occurrence starts in [at, scanned)
    const std::size_t lastStart =
        lit != nullptr && n >= lit->lower.size() ? n - lit->lower.size() + 1 : 0;
    levels.clear();
    levels.push_back(QuickLevel{0, -1});
    int insideArchive = 0;
    std::uint64_t records = 1, nameBytes = 0;
    bool high = false;
    unsigned sinceCheck = 0;
    for (;;) {
        if (++sinceCheck == kStopCheckRecords) {
            sinceCheck = 0;
            if (Stopped(stop))
                return QuickCheck::Stopped;
        }
        if (scanned < lastStart && pos + kStretch / 2 > scanned) {
            const std::size_t to = std::min(lastStart, std::max(scanned, pos) + kStretch);
            if (FindFolded(bytes.data(), scanned, to, *lit) != kNotFound)
                return QuickCheck::HoldsLiteral;
            scanned = to;
        }
        if (n - pos < 2)
            return QuickCheck::Damaged;
        const std::uint16_t tag = Word(p + pos);
        pos += 2;
        if (tag == 0) {
            if (levels.size() > 1)
                return QuickCheck::Damaged;
            break;
        }
        if (tag == 0xFFFF) {
            if (levels.size() == 1)
                return QuickCheck::Damaged;
            const QuickLevel l = levels.back();
            levels.pop_back();
            const std::int64_t folder = l.archiveSize >= 0 ? l.archiveSize : l.sum;
            if (l.archiveSize >= 0)
                --insideArchive;
            std::int64_t& sum = levels.back().sum;
            if (insideArchive > 0)
                sum = WrappingAdd(sum, folder);
            else if (__builtin_add_overflow(sum, folder, &sum))
                return QuickCheck::Damaged;
            continue;
        }
        const std::size_t nameLength = tag & 0x7FFFu;
        const std::size_t nameAt = pos;
        std::size_t commentLength, commentAt;
        if (tag & 0x8000u) {
            if (n - pos < nameLength + 6)
                return QuickCheck::Damaged;
            pos += nameLength + 4;
            commentLength = Word(p + pos);
            commentAt = pos + 2;
            if (n - commentAt < commentLength)
                return QuickCheck::Damaged;
            pos = commentAt + commentLength;
            records += 2;
            std::int64_t archiveSize = -1;
            std::string_view comment(bytes.data() + commentAt, commentLength);
            if (commentLength == 0 || p[commentAt] != kArchiveCommentMarker[0] ||
                !IsArchiveComment(comment, &archiveSize))
                archiveSize = -1;
            levels.push_back(QuickLevel{0, archiveSize});
            if (archiveSize >= 0)
                ++insideArchive;
        } else {
            if (n - pos < nameLength + 14)
                return QuickCheck::Damaged;
            pos += nameLength;
            std::uint64_t raw = 0;
            for (int k = 7; k >= 0; --k)
                raw = (raw << 8) | p[pos + static_cast<std::size_t>(k)];
            const auto size = static_cast<std::int64_t>(raw);
            pos += 12;
            commentLength = Word(p + pos);
            commentAt = pos + 2;
            if (n - commentAt < commentLength)
                return QuickCheck::Damaged;
            pos = commentAt + commentLength;
            if (size < 0)
                return QuickCheck::Damaged;
            std::int64_t& sum = levels.back().sum;
            if (insideArchive > 0)
                sum = WrappingAdd(sum, size);
            else if (__builtin_add_overflow(sum, size, &sum))
                return QuickCheck::Damaged;
            records += 1;
        }
        nameBytes += nameLength + commentLength;
        if (wantHighByte && !high)
            high = HasHighByte(std::string_view(bytes.data() + nameAt, nameLength)) ||
                   HasHighByte(std::string_view(bytes.data() + commentAt, commentLength));
    }
    if (records > 0xFFFFFFF0u || nameBytes > 0xFFFFFFFFu)
        return QuickCheck::Damaged;
    if (scanned < lastStart && FindFolded(bytes.data(), scanned, lastStart, *lit) != kNotFound)
        return QuickCheck::HoldsLiteral;
    out.End = pos;
    out.TotalSize = levels.front().sum;
    out.HighByte = high;
    return QuickCheck::Sound;
}

} // namespace

bool SearchContentBytes(std::string_view plainBytes, const std::string& fileName,
                        const std::string& discName, const NameMatcher& matcher,
                        const EntryFilter& filter, BytesHits& out, const std::atomic<bool>* stop) {
    out.Hits.clear();
    out.Folders.clear();
    out.TotalSize = 0;
    ContentHeader header;
    const std::size_t at = ReadContentHeaderAt(plainBytes, fileName, discName, header);

    // The entries are read once in full only where they can hold a hit. Without the literal
    // anywhere in the file's bytes no name or comment can match: a quick pass checks the entries
    // as the loader does, and the disc is done. A pattern without a literal is tested against
    // every name: the quick pass first tells whether they are all ASCII.
    NameMatcher::Scratch scratch(matcher);
    const std::string& literal = matcher.Literal();
    const bool useLiteral =
        literal.size() >= 2 && !matcher.MatchesAll() && !matcher.Match(std::string_view(), scratch);
    bool ascii = false;
    if (!matcher.MatchesAll()) {
        const std::optional<FoldedLiteral> lit =
            useLiteral ? std::optional<FoldedLiteral>(std::in_place, literal) : std::nullopt;
        thread_local std::vector<QuickLevel> levels;
        EntriesSummary sum;
        switch (CheckEntriesQuickly(plainBytes, at, lit ? &*lit : nullptr, !useLiteral, levels,
                                    stop, sum)) {
        case QuickCheck::Stopped:
            return false;
        case QuickCheck::HoldsLiteral:
            break; // the walk below checks the entries itself
        case QuickCheck::Damaged: {
            NoVisitor none;
            VisitContentBytes(plainBytes, fileName, discName, none); // raises the fault
            break; // not reached for bytes the loader refuses
        }
        case QuickCheck::Sound:
            if (useLiteral) {
                CheckContentTail(plainBytes, fileName, sum.End);
                out.Header = std::move(header);
                out.TotalSize = sum.TotalSize;
                return true;
            }
            ascii = !sum.HighByte;
            break;
        }
    }
    try {
        if (filter.SizeOnly()) {
            BytesWalk<false> walker(plainBytes, matcher, filter, out, stop, ascii);
            out.Header = VisitContentBytes(plainBytes, fileName, discName, walker);
        } else {
            BytesWalk<true> walker(plainBytes, matcher, filter, out, stop, ascii);
            out.Header = VisitContentBytes(plainBytes, fileName, discName, walker);
        }
    } catch (const SearchStopped&) {
        return false;
    } catch (...) {
        out.Hits.clear();
        out.Folders.clear();
        throw;
    }
    return true;
}

namespace {

// One run of SearchFiles: worker threads take the marked discs in catalogue order, at most a
// window ahead of the calling thread, which hands each finished disc's rows to the caller.
class FileSearchRun {
public:
    FileSearchRun(TCDCBase& base, const SearchRequest& request,
                  const std::function<bool(const FileSearchRow&)>& row, int threads, bool paths,
                  const std::atomic<bool>* cancel)
        : base_(base)
        , request_(request)
        , row_(row)
        , threads_(threads)
        , paths_(paths)
        , cancel_(cancel)
        , filter_(request.Filter()) {}
    ~FileSearchRun() { Stop(); }
    FileSearchRun(const FileSearchRun&) = delete;
    FileSearchRun& operator=(const FileSearchRun&) = delete;

    SearchOutcome Run() {
        out_.Type = request_.Text.empty() ? ExprType::Plain : request_.Type;
        matcher_ = std::make_shared<const NameMatcher>(out_.Type, request_.Text);
        out_.Matcher = matcher_;
        out_.Pattern = matcher_->Pattern();
        NameMatcher::Scratch scratch(*matcher_);
        const auto start = std::chrono::steady_clock::now();

        for (int d = 0; d < base_.Count(); ++d) {
            if (base_.DiscPtr(d)->SearchMark)
                jobs_.push_back(std::make_unique<Job>(base_.DiscPtr(d), d));
        }
        if (!request_.OnlyNames && !jobs_.empty()) {
            int n = threads_ > 0
                        ? threads_
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            n = std::min<int>(n, static_cast<int>(jobs_.size()));
            window_ = static_cast<std::size_t>(n) + 2;
            for (int t = 0; t < n; ++t)
                workers_.emplace_back([this] { Work(); });
        }
        bool going = true;
        for (std::size_t i = 0; i < jobs_.size() && going; ++i) {
            Job& job = *jobs_[i];
            if (Cancelled())
                break;
            if (!request_.OnlyNames) {
                std::unique_lock lock(mutex_);
                if (!cancel_) {
                    jobDone_.wait(lock, [&] { return job.done; });
                } else {
                    // The caller's cancel stops the walks under way (they look at stop_).
                    while (!job.done && !Cancelled())
                        jobDone_.wait_for(lock, std::chrono::milliseconds(20));
                    if (!job.done) {
                        stop_.store(true);
                        break;
                    }
                }
            }
            if (job.failure) {
                Stop();
                std::rethrow_exception(job.failure);
            }
            going = Deliver(job, scratch);
            job.Release();
            std::lock_guard lock(mutex_);
            ++delivered_;
            workReady_.notify_all();
        }
        Stop();
        if (out_.UnsearchedDiscs > 0)
            out_.StatusSuffix +=
                "\r\n" + std::to_string(out_.UnsearchedDiscs) +
                " disc(s) could not be searched: their content files cannot be read";
        out_.ElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
        out_.Summary = SearchSummary(out_.Found, out_.StatusSuffix, out_.ElapsedMs);
        return std::move(out_);
    }

private:
    bool Cancelled() const { return cancel_ && cancel_->load(); }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_.store(true);
            closed_ = true;
        }
        workReady_.notify_all();
        for (auto& t : workers_)
            t.join();
        workers_.clear();
    }

    struct Job {
        Job(std::shared_ptr<TCDCDisc> d, int i)
            : disc(std::move(d))
            , index(i) {}
        std::shared_ptr<TCDCDisc> disc;
        int index;
        std::unique_ptr<ContentBytes> bytes;     // the searched bytes, until delivered
        std::shared_ptr<const DiscContent> tree; // when the tree was in memory
        std::vector<RecIndex> treeHits;
        BytesHits hits;
        bool unsearched = false;
        std::exception_ptr failure;
        bool done = false; // guarded by the run's mutex

        void Release() {
            bytes.reset();
            tree.reset();
            treeHits = {};
            hits = {};
        }
    };

    void Work() {
        while (true) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                workReady_.wait(lock, [&] {
                    return closed_ || (next_ < jobs_.size() && next_ < delivered_ + window_);
                });
                if (closed_ || stop_.load())
                    return;
                job = jobs_[next_++].get();
            }
            Search(*job);
            std::lock_guard lock(mutex_);
            job->done = true;
            jobDone_.notify_all();
        }
    }

    void Search(Job& job) {
        try {
            if (job.disc->ContentLoaded) {
                job.tree = job.disc->Content;
                SearchDiscContent(*job.tree, *matcher_, filter_, job.treeHits, &stop_);
                return;
            }
            const std::string path = job.disc->ContentFile();
            job.bytes = std::make_unique<ContentBytes>(path);
            SearchContentBytes(job.bytes->Plain(), path, job.disc->Name, *matcher_, filter_,
                               job.hits, &stop_);
            if (job.bytes->Shortened())
                throw Error("Cannot read \"" + path +
                            "\": the file was cut short while it was read");
        } catch (const Error&) {
            job.unsearched = true;
            job.bytes.reset();
            job.hits = {};
        } catch (...) {
            job.failure = std::current_exception(); // out of memory: raised on the caller's thread
        }
    }

    bool Give(const FileSearchRow& r) {
        ++out_.Found;
        return row_(r);
    }

    // The disc hit first, then the content hits. False when the caller wants no more rows.
    bool Deliver(Job& job, NameMatcher::Scratch& scratch) {
        const TCDCDisc& disc = *job.disc;
        if (job.bytes && job.bytes->Shortened()) {
            // Cut short since its walk: the hits' names may read as zeros now.
            job.unsearched = true;
            job.bytes.reset();
            job.hits = {};
        }
        if (job.unsearched)
            ++out_.UnsearchedDiscs;
        // A disc read from its file shows what loading it would have shown: the file's header
        // and the total of its files.
        const bool read = job.bytes != nullptr;
        const std::string& name = read ? job.hits.Header.Name : disc.Name;
        const std::string& description = read ? job.hits.Header.Description : disc.Description;
        FileSearchRow r;
        r.DiscIndex = job.index;
        r.Disc = name;
        if (DiscMatches(*matcher_, scratch, request_.In, name, description)) {
            r.IsDisc = true;
            r.Size = read ? job.hits.TotalSize : disc.Size;
            r.Path =
                FixedCategoryName(read ? job.hits.Header.Category & 0xFFFFu : disc.GetCategory());
            if (!Give(r))
                return false;
        }
        r.IsDisc = false;
        for (RecIndex h : job.treeHits) {
            const TCDCFileRec& rec = job.tree->Rec(h);
            if (paths_)
                path_ = PathOf(*job.tree, rec.Parent);
            r.Name = job.tree->Name(rec);
            r.Size = rec.Size;
            r.Path = path_;
            if (!Give(r))
                return false;
        }
        for (const BytesHit& h : job.hits.Hits) {
            path_.clear();
            if (paths_)
                job.hits.AppendPath(path_, h.Parent);
            r.Name = h.Name;
            r.Size = h.Size;
            r.Path = path_;
            if (!Give(r))
                return false;
        }
        return true;
    }

    TCDCBase& base_;
    const SearchRequest& request_;
    const std::function<bool(const FileSearchRow&)>& row_;
    int threads_;
    bool paths_;
    const std::atomic<bool>* cancel_; // the caller's, or null
    const EntryFilter filter_;
    SearchOutcome out_;
    std::shared_ptr<const NameMatcher> matcher_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::vector<std::thread> workers_;
    std::string path_;

    std::mutex mutex_; // guards next_, delivered_, closed_ and each job's done
    std::condition_variable workReady_, jobDone_;
    std::size_t next_ = 0;
    std::size_t delivered_ = 0;
    std::size_t window_ = 0;
    bool closed_ = false;
    std::atomic<bool> stop_{false};
};

} // namespace

SearchOutcome SearchFiles(TCDCBase& base, const SearchRequest& request,
                          const std::function<bool(const FileSearchRow&)>& row, int threads,
                          bool paths, const std::atomic<bool>* cancel) {
    return FileSearchRun(base, request, row, threads, paths, cancel).Run();
}

} // namespace tavrel
