#include "catalogue/Base.h"
#include "localisation/Encoding.h"
#include "localisation/Language.h"
#include "platform/Error.h"
#include "search/FoundItems.h"
#include "search/SearchEngine.h"
#include "search/TextScan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace tavrel {

using namespace scan;

// ---------------------------------------------------------------------------------------------
// Size limits

namespace {

std::int64_t LimitBytes(std::int64_t value, int unitIndex) {
    if (value < 1 || value > 2147483647)
        throw Error("A size limit must be a whole number from 1 to 2147483647");
    if (unitIndex < 0 || unitIndex > 2)
        throw Error("Unknown size unit");
    return value << (10 * unitIndex);
}

} // namespace

std::int64_t Find_GetMinSize(std::int64_t value, int unitIndex) {
    return LimitBytes(value, unitIndex);
}
std::int64_t Find_GetMaxSize(std::int64_t value, int unitIndex) {
    return LimitBytes(value, unitIndex);
}

bool FindSizeLimitsAllowSearch(bool useMin, std::int64_t minBytes, bool useMax,
                               std::int64_t maxBytes) {
    return !(useMin && useMax && maxBytes < minBytes);
}

// ---------------------------------------------------------------------------------------------
// The content walk

RecIndex SubtreeEnd(const DiscContent& content, RecIndex record) {
    const auto& recs = content.Records;
    for (RecIndex r = record; r != kNoRec; r = recs[r].Parent) {
        if (recs[r].Next != kNoRec)
            return recs[r].Next;
    }
    return static_cast<RecIndex>(recs.size());
}

namespace {

// The tests of one walk. Filtered false: only the size limits apply, and an entry is a hit when
// its name or else its comment matches (the plain path, with no test of its own per entry).
template <bool Filtered>
struct Walk {
    const DiscContent& content;
    const NameMatcher& matcher;
    const EntryFilter& filter;
    const SizeLimits& limits;
    std::vector<RecIndex>& hits;
    NameMatcher::Scratch scratch;
    bool emptyMatches;

    bool ascii = false; // no name or comment of the disc holds a byte above 0x7F

    Walk(const DiscContent& c, const NameMatcher& m, const EntryFilter& f, std::vector<RecIndex>& h)
        : content(c)
        , matcher(m)
        , filter(f)
        , limits(f.Limits)
        , hits(h)
        , scratch(m)
        , emptyMatches(m.Match(std::string_view(), scratch)) {}

    bool Test(std::string_view text) {
        return ascii ? matcher.MatchAscii(text, scratch) : matcher.Match(text, scratch);
    }

