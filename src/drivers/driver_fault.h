// A driver that throws through the interface. The host-call seam calls the
// driver inside guard(): any exception (standard or not) stops there, is
// recorded in the caller's DriverFault and becomes the call's failure result;
// nothing unwinds into the host or, on the driver's own thread, back into the
// driver. The member that made the call logs the record after its own
// messages for the failure: Error "<member> <call> threw: <text>".
//
// Thread safety: a record belongs to the caller's stack. Recording allocates
// nothing, takes no lock and logs nothing, so the switch path may use it.
#pragma once

#include <cstddef>
#include <exception>

#include "asio/asio.h"

namespace krasio {

// Characters kept of an exception's text, terminator included.
const std::size_t kDriverFaultTextChars = 256;

// The Error a member logs for a recorded fault: member, call, text.
extern const wchar_t kDriverThrewFormat[];

struct DriverFault {
    const wchar_t* call = nullptr;  // the driver call that threw first; null: none threw
    wchar_t text[kDriverFaultTextChars];  // valid when call is set

    bool threw() const { return call != nullptr; }
    // Ready for the next call.
    void clear() { call = nullptr; }
};

// Records what a driver call threw (the first one only): the standard
// exception's text widened, or "unknown exception". fault may be null.
void record_driver_fault(DriverFault* fault, const wchar_t* call, const std::exception* e);

// Runs body(); returns its result, or onThrow when it threw (recorded in
// fault under the name call).
template <typename Result, typename Body>
Result guard(DriverFault* fault, const wchar_t* call, Result onThrow, Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        record_driver_fault(fault, call, &e);
    } catch (...) {
        record_driver_fault(fault, call, nullptr);
    }
    return onThrow;
}

// driver->Release() under guard: a driver that throws while letting go is
// let go of all the same.
void release_driver(IASIO* driver, DriverFault* fault);

}  // namespace krasio
