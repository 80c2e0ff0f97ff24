#include "hang_gate.h"

#include <windows.h>

#include <atomic>

#include "journal.h"

namespace krsim::hang_gate {
namespace {

// A manual-reset event. reset() swaps in a fresh closed event and opens the
// old one; the old handle is deliberately never closed, because a waiter
// may have loaded it and not yet started waiting (closing it could let the
// handle value be reused by an unrelated object).
std::atomic<HANDLE>& gate() {
    static std::atomic<HANDLE> event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    return event;
}

std::atomic<long> g_waiting{0};

}  // namespace

void wait(const std::string& what) {
    journal::write("hang " + what);
    g_waiting.fetch_add(1);
    WaitForSingleObject(gate().load(), INFINITE);
    g_waiting.fetch_sub(1);
    journal::write("resume " + what);
}

void release() { SetEvent(gate().load()); }

void reset() {
    HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE old = gate().exchange(fresh);
    SetEvent(old);
}

long waiting() { return g_waiting.load(); }

}  // namespace krsim::hang_gate