    // Whether a record within the size limits is a hit.
    bool Matches(const TCDCFileRec& r) {
        if constexpr (!Filtered) {
            if (matcher.MatchesAll())
                return true;
            if (Test(content.Name(r)))
                return true;
            // An archive's marker is no comment of the user's.
            if (r.CommentLength == 0 || IsArchiveFolder(content, r))
                return emptyMatches;
            return Test(content.Comment(r));
        } else {
            const std::string_view comment = r.CommentLength == 0 || IsArchiveFolder(content, r)
                                                 ? std::string_view()
                                                 : content.Comment(r);
            if (filter.Dates.Active() && !filter.Dates.Contains(r.Time, comment))
                return false;
            switch (filter.In) {
            case SearchIn::Names:
                return matcher.MatchesAll() || Test(content.Name(r));
            case SearchIn::Comments:
                return !comment.empty() && (matcher.MatchesAll() || Test(comment));
            case SearchIn::NamesAndComments:
                break;
            }
            if (matcher.MatchesAll() || Test(content.Name(r)))
                return true;
            return comment.empty() ? emptyMatches : Test(comment);
        }
    }
};

template <bool Filtered>
bool WalkPlainly(const DiscContent& content, const NameMatcher& matcher, const EntryFilter& filter,
                 std::vector<RecIndex>& hits, const std::atomic<bool>* stop) {
    Walk<Filtered> w(content, matcher, filter, hits);
    const SizeLimits& limits = filter.Limits;
    // Every name is tested here: whether the disc's names are all ASCII is decided once.
    w.ascii = !matcher.MatchesAll() &&
              (content.AsciiNames >= 0 ? content.AsciiNames == 1 : !HasHighByte(content.Names));
    const auto& recs = content.Records;
    const auto n = static_cast<RecIndex>(recs.size());
    unsigned sinceCheck = 0;
    for (RecIndex i = 1; i < n;) {
        if (++sinceCheck == kStopCheckRecords) {
            sinceCheck = 0;
            if (Stopped(stop))
                return false;
        }
        const TCDCFileRec& r = recs[i];
        if (r.IsHead()) {
            ++i;
            continue;
        }
        bool descend = !limits.TooSmall(r.Size);
        if (descend && !limits.TooLarge(r.Size) && w.Matches(r)) {
            hits.push_back(i);
            descend = false;
        }
        i = (!descend && r.IsFolder()) ? SubtreeEnd(content, i) : i + 1;
    }
    return true;
}

template <bool Filtered>
bool WalkWithLiteral(const DiscContent& content, const NameMatcher& matcher,
                     const EntryFilter& filter, std::vector<RecIndex>& hits,
                     const std::atomic<bool>* stop) {
    const std::string& literal = matcher.Literal();
    if (literal.size() < 2)
        return WalkPlainly<Filtered>(content, matcher, filter, hits, stop);

    // Candidates come from a scan of the whole name arena for the literal; only the records
    // holding an occurrence are looked at. Records store their names in record order (the
    // builder appends both together), so the record holding a byte is found by a forward search.
    // Whatever part of a record filter.In looks at, the literal occurs in it when it matches.
    Walk<Filtered> w(content, matcher, filter, hits);
    if (w.emptyMatches)
        return WalkPlainly<Filtered>(content, matcher, filter, hits, stop);
    const SizeLimits& limits = filter.Limits;
    const FoldedLiteral lit(literal);
    const std::size_t m = literal.size();
    const auto& recs = content.Records;
    const auto n = static_cast<RecIndex>(recs.size());
    const char* names = content.Names.data();
    const std::size_t arena = content.Names.size();
    if (arena < m)
        return true;
    const std::size_t lastStart = arena - m + 1; // occurrences start before this
    const std::size_t firstHit = hits.size();

    auto endOf = [&](RecIndex r) {
        return static_cast<std::size_t>(recs[r].NameOffset) + recs[r].NameLength() +
               recs[r].CommentLength;
    };
    auto offsetOf = [&](RecIndex r) {
        return r < n ? static_cast<std::size_t>(recs[r].NameOffset) : arena;
    };

    RecIndex cur = 1;
    RecIndex skipUntil = 0;
    std::size_t pos = 0;
    while (pos < lastStart) {
        std::size_t chunkEnd = std::min(lastStart, pos + kStopCheckBytes);
        std::size_t q = FindFolded(names, pos, chunkEnd, lit);
        if (q == kNotFound) {
            pos = chunkEnd;
            if (Stopped(stop))
                return false;
            continue;
        }
        // The record holding byte q: the first from cur on whose extent ends after q. A few
        // steps forward first (hits are often close, and the reads stay sequential), then a
        // galloping search for far ones.
        for (int step = 0; step < 48 && cur < n && endOf(cur) <= q; ++step)
            ++cur;
        if (cur < n && endOf(cur) <= q) {
            RecIndex lo = cur, hi = cur, step = 1;
            while (true) {
                hi = lo + step;
                if (hi >= n || endOf(hi) > q)
                    break;
                lo = hi;
                step *= 2;
            }
            hi = std::min(hi, n);
            while (hi - lo > 1) {
                RecIndex mid = lo + (hi - lo) / 2;
                if (endOf(mid) > q)
                    hi = mid;
                else
                    lo = mid;
            }
            cur = hi;
        }
        if (cur >= n || recs[cur].NameOffset > q || recs[cur].IsHead()) {
            // Names not in record order: this tree was not made by the builder. Walk it plainly.
            hits.resize(firstHit);
            return WalkPlainly<Filtered>(content, matcher, filter, hits, stop);
        }
        const RecIndex i = cur;
        const TCDCFileRec& r = recs[i];
        const std::size_t nameEnd = static_cast<std::size_t>(r.NameOffset) + r.NameLength();
        const std::size_t recEnd = nameEnd + r.CommentLength;
        if (!(q + m <= nameEnd || (q >= nameEnd && q + m <= recEnd))) {
            pos = q + 1; // the occurrence spans two texts
            continue;
        }
        pos = recEnd; // this record is decided now
        if (i < skipUntil) {
            pos = std::max(pos, offsetOf(skipUntil));
            continue;
        }
        if (limits.MinSize >= 0) {
            // A folder above that is too small was never entered.
            RecIndex outer = kNoRec;
            for (RecIndex p = r.Parent; p != kNoRec; p = recs[p].Parent) {
                if (limits.TooSmall(recs[p].Size))
                    outer = p;
            }
            if (outer != kNoRec) {
                skipUntil = SubtreeEnd(content, outer);
                pos = std::max(pos, offsetOf(skipUntil));
                continue;
            }
            if (limits.TooSmall(r.Size)) {
                if (r.IsFolder()) {
                    skipUntil = SubtreeEnd(content, i);
                    pos = std::max(pos, offsetOf(skipUntil));
                }
                continue;
            }
        }
        if (limits.TooLarge(r.Size) || !w.Matches(r))
            continue;
        hits.push_back(i);
        if (r.IsFolder()) {
            skipUntil = SubtreeEnd(content, i);
            pos = std::max(pos, offsetOf(skipUntil));
        }
    }
    return true;
}

} // namespace

