#include "drivers/driver_fault.h"

#include "log/widen.h"

namespace krasio {

const wchar_t kDriverThrewFormat[] = L"%ls %ls threw: %ls";

void record_driver_fault(DriverFault* fault, const wchar_t* call, const std::exception* e) {
    if (fault == nullptr || fault->threw()) return;
    fault->call = call;
    if (e == nullptr) {
        widen("unknown exception", kDriverFaultTextChars, fault->text, kDriverFaultTextChars);
        return;
    }
    const char* what = e->what();
    widen(what != nullptr ? what : "", kDriverFaultTextChars, fault->text, kDriverFaultTextChars);
}

void release_driver(IASIO* driver, DriverFault* fault) {
    if (driver == nullptr) return;
    guard(fault, L"Release", 0ul, [&] { return static_cast<unsigned long>(driver->Release()); });
}

}  // namespace krasio
