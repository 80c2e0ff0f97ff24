#include "library_log.h"

#include <windows.h>

#include <cwchar>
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
    long probedInputs = -1;            // the driver's input count the probe logged
};

// The probe's "... Input channels N": kept apart, since the channel lines
// after it may push it out of the recent messages.
const wchar_t kInputsLine[] = L"TKrAsio::LoadDriverThread Input channels ";

long inputs_in(const wchar_t* message) {
    const std::wstring text(message);
    if (text.rfind(kInputsLine, 0) != 0) return -1;
    const wchar_t* digits = message + (sizeof kInputsLine / sizeof kInputsLine[0] - 1);
    wchar_t* end = nullptr;
    const long value = std::wcstol(digits, &end, 10);
    return end != digits && *end == L'\0' && value >= 0 ? value : -1;
}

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
        if (level == KRASIO_LOG_INFO) {
            const long inputs = inputs_in(message);
            if (inputs >= 0) s.probedInputs = inputs;
        }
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
    s.probedInputs = -1;
}

long probed_inputs() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().probedInputs;
}

std::wstring last_error() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().lastError;
}

std::string reason() {
    const std::wstring text = last_error();
    return text.empty() ? std::string() : " (" + to_utf8(text) + ")";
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
