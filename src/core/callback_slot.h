// The client's (data callback, user pointer) pair, published so that a buffer
// switch always sees a pair the host set together, never the new function
// with the old pointer. No lock and no allocation on either side.
//
// Two copies: the host (one writer at a time, as for every member) writes the
// copy the switches are not reading, then makes it the current one. A copy
// carries a sequence number, odd while it is being written; a reader that
// sees it change retries on the then current copy, which the writer has
// finished. The writer never waits for readers, and a reader never waits for
// a writer that was stopped half-way.
#pragma once

#include <atomic>

#include "krasio.h"

namespace krasio {

class CallbackSlot {
public:
    struct Pair {
        TKrAsioDataCallback callback;
        void* user;
    };

    // Host side.
    void publish(TKrAsioDataCallback callback, void* user) {
        const unsigned next = 1u - current_.load(std::memory_order_relaxed);
        Copy& c = copies_[next];
        c.sequence.fetch_add(1, std::memory_order_relaxed);  // odd: being written
        std::atomic_thread_fence(std::memory_order_release);
        c.callback.store(callback, std::memory_order_relaxed);
        c.user.store(user, std::memory_order_relaxed);
        c.sequence.fetch_add(1, std::memory_order_release);  // even: complete
        current_.store(next, std::memory_order_release);
    }
    // Keeps the user pointer, clears the function.
    void clear_callback() { publish(nullptr, load().user); }

    // Any thread.
    Pair load() const {
        for (;;) {
            const Copy& c = copies_[current_.load(std::memory_order_acquire)];
            const unsigned before = c.sequence.load(std::memory_order_acquire);
            if ((before & 1u) != 0) continue;  // the writer is two publishes on: take the new current
            Pair pair{c.callback.load(std::memory_order_relaxed), c.user.load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            if (c.sequence.load(std::memory_order_relaxed) == before) return pair;
        }
    }

private:
    struct Copy {
        std::atomic<unsigned> sequence{0};
        std::atomic<TKrAsioDataCallback> callback{nullptr};
        std::atomic<void*> user{nullptr};
    };
    Copy copies_[2];
    std::atomic<unsigned> current_{0};
};

}  // namespace krasio
