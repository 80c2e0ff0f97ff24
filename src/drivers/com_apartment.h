// COM initialisation of one thread, undone only when it succeeded and only on
// the thread that did it: a host thread that was already in another apartment
// is left as it was.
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

}  // namespace krasio
