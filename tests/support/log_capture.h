// Collects what a TKrAsio logs. The log callback carries no user pointer, so
// the capture is process-wide; tests clear it where a sequence starts.
#pragma once

#include <string>
#include <vector>

namespace krasio::test {

struct LogLine {
    int level;
    std::wstring text;
    bool operator==(const LogLine&) const = default;
};

class LogCapture {
public:
    // The callback to hand to TKrAsio.
    static void callback(const wchar_t* message, int level, int reserved);

    static void clear();
    static std::vector<LogLine> lines();
    static std::vector<std::wstring> texts();
    // Lines whose text contains needle.
    static std::vector<LogLine> matching(const std::wstring& needle);
    // True when some line equals text exactly.
    static bool contains(const std::wstring& text);
    // Number of callback calls whose reserved argument was not 0.
    static int bad_reserved();
};

std::string narrow(const std::wstring& text);

}  // namespace krasio::test

#include <ostream>

namespace krasio::test {
inline void PrintTo(const LogLine& line, std::ostream* os) {
    *os << "{" << line.level << ", \"" << narrow(line.text) << "\"}";
}
}  // namespace krasio::test
