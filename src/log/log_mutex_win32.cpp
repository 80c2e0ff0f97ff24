#include "log/log_mutex.h"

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

}  // namespace krasio
