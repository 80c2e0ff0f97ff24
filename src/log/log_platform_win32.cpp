// The log channel's lock and page allocator on Windows.
#include "log/log_platform.h"

#include <windows.h>

namespace krasio {

LogMutex::LogMutex() : handle_(CreateMutexW(nullptr, FALSE, nullptr)) {}

LogMutex::~LogMutex() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

bool LogMutex::lock(bool wait) {
    const DWORD r = WaitForSingleObject(static_cast<HANDLE>(handle_), wait ? INFINITE : 0);
    // WAIT_ABANDONED: its last owner ended without releasing it; it is ours now.
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void LogMutex::unlock() { ReleaseMutex(static_cast<HANDLE>(handle_)); }

namespace {

void* system_allocate(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void system_release(void* block) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace

PageAllocator& page_allocator() {
    static PageAllocator allocator = {system_allocate, system_release};
    return allocator;
}

}  // namespace krasio
