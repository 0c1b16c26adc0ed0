#include "vcl/Threads.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "vcl/Dialogs.h"

namespace vcl {

namespace {

// Static initialisation runs on the thread that starts the process.
const std::thread::id MainThreadId = std::this_thread::get_id();

struct TCall {
    // Order of handing over: a round runs the calls older than itself.
    uint64_t Number = 0;
    const void* Owner = nullptr;
    std::function<void()> Body;
    // Set for a Synchronize: the caller waits for Done and takes Failure.
    struct TWaiter {
        bool Done = false;
        std::exception_ptr Failure;
    };
    std::shared_ptr<TWaiter> Waiter;
};

struct TQueue {
    std::mutex Lock;
    std::condition_variable Arrived;  // a call was handed over
    std::condition_variable Ran;      // a synchronised call has run
    std::deque<TCall> Calls;
    uint64_t Handed = 0;               // calls handed over so far
    std::vector<const void*> Running;  // main thread only: owners of the calls running, outermost first
};
TQueue& Queue() {
    static TQueue q;
    return q;
}

std::atomic<bool> QuitRequest{false};
std::atomic<int> QuitCode{0};

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == MainThreadId; }

void SynchronizeFor(const void* Owner, const std::function<void()>& Call) {
    if (IsMainThread()) {
        Call();
        return;
    }
    TQueue& q = Queue();
    auto waiter = std::make_shared<TCall::TWaiter>();
    std::unique_lock<std::mutex> lock(q.Lock);
    q.Calls.push_back(TCall{q.Handed++, Owner, Call, waiter});
    q.Arrived.notify_all();
    q.Ran.wait(lock, [&] { return waiter->Done; });
    if (waiter->Failure) std::rethrow_exception(waiter->Failure);
}

void Synchronize(const std::function<void()>& Call) { SynchronizeFor(nullptr, Call); }

void QueueOnMainThread(std::function<void()> Call) {
    TQueue& q = Queue();
    std::lock_guard<std::mutex> lock(q.Lock);
    q.Calls.push_back(TCall{q.Handed++, nullptr, std::move(Call), nullptr});
    q.Arrived.notify_all();
}

int CheckSynchronize() {
    TQueue& q = Queue();
    // One round: the calls handed over before it began. A painter that never
    // waits hands over its next call as soon as its last has run; were those
    // served too, the round would never end and the caller's own wait (for
    // a frame drawn, a painter gone) would never look again.
    uint64_t end;
    {
        std::lock_guard<std::mutex> lock(q.Lock);
        end = q.Handed;
    }
    int ran = 0;
    for (;;) {
        TCall call;
        {
            std::lock_guard<std::mutex> lock(q.Lock);
            if (q.Calls.empty() || q.Calls.front().Number >= end) return ran;
            call = std::move(q.Calls.front());
            q.Calls.pop_front();
        }
        // A call may pump again (a handler that waits for a painter), so the
        // owners form a stack.
        q.Running.push_back(call.Owner);
        std::exception_ptr failure;
        try {
            call.Body();
        } catch (...) {
            failure = std::current_exception();
        }
        q.Running.pop_back();
        ++ran;
        if (call.Waiter) {
            std::lock_guard<std::mutex> lock(q.Lock);
            call.Waiter->Failure = failure;
            call.Waiter->Done = true;
            q.Ran.notify_all();
        } else if (failure) {
            // A queued call has no one to take its failure back.
            std::rethrow_exception(failure);
        }
    }
}

bool WaitForSynchronize(std::chrono::milliseconds Timeout) {
    TQueue& q = Queue();
    std::unique_lock<std::mutex> lock(q.Lock);
    return q.Arrived.wait_for(lock, Timeout, [&] { return !q.Calls.empty(); });
}

bool InSynchronizedCallOf(const void* Owner) {
    const auto& running = Queue().Running;
    return Owner && std::find(running.begin(), running.end(), Owner) != running.end();
}

void PostQuitMessage(int ExitCode) {
    QuitCode = ExitCode;
    QuitRequest = true;
}

bool QuitPosted() { return QuitRequest; }

int TakeQuitMessage() {
    if (!QuitRequest.exchange(false)) return -1;
    return QuitCode;
}

bool PumpMessages() {
    CheckSynchronize();
    ProcessMessages();
    return !QuitPosted();
}

void TRecursiveLock::lock() {
    if (HeldHere()) {
        ++FDepth;
        return;
    }
    FLock.lock();
    FOwner = std::this_thread::get_id();
    FDepth = 1;
}

void TRecursiveLock::unlock() {
    if (--FDepth > 0) return;
    FOwner = std::thread::id();
    FLock.unlock();
}

TLetGo::TLetGo(TRecursiveLock& Lock) : FLock(Lock) {
    if (!FLock.HeldHere()) return;
    FDepth = FLock.FDepth;
    FLock.FDepth = 0;
    FLock.FOwner = std::thread::id();
    FLock.FLock.unlock();
}

TLetGo::~TLetGo() {
    if (FDepth == 0) return;
    FLock.FLock.lock();
    FLock.FOwner = std::this_thread::get_id();
    FLock.FDepth = FDepth;
}

void TEvent::SetEvent() {
    std::lock_guard<std::mutex> lock(FLock);
    FSignalled = true;
    FCond.notify_all();
}

bool TEvent::WaitFor(int64_t TimeoutMs) {
    std::unique_lock<std::mutex> lock(FLock);
    auto signalled = [this] { return FSignalled; };
    bool got = TimeoutMs < 0 ? (FCond.wait(lock, signalled), true)
                             : FCond.wait_for(lock, std::chrono::milliseconds(TimeoutMs), signalled);
    if (got) FSignalled = false;
    return got;
}

}  // namespace vcl