bool SearchDiscContentPlain(const DiscContent& content, const NameMatcher& matcher,
                            const EntryFilter& filter, std::vector<RecIndex>& hits,
                            const std::atomic<bool>* stop) {
    return filter.SizeOnly() ? WalkPlainly<false>(content, matcher, filter, hits, stop)
                             : WalkPlainly<true>(content, matcher, filter, hits, stop);
}

bool SearchDiscContent(const DiscContent& content, const NameMatcher& matcher,
                       const EntryFilter& filter, std::vector<RecIndex>& hits,
                       const std::atomic<bool>* stop) {
    return filter.SizeOnly() ? WalkWithLiteral<false>(content, matcher, filter, hits, stop)
                             : WalkWithLiteral<true>(content, matcher, filter, hits, stop);
}

// ---------------------------------------------------------------------------------------------
// FindItems

namespace {

// A message that does not fit its arguments (a missing or damaged language file gives the bare
// key) must not stop the search: the key and the argument are shown instead.
template <typename Arg>
std::string SearchMessage(const char* key, const Arg& arg) {
    try {
        return GetMsgFormat(key, arg);
    } catch (const std::exception&) {
        if constexpr (std::is_convertible_v<Arg, std::string>)
            return GetMsg(key) + " " + std::string(arg);
        else
            return GetMsg(key) + " " + std::to_string(arg);
    }
}

} // namespace

SearchTexts LanguageSearchTexts() {
    SearchTexts t;
    t.SearchFor = [](const std::string& pattern) { return SearchMessage("search_for", pattern); };
    t.SearchStatus = [](int found) { return SearchMessage("search_status", found); };
    t.SearchProc = [](const std::string& name) { return SearchMessage("search_proc", name); };
    t.SearchCancel = [] { return GetMsg("search_cancel"); };
    return t;
}

std::string SearchSummary(int found, const std::string& suffix, std::int64_t elapsedMs) {
    return "Total " + std::to_string(found) + " item(s) found! " + suffix +
           "\r\nTime = " + std::to_string(elapsedMs / 1000) + " s";
}

namespace {

struct DiscJob {
    std::shared_ptr<TCDCDisc> disc;
    std::shared_ptr<const DiscContent> content; // null: names only, or unreadable
    int index = 0;
    std::vector<RecIndex> hits;
    bool started = false;
    bool done = false;
};

std::string TextOr(const std::function<std::string(const std::string&)>& f, const std::string& a,
                   const std::string& fallback) {
    return f ? f(a) : fallback;
}

// One run of FindItems. The calling thread loads each marked disc's content in catalogue order
// and queues it for the worker threads, which walk the trees; it delivers each disc's hits to the
// results in catalogue order as soon as that disc is done, and asks about Cancel meanwhile.
class SearchRun {
public:
    SearchRun(TCDCBase& base, const SearchRequest& request, FoundItems& results,
              const SearchCallbacks& callbacks)
        : base_(base)
        , request_(request)
        , results_(results)
        , callbacks_(callbacks)
        , texts_(callbacks.Texts)
        , filter_(request.Filter()) {}

