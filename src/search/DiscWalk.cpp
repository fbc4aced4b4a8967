/*
 * Reads the entries of many discs, either from a tree already in memory or by streaming a content
 * file's bytes to a visitor. VisitDiscContent replays a loaded tree in the same
 * BeginFolder/File/EndFolder order that the byte reader gives. EntryPlace lets a visitor rebuild
 * record numbers and paths from that order. DiscReader takes one disc's tree, file and name on the
 * calling thread so that a worker can read the disc later, and keeps any tree it builds for its
 * own lifetime. WalkDiscs makes one reader per disc and hands the readers to workers through a
 * counter guarded by a mutex. It fills skipped only after every worker has stopped.
 */
#include "search/DiscWalk.h"

#include "catalogue/Base.h"
#include "platform/Error.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace tavrel {

void VisitDiscContent(const DiscContent& c, ContentEntryVisitor& visitor) {
    // Records are in stored order; a folder's list ends where the walk climbs out of it.
    std::vector<RecIndex> open;
    // Record 0 is not an entry: entries start at record 1, as EntryPlace counts them. Head records
    // carry no entry and are passed over.
    for (RecIndex i = 1; i < c.Records.size(); ++i) {
        const TCDCFileRec& r = c.Rec(i);
        if (r.IsHead())
            continue;
        while (!open.empty() && r.Parent != open.back()) {
            visitor.EndFolder(c.Rec(open.back()).Size);
            open.pop_back();
        }
        if (r.IsFolder()) {
            visitor.BeginFolder(c.Name(r), r.Time, c.Comment(r));
            open.push_back(i);
        } else {
            visitor.File(c.Name(r), r.Size, r.Time, c.Comment(r));
        }
    }
    // Folders still open at the end are closed innermost first, so every BeginFolder gets its
    // EndFolder.
    while (!open.empty()) {
        visitor.EndFolder(c.Rec(open.back()).Size);
        open.pop_back();
    }
}

// For open folders "a" and "b" and name "c", this appends "a/b/c".
void EntryPlace::AppendPath(std::string& out, std::string_view name) const {
    for (std::string_view folder : open_) {
        out.append(folder);
        out += '/';
    }
    out.append(name);
}

DiscReader::DiscReader(const TCDCDisc& disc, int index)
    : disc_(disc)
    , index_(index)
    , unavailable_(disc.Unavailable)
    , path_(disc.ContentFile())
    , name_(disc.Name) {
    // The tree is shared only when the disc has no unavailable reason and its content is loaded.
    // Otherwise Visit and BuildTree read the file at path_.
    if (unavailable_.empty() && disc.ContentLoaded && disc.Content)
        tree_ = disc.Content;
}

void DiscReader::Look() const {
    if (!unavailable_.empty())
        throw Error(unavailable_);
}

void DiscReader::Visit(ContentEntryVisitor& visitor) {
    Look();
    if (tree_) {
        VisitDiscContent(*tree_, visitor);
        return;
    }
    const std::string& path = path_;
    ContentBytes bytes(path);
    VisitContentBytes(bytes.Plain(), path, name_, visitor);
    // The check comes after the visit, so the visitor may already have seen entries when this
    // raises. WalkDiscs' callers keep a disc's results only once read returns.
    if (bytes.Shortened())
        throw Error("Cannot read \"" + path + "\": the file was cut short while it was read");
}

const DiscContent& DiscReader::BuildTree() {
    Look();
    if (!tree_) {
        const std::string& path = path_;
        ContentBytes bytes(path);
        ContentFileData data = ParseContentBytes(bytes.Plain(), path, false, name_);
        if (bytes.Shortened())
            throw Error("Cannot read \"" + path + "\": the file was cut short while it was read");
        // The built tree is kept in tree_, so a later BuildTree or Visit on this reader reuses it
        // instead of reading the file again.
        tree_ = std::move(data.Content);
        if (!tree_)
            throw Error("Cannot read \"" + path + "\"");
    }
    return *tree_;
}

namespace {

struct DiscJob {
    std::shared_ptr<TCDCDisc> disc;
    int index = 0;
    std::unique_ptr<DiscReader> reader; // made on the calling thread
    std::string failure;                // the Error's text when the disc could not be read
    bool failed = false;
};

} // namespace

