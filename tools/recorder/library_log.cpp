#include "library_log.h"

#include <windows.h>

#include <mutex>
#include <vector>

#include "console.h"
#include "krasio.h"
#include "text.h"

namespace krrec::library_log {
namespace {

struct State {
    std::mutex lock;
    bool streaming = false;
    std::wstring lastError;
    std::wstring lastWarning;
    std::vector<std::wstring> recent;  // bounded: the newest messages since clear()
};

// Never destroyed: a device thread left inside a driver call that does not
// return may still log while the process ends, after static objects are
// gone.
State& state() {
    static State* instance = new State;
    return *instance;
}

constexpr std::size_t kRecentMessages = 256;

}  // namespace

void callback(const wchar_t* message, int level, int) {
    if (message == nullptr) return;
    static const char* const kLevels[] = {"info", "warning", "error"};
    State& s = state();
    bool stream = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (level == KRASIO_LOG_ERROR) s.lastError = message;
        if (level == KRASIO_LOG_WARNING) s.lastWarning = message;
        if (s.recent.size() == kRecentMessages) s.recent.erase(s.recent.begin());
        s.recent.emplace_back(message);
        stream = s.streaming;
    }
    if (stream) {
        const char* name = level >= 0 && level <= 2 ? kLevels[level] : "?";
        console::err(std::string("[") + name + "] " + to_utf8(message));
    }
}

void set_streaming(bool on) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().streaming = on;
}

void clear() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.lastError.clear();
    s.lastWarning.clear();
    s.recent.clear();
}

std::wstring last_error() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().lastError;
}

std::wstring last_warning() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().lastWarning;
}

bool seen(const std::wstring& needle) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const std::wstring& text : s.recent)
        if (text.find(needle) != std::wstring::npos) return true;
    return false;
}

}  // namespace krrec::library_log
