/*
 * Writes UTF-8 text to the process's standard handles, converting it to UTF-16 for a console and
 * passing the bytes on unchanged otherwise. One mutex guards both the writes and the remembered
 * status width, so a message and the live status line cannot interleave. The public functions take
 * that mutex; write_to and clear_status_locked expect it to be held already.
 */
#include "console.h"

#include <windows.h>

#include <mutex>

#include "text.h"

namespace krrec::console {
namespace {

// Never destroyed, as the library log that writes through it (a thread
// stuck in a driver call may still write while the process ends).
std::mutex& lock() {
    static std::mutex* instance = new std::mutex;
    return *instance;
}

// The file type rules out pipes and disk files; GetConsoleMode then rules out other character
// devices such as NUL.
bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode) != 0;
}

void write_to(DWORD which, const std::string& text) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
    if (is_console(handle)) {
        const std::wstring wide = to_wide(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    // WriteFile may accept only part of the bytes, so the rest is offered again; a failure or a
    // zero count ends the loop, which would otherwise spin.
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

// The width of the status line on screen, 0 when none is shown.
std::size_t& status_width() {
    static std::size_t width = 0;
    return width;
}

void clear_status_locked() {
    if (status_width() == 0) return;
    write_to(STD_ERROR_HANDLE, "\r" + std::string(status_width(), ' ') + "\r");
    status_width() = 0;
}

}  // namespace

void out(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock());
    write_to(STD_OUTPUT_HANDLE, text);
}

void err(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock());
    clear_status_locked();
    write_to(STD_ERROR_HANDLE, text + "\n");
}

void error(const std::string& text) { err("krasio: " + text); }
void warning(const std::string& text) { err("krasio: warning: " + text); }

bool stderr_is_terminal() { return is_console(GetStdHandle(STD_ERROR_HANDLE)); }

void status(const std::string& line) {
    if (!stderr_is_terminal()) return;
    std::lock_guard<std::mutex> guard(lock());
    std::string text = "\r" + line;
    // Spaces cover the tail of a longer previous line: after 12 bytes, a line of 9 gets 3 spaces.
    if (line.size() < status_width()) text += std::string(status_width() - line.size(), ' ');
    write_to(STD_ERROR_HANDLE, text);
    status_width() = line.size();
}

void end_status() {
    std::lock_guard<std::mutex> guard(lock());
    if (status_width() == 0) return;
    write_to(STD_ERROR_HANDLE, "\n");
    status_width() = 0;
}

}  // namespace krrec::console
