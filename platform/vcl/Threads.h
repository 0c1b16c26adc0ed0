// What the class library's threads lean on: calls that other threads hand to
// the main thread (Synchronize), the main thread's pump that runs them, the
// application's quit request, and an auto-reset event. Headless: the
// programs' own event loop serves the queue through ProcessMessages.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace vcl {

// The thread that started the process.
bool IsMainThread();

// Runs Call on the main thread and returns once it has run; what it throws is
// thrown here again. On the main thread itself the call runs at once.
void Synchronize(const std::function<void()>& Call);
// Hands Call to the main thread and returns at once (the class library's Queue).
void QueueOnMainThread(std::function<void()> Call);
// On the main thread: one round, the calls handed over before it began (those
// handed over meanwhile, also by the calls it runs, wait for the next round);
// how many ran.
int CheckSynchronize();
// On the main thread: waits up to Timeout for a call to be handed over (or
// for one that already waits). True when one waits.
bool WaitForSynchronize(std::chrono::milliseconds Timeout);
// Whether the main thread is inside a call of Owner (as given to
// SynchronizeFor) now, at any depth: that owner's thread waits for the main
// thread, so the main thread must not wait for it in turn.
bool InSynchronizedCallOf(const void* Owner);
// Synchronize on behalf of Owner, so that the main thread can tell whose call
// it is inside.
void SynchronizeFor(const void* Owner, const std::function<void()>& Call);

// The application's quit request (WM_QUIT): it stays posted until the
// application's own loop takes it, so every wait that meets it leaves it there.
void PostQuitMessage(int ExitCode);
bool QuitPosted();
// Takes the request away (the application's loop); its exit code, or -1.
int TakeQuitMessage();

// One round of the main thread's messages: the calls other threads handed
// over and the application's own events. False when the application has been
// asked to quit; the request stays posted.
bool PumpMessages();

// A lock that the thread holding it may take again, and that can tell whether
// this thread holds it: a thread that waits for another while holding it lets
// it go for the wait (TLetGo), so that the other can take it meanwhile.
class TRecursiveLock {
public:
    void lock();
    void unlock();
    bool HeldHere() const { return FOwner.load() == std::this_thread::get_id(); }

private:
    friend class TLetGo;
    std::mutex FLock;
    std::atomic<std::thread::id> FOwner{};
    int FDepth = 0;  // the owner's
};

// Lets Lock go for the scope when this thread holds it, at any depth, and
// takes it back at the same depth afterwards; nothing when it does not.
class TLetGo {
public:
    explicit TLetGo(TRecursiveLock& Lock);
    ~TLetGo();
    TLetGo(const TLetGo&) = delete;
    TLetGo& operator=(const TLetGo&) = delete;

private:
    TRecursiveLock& FLock;
    int FDepth = 0;
};

// An auto-reset event, initially unsignalled: one SetEvent ends one wait.
class TEvent {
public:
    void SetEvent();
    // Negative Timeout waits until signalled. True when signalled, false on time-out.
    bool WaitFor(int64_t TimeoutMs);

private:
    std::mutex FLock;
    std::condition_variable FCond;
    bool FSignalled = false;
};

}  // namespace vcl