void WalkDiscs(TCDCBase& base, const std::vector<int>& indexesIn,
               const DuplicateCallbacks& callbacks, const std::function<void(DiscReader&)>& read,
               std::vector<SkippedDisc>& skipped, bool& cancelled, int threads) {
    // The given indexes are copied: duplicates and indexes outside the catalogue are dropped below
    // and the rest sorted, so discs are started, and skipped ones reported, in catalogue order.
    std::vector<int> indexes = indexesIn;
    if (indexes.empty()) {
        for (int i = 0; i < base.Count(); ++i)
            indexes.push_back(i);
    }
    std::vector<DiscJob> jobs;
    std::vector<bool> seen(static_cast<std::size_t>(base.Count()));
    for (int i : indexes) {
        if (i < 0 || i >= base.Count() || seen[static_cast<std::size_t>(i)])
            continue;
        seen[static_cast<std::size_t>(i)] = true;
        jobs.push_back(DiscJob{base.DiscPtr(i), i, nullptr, {}, false});
    }
    std::sort(jobs.begin(), jobs.end(),
              [](const DiscJob& a, const DiscJob& b) { return a.index < b.index; });
    if (jobs.empty())
        return;
    // Readers are made here on the calling thread. A disc whose reader cannot be made is marked
    // failed and keeps a null reader, which readOne counts as done without reading.
    for (DiscJob& job : jobs) {
        try {
            job.reader = std::make_unique<DiscReader>(*job.disc, job.index);
        } catch (const Error& e) {
            job.failed = true;
            job.failure = e.what();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0, done = 0;
    bool stop = false;
    std::exception_ptr failure;
    // Reads the next disc; false when none is left to start.
    auto readOne = [&] {
        DiscJob* job;
        {
            std::lock_guard lock(mutex);
            // Once stop is set by a cancel or by a non-Error exception, no new disc is claimed;
            // discs already claimed still finish.
            if (stop || next == jobs.size())
                return false;
            job = &jobs[next++];
        }
        try {
            if (job->reader)
                read(*job->reader);
        } catch (const Error& e) {
            // An Error only skips this disc. Any other exception keeps the first one seen and
            // stops every worker; it is raised again after the join.
            job->failed = true;
            job->failure = e.what();
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
        job->reader.reset(); // its tree and bytes go now
        std::lock_guard lock(mutex);
        // done is raised under the lock and notified, so the waiting calling thread can report and
        // check its end condition.
        ++done;
        changed.notify_all();
        return true;
    };
    int n =
        threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // No more threads than discs: threads 8 with 3 discs gives 3 workers. With n of 1 no worker is
    // started and the calling thread reads.
    n = std::min<int>(n, static_cast<int>(jobs.size()));
    std::vector<std::thread> workers;
    if (n > 1) {
        for (int t = 0; t < n; ++t)
            workers.emplace_back([&] {
                while (readOne()) {
                }
            });
    }
    // The calling thread reports and asks; with one thread it also reads, a disc at a time.
    std::size_t reported = 0;
    auto report = [&](std::size_t now) {
        // Progress is called only when the count has moved, but Cancelled is asked on every
        // report.
        if (callbacks.Progress && now != reported)
            callbacks.Progress(static_cast<int>(now), static_cast<int>(jobs.size()));
        reported = now;
        if (callbacks.Cancelled && callbacks.Cancelled()) {
            std::lock_guard lock(mutex);
            // cancelled is set only when nothing had stopped the walk before, so a failure is not
            // reported as a cancel.
            if (!stop)
                cancelled = true;
            stop = true;
        }
    };
    if (n <= 1) {
        while (readOne())
            report(done);
    } else {
        std::unique_lock lock(mutex);
        // Waits until every disc is done or, once stop is set, until every claimed disc has
        // finished (done == next). The 50 ms timeout lets Cancelled be asked even when no disc
        // ends. The lock is dropped around report so workers are not held while callbacks run.
        while (done < jobs.size() && !(stop && done == next)) {
            changed.wait_for(lock, std::chrono::milliseconds(50));
            const std::size_t now = done;
            lock.unlock();
            report(now);
            lock.lock();
        }
    }
    for (auto& t : workers)
        t.join();
    // The last discs may have ended after the last report.
    if (callbacks.Progress && reported != done)
        callbacks.Progress(static_cast<int>(done), static_cast<int>(jobs.size()));
    // Raised only after all workers have joined, and before skipped is filled.
    if (failure)
        std::rethrow_exception(failure);
    // skipped follows the jobs' sorted order, which is catalogue order.
    for (const DiscJob& job : jobs)
        if (job.failed)
            skipped.push_back({job.index, job.disc->Name, job.failure});
}

} // namespace tavrel
