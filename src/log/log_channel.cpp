#include "log/log_channel.h"

#include <atomic>

#include "log/text.h"
#include "log/log_platform.h"

namespace krasio {
namespace {

// The depth of log callbacks the thread is inside. On Windows a TLS index of
// the system's own, which neither allocates nor locks when it is set (the
// callback may run on the driver's real-time thread); natively the
// language's thread_local.
#if defined(_WIN32)
std::atomic<DWORD> markIndex{TLS_OUT_OF_INDEXES};

std::uintptr_t mark_depth() {
    const DWORD index = markIndex.load(std::memory_order_acquire);
    if (index == TLS_OUT_OF_INDEXES) return 0;
    const DWORD lastError = GetLastError();
    const std::uintptr_t depth = reinterpret_cast<std::uintptr_t>(TlsGetValue(index));
    SetLastError(lastError);
    return depth;
}

void set_mark_depth(std::uintptr_t depth) {
    const DWORD index = markIndex.load(std::memory_order_acquire);
    if (index != TLS_OUT_OF_INDEXES) TlsSetValue(index, reinterpret_cast<void*>(depth));
}
#else
thread_local std::uintptr_t markDepth = 0;
std::uintptr_t mark_depth() { return markDepth; }
void set_mark_depth(std::uintptr_t depth) { markDepth = depth; }
#endif

// Marks the thread as inside a log callback for the scope's lifetime.
class CallbackMark {
public:
    CallbackMark() { set_mark_depth(mark_depth() + 1); }
    ~CallbackMark() {
        const std::uintptr_t depth = mark_depth();
        set_mark_depth(depth > 0 ? depth - 1 : 0);
    }
    CallbackMark(const CallbackMark&) = delete;
    CallbackMark& operator=(const CallbackMark&) = delete;
};

// Holds the channel's mutex for one message.
class EmitLock {
public:
    EmitLock(LogMutex& mutex, bool wait) : mutex_(mutex) {
        if (!mutex_.valid()) {
            held_ = true;  // no mutex could be made: emit unserialized
            return;
        }
        held_ = mutex_.lock(wait);
        owns_ = held_;
    }
    ~EmitLock() {
        if (owns_) mutex_.unlock();
    }
    EmitLock(const EmitLock&) = delete;
    EmitLock& operator=(const EmitLock&) = delete;
    bool held() const { return held_; }

private:
    LogMutex& mutex_;
    bool held_ = false;
    bool owns_ = false;
};

}  // namespace

void init_log_marks() {
#if defined(_WIN32)
    if (markIndex.load(std::memory_order_acquire) != TLS_OUT_OF_INDEXES) return;
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return;
    DWORD expected = TLS_OUT_OF_INDEXES;
    if (!markIndex.compare_exchange_strong(expected, index, std::memory_order_acq_rel)) TlsFree(index);
#endif
}

bool in_log_callback() { return mark_depth() != 0; }

LogChannel::LogChannel(TKrAsioLogCallback callback) { target.plain = callback; }

LogChannel::LogChannel(const LogTarget& to) : target(to) {}

LogChannel::~LogChannel() {
    for (Buffer& buffer : buffers) page_allocator().release(buffer.text);
}

bool LogChannel::reserve(Buffer& buffer, std::size_t requiredBytes) {
    // The smallest multiple of the step strictly greater than what is needed.
    const std::size_t needed = (requiredBytes / kLogBufferStep + 1) * kLogBufferStep;
    if (needed > 0xffffffffu) return false;
    if (buffer.size >= needed) return true;
    void* block = page_allocator().allocate(needed);
    if (block == nullptr) return false;  // keep the old buffer, drop the message
    page_allocator().release(buffer.text);
    buffer.text = static_cast<wchar_t*>(block);
    buffer.size = static_cast<std::uint32_t>(needed);
    return true;
}

void LogChannel::call_client(const wchar_t* text, LogLevel level) {
    ++depth;
    const CallbackMark mark;
    try {
        if (target.withUser != nullptr) {
            target.withUser(text, static_cast<int>(level), target.user);
        } else {
            target.plain(text, static_cast<int>(level), 0);
        }
    } catch (...) {
        // The host's exception ends at the call: as if the line was delivered.
    }
    --depth;
}

void LogChannel::emit(LogLevel level, bool wait, const wchar_t* fmt, std::va_list args) {
    if (target.empty()) return;
    EmitLock lock(mutex, wait);
    if (!lock.held()) return;
    // Lines still in the callback on this thread keep their buffers.
    if (depth >= kLogNesting) return;
    Buffer& buffer = buffers[depth];

    std::va_list measure;
    va_copy(measure, args);
    const int n = format_message(nullptr, 0, fmt, measure);
    va_end(measure);
    if (n < 0) return;

    const std::size_t chars = static_cast<std::size_t>(n) + 1;
    if (!reserve(buffer, sizeof(wchar_t) * chars)) return;  // 2 bytes a character on Windows
    format_message(buffer.text, chars, fmt, args);
    call_client(buffer.text, level);
}

void LogChannel::deliver(LogLevel level, const wchar_t* text) {
    if (target.empty() || text == nullptr) return;
    EmitLock lock(mutex, true);
    if (!lock.held() || depth >= kLogNesting) return;
    call_client(text, level);
}

#define KRASIO_LOG_FORWARD(level, wait)  \
    std::va_list args;                   \
    va_start(args, fmt);                 \
    emit(level, wait, fmt, args);        \
    va_end(args)

void LogChannel::info(const wchar_t* fmt, ...) { KRASIO_LOG_FORWARD(LogLevel::Info, true); }
void LogChannel::warning(const wchar_t* fmt, ...) { KRASIO_LOG_FORWARD(LogLevel::Warning, true); }
void LogChannel::error(const wchar_t* fmt, ...) { KRASIO_LOG_FORWARD(LogLevel::Error, true); }
void LogChannel::error_nowait(const wchar_t* fmt, ...) { KRASIO_LOG_FORWARD(LogLevel::Error, false); }

#undef KRASIO_LOG_FORWARD

}  // namespace krasio
