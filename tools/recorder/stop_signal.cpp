#include "stop_signal.h"

#include <windows.h>

#include <atomic>

namespace krrec::stop_signal {
namespace {

std::atomic<int> consoleEvent{-1};  // the CTRL_*_EVENT received, -1 for none
std::atomic<DWORD> lastEventTick{0};  // GetTickCount() at the latest event
std::atomic<bool> finished{false};
std::wstring stopFile;
bool fileSeen = false;
DWORD fileSeenTick = 0;  // GetTickCount() when the stop file was first seen

BOOL WINAPI on_console_event(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            lastEventTick.store(GetTickCount());
            consoleEvent.store(static_cast<int>(type));
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends when this returns: give the recording a few
            // seconds to stop and finish its file first.
            lastEventTick.store(GetTickCount());
            consoleEvent.store(static_cast<int>(type));
            for (int waited = 0; waited < 4000 && !finished.load(); waited += 50) Sleep(50);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void install() { SetConsoleCtrlHandler(&on_console_event, TRUE); }
void uninstall() {
    finished.store(true);
    SetConsoleCtrlHandler(&on_console_event, FALSE);
}

void watch_file(const std::wstring& path) {
    stopFile = path;
    fileSeen = false;
}

bool requested() {
    if (consoleEvent.load() >= 0) return true;
    if (!fileSeen && !stopFile.empty() && GetFileAttributesW(stopFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
        fileSeen = true;
        fileSeenTick = GetTickCount();
    }
    return fileSeen;
}

bool stop_request_overdue(unsigned long sinceTick, unsigned long graceMs, bool earlierCounts) {
    const DWORD now = GetTickCount();
    const DWORD since = static_cast<DWORD>(sinceTick);
    // Tick differences, so that the 49-day wrap of the counter does no harm.
    const auto overdue = [&](DWORD at) {
        const bool after = static_cast<LONG>(at - since) >= 0;
        if (!after && !earlierCounts) return false;
        return now - (after ? at : since) >= static_cast<DWORD>(graceMs);
    };
    if (consoleEvent.load() >= 0 && overdue(lastEventTick.load())) return true;
    return fileSeen && overdue(fileSeenTick);
}

bool remove_stop_file() {
    if (!fileSeen || stopFile.empty()) return true;
    return DeleteFileW(stopFile.c_str()) != 0 || GetFileAttributesW(stopFile.c_str()) == INVALID_FILE_ATTRIBUTES;
}

std::string reason() {
    switch (consoleEvent.load()) {
        case CTRL_C_EVENT: return "Ctrl+C";
        case CTRL_BREAK_EVENT: return "Ctrl+Break";
        case -1: break;
        default: return "console closing";
    }
    return fileSeen ? "stop file" : std::string();
}

}  // namespace krrec::stop_signal
