#include "drivers/com_apartment.h"

#include <objbase.h>

namespace krasio {

void ComApartment::enter() {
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

}  // namespace krasio
