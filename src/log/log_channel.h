// The instance's log channel: formats one message at a time into a buffer
// that grows in 102400-byte steps and hands it to the client's callback.
//
// Thread safety: emission is serialized by a mutex (log/log_platform.h: a
// kernel mutex on Windows), so messages from the host's threads and the
// driver's thread never share a buffer at once. A mutex left by a terminated
// thread counts as acquired. The driver's thread uses the *_nowait form,
// which drops the message instead of waiting when another thread is
// emitting.
//
// Nesting: the client's callback may itself call members, which log on the
// same thread while the outer line is still being read. Every nesting depth
// formats into a buffer of its own, so the line handed to the callback stays
// valid and unchanged until that callback returns; a line deeper than
// kLogNesting is dropped, overwriting nothing.
//
// A callback that throws is stopped at the call: the message counts as
// delivered and the member goes on.
//
// While a thread runs a client's log callback it carries a thread-local mark
// (in_log_callback), so that members which would take an instance's state
// apart under the line's own member can refuse.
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

#include "log/log_platform.h"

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
// Lines in the callback at once on one thread (the outer one included).
const int kLogNesting = 4;

// Takes the thread-local index of the marks, once per process (when the
// library loads, and again harmlessly at every construction).
void init_log_marks();
// True while the calling thread is inside some instance's log callback.
bool in_log_callback();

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
    // Hands an already formatted line to the callback (waiting for the
    // channel), e.g. a line queued by another thread. text must stay valid
    // until this returns.
    void deliver(LogLevel level, const wchar_t* text);

    bool enabled() const { return !target.empty(); }
    // The outermost line's buffer.
    std::uint32_t buffer_size() const { return buffers[0].size; }

private:
    struct Buffer {
        wchar_t* text = nullptr;
        std::uint32_t size = 0;  // bytes
    };
    static bool reserve(Buffer& buffer, std::size_t requiredBytes);
    // Calls the client with the channel held; depth counts the nesting.
    void call_client(const wchar_t* text, LogLevel level);

    LogTarget target;
    Buffer buffers[kLogNesting];
    int depth = 0;  // lines in the callback now; only the mutex's holder touches it
    LogMutex mutex;
};

}  // namespace krasio
