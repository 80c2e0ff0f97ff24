// The log channel's lock and allocator for builds without the system's
// (the native thread-checking tests): a standard mutex, zero-filled heap
// blocks.
#include "log/log_platform.h"

#include <cstdlib>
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

namespace {

void* heap_allocate(std::size_t bytes) { return std::calloc(1, bytes); }

void heap_release(void* block) { std::free(block); }

}  // namespace

PageAllocator& page_allocator() {
    static PageAllocator allocator = {heap_allocate, heap_release};
    return allocator;
}

}  // namespace krasio
