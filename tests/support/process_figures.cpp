#include "process_figures.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

namespace krasio::test {

namespace {

// Handle values are multiples of 4; a valid one answers GetHandleInformation.
// (Wine does not implement GetProcessHandleCount, and its system-wide handle
// list can crash its server while other processes come and go.) Wine hands
// out the lowest free slot, so the process's handles sit low in the table:
// the walk ends after a long run of free slots instead of asking about every
// possible value, each question a round trip to the server.
long count_handles() {
    const int kFreeRun = 4096;
    long count = 0;
    int free = 0;
    DWORD flags = 0;
    for (ULONG_PTR value = 4; value < (1u << 20) && free < kFreeRun; value += 4) {
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            free = 0;
        } else {
            ++free;
        }
    }
    return count;
}

// Committed private memory, summed over the address space (Wine leaves
// PROCESS_MEMORY_COUNTERS_EX.PrivateUsage at 0).
long long private_bytes() {
    long long total = 0;
    MEMORY_BASIC_INFORMATION info;
    for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += static_cast<long long>(info.RegionSize);
        if (info.RegionSize == 0) break;
    }
    return total;
}

}  // namespace

ProcessFigures ProcessFigures::now() {
    ProcessFigures f;
    f.handles = count_handles();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry;
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++f.threads;
        CloseHandle(snapshot);
    }
    f.privateBytes = private_bytes();
    return f;
}

std::string ProcessFigures::text() const {
    char out[128];
    std::snprintf(out, sizeof out, "handles %ld, threads %ld, private %.2f MB", handles, threads,
                  static_cast<double>(privateBytes) / (1024.0 * 1024.0));
    return out;
}

}  // namespace krasio::test
