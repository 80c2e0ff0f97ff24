/*
 * Counts, per thread, how many switch scopes are open, using one process-wide TLS index whose slot
 * is null outside a switch. init_switch_marks publishes the index, SwitchScope raises and lowers
 * the count, and the refusal checks read it. Until an index is published, scopes mark nothing and
 * no thread counts as inside.
 */
#include "core/reentry_guard.h"

#include <atomic>

#include "core/instance.h"
#include "log/log_channel.h"

namespace krasio {
namespace {

// The depth of switches the thread is inside, as the slot's pointer value.
std::atomic<DWORD> markIndex{TLS_OUT_OF_INDEXES};

DWORD mark_index() { return markIndex.load(std::memory_order_acquire); }

}  // namespace

void init_switch_marks() {
    if (mark_index() != TLS_OUT_OF_INDEXES) return;
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return;
    DWORD expected = TLS_OUT_OF_INDEXES;
    // If two threads race here, the loser frees its own index, so every mark uses the same one.
    if (!markIndex.compare_exchange_strong(expected, index, std::memory_order_acq_rel)) TlsFree(index);
}

SwitchScope::SwitchScope() : marked_(false) {
    const DWORD index = mark_index();
    if (index == TLS_OUT_OF_INDEXES) return;
    const UINT_PTR depth = reinterpret_cast<UINT_PTR>(TlsGetValue(index));
    // Stays false if the store fails, so the destructor won't lower a count this scope never
    // raised.
    marked_ = TlsSetValue(index, reinterpret_cast<void*>(depth + 1)) != 0;
}

SwitchScope::~SwitchScope() {
    if (!marked_) return;
    const DWORD index = mark_index();
    const UINT_PTR depth = reinterpret_cast<UINT_PTR>(TlsGetValue(index));
    // Leaving a nested scope takes 2 to 1, still non-null, so the thread remains marked.
    TlsSetValue(index, reinterpret_cast<void*>(depth > 0 ? depth - 1 : 0));
}

bool in_data_callback() {
    const DWORD index = mark_index();
    if (index == TLS_OUT_OF_INDEXES) return false;
    // TlsGetValue sets the thread's last error; the caller's is kept.
    const DWORD lastError = GetLastError();
    const bool inside = TlsGetValue(index) != nullptr;
    SetLastError(lastError);
    return inside;
}

bool refuse_in_data_callback(Instance& self, const wchar_t* member, const wchar_t* exitText) {
    if (!in_data_callback()) return false;
    self.log.error_nowait(L"%ls %ls, called from the data callback", member, exitText);
    return true;
}

bool refuse_in_callbacks(Instance& self, const wchar_t* member, const wchar_t* exitText) {
    // Tested first, so a log callback running inside a switch is reported as the data callback.
    if (refuse_in_data_callback(self, member, exitText)) return true;
    if (!in_log_callback()) return false;
    self.log.error_nowait(L"%ls %ls, called from the log callback", member, exitText);
    return true;
}

bool in_callbacks() { return in_data_callback() || in_log_callback(); }

}  // namespace krasio
