// A driver whose stop (and disposal) return while its own thread is still
// inside the buffer switch: StopCapture waits for that switch to leave before
// anything it uses is freed, up to a bound, and leaves the blocks allocated
// rather than free them under a switch that never leaves.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

// Every heap of the process is consistent.
bool heaps_valid() {
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapValidate(heaps[i], 0, nullptr)) return false;
    }
    return true;
}

class SwitchDrain : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"Sim", L"Sim");
    }
    void lazy_profile(long clockMode, long frames = 64, long type = 18) {
        KrSimProfile p = profile(0);
        p.lazyStop = 1;
        p.clockMode = clockMode;
        p.bufferPreferred = frames;
        p.inputs[0].type = p.inputs[1].type = type;
        set_profile(0, p);
    }
    static bool init(TKrAsio& asio) {
        unsigned int rate = 48000;
        long bytes = 0;
        return asio.Init(0, 1, rate, &bytes);
    }
};

// The first block's callback holds on to its block for a while.
struct SlowReceiver {
    DWORD holdMs = 300;
    HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set: stop holding early
    std::atomic<bool> left{false};
    std::atomic<int> changedBytes{-1};
    std::atomic<int> calls{0};
    ~SlowReceiver() {
        CloseHandle(inside);
        CloseHandle(release);
    }
    static void on_block(const unsigned char* block, long frames, void* user) {
        auto* self = static_cast<SlowReceiver*>(user);
        if (self->calls.fetch_add(1) != 0) return;
        const std::size_t bytes = 4 * static_cast<std::size_t>(frames);
        std::vector<unsigned char> copy(block, block + bytes);
        SetEvent(self->inside);
        WaitForSingleObject(self->release, self->holdMs);
        int changed = 0;
        for (std::size_t i = 0; i < bytes; ++i) changed += block[i] != copy[i] ? 1 : 0;
        self->changedBytes = changed;
        self->left = true;
    }
};

// Captures until the receiver's first callback holds its block.
void capture_until_inside(TKrAsio& asio, SlowReceiver& receiver) {
    ASSERT_TRUE(asio.LoadDeviceByName(L"Sim"));
    unsigned int rate = 48000;
    long bytes = 0;
    ASSERT_TRUE(asio.Init(0, 1, rate, &bytes));
    asio.SetCallback(&SlowReceiver::on_block, &receiver);
    ASSERT_TRUE(asio.StartCapture());
    ASSERT_EQ(WaitForSingleObject(receiver.inside, 10000), WAIT_OBJECT_0);
}

TEST_F(SwitchDrain, StopCaptureReturnsOnlyAfterTheRunningSwitchAndItsBlockStaysIntact) {
    lazy_profile(KRSIM_CLOCK_FREE);
    SlowReceiver receiver;
    auto asio = std::make_unique<TKrAsio>(&LogCapture::callback);
    capture_until_inside(*asio, receiver);
    if (HasFatalFailure()) return;

    asio->StopCapture();
    EXPECT_TRUE(receiver.left.load()) << "StopCapture returned while the switch was still inside";
    // The callback has certainly ended once it says so; wait for that before
    // looking, whichever way StopCapture went.
    ASSERT_TRUE(wait_until([&] { return receiver.left.load(); }));
    EXPECT_EQ(receiver.changedBytes.load(), 0) << "the block changed under the running callback";
    EXPECT_TRUE(LogCapture::matching(L"still running").empty());
    EXPECT_TRUE(heaps_valid());

    // The stream sets up and runs again.
    ASSERT_TRUE(init(*asio));
    ASSERT_TRUE(asio->StartCapture());
    asio->StopCapture();
    asio.reset();
    EXPECT_EQ(live_objects(), 0);
}

// Lets the held callback go once the destructor's release has given up
// waiting for it.
HANDLE g_releaseOnDestructorWarning = nullptr;
void release_on_destructor_warning(const wchar_t* message, int level, int reserved) {
    LogCapture::callback(message, level, reserved);
    if (std::wcsstr(message, L"TKrAsio::ReleaseDevice A buffer switch is still running") != nullptr) {
        SetEvent(g_releaseOnDestructorWarning);
    }
}

