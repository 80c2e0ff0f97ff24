#include "drivers/driver_fault.h"

#include <windows.h>

#include <atomic>

#if !defined(_MSC_VER)
#include <excpt.h>
#endif

#include "log/text.h"

namespace krasio {

const wchar_t kDriverThrewFormat[] = L"%ls %ls threw: %ls";
const wchar_t kDriverFaultedFormat[] = L"%ls %ls faulted: %ls";

bool log_driver_fault(LogChannel& log, const wchar_t* member, const DriverFault& fault, bool wait) {
    if (!fault.threw()) return false;
    if (wait) {
        log.error(fault.format(), member, fault.call, fault.text);
    } else {
        log.error_nowait(fault.format(), member, fault.call, fault.text);
    }
    return true;
}

namespace {

// What GCC-built code throws: left to the guard's C++ catch, which knows its
// type and text.
const unsigned long kGccExceptionCode = 0x20474343ul;
#if defined(_MSC_VER)
// Under MSVC the C++ exceptions of this library and of its drivers share one
// code; the guard's C++ catch, inside the sheltered call, takes them first.
const unsigned long kCppExceptionCode = 0xE06D7363ul;
#endif

// Faulted drivers at a time: one open device and a few probes' objects.
const int kFaultedMarks = 8;
std::atomic<IASIO*> faultedMarks[kFaultedMarks];

}  // namespace

void record_driver_fault(DriverFault* fault, const wchar_t* call, const std::exception* e) {
    if (fault == nullptr || fault->threw()) return;
    fault->call = call;
    fault->code = 0;
    if (e == nullptr) {
        widen("unknown exception", kDriverFaultTextChars, fault->text, kDriverFaultTextChars);
        return;
    }
    const char* what = e->what();
    widen(what != nullptr ? what : "", kDriverFaultTextChars, fault->text, kDriverFaultTextChars);
}

HexCodeText::HexCodeText(unsigned long code) {
    text[0] = L'0';
    text[1] = L'x';
    for (int i = 0; i < 8; ++i) text[2 + i] = L"0123456789ABCDEF"[(code >> (28 - 4 * i)) & 0xF];
    text[10] = L'\0';
}

void record_driver_structured_fault(DriverFault* fault, const wchar_t* call, unsigned long code) {
    if (fault == nullptr || fault->threw()) return;
    fault->call = call;
    fault->code = code;
    const wchar_t prefix[] = L"exception ";
    std::size_t n = 0;
    for (; prefix[n] != L'\0'; ++n) fault->text[n] = prefix[n];
    const HexCodeText hex(code);
    for (std::size_t i = 0; hex.text[i] != L'\0'; ++i) fault->text[n++] = hex.text[i];
    fault->text[n] = L'\0';
}

void mark_driver_faulted(IASIO* driver) {
    if (driver == nullptr || driver_faulted(driver)) return;
    for (std::atomic<IASIO*>& mark : faultedMarks) {
        IASIO* empty = nullptr;
        if (mark.compare_exchange_strong(empty, driver, std::memory_order_acq_rel)) return;
    }
    // All taken (drivers that faulted and were never released): the oldest
    // place is reused.
    faultedMarks[0].store(driver, std::memory_order_release);
}

bool driver_faulted(IASIO* driver) {
    if (driver == nullptr) return false;
    for (const std::atomic<IASIO*>& mark : faultedMarks)
        if (mark.load(std::memory_order_acquire) == driver) return true;
    return false;
}

namespace {

void forget_faulted(IASIO* driver) {
    for (std::atomic<IASIO*>& mark : faultedMarks) {
        IASIO* expected = driver;
        mark.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

}  // namespace

void release_driver(IASIO* driver, DriverFault* fault) {
    if (driver == nullptr) return;
    guard(fault, L"Release", 0ul, [&] { return static_cast<unsigned long>(driver->Release()); });
    // The object is gone (or given up on): its address may come back.
    forget_faulted(driver);
}

#if defined(_MSC_VER)

namespace {

int sheltered_filter(const EXCEPTION_POINTERS* pointers, unsigned long* code) {
    const unsigned long raised = pointers->ExceptionRecord->ExceptionCode;
    if (raised == kCppExceptionCode) return EXCEPTION_CONTINUE_SEARCH;
    *code = raised;
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

unsigned long call_sheltered(void (*fn)(void*), void* context) {
    unsigned long code = 0;
    __try {
        fn(context);
    } __except (sheltered_filter(GetExceptionInformation(), &code)) {
    }
    return code;
}

#else

namespace {

// The guard's record of the innermost guarded call on this thread, for its
// filter (which gets no context of its own). Windows' own thread storage:
// reading and writing it allocates nothing.
DWORD record_slot() {
    static const DWORD slot = TlsAlloc();
    return slot;
}

}  // namespace
}  // namespace krasio

// The scope filter of call_sheltered, named in its handler data. A GCC
// exception is left to the C++ catch outside the guard.
extern "C" __attribute__((used)) LONG krasio_sheltered_filter(EXCEPTION_POINTERS* pointers, void*) {
    const unsigned long raised = pointers->ExceptionRecord->ExceptionCode;
    if (raised == krasio::kGccExceptionCode) return EXCEPTION_CONTINUE_SEARCH;
    void* record = TlsGetValue(krasio::record_slot());
    if (record != nullptr) *static_cast<volatile unsigned long*>(record) = raised;
    return EXCEPTION_EXECUTE_HANDLER;
}

namespace krasio {

// One guard per function: the macros use fixed local labels, and the
// function must stay in one piece of .text. Nothing here may need unwinding
// of its own (no objects with destructors).
__attribute__((noipa, section(".text"), optimize("no-reorder-blocks-and-partition"))) unsigned long call_sheltered(void (*fn)(void*), void* context) {
    volatile unsigned long code = 0;
    const DWORD slot = record_slot();
    void* const outer = TlsGetValue(slot);
    TlsSetValue(slot, const_cast<unsigned long*>(&code));
    __try1(krasio_sheltered_filter) fn(context);
    __except1
    TlsSetValue(slot, outer);
    return code;
}

#endif

}  // namespace krasio
