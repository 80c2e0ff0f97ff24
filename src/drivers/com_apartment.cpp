/*
 * Enters and leaves a single-threaded apartment in balanced pairs, and waits on handles in the way
 * the calling thread's apartment requires.
 */
#include "drivers/com_apartment.h"

#include <objbase.h>

namespace krasio {

void ComApartment::enter() {
    // A repeated enter takes no second reference, so one CoUninitialize is enough.
    if (entered_) return;
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE (already initialised as such) also takes a reference to balance.
    if (hr == S_OK || hr == S_FALSE) {
        entered_ = true;
        thread_ = GetCurrentThreadId();
    }
}

void ComApartment::leave() {
    if (!entered_ || thread_ != GetCurrentThreadId()) return;
    CoUninitialize();
    entered_ = false;
}

namespace {

bool in_single_threaded_apartment() {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    // Fails on a thread without COM, which then gets the plain wait.
    if (CoGetApartmentType(&type, &qualifier) != S_OK) return false;
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

}  // namespace

DWORD wait_pumping(DWORD count, const HANDLE* handles, DWORD timeoutMs) {
    if (count == 0 || handles == nullptr) return WAIT_FAILED;
    if (!in_single_threaded_apartment()) return WaitForMultipleObjects(count, handles, FALSE, timeoutMs);

    DWORD index = 0;
    // Flags 0 means any one handle ends the wait, and index tells which.
    const HRESULT hr = CoWaitForMultipleHandles(0, timeoutMs,
                                                count, const_cast<HANDLE*>(handles), &index);
    if (hr == S_OK) return WAIT_OBJECT_0 + index;
    if (hr == RPC_S_CALLPENDING) return WAIT_TIMEOUT;
    return WAIT_FAILED;
}

}  // namespace krasio