TEST_F(SwitchDrain, ASwitchThatNeverLeavesIsWaitedForBoundedAndItsBlocksAreNotFreed) {
    lazy_profile(KRSIM_CLOCK_FREE);
    SlowReceiver receiver;
    receiver.holdMs = INFINITE;
    g_releaseOnDestructorWarning = receiver.release;
    auto asio = std::make_unique<TKrAsio>(&release_on_destructor_warning);
    capture_until_inside(*asio, receiver);
    if (HasFatalFailure()) return;
    LogCapture::clear();

    asio->StopCapture();
    EXPECT_FALSE(receiver.left.load()) << "the callback is still held";
    EXPECT_EQ(LogCapture::matching(L"still running"),
              (std::vector<LogLine>{{1, L"TKrAsio::StopCapture A buffer switch is still running after 2000 ms: its "
                                        L"blocks are left allocated"}}));
    // Destroyed while that switch is still inside, the instance waits for it
    // once more before the driver is released, and is then left alive;
    // released after that, the callback reads a block that was never freed.
    asio.reset();
    EXPECT_EQ(LogCapture::matching(L"TKrAsio::ReleaseDevice A buffer switch"),
              (std::vector<LogLine>{{1, L"TKrAsio::ReleaseDevice A buffer switch is still running after 2000 ms: "
                                        L"its blocks are left allocated"}}));
    ASSERT_TRUE(wait_until([&] { return receiver.left.load(); }));
    EXPECT_EQ(receiver.changedBytes.load(), 0);
    EXPECT_TRUE(heaps_valid());
    EXPECT_EQ(live_objects(), 0);
    g_releaseOnDestructorWarning = nullptr;
}

// Reads every byte a few times over, as a client copying and metering its
// block does, and tells whether a switch is inside it now.
std::atomic<unsigned> g_sum{0};
std::atomic<int> g_inside{0};
void read_block(const unsigned char* block, long frames, void* user) {
    g_inside.fetch_add(1);
    unsigned sum = 0;
    for (int pass = 0; pass < 16; ++pass)
        for (long i = 0; i < 4 * frames; ++i) sum += block[i] ^ static_cast<unsigned>(pass);
    g_sum.fetch_add(sum, std::memory_order_relaxed);
    static_cast<std::atomic<long>*>(user)->fetch_add(1);
    g_inside.fetch_sub(1);
}

// Stepped: many Init / Start / Stop cycles against a free-running clock whose
// stop never waits, with a second driver thread switching at any time, and
// the heaps checked as it goes.
TEST_F(SwitchDrain, ManyCyclesWithARogueSwitchingThreadKeepTheHeapsIntact) {
    const int kCycles = 10000;
    // Stereo from two 16-bit inputs: both scratch blocks and the PCM block.
    lazy_profile(KRSIM_CLOCK_FREE, 64, 16);
    std::atomic<long> blocks{0};
    auto asio = std::make_unique<TKrAsio>();
    ASSERT_TRUE(asio->LoadDeviceByName(L"Sim"));
    ASSERT_TRUE(init(*asio));

    std::atomic<bool> done{false};
    std::atomic<long> rogue{0};
    const GUID id = class_id(0);
    std::thread stray([&] {
        while (!done.load()) {
            const long made = sim.Step(&id, 0, 4, KRSIM_STEP_ALTERNATE | KRSIM_STEP_STALE);
            if (made > 0) rogue.fetch_add(made);
        }
    });
    int failures = 0;
    int invalidHeaps = 0;
    int stopsInside = 0;
    for (int cycle = 0; cycle < kCycles && failures == 0; ++cycle) {
        if (cycle > 0 && !init(*asio)) ++failures;
        asio->SetCallback(&read_block, &blocks);
        const long before = blocks.load();
        if (!asio->StartCapture()) ++failures;
        // Stop while the clock delivers: once a block came, a switch is
        // inside the callback or about to be.
        for (int spin = 0; spin < 100000 && blocks.load() == before; ++spin) SwitchToThread();
        if (g_inside.load() != 0) ++stopsInside;
        asio->StopCapture();
        if (cycle % 1000 == 0 && !heaps_valid()) ++invalidHeaps;
    }
    done = true;
    stray.join();
    std::printf("%d cycles, %ld blocks delivered, %ld rogue switches; %d stops began with a switch inside the "
                "data callback\n",
                kCycles, blocks.load(), rogue.load(), stopsInside);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(invalidHeaps, 0);
    EXPECT_TRUE(heaps_valid());
    asio.reset();
    EXPECT_EQ(live_objects(), 0);
}

}  // namespace
}  // namespace krasio::test
