// The two system services behind the log channel, as seams: the lock that
// serializes its messages and the page allocator behind its buffers.
//
// The lock: the Windows build uses a kernel mutex, so that a mutex left by a
// thread that ended while it was emitting counts as acquired instead of
// silencing the channel for ever. Other builds (the native thread-checking
// tests) use a standard mutex.
//
// The allocator: replaceable, so tests can make allocation fail. The Windows
// build takes committed pages from VirtualAlloc; other builds zero-filled
// heap blocks.
#pragma once

#include <cstddef>

namespace krasio {

class LogMutex {
public:
    LogMutex();
    ~LogMutex();
    LogMutex(const LogMutex&) = delete;
    LogMutex& operator=(const LogMutex&) = delete;

    // False when no lock could be made; the channel then emits unserialized.
    bool valid() const { return handle_ != nullptr; }
    // Takes the lock: waits for it when wait is true, otherwise takes it only
    // when it is free. True when taken. Only for a valid lock.
    bool lock(bool wait);
    void unlock();

private:
    void* handle_ = nullptr;
};

struct PageAllocator {
    void* (*allocate)(std::size_t bytes);  // committed read/write pages, or null
    void (*release)(void* block);
};

// The allocator in use; starts as VirtualAlloc/VirtualFree.
PageAllocator& page_allocator();

}  // namespace krasio
