#include "core/reentry_guard.h"

#include "core/instance.h"

namespace krasio {
namespace {

// Threads inside a switch now. More than one only when a driver switches
// from several threads at once; a switch beyond the slots goes unmarked.
const int kSwitchSlots = 8;
std::atomic<DWORD> switchThreads[kSwitchSlots];

}  // namespace

SwitchScope::SwitchScope() : slot_(-1) {
    const DWORD me = GetCurrentThreadId();
    for (int i = 0; i < kSwitchSlots; ++i) {
        DWORD expected = 0;
        if (switchThreads[i].compare_exchange_strong(expected, me, std::memory_order_acq_rel)) {
            slot_ = i;
            return;
        }
    }
}

SwitchScope::~SwitchScope() {
    if (slot_ >= 0) switchThreads[slot_].store(0, std::memory_order_release);
}

bool in_data_callback() {
    const DWORD me = GetCurrentThreadId();
    for (const std::atomic<DWORD>& slot : switchThreads) {
        if (slot.load(std::memory_order_acquire) == me) return true;
    }
    return false;
}

bool refuse_in_data_callback(Instance& self, const wchar_t* member, const wchar_t* exitText) {
    if (!in_data_callback()) return false;
    self.log.error_nowait(L"%ls %ls, called from the data callback", member, exitText);
    return true;
}

}  // namespace krasio
