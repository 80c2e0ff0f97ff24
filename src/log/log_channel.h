// The instance's log channel: formats one message at a time into a buffer
// that grows in 102400-byte steps and hands it to the client's callback.
//
// Thread safety: emission is serialized by a mutex (log/log_mutex.h: a
// kernel mutex on Windows), so messages from the host, the probe thread and
// the driver's thread never share the buffer at once. A mutex left by a
// terminated thread counts as acquired. The driver's thread uses the *_nowait
// form, which drops the message instead of waiting when another thread is
// emitting.
#pragma once

#include <cstdarg>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>

#include "krasio.h"
#else
// Native builds of the channel (its thread-checking tests) have no exported
// header; the callback type is the same.
typedef void (*TKrAsioLogCallback)(const wchar_t* message, int level, int reserved);
#endif

#include "log/log_mutex.h"

namespace krasio {

enum class LogLevel : int { Info = 0, Warning = 1, Error = 2 };

// A receiver of log lines that also takes the client's pointer (the C
// interface's krasio_create_with_log).
typedef void (*LogUserCallback)(const wchar_t* message, int level, void* user);

// Where a channel's lines go: a plain callback, a callback with the client's
// pointer, or nowhere.
struct LogTarget {
    TKrAsioLogCallback plain = nullptr;
    LogUserCallback withUser = nullptr;
    void* user = nullptr;
    bool empty() const { return plain == nullptr && withUser == nullptr; }
};

const std::uint32_t kLogBufferStep = 102400;  // bytes: 51200 characters

class LogChannel {
public:
    explicit LogChannel(TKrAsioLogCallback callback);
    explicit LogChannel(const LogTarget& target);
    ~LogChannel();
    LogChannel(const LogChannel&) = delete;
    LogChannel& operator=(const LogChannel&) = delete;

    void info(const wchar_t* fmt, ...);
    void warning(const wchar_t* fmt, ...);
    void error(const wchar_t* fmt, ...);
    // For the driver's real-time thread: never blocks.
    void error_nowait(const wchar_t* fmt, ...);

    void emit(LogLevel level, bool wait, const wchar_t* fmt, std::va_list args);

    bool enabled() const { return !target.empty(); }
    std::uint32_t buffer_size() const { return logBufferSize; }

private:
    bool reserve(std::size_t requiredBytes);

    LogTarget target;
    wchar_t* logBuffer = nullptr;
    std::uint32_t logBufferSize = 0;
    LogMutex mutex;
};

}  // namespace krasio
