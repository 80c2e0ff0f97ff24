// The lock that serializes the log channel's messages, as a seam around the
// system's lock. The Windows build uses a kernel mutex, so that a mutex left
// by a thread that ended while it was emitting counts as acquired instead of
// silencing the channel for ever. Other builds (the native thread-checking
// tests) use a standard mutex.
#pragma once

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

}  // namespace krasio
