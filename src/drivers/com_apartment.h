// A thread's COM apartment: entering one, and waiting in it.
//
// COM initialisation of one thread is undone only when it succeeded and only
// on the thread that did it: a host thread that was already in another
// apartment is left as it was.
#pragma once

#include <windows.h>

namespace krasio {

class ComApartment {
public:
    ComApartment() = default;
    ~ComApartment() { leave(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // Enters a single-threaded apartment on the calling thread.
    void enter();
    // Balances a successful enter(), when called on the same thread.
    void leave();
    bool entered() const { return entered_; }

private:
    bool entered_ = false;
    DWORD thread_ = 0;
};

// Waiting on the host's thread without stalling its apartment. A thread that
// owns a single-threaded apartment must keep dispatching its messages while it
// waits: COM creates objects of classes registered without a threading model
// in the process's main apartment and reaches them through its messages, so a
// plain wait there would block a driver being created on another thread.
//
// Waits until one of the handles is signalled or timeoutMs pass (INFINITE:
// no limit). Returns WAIT_OBJECT_0 + i, WAIT_TIMEOUT or WAIT_FAILED. In a
// single-threaded apartment the thread's messages and COM calls are
// dispatched meanwhile; elsewhere it is a plain wait.
DWORD wait_pumping(DWORD count, const HANDLE* handles, DWORD timeoutMs);

}  // namespace krasio
