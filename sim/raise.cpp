#include "raise.h"

#include <windows.h>
#include <excpt.h>

#include <cstdint>
#include <stdexcept>

#include "krsim.h"

// The driver's own scope filter for KRSIM_THROW_HANDLED: it takes whatever it
// raised itself.
extern "C" __attribute__((used)) LONG krsim_own_filter(EXCEPTION_POINTERS*, void*) { return EXCEPTION_EXECUTE_HANDLER; }

namespace krsim {
namespace {

// What MSVC's throw raises: its exception code with the magic number, the
// thrown object, its type information and the module base (all null here:
// nothing but MSVC's own runtime could read them anyway).
const DWORD kMsvcExceptionCode = 0xE06D7363;
const ULONG_PTR kMsvcMagic = 0x19930520;

void raise_msvc() {
    const ULONG_PTR arguments[4] = {kMsvcMagic, 0, 0, 0};
    RaiseException(kMsvcExceptionCode, EXCEPTION_NONCONTINUABLE, 4, arguments);
}

// An address no page is ever mapped at, hidden from the optimiser.
volatile std::uintptr_t unmappedAddress = 16;

void write_unmapped() { *reinterpret_cast<volatile int*>(unmappedAddress) = 1; }

// One guard per function: the macros use fixed local labels, and the
// function stays in one piece of .text.
__attribute__((noinline, section(".text"), optimize("no-reorder-blocks-and-partition"))) void raise_and_handle_structured() {
    const ULONG_PTR arguments[4] = {kMsvcMagic, 0, 0, 0};
    __try1(krsim_own_filter) RaiseException(kMsvcExceptionCode, EXCEPTION_NONCONTINUABLE, 4, arguments);
    __except1
}

}  // namespace

void raise_scripted(long kind) {
    switch (kind) {
        case KRSIM_THROW_STD:
            throw std::runtime_error("krsim: scripted exception");
        case KRSIM_THROW_INT:
            throw 42;
        case KRSIM_THROW_MSVC:
            raise_msvc();
            return;
        case KRSIM_THROW_ACCESS:
            write_unmapped();
            return;
        case KRSIM_THROW_HANDLED:
            // A driver's own business: thrown and caught, raised and handled,
            // before it answers as usual.
            try {
                throw std::runtime_error("krsim: handled inside");
            } catch (const std::exception&) {
            }
            raise_and_handle_structured();
            return;
        default:
            return;
    }
}

}  // namespace krsim
