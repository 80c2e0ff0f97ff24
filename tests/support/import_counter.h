// Counts the allocations a module makes itself: the module's import address
// table entries for the C runtime's and Windows' allocation functions are
// pointed at counting wrappers that call the originals. Test-only; one
// counter at a time per process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace krasio::test {

class AllocationCounter {
public:
    // Hooks every allocation function the module imports by name (malloc,
    // calloc, realloc, _strdup, _wcsdup, VirtualAlloc, HeapAlloc,
    // HeapReAlloc, LocalAlloc, GlobalAlloc, CoTaskMemAlloc).
    explicit AllocationCounter(HMODULE module);
    // Puts the original entries back.
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // The imports hooked, e.g. "msvcrt.dll!malloc".
    const std::vector<std::string>& hooked() const { return hooked_; }
    // Allocation calls made through the hooked entries since the last reset,
    // from any thread.
    long long count() const;
    // Per function, "malloc 3, calloc 1" (only those called).
    std::string breakdown() const;
    void reset();

private:
    struct Patch {
        void** slot;
        void* original;
    };
    std::vector<Patch> patches_;
    std::vector<std::string> hooked_;
};

}  // namespace krasio::test
