// The log channel under ThreadSanitizer: several threads emit at once while
// the buffer grows step by step, and the callback, which keeps its records
// in plain unsynchronised memory, relies on the channel's lock alone. A
// message that shares the buffer with another shows as a torn text; a
// missing lock shows as a race report.
#include "log/log_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

using namespace krasio;

namespace {

// What the callback saw. Touched only inside the callback, so only the
// channel's lock keeps the threads apart here.
struct Seen {
    std::size_t messages = 0;
    std::size_t torn = 0;
    std::vector<int> levels;
};
Seen seen;

// Every message is "<tag> <body> <length>": the body is one character
// repeated, and the length at the end says how many.
void check_message(const wchar_t* message, int level, int reserved) {
    ++seen.messages;
    seen.levels.push_back(level);
    const std::wstring text(message);
    const std::size_t first = text.find(L' ');
    const std::size_t last = text.rfind(L' ');
    bool ok = reserved == 0 && first != std::wstring::npos && last > first;
    if (ok) {
        const std::wstring body = text.substr(first + 1, last - first - 1);
        ok = std::to_wstring(body.size()) == text.substr(last + 1) &&
             body.find_first_not_of(body.empty() ? L'x' : body[0]) == std::wstring::npos;
    }
    if (!ok) ++seen.torn;
}

// A body long enough that the message needs a buffer of `steps` steps.
std::wstring body_for(wchar_t c, std::size_t steps, std::size_t variant) {
    const std::size_t chars = (steps - 1) * (kLogBufferStep / sizeof(wchar_t)) + 100 + variant;
    return std::wstring(chars, c);
}

class LogChannelThreads : public ::testing::Test {
protected:
    void SetUp() override { seen = Seen{}; }
};

TEST_F(LogChannelThreads, ConcurrentEmittersWhileTheBufferGrows) {
    LogChannel channel(&check_message);
    const int kThreads = 6;
    const int kMessages = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&channel, t] {
            for (int i = 0; i < kMessages; ++i) {
                // Sizes climb over four buffer steps, so growth happens while
                // the other threads emit.
                const std::wstring body = body_for(static_cast<wchar_t>(L'a' + t), 1 + (i * 4) / kMessages, i);
                const int length = static_cast<int>(body.size());
                switch (i % 3) {
                    case 0: channel.info(L"%ls %ls %d", L"TKrAsio::Init", body.c_str(), length); break;
                    case 1: channel.warning(L"%ls %ls %d", L"TKrAsio::Init", body.c_str(), length); break;
                    default: channel.error(L"%ls %ls %d", L"TKrAsio::Init", body.c_str(), length); break;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(seen.messages, static_cast<std::size_t>(kThreads * kMessages));  // the waiting forms drop nothing
    EXPECT_EQ(seen.torn, 0u);
    EXPECT_EQ(channel.buffer_size(), 4 * kLogBufferStep);
}

// The driver's thread emits with the form that never waits while host
// threads emit with the waiting forms: some of its messages may be dropped,
// none is torn, and every host message arrives.
TEST_F(LogChannelThreads, NowaitEmitterBesideWaitingEmitters) {
    LogChannel channel(&check_message);
    const int kHostThreads = 3;
    const int kMessages = 200;
    std::atomic<bool> hostsDone{false};
    std::atomic<int> nowaitCalls{0};
    std::thread driver([&] {
        int i = 0;
        while (!hostsDone.load()) {
            const std::wstring body = body_for(L'z', 1 + i % 2, i % 7);
            channel.error_nowait(L"%ls %ls %d", L"TKrAsio::bufferSwitchTimeInfo", body.c_str(),
                                 static_cast<int>(body.size()));
            nowaitCalls.fetch_add(1);
            ++i;
        }
    });
    std::vector<std::thread> hosts;
    for (int t = 0; t < kHostThreads; ++t) {
        hosts.emplace_back([&channel, t] {
            for (int i = 0; i < kMessages; ++i) {
                const std::wstring body = body_for(static_cast<wchar_t>(L'a' + t), 1 + i % 3, i % 5);
                channel.info(L"%ls %ls %d", L"TKrAsio::GetDeviceData", body.c_str(), static_cast<int>(body.size()));
            }
        });
    }
    for (std::thread& host : hosts) host.join();
    hostsDone.store(true);
    driver.join();

    EXPECT_EQ(seen.torn, 0u);
    std::size_t hostMessages = 0;
    for (int level : seen.levels) hostMessages += level == static_cast<int>(LogLevel::Info);
    EXPECT_EQ(hostMessages, static_cast<std::size_t>(kHostThreads * kMessages));
    EXPECT_LE(seen.messages - hostMessages, static_cast<std::size_t>(nowaitCalls.load()));
}

}  // namespace
