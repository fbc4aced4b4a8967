/*
 * Runs the background content pass and the queue that carries its hand-overs. Start copies the
 * disc list on the user-interface thread and detaches a worker that runs Execute. For each disc
 * the worker reads ahead into the disc's guard, then blocks in HandOver until runOnUi_ has run the
 * install task. Finish records the outcome under stateMutex_ for Finished, WaitFinished and
 * ErrorText. HandOverQueue gives a plain thread that same blocking hand-over: RunAndWait posts a
 * task and waits for it to be marked done, and the owner runs tasks through ProcessPending or
 * RunUntil.
 */
#include "catalogue/ContentLoader.h"

#include <exception>
#include <thread>

namespace tavrel {

// The constructor is private, so std::make_shared cannot reach it. The object must be owned by a
// shared_ptr because Start and HandOver call shared_from_this.
std::shared_ptr<TThreadLoadContent>
TThreadLoadContent::Create(TCDCBase* base, RunOnUiThreadFn runOnUi, DiscLoadedFn onDiscLoaded) {
    return std::shared_ptr<TThreadLoadContent>(
        new TThreadLoadContent(base, std::move(runOnUi), std::move(onDiscLoaded)));
}

TThreadLoadContent::TThreadLoadContent(TCDCBase* base, RunOnUiThreadFn runOnUi,
                                       DiscLoadedFn onDiscLoaded)
    : Base(base)
    , OnDiscLoaded(std::move(onDiscLoaded))
    , runOnUi_(std::move(runOnUi)) {}

TThreadLoadContent::~TThreadLoadContent() {
    Stop();
}

void TThreadLoadContent::Start() {
    if (started_)
        throw Error("The content loader runs one pass only");
    started_ = true;
    // Everything the worker needs of the catalogue is taken here, on the user-interface thread:
    // the discs present now (held alive) and the names of their files.
    if (Base) {
        items_.reserve(Base->Discs.size());
        for (const auto& d : Base->Discs)
            if (d->Unavailable.empty()) // its file could not be read: nothing to load
                items_.push_back({d, d->ContentFile(), d->Name});
    }
    // The thread's copy of self keeps the loader alive until Execute returns, even after its owner
    // has let go.
    std::thread([self = shared_from_this()] { self->Execute(); }).detach();
}

void TThreadLoadContent::Stop() {
    stopped_.store(true, std::memory_order_release);
}

void TThreadLoadContent::NotifyDiscLoaded() {
    if (OnDiscLoaded)
        OnDiscLoaded(CurrentDisc.get());
}

void TThreadLoadContent::Execute() {
    for (const Item& item : items_) {
        // Checked before each read, so after Stop at most the read already under way completes.
        if (Stopped())
            return Finish({});
        try {
            item.disc->LoadGuard.ReadAhead(item.path, item.name);
        } catch (const std::exception& e) {
            return Finish(e.what());
        }
        // HandOver has already called Finish when it returns false.
        if (!HandOver(&item))
            return;
    }
    if (!Stopped())
        HandOver(nullptr);
    Finish({});
}

bool TThreadLoadContent::HandOver(const Item* item) {
    // Shared with the task: a runner may drop a task it never runs after returning.
    struct Outcome {
        std::mutex mutex;
        bool ran = false;
        std::string error;
    };
    auto outcome = std::make_shared<Outcome>();
    std::shared_ptr<TCDCDisc> disc = item ? item->disc : nullptr;
    runOnUi_([self = shared_from_this(), disc, outcome] {
        // A hand-over after Stop leaves ran false, so the worker ends the pass with no error text.
        if (self->Stopped())
            return;
        std::string error;
        try {
            if (disc) {
                // Installs the worker's read, or reads now when the file changed since.
                disc->EnsureContent();
                // When the disc was loaded meanwhile, EnsureContent returns at once and leaves the
                // worker's read in the guard; this frees it.
                disc->LoadGuard.Discard();
            }
            self->CurrentDisc = disc;
            self->NotifyDiscLoaded();
        } catch (const std::exception& e) {
            error = e.what();
            // An exception with an empty message still has to end the pass, and an empty error
            // means success below.
            if (error.empty())
                error = "error";
        }
        std::lock_guard lock(outcome->mutex);
        outcome->ran = true;
        outcome->error = std::move(error);
    });
    std::lock_guard lock(outcome->mutex);
    // The task never ran (stopped, dropped or the queue closed): the pass ends quietly.
    if (!outcome->ran) {
        Finish({});
        return false;
    }
    if (!outcome->error.empty()) {
        Finish(outcome->error);
        return false;
    }
    return true;
}

void TThreadLoadContent::Finish(std::string error) {
    {
        std::lock_guard lock(stateMutex_);
        finished_ = true;
        error_ = std::move(error);
    }
    // Waiters in WaitFinished are woken after the lock is released.
    finishedCv_.notify_all();
}

bool TThreadLoadContent::Finished() const {
    std::lock_guard lock(stateMutex_);
    return finished_;
}

bool TThreadLoadContent::WaitFinished(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(stateMutex_);
    return finishedCv_.wait_for(lock, timeout, [&] { return finished_; });
}

std::string TThreadLoadContent::ErrorText() const {
    std::lock_guard lock(stateMutex_);
    return error_;
}

std::shared_ptr<HandOverQueue> HandOverQueue::Create() {
    return std::shared_ptr<HandOverQueue>(new HandOverQueue());
}

void HandOverQueue::RunAndWait(std::function<void()> task) {
    // Held by shared pointer so the waiter can still read done after Close has dropped the task
    // from tasks_.
    auto t = std::make_shared<Task>();
    t->fn = std::move(task);
    std::unique_lock lock(mutex_);
    // After Close the task is neither run nor waited for.
    if (closed_)
        return;
    tasks_.push_back(t);
    cv_.notify_all();
    cv_.wait(lock, [&] { return t->done || closed_; });
}

int HandOverQueue::ProcessPending() {
    int ran = 0;
    for (;;) {
        std::shared_ptr<Task> t;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty())
                return ran;
            // The task runs outside the lock, so it may post further tasks or call other queue
            // methods.
            t = tasks_.front();
            tasks_.pop_front();
        }
        struct MarkDone {
            HandOverQueue* q;
            Task* t;
            // Runs on unwinding too: a task that throws still releases its waiter, and the
            // exception leaves ProcessPending uncounted.
            ~MarkDone() {
                {
                    std::lock_guard lock(q->mutex_);
                    t->done = true;
                }
                q->cv_.notify_all();
            }
        } mark{this, t.get()};
        t->fn();
        ++ran;
    }
}

bool HandOverQueue::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        ProcessPending();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        // Wakes for a posted task, or now and then to look at done() again.
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !tasks_.empty(); });
    }
}

bool HandOverQueue::WaitForTask(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Woken by Close with nothing queued, this returns false.
    return cv_.wait_for(lock, timeout, [&] { return !tasks_.empty() || closed_; }) &&
           !tasks_.empty();
}

void HandOverQueue::Close() {
    std::deque<std::shared_ptr<Task>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // The dropped tasks are destroyed after the mutex is released, when dropped goes out of
        // scope.
        dropped.swap(tasks_);
    }
    cv_.notify_all();
}

RunOnUiThreadFn HandOverQueue::Runner() {
    return [q = shared_from_this()](std::function<void()> task) { q->RunAndWait(std::move(task)); };
}

} // namespace tavrel
