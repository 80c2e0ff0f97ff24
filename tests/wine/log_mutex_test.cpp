// The log channel's lock as the DLL ships it (the system's kernel mutex),
// driven directly on several threads: what the thread-checking tests, which
// run the standard-library build of the lock, cannot show.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "log/log_platform.h"

namespace krasio {
namespace {

// Generous bound on waits that end at once when the lock is right; reaching
// it is a failure, never a pass.
const DWORD kBoundMs = 10000;

// Runs fn(arg) on a thread of its own and waits for it. False when it did
// not return within the bound (it is then ended, so the test can go on).
bool run_on_thread(LPTHREAD_START_ROUTINE fn, void* arg) {
    HANDLE thread = CreateThread(nullptr, 0, fn, arg, 0, nullptr);
    if (thread == nullptr) return false;
    const bool ended = WaitForSingleObject(thread, kBoundMs) == WAIT_OBJECT_0;
    if (!ended) TerminateThread(thread, 1);
    CloseHandle(thread);
    return ended;
}

// The no-wait form on another thread: 1 taken (and given back), 0 refused,
// -1 it did not return.
struct Attempt {
    LogMutex* mutex;
    bool taken = false;
    static DWORD WINAPI run(void* p) {
        auto* a = static_cast<Attempt*>(p);
        a->taken = a->mutex->lock(false);
        if (a->taken) a->mutex->unlock();
        return 0;
    }
};

int try_elsewhere(LogMutex& mutex) {
    Attempt a{&mutex};
    if (!run_on_thread(&Attempt::run, &a)) return -1;
    return a.taken ? 1 : 0;
}

// A thread that takes the lock, says so, and then lets go, ends while still
// holding it, or waits to be ended from outside.
enum class Leave { Unlock, Return, ExitThread, Terminated };

struct Holder {
    LogMutex* mutex;
    Leave leave;
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = nullptr;

    Holder(LogMutex& m, Leave how) : mutex(&m), leave(how) {
        thread = CreateThread(nullptr, 0, &Holder::run, this, 0, nullptr);
    }
    ~Holder() {
        SetEvent(release);
        if (thread != nullptr) {
            WaitForSingleObject(thread, kBoundMs);
            CloseHandle(thread);
        }
        CloseHandle(held);
        CloseHandle(release);
    }
    static DWORD WINAPI run(void* p) {
        auto* h = static_cast<Holder*>(p);
        if (!h->mutex->lock(true)) return 2;
        SetEvent(h->held);
        if (h->leave == Leave::Return) return 0;
        if (h->leave == Leave::ExitThread) ExitThread(0);
        WaitForSingleObject(h->release, INFINITE);
        if (h->leave == Leave::Unlock) h->mutex->unlock();
        return 0;
    }
    bool holds() const { return WaitForSingleObject(held, kBoundMs) == WAIT_OBJECT_0; }
    bool ended() const { return WaitForSingleObject(thread, kBoundMs) == WAIT_OBJECT_0; }
};

// Eight threads change a plain counter in two steps with a yield between
// them: only a lock that keeps them apart leaves the sum whole.
struct Crowd {
    static constexpr int kThreads = 8;
    static constexpr int kRounds = 400;
    LogMutex mutex;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> refused{0};
    int counter = 0;

    static DWORD WINAPI run(void* p) {
        auto* c = static_cast<Crowd*>(p);
        for (int i = 0; i < kRounds; ++i) {
            if (!c->mutex.lock(true)) {
                ++c->refused;
                continue;
            }
            if (c->inside.fetch_add(1) != 0) ++c->overlaps;
            const int before = c->counter;
            SwitchToThread();
            c->counter = before + 1;
            c->inside.fetch_sub(1);
            c->mutex.unlock();
        }
        return 0;
    }
};

TEST(LogMutex, KeepsHoldersOnSeveralThreadsApart) {
    Crowd crowd;
    ASSERT_TRUE(crowd.mutex.valid());
    HANDLE threads[Crowd::kThreads];
    for (HANDLE& t : threads) {
        t = CreateThread(nullptr, 0, &Crowd::run, &crowd, 0, nullptr);
        ASSERT_NE(t, nullptr);
    }
    EXPECT_EQ(WaitForMultipleObjects(Crowd::kThreads, threads, TRUE, 60000), WAIT_OBJECT_0);
    for (HANDLE t : threads) CloseHandle(t);
    EXPECT_EQ(crowd.refused.load(), 0) << "the waiting form always takes the lock";
    EXPECT_EQ(crowd.overlaps.load(), 0);
    EXPECT_EQ(crowd.counter, Crowd::kThreads * Crowd::kRounds);
}

// The driver's thread must never wait for a host thread's line: the no-wait
// form returns, refused, while the other thread still holds the lock.
TEST(LogMutex, TheNoWaitFormIsRefusedWhileAnotherThreadHoldsIt) {
    LogMutex mutex;
    {
        Holder holder(mutex, Leave::Unlock);
        ASSERT_TRUE(holder.holds());
        EXPECT_EQ(try_elsewhere(mutex), 0) << "-1: it waited for the holder";
        EXPECT_FALSE(mutex.lock(false));
        SetEvent(holder.release);
        ASSERT_TRUE(holder.ended());
    }
    EXPECT_EQ(try_elsewhere(mutex), 1) << "free again once the holder let go";
    EXPECT_TRUE(mutex.lock(false));
    mutex.unlock();
}

// A client's log callback may call members that log on the same thread
// while the channel is held: the holder takes it again, and the lock is free
// for others only once every take is given back.
TEST(LogMutex, TheHolderTakesItAgainOnItsOwnThread) {
    LogMutex mutex;
    ASSERT_TRUE(mutex.lock(true));
    ASSERT_TRUE(mutex.lock(true));
    EXPECT_TRUE(mutex.lock(false));
    mutex.unlock();
    mutex.unlock();
    EXPECT_EQ(try_elsewhere(mutex), 0) << "still held once";
    mutex.unlock();
    EXPECT_EQ(try_elsewhere(mutex), 1);
}

// A thread that ended while it held the lock (its host thread ended inside a
// log callback, or was terminated there) does not silence the channel: the
// next taker gets the lock, by either form, and then holds it like any other.
TEST(LogMutex, ALockLeftByAThreadThatEndedCountsAsTaken) {
    struct Case {
        const char* what;
        Leave leave;
        bool wait;
    };
    const Case cases[] = {
        {"returned holding it, waiting form", Leave::Return, true},
        {"returned holding it, no-wait form", Leave::Return, false},
        {"ExitThread holding it", Leave::ExitThread, true},
        {"terminated holding it, waiting form", Leave::Terminated, true},
        {"terminated holding it, no-wait form", Leave::Terminated, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogMutex mutex;
        Holder holder(mutex, c.leave);
        ASSERT_TRUE(holder.holds());
        if (c.leave == Leave::Terminated) {
            ASSERT_TRUE(TerminateThread(holder.thread, 1));
        }
        ASSERT_TRUE(holder.ended());

        EXPECT_TRUE(mutex.lock(c.wait));
        EXPECT_EQ(try_elsewhere(mutex), 0) << "taken for real, not merely reported";
        mutex.unlock();
        EXPECT_EQ(try_elsewhere(mutex), 1) << "and given back";
    }
}

}  // namespace
}  // namespace krasio
