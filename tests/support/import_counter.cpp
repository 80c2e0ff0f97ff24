/*
 * Redirects a loaded module's import table entries for eleven allocation functions to hooks that
 * count each call and then forward it. The constructor zeroes the counts, walks the module's
 * import descriptors, saves each matching entry and overwrites it; the destructor writes the saved
 * entries back. Counts and original addresses live in process-wide arrays because a hook keeps the
 * signature of the function it replaces and so receives no counter object.
 */
#include "import_counter.h"

#include <objbase.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace krasio::test {
namespace {

// These values index kNames, g_calls, g_original and kHooks, so a new function needs its place in
// the same order in the enum, kNames and kHooks. kFnCount stays last because it sizes all four.
enum Fn { kMalloc, kCalloc, kRealloc, kStrdup, kWcsdup, kVirtualAlloc, kHeapAlloc, kHeapReAlloc, kLocalAlloc,
          kGlobalAlloc, kCoTaskMemAlloc, kFnCount };
const char* const kNames[kFnCount] = {"malloc",    "calloc",      "realloc",    "_strdup",   "_wcsdup",
                                      "VirtualAlloc", "HeapAlloc", "HeapReAlloc", "LocalAlloc", "GlobalAlloc",
                                      "CoTaskMemAlloc"};

std::atomic<long long> g_calls[kFnCount];
void* g_original[kFnCount];

// F must repeat the imported function's exact signature and calling convention, since the cast
// from void* removes any compiler check.
template <class F>
F original(Fn fn) {
    return reinterpret_cast<F>(g_original[fn]);
}
// Relaxed order is enough: no increment is lost, and no other data is published through the
// counts. Hooks count before forwarding, so a call that returns null is counted too.
void counted(Fn fn) { g_calls[fn].fetch_add(1, std::memory_order_relaxed); }

void* __cdecl hook_malloc(size_t n) {
    counted(kMalloc);
    return original<void*(__cdecl*)(size_t)>(kMalloc)(n);
}
void* __cdecl hook_calloc(size_t n, size_t m) {
    counted(kCalloc);
    return original<void*(__cdecl*)(size_t, size_t)>(kCalloc)(n, m);
}
void* __cdecl hook_realloc(void* p, size_t n) {
    counted(kRealloc);
    return original<void*(__cdecl*)(void*, size_t)>(kRealloc)(p, n);
}
// Adds one to _strdup only. Memory the runtime allocates inside that call does not pass through
// the hooked module's table, so malloc does not rise with it.
char* __cdecl hook_strdup(const char* s) {
    counted(kStrdup);
    return original<char*(__cdecl*)(const char*)>(kStrdup)(s);
}
wchar_t* __cdecl hook_wcsdup(const wchar_t* s) {
    counted(kWcsdup);
    return original<wchar_t*(__cdecl*)(const wchar_t*)>(kWcsdup)(s);
}
LPVOID WINAPI hook_VirtualAlloc(LPVOID a, SIZE_T n, DWORD t, DWORD p) {
    counted(kVirtualAlloc);
    return original<LPVOID(WINAPI*)(LPVOID, SIZE_T, DWORD, DWORD)>(kVirtualAlloc)(a, n, t, p);
}
LPVOID WINAPI hook_HeapAlloc(HANDLE h, DWORD f, SIZE_T n) {
    counted(kHeapAlloc);
    return original<LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T)>(kHeapAlloc)(h, f, n);
}
LPVOID WINAPI hook_HeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) {
    counted(kHeapReAlloc);
    return original<LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T)>(kHeapReAlloc)(h, f, p, n);
}
HLOCAL WINAPI hook_LocalAlloc(UINT f, SIZE_T n) {
    counted(kLocalAlloc);
    return original<HLOCAL(WINAPI*)(UINT, SIZE_T)>(kLocalAlloc)(f, n);
}
HGLOBAL WINAPI hook_GlobalAlloc(UINT f, SIZE_T n) {
    counted(kGlobalAlloc);
    return original<HGLOBAL(WINAPI*)(UINT, SIZE_T)>(kGlobalAlloc)(f, n);
}
LPVOID WINAPI hook_CoTaskMemAlloc(SIZE_T n) {
    counted(kCoTaskMemAlloc);
    return original<LPVOID(WINAPI*)(SIZE_T)>(kCoTaskMemAlloc)(n);
}

void* const kHooks[kFnCount] = {
    reinterpret_cast<void*>(&hook_malloc),       reinterpret_cast<void*>(&hook_calloc),
    reinterpret_cast<void*>(&hook_realloc),      reinterpret_cast<void*>(&hook_strdup),
    reinterpret_cast<void*>(&hook_wcsdup),       reinterpret_cast<void*>(&hook_VirtualAlloc),
    reinterpret_cast<void*>(&hook_HeapAlloc),    reinterpret_cast<void*>(&hook_HeapReAlloc),
    reinterpret_cast<void*>(&hook_LocalAlloc),   reinterpret_cast<void*>(&hook_GlobalAlloc),
    reinterpret_cast<void*>(&hook_CoTaskMemAlloc)};

// The page holding the slot may be read-only, so it is made writable for the store and then given
// its former protection. The last call reuses old because VirtualProtect requires a place for the
// previous value.
void write_slot(void** slot, void* value) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof(void*), old, &old);
    FlushInstructionCache(GetCurrentProcess(), slot, sizeof(void*));
}

}  // namespace

AllocationCounter::AllocationCounter(HMODULE module) {
    reset();
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module without an import directory leaves hooked() empty and the count at 0.
    if (dir.VirtualAddress == 0) return;
    for (auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name != 0;
         ++desc) {
        const char* dll = reinterpret_cast<const char*>(base + desc->Name);
        // The loader overwrites the FirstThunk entries with function addresses, so names are read
        // from the parallel OriginalFirstThunk table when there is one. Both pointers advance
        // together: the nth name belongs to the nth slot.
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (desc->OriginalFirstThunk != 0 ? desc->OriginalFirstThunk : desc->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal holds a number instead of an offset to a name, so there is
            // nothing to compare and it stays unhooked.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const char* name = reinterpret_cast<const char*>(byName->Name);
            for (int fn = 0; fn < kFnCount; ++fn) {
                if (std::strcmp(name, kNames[fn]) != 0) continue;
                void** slot = reinterpret_cast<void**>(&slots->u1.Function);
                // The original must be stored before the slot changes, because another thread may
                // enter the hook as soon as write_slot stores it.
                g_original[fn] = *slot;
                patches_.push_back({slot, *slot});
                write_slot(slot, kHooks[fn]);
                hooked_.push_back(std::string(dll) + "!" + name);
            }
        }
    }
}

AllocationCounter::~AllocationCounter() {
    // The slots lie inside the module's image, so the module must stay loaded until this has run.
    for (const Patch& p : patches_) write_slot(p.slot, p.original);
}

long long AllocationCounter::count() const {
    long long total = 0;
    // The counters are read one after another, so the total is exact only while no other thread is
    // allocating.
    for (const auto& calls : g_calls) total += calls.load();
    return total;
}

std::string AllocationCounter::breakdown() const {
    std::string out;
    for (int fn = 0; fn < kFnCount; ++fn) {
        const long long n = g_calls[fn].load();
        if (n == 0) continue;
        if (!out.empty()) out += ", ";
        out += std::string(kNames[fn]) + " " + std::to_string(n);
    }
    return out.empty() ? "none" : out;
}

void AllocationCounter::reset() {
    for (auto& calls : g_calls) calls.store(0);
}

}  // namespace krasio::test