    SearchOutcome Run() {
        CompilePattern(); // may raise, before the results change
        results_.Clear();
        start_ = std::chrono::steady_clock::now();
        prefix_ = TextOr(texts_.SearchFor, out_.Pattern, "Searching for " + out_.Pattern + "... ");
        if (callbacks_.Started)
            callbacks_.Started(prefix_);
        CollectMarkedDiscs();
        StartWorkers();
        QueueDiscs();
        DeliverTheRest();
        if (out_.Cancelled)
            KeepWhatWasFound();
        FinishWorkers();
        Summarise();
        return std::move(out_);
    }

private:
    void CompilePattern() {
        out_.Type = request_.Text.empty() ? ExprType::Plain : request_.Type;
        matcher_ = std::make_shared<const NameMatcher>(out_.Type, request_.Text);
        out_.Matcher = matcher_;
        out_.Pattern = matcher_->Pattern();
        scratch_.emplace(*matcher_);
    }

    void CollectMarkedDiscs() {
        discCount_ = base_.Count();
        for (int d = 0; d < discCount_; ++d) {
            const auto& disc = base_.DiscPtr(d);
            if (!disc->SearchMark)
                continue;
            auto job = std::make_unique<DiscJob>();
            job->disc = disc;
            job->index = d;
            jobs_.push_back(std::move(job));
        }
        walks_ = !request_.OnlyNames && !jobs_.empty();
    }

    // Worker threads: each takes the next queued disc and walks its tree.
    void StartWorkers() {
        if (!walks_)
            return;
        int threadCount = callbacks_.Threads > 0
                              ? callbacks_.Threads
                              : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        threadCount = std::min<int>(threadCount, static_cast<int>(jobs_.size()));
        for (int t = 0; t < threadCount; ++t)
            threads_.emplace_back([this] { Work(); });
    }

    void Work() {
        while (true) {
            DiscJob* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                workReady_.wait(lock, [&] { return closed_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                job = queue_.front();
                queue_.pop_front();
                if (stop_.load()) {
                    job->done = true;
                    jobDone_.notify_all();
                    continue;
                }
                job->started = true;
            }
            SearchDiscContent(*job->content, *matcher_, filter_, job->hits, &stop_);
            std::lock_guard lock(mutex_);
            job->done = true;
            jobDone_.notify_all();
        }
    }

    void FinishWorkers() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        workReady_.notify_all();
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }

    bool AskCancel() {
        if (!out_.Cancelled && callbacks_.Cancelled && callbacks_.Cancelled()) {
            out_.Cancelled = true;
            stop_.store(true);
        }
        return out_.Cancelled;
    }

    // Hands the discs to the workers in order, loading content that is not in memory yet, and
    // delivers whatever is finished meanwhile.
    void QueueDiscs() {
        for (; queued_ < jobs_.size() && !out_.Cancelled; ++queued_) {
            DiscJob& job = *jobs_[queued_];
            if (walks_)
                LoadAndQueue(job);
            DeliverReady(queued_ + 1, 0);
            AskCancel();
        }
    }

    void LoadAndQueue(DiscJob& job) {
        try {
            job.disc->EnsureContent();
        } catch (const Error&) {
            ++out_.UnsearchedDiscs;
        }
        if (!job.disc->ContentLoaded)
            return;
        job.content = job.disc->Content;
        std::lock_guard lock(mutex_);
        queue_.push_back(&job);
        workReady_.notify_one();
    }

    void DeliverTheRest() {
        while (delivered_ < jobs_.size() && !out_.Cancelled) {
            DeliverReady(jobs_.size(), 40); // a Cancel stops the search within 0.1 s
            if (delivered_ < jobs_.size())
                AskCancel();
        }
    }

