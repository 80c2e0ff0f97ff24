/*
 * Keeps a heap-allocated std::mutex behind the opaque handle; a failed allocation leaves it null,
 * and lock and unlock must not be called then.
 */
#include "log/log_mutex.h"

#include <mutex>
#include <new>

namespace krasio {

LogMutex::LogMutex() : handle_(new (std::nothrow) std::mutex) {}

LogMutex::~LogMutex() { delete static_cast<std::mutex*>(handle_); }

bool LogMutex::lock(bool wait) {
    std::mutex* mutex = static_cast<std::mutex*>(handle_);
    if (!wait) return mutex->try_lock();
    mutex->lock();
    return true;
}

void LogMutex::unlock() { static_cast<std::mutex*>(handle_)->unlock(); }

}  // namespace krasio
