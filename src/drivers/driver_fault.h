// A driver that throws or faults through the interface. The host-call seam
// calls the driver inside guard(): a C++ exception of any kind, and a
// structured exception (an MSVC-built driver's C++ exception, code
// 0xE06D7363, or an access violation inside the driver) stops there, is
// recorded in the caller's DriverFault and becomes the call's failure result;
// nothing unwinds into the host or, on the driver's own thread, back into the
// driver. The member that made the call logs the record after its own
// messages for the failure: Error "<member> <call> threw: <text>", or
// "<member> <call> faulted: exception 0x<code>".
//
// log_driver_fault writes that Error, for the members' channels and the
// probe's queue alike.
//
// A driver object that faulted is marked: the host calls make no further
// call on it (they answer as for no open driver), only the guarded Release.
//
// The structured guard is frame-based (a scope-table handler on x64, __try /
// __except under MSVC), not a vectored handler: exceptions a driver raises
// and handles itself never reach it.
//
// Thread safety: a record belongs to the caller's stack. Recording allocates
// nothing, takes no lock and logs nothing, so the switch path may use it.
#pragma once

#include <cstddef>
#include <exception>

#include "asio/asio.h"
#include "log/log_channel.h"

namespace krasio {

// Characters kept of an exception's text, terminator included.
const std::size_t kDriverFaultTextChars = 256;

// The Errors a member logs for a recorded fault: member, call, text.
extern const wchar_t kDriverThrewFormat[];
extern const wchar_t kDriverFaultedFormat[];

struct DriverFault {
    const wchar_t* call = nullptr;  // the driver call that threw first; null: none threw
    unsigned long code = 0;         // its structured exception code; 0: a C++ exception
    wchar_t text[kDriverFaultTextChars];  // valid when call is set

    bool threw() const { return call != nullptr; }
    bool faulted() const { return call != nullptr && code != 0; }
    // The Error to log for it (member, call, text).
    const wchar_t* format() const { return code != 0 ? kDriverFaultedFormat : kDriverThrewFormat; }
    // Ready for the next call.
    void clear() {
        call = nullptr;
        code = 0;
    }
};

// Logs the Error for the recorded fault, when there is one, after the
// member's own messages for the call's result; false when none was recorded.
// wait false: for the driver's real-time thread, never waits for the channel.
bool log_driver_fault(LogChannel& log, const wchar_t* member, const DriverFault& fault, bool wait = true);
// The same through any sink with a printf-like log(level, fmt, ...) (the
// probe's queue of lines).
template <typename Sink>
bool log_driver_fault(Sink& sink, const wchar_t* member, const DriverFault& fault) {
    if (!fault.threw()) return false;
    sink.log(LogLevel::Error, fault.format(), member, fault.call, fault.text);
    return true;
}

// A 32-bit code (an HRESULT, a structured exception code) as "0x" and eight
// upper-case hexadecimal digits, terminated.
struct HexCodeText {
    wchar_t text[11];
    explicit HexCodeText(unsigned long code);
};

// Records what a driver call threw (the first one only): the standard
// exception's text widened, or "unknown exception". fault may be null.
void record_driver_fault(DriverFault* fault, const wchar_t* call, const std::exception* e);
// Records a structured exception of a driver call (the first one only):
// text "exception 0x<8 hexadecimal digits>". fault may be null.
void record_driver_structured_fault(DriverFault* fault, const wchar_t* call, unsigned long code);

// Runs fn(context) under a frame-based structured-exception guard. Returns
// 0 when fn returned, else the code of the structured exception that ended
// it. fn must let no C++ exception escape (its frame keeps the guard's
// record of the innermost call on the thread until fn returns).
unsigned long call_sheltered(void (*fn)(void*), void* context);

// The faulted marks (a few at a time; any thread, lock-free).
void mark_driver_faulted(IASIO* driver);
bool driver_faulted(IASIO* driver);

// Runs body(); returns its result, or onThrow when it threw or faulted
// (recorded in fault under the name call). A fault marks driver (may be
// null) as faulted.
template <typename Result, typename Body>
Result guard(DriverFault* fault, const wchar_t* call, Result onThrow, Body body, IASIO* driver = nullptr) {
    struct Context {
        Body* body;
        Result result;
        DriverFault* fault;
        const wchar_t* call;
        bool threw;
    } context{&body, onThrow, fault, call, false};
    // C++ exceptions are caught inside the sheltered call, so that none
    // passes through its frame: the guard's own bookkeeping always ends.
    const unsigned long code = call_sheltered(
        [](void* p) {
            Context& c = *static_cast<Context*>(p);
            try {
                c.result = (*c.body)();
            } catch (const std::exception& e) {
                record_driver_fault(c.fault, c.call, &e);
                c.threw = true;
            } catch (...) {
                record_driver_fault(c.fault, c.call, nullptr);
                c.threw = true;
            }
        },
        &context);
    if (code == 0) return context.threw ? onThrow : context.result;
    record_driver_structured_fault(fault, call, code);
    if (driver != nullptr) mark_driver_faulted(driver);
    return onThrow;
}

// driver->Release() under guard: a driver that throws or faults while
// letting go is let go of all the same, and its faulted mark goes with it.
void release_driver(IASIO* driver, DriverFault* fault);

}  // namespace krasio