    // Delivers the finished discs at the front, in order, up to limit; waits at most waitMs for
    // the next.
    void DeliverReady(std::size_t limit, int waitMs) {
        while (delivered_ < limit) {
            DiscJob& job = *jobs_[delivered_];
            if (walks_ && job.content) {
                std::unique_lock lock(mutex_);
                if (!job.done) {
                    if (waitMs <= 0)
                        return;
                    jobDone_.wait_for(lock, std::chrono::milliseconds(waitMs));
                    if (!job.done)
                        return;
                }
            }
            if (out_.Cancelled)
                return;
            Deliver(job, true);
            ++delivered_;
            if (AskCancel())
                return;
        }
    }

    // Puts one disc's hits into the results: the disc hit first, then its content hits.
    void Deliver(DiscJob& job, bool withProgress) {
        const TCDCDisc& disc = *job.disc;
        if (DiscMatches(*matcher_, *scratch_, request_.In, disc.Name, disc.Description)) {
            results_.Add(recFoundItem{job.disc, nullptr, job.index, true, kNoRec});
            ++out_.Found;
        }
        for (RecIndex h : job.hits)
            results_.Add(recFoundItem{job.disc, job.content, job.index, false, h});
        out_.Found += static_cast<int>(job.hits.size());
        job.hits = {};
        if (withProgress && callbacks_.Progress)
            callbacks_.Progress(ProgressAfter(job));
    }

    SearchProgress ProgressAfter(const DiscJob& job) const {
        SearchProgress p;
        p.Found = out_.Found;
        p.DiscIndex = job.index;
        p.Caption = prefix_ + (texts_.SearchStatus ? texts_.SearchStatus(out_.Found)
                                                   : "(" + std::to_string(out_.Found) + " found)");
        p.Position = static_cast<int>(static_cast<double>(job.index) / discCount_ * 100.0);
        char pct[32];
        std::snprintf(pct, sizeof pct, "%3d %%", p.Position);
        p.PercentText = pct;
        p.Info = TextOr(texts_.SearchProc, job.disc->Name, "Processing " + job.disc->Name);
        return p;
    }

    // After a cancel, keeps what was found so far: the discs whose walk had begun, in order.
    void KeepWhatWasFound() {
        stop_.store(true);
        FinishWorkers();
        for (; delivered_ < queued_; ++delivered_) {
            DiscJob& job = *jobs_[delivered_];
            if (job.content && !job.started)
                break;
            Deliver(job, false);
        }
        out_.StatusSuffix =
            "\r\n" + (texts_.SearchCancel ? texts_.SearchCancel() : "Search cancelled");
    }

    void Summarise() {
        if (out_.UnsearchedDiscs > 0)
            out_.StatusSuffix +=
                "\r\n" + std::to_string(out_.UnsearchedDiscs) +
                " disc(s) could not be searched: their content files cannot be read";
        out_.ElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start_)
                             .count();
        out_.Summary = SearchSummary(out_.Found, out_.StatusSuffix, out_.ElapsedMs);
    }

    TCDCBase& base_;
    const SearchRequest& request_;
    FoundItems& results_;
    const SearchCallbacks& callbacks_;
    const SearchTexts& texts_;
    const EntryFilter filter_;

    SearchOutcome out_;
    std::shared_ptr<const NameMatcher> matcher_;
    std::optional<NameMatcher::Scratch> scratch_;
    std::chrono::steady_clock::time_point start_;
    std::string prefix_;
    int discCount_ = 0;
    std::vector<std::unique_ptr<DiscJob>> jobs_;
    bool walks_ = false;
    std::size_t queued_ = 0;    // discs handed to the workers (or skipped)
    std::size_t delivered_ = 0; // discs whose hits are in the results

    std::mutex mutex_; // guards queue_, closed_ and each job's started/done
    std::condition_variable workReady_, jobDone_;
    std::deque<DiscJob*> queue_;
    bool closed_ = false;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace

SearchOutcome FindItems(TCDCBase& base, const SearchRequest& request, FoundItems& results,
                        const SearchCallbacks& callbacks, std::vector<std::string>* history) {
    if (history != nullptr)
        AddToSearchHistory(*history, request.Text);
    return SearchRun(base, request, results, callbacks).Run();
}

} // namespace tavrel
