// The log channel: buffer growth, dropped messages, and serialization of
// messages coming from several threads.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log/log_channel.h"
#include "log/log_platform.h"
#include "log_capture.h"

namespace krasio {
namespace {

using test::LogCapture;

// Counts page allocations and can be told to refuse them.
struct AllocatorSpy {
    static inline std::atomic<int> allocations{0};
    static inline std::atomic<bool> refuse{false};
    static inline PageAllocator original{};

    static inline std::atomic<std::size_t> largest{0};  // the largest block asked for

    static void* allocate(std::size_t bytes) {
        ++allocations;
        if (bytes > largest) largest = bytes;
        return refuse ? nullptr : original.allocate(bytes);
    }
};

class LogChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogCapture::clear();
        AllocatorSpy::original = page_allocator();
        AllocatorSpy::allocations = 0;
        AllocatorSpy::refuse = false;
        page_allocator().allocate = &AllocatorSpy::allocate;
    }
    void TearDown() override { page_allocator() = AllocatorSpy::original; }
};

// Lines of growing length across the step boundaries, on one channel: each
// arrives whole, the allocator is asked for at least what the line needs, and
// it is asked again only when the line no longer fits in the last block (a
// line of 51200 characters with its terminator fills a step exactly and
// takes the next one).
TEST_F(LogChannelTest, LongLinesArriveWholeAndGrowTheBufferOnlyWhenNeeded) {
    struct Case {
        std::size_t charsWithTerminator;
        int newBlocks;
    };
    const Case cases[] = {{1, 1}, {51199, 0}, {51200, 1}, {51201, 0}, {102399, 0}, {102400, 1}, {20, 0}};
    LogChannel channel(&LogCapture::callback);
    for (const auto& c : cases) {
        LogCapture::clear();
        AllocatorSpy::largest = 0;
        const int before = AllocatorSpy::allocations;
        const std::wstring text(c.charsWithTerminator - 1, L'x');
        channel.info(L"%ls", text.c_str());
        EXPECT_EQ(AllocatorSpy::allocations - before, c.newBlocks) << c.charsWithTerminator;
        if (c.newBlocks != 0) {
            EXPECT_GE(AllocatorSpy::largest, sizeof(wchar_t) * c.charsWithTerminator);
        }
        ASSERT_EQ(LogCapture::lines().size(), 1u);
        EXPECT_TRUE(LogCapture::lines()[0].text == text) << "the line of " << c.charsWithTerminator << " is not whole";
    }
}

TEST_F(LogChannelTest, BufferNeverShrinksAndIsReused) {
    LogChannel channel(&LogCapture::callback);
    channel.info(L"%ls", std::wstring(60000, L'y').c_str());
    const int afterBig = AllocatorSpy::allocations;
    channel.info(L"%ls small", L"TKrAsio::Init");
    channel.warning(L"%ls small %d", L"TKrAsio::Init", 7);
    EXPECT_EQ(LogCapture::lines().back(), (test::LogLine{1, L"TKrAsio::Init small 7"}));
    channel.info(L"%ls", std::wstring(60000, L'v').c_str());
    EXPECT_EQ(AllocatorSpy::allocations, afterBig);
    EXPECT_EQ(LogCapture::lines().size(), 4u);
}

TEST_F(LogChannelTest, WithoutCallbackNothingIsFormattedOrAllocated) {
    LogChannel channel(nullptr);
    channel.info(L"%ls Enter", L"TKrAsio::TKrAsio");
    channel.error(L"%ls %d", L"x", 1);
    EXPECT_EQ(AllocatorSpy::allocations, 0);
}

TEST_F(LogChannelTest, FailedAllocationDropsTheMessageAndKeepsTheOldBuffer) {
    LogChannel channel(&LogCapture::callback);
    channel.info(L"%ls first", L"a");

    AllocatorSpy::refuse = true;
    channel.info(L"%ls", std::wstring(70000, L'z').c_str());
    channel.info(L"%ls still fits", L"b");  // needs no new block

    EXPECT_EQ(LogCapture::texts(), (std::vector<std::wstring>{L"a first", L"b still fits"}));
}

