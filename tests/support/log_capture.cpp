/*
 * Stores every message the log callback receives in one process-wide list behind a mutex. The
 * query methods work on a copy of that list, so searching it never holds up a thread that is
 * logging.
 */
#include "log_capture.h"

#include <mutex>

namespace krasio::test {
namespace {

// Function-local statics are built on first use, so a callback during static initialisation still
// finds a working mutex and list.
std::mutex& guard() {
    static std::mutex m;
    return m;
}
std::vector<LogLine>& store() {
    static std::vector<LogLine> lines;
    return lines;
}
int& reserved_count() {
    static int n = 0;
    return n;
}

}  // namespace

void LogCapture::callback(const wchar_t* message, int level, int reserved) {
    std::lock_guard<std::mutex> lock(guard());
    // A null message is kept as a visible placeholder, since building a wstring from null is
    // undefined.
    store().push_back({level, message != nullptr ? message : L"<null>"});
    if (reserved != 0) ++reserved_count();
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(guard());
    store().clear();
    reserved_count() = 0;
}

std::vector<LogLine> LogCapture::lines() {
    std::lock_guard<std::mutex> lock(guard());
    return store();
}

// Takes no lock itself: lines() locks the mutex, which is not recursive.
std::vector<std::wstring> LogCapture::texts() {
    std::vector<std::wstring> out;
    for (const auto& line : lines()) out.push_back(line.text);
    return out;
}

std::vector<LogLine> LogCapture::matching(const std::wstring& needle) {
    std::vector<LogLine> out;
    for (const auto& line : lines()) {
        if (line.text.find(needle) != std::wstring::npos) out.push_back(line);
    }
    return out;
}

bool LogCapture::contains(const std::wstring& text) {
    for (const auto& line : lines()) {
        if (line.text == text) return true;
    }
    return false;
}

int LogCapture::bad_reserved() {
    std::lock_guard<std::mutex> lock(guard());
    return reserved_count();
}

std::string narrow(const std::wstring& text) {
    std::string out;
    // Keeps 0x20 to 0x7e; a tab or an accented letter becomes '?', so "a\tb" gives "a?b".
    for (wchar_t c : text) out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace krasio::test
