#pragma once

// Background loading of every disc's content after a catalogue is opened.
//
// One pass over the discs present when it starts, on one worker thread, in catalogue order. For
// each disc the worker reads the content file off to the side (under the disc's
// ContentLoadGuard) and then hands the disc over to the user-interface thread, waiting until the
// hand-over has run; after the last disc one more hand-over passes no disc. The hand-over, on the
// user-interface thread, installs what the worker read (unless the disc was loaded meanwhile) and
// calls OnDiscLoaded. An error ends the pass: the rest stay unloaded and the final hand-over does
// not happen.
//
// Sharing rules:
// - The worker never touches a disc's fields or the catalogue. It works from a list taken on the
//   user-interface thread at Start (the discs, held alive, and their file paths and names) and
//   writes only into the discs' guards.
// - Stop() (user-interface thread) makes every later hand-over of the pass do nothing and the
//   worker end after the file it is reading. Whoever deletes a disc or replaces the catalogue
//   stops the pass first; since the worker holds the discs it reads, nothing it uses is freed.
// - The worker thread is detached and owns the loader object together with its owner. Nothing
//   waits for it: program exit, Stop() and the destructor return at once. After Stop() the worker
//   only finishes the file it is reading, then drops its references and ends.

#include "catalogue/Base.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel {

// Runs task on the user-interface thread and returns once it has run, or once it is certain
// that it never will (the user-interface thread has stopped serving hand-overs).
using RunOnUiThreadFn = std::function<void(std::function<void()> task)>;

class TThreadLoadContent : public std::enable_shared_from_this<TThreadLoadContent> {
public:
    using DiscLoadedFn = std::function<void(TCDCDisc* disc)>;

    // Created suspended: nothing runs before Start().
    static std::shared_ptr<TThreadLoadContent> Create(TCDCBase* base, RunOnUiThreadFn runOnUi,
                                                      DiscLoadedFn onDiscLoaded);
    // Stops the pass; does not wait for the worker.
    ~TThreadLoadContent();
    TThreadLoadContent(const TThreadLoadContent&) = delete;
    TThreadLoadContent& operator=(const TThreadLoadContent&) = delete;

    // User-interface thread only, like everything below but the worker's Execute.
    std::shared_ptr<TCDCDisc> CurrentDisc; // the disc of the running hand-over; none at the end
    TCDCBase* Base = nullptr;              // Not owned; valid until the pass is stopped.
    DiscLoadedFn OnDiscLoaded;             // the hand-over target

    // Takes the list of discs to visit (Base's discs now) and starts the worker. Once only.
    void Start();
    // No later hand-over of this pass does anything; the worker ends after its current read.
    void Stop();
    // The hand-over: calls OnDiscLoaded with CurrentDisc.
    void NotifyDiscLoaded();

    // Any thread.
    bool Finished() const;
    bool WaitFinished(std::chrono::milliseconds timeout) const;
    // The error that ended the pass; empty when none did.
    std::string ErrorText() const;
    bool Stopped() const { return stopped_.load(std::memory_order_acquire); }

private:
    struct Item {
        std::shared_ptr<TCDCDisc> disc;
        std::string path;
        std::string name;
    };

    TThreadLoadContent(TCDCBase* base, RunOnUiThreadFn runOnUi, DiscLoadedFn onDiscLoaded);
    // The worker's body.
    void Execute();
    // Runs the hand-over for item (nullptr: the end of the pass); false ends the pass.
    bool HandOver(const Item* item);
    void Finish(std::string error);

    RunOnUiThreadFn runOnUi_;
    std::vector<Item> items_; // set by Start before the worker exists, then read by it only
    bool started_ = false;    // user-interface thread
    std::atomic<bool> stopped_{false};
    mutable std::mutex stateMutex_;
    mutable std::condition_variable finishedCv_;
    bool finished_ = false; // under stateMutex_
    std::string error_;     // under stateMutex_
};

// A "run on this thread and wait" queue for programs without a window loop (the command-line
// front end, tests): other threads post tasks with RunAndWait, the owning thread runs them with
// ProcessPending or RunUntil. Close() releases every waiter without running its task; tasks
// posted afterwards are not run either.
class HandOverQueue : public std::enable_shared_from_this<HandOverQueue> {
public:
    static std::shared_ptr<HandOverQueue> Create();

    // Any thread but the owner.
    void RunAndWait(std::function<void()> task);
    // Owner: runs the tasks waiting now; returns how many ran.
    int ProcessPending();
    // Owner: runs tasks until done() is true, or the timeout passes (returns done()).
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Owner: waits until a task is posted (true) or the timeout passes (false); runs nothing.
    bool WaitForTask(std::chrono::milliseconds timeout);
    void Close();
    // A RunOnUiThreadFn bound to this queue (keeps the queue alive).
    RunOnUiThreadFn Runner();

private:
    HandOverQueue() = default;
    struct Task {
        std::function<void()> fn;
        bool done = false;
    };
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Task>> tasks_;
    bool closed_ = false;
};

} // namespace tavrel