TEST_F(LogChannelTest, FirstMessageWithoutMemoryIsDropped) {
    AllocatorSpy::refuse = true;
    LogChannel channel(&LogCapture::callback);
    channel.info(L"%ls Enter", L"a");
    EXPECT_TRUE(LogCapture::lines().empty());
}

TEST_F(LogChannelTest, BadFormatIsDropped) {
    LogChannel channel(&LogCapture::callback);
    channel.info(L"%ls %x", L"a", 1);
    channel.info(L"%ls ok", L"a");
    EXPECT_EQ(LogCapture::texts(), (std::vector<std::wstring>{L"a ok"}));
}

TEST_F(LogChannelTest, LevelsAndReservedArgument) {
    LogChannel channel(&LogCapture::callback);
    channel.info(L"%ls i", L"m");
    channel.warning(L"%ls w", L"m");
    channel.error(L"%ls e", L"m");
    channel.error_nowait(L"%ls n", L"m");
    EXPECT_EQ(LogCapture::lines(), (std::vector<test::LogLine>{{0, L"m i"}, {1, L"m w"}, {2, L"m e"}, {2, L"m n"}}));
    EXPECT_EQ(LogCapture::bad_reserved(), 0);
}

// --- a callback that logs again, or throws ---------------------------------

// Each line it receives, it copies, logs one deeper line (longer than every
// buffer so far, so that a shared buffer would be reallocated) and then
// checks its own text is still what it was.
struct Nester {
    static inline LogChannel* channel = nullptr;
    static inline int deepest = 0;
    static inline int intact = 0;
    static inline int changed = 0;

    static void callback(const wchar_t* message, int, int) {
        const std::wstring copy(message);
        const int depth = ++deepest;
        if (depth <= kLogNesting) {
            // Depth d logs a line of 60000 * d characters.
            const std::wstring deeper(static_cast<std::size_t>(60000) * depth, static_cast<wchar_t>(L'a' + depth));
            channel->info(L"%ls", deeper.c_str());
        }
        (copy == message ? intact : changed) += 1;
    }
};

TEST_F(LogChannelTest, ALineStaysIntactWhileItsCallbackLogsDeeperLines) {
    LogChannel channel(&Nester::callback);
    Nester::channel = &channel;
    Nester::deepest = Nester::intact = Nester::changed = 0;
    channel.info(L"%ls outer line", L"TKrAsio::Init");
    // The outer line and kLogNesting - 1 nested ones were delivered; the
    // line beyond the bound was dropped, overwriting nothing.
    EXPECT_EQ(Nester::deepest, kLogNesting);
    EXPECT_EQ(Nester::intact, kLogNesting);
    EXPECT_EQ(Nester::changed, 0);
    Nester::channel = nullptr;
}

struct Thrower {
    static inline int calls = 0;
    static void callback(const wchar_t*, int, int) {
        ++calls;
        throw std::runtime_error("host's log callback threw");
    }
};

TEST_F(LogChannelTest, ACallbackThatThrowsIsStoppedAtTheCall) {
    LogChannel channel(&Thrower::callback);
    Thrower::calls = 0;
    channel.info(L"%ls one", L"x");
    channel.error_nowait(L"%ls two", L"x");
    channel.deliver(LogLevel::Warning, L"x three");
    EXPECT_EQ(Thrower::calls, 3);
}

// --- several threads --------------------------------------------------------

struct Overlap {
    static inline std::atomic<int> inside{0};
    static inline std::atomic<int> overlaps{0};
    static inline std::atomic<int> wrong{0};
    static inline std::atomic<int> delivered{0};

    static void callback(const wchar_t* message, int, int) {
        if (inside.fetch_add(1) != 0) ++overlaps;
        // Every message is "<thread digit> " followed by 2000 copies of it.
        const wchar_t digit = message[0];
        const std::size_t length = wcslen(message);
        if (length != 2002) ++wrong;
        for (std::size_t i = 2; i < length; ++i) {
            if (message[i] != digit) {
                ++wrong;
                break;
            }
        }
        Sleep(0);
        ++delivered;
        --inside;
    }
};

TEST(LogChannelThreads, MessagesFromSeveralThreadsNeverInterleave) {
    LogChannel channel(&Overlap::callback);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&channel, t] {
            const std::wstring digit(1, static_cast<wchar_t>(L'0' + t));
            const std::wstring body(2000, digit[0]);
            for (int i = 0; i < 300; ++i) channel.info(L"%ls %ls", digit.c_str(), body.c_str());
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(Overlap::delivered, 1200);
    EXPECT_EQ(Overlap::overlaps, 0);
    EXPECT_EQ(Overlap::wrong, 0);
}

// A callback that blocks until released, to hold the channel busy.
struct Blocker {
    static inline HANDLE entered = nullptr;
    static inline HANDLE release = nullptr;
    static inline std::atomic<int> calls{0};
    static inline bool exitInside = false;  // the first line's thread ends in the callback

    static void callback(const wchar_t*, int, int) {
        ++calls;
        if (calls == 1) {
            SetEvent(entered);
            if (exitInside) ExitThread(0);
            WaitForSingleObject(release, INFINITE);
        }
    }

    static DWORD WINAPI emit(void* channel) {
        static_cast<LogChannel*>(channel)->info(L"%ls Enter", L"TKrAsio::LoadDriverThread");
        return 0;
    }
};

class LogChannelBusy : public ::testing::Test {
protected:
    void SetUp() override {
        Blocker::entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Blocker::release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Blocker::calls = 0;
    }
    void TearDown() override {
        CloseHandle(Blocker::entered);
        CloseHandle(Blocker::release);
    }
};

TEST_F(LogChannelBusy, CallbackThreadDropsInsteadOfWaiting) {
    LogChannel channel(&Blocker::callback);
    HANDLE holder = CreateThread(nullptr, 0, &Blocker::emit, &channel, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(Blocker::entered, 10000), WAIT_OBJECT_0);

    channel.error_nowait(L"%ls leftBuf == NULL || rightBuf == NULL, clear buffer", L"x");
    EXPECT_EQ(Blocker::calls, 1);  // returned at once, message dropped

    SetEvent(Blocker::release);
    WaitForSingleObject(holder, 10000);
    CloseHandle(holder);
    channel.error_nowait(L"%ls now free", L"x");
    EXPECT_EQ(Blocker::calls, 2);
}

// An emitting thread that ends inside the client's callback, ended from
// outside or by itself, leaves the channel free for the next line.
TEST_F(LogChannelBusy, AnEmitterThatEndedDoesNotBlockLaterMessages) {
    for (const bool terminated : {true, false}) {
        SCOPED_TRACE(terminated ? "terminated" : "ExitThread in the callback");
        Blocker::calls = 0;
        Blocker::exitInside = !terminated;
        ResetEvent(Blocker::entered);
        LogChannel channel(&Blocker::callback);
        HANDLE holder = CreateThread(nullptr, 0, &Blocker::emit, &channel, 0, nullptr);
        ASSERT_EQ(WaitForSingleObject(Blocker::entered, 10000), WAIT_OBJECT_0);
        if (terminated) {
            ASSERT_TRUE(TerminateThread(holder, 1));
        }
        ASSERT_EQ(WaitForSingleObject(holder, 10000), WAIT_OBJECT_0);
        CloseHandle(holder);

        channel.error_nowait(L"%ls after, no wait", L"TKrAsio::bufferSwitchTimeInfo");
        channel.info(L"%ls after", L"TKrAsio::GetDeviceData");  // the mutex is abandoned, not held
        EXPECT_EQ(Blocker::calls, 3);
    }
    Blocker::exitInside = false;
}

}  // namespace
}  // namespace krasio
