// Soak: a million stepped switches with every block checked in order, and a
// thousand cycles each of construct/destroy, load/release, Init/stop and
// probe, with the process's handles, threads and private bytes and the
// simulator's live objects flat from cycle 100 on. The figures are printed;
// the margins asserted are generous, and nothing is timed.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "krasio.h"
#include "krsim_reference.h"
#include "process_figures.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

namespace ref = krsim::reference;

const long kFrames = 64;

// Each block is checked where it arrives: the k-th block of the run must
// hold frames k * kFrames ... of the two ramps, left and right.
struct RampCheck {
    KrSimSignal left{}, right{};
    std::atomic<long long> blocks{0};
    std::atomic<long long> wrong{0};      // blocks with any sample off
    std::atomic<long long> firstWrong{-1};

    static std::int16_t sample(const KrSimSignal& s, long long p) {
        // Int16 input: the 16-bit output is the driver's sample itself.
        return static_cast<std::int16_t>(ref::quantized(ref::signal_value(s, 48000, p), 16));
    }
    void check(const unsigned char* block, long frames) {
        const long long k = blocks.load(std::memory_order_relaxed);
        bool ok = frames == kFrames;
        for (long i = 0; ok && i < frames; ++i) {
            const long long p = k * kFrames + i;
            std::int16_t l, r;
            std::memcpy(&l, block + 4 * i, 2);
            std::memcpy(&r, block + 4 * i + 2, 2);
            ok = l == sample(left, p) && r == sample(right, p);
        }
        if (!ok) {
            long long none = -1;
            firstWrong.compare_exchange_strong(none, k);
            wrong.fetch_add(1, std::memory_order_relaxed);
        }
        blocks.store(k + 1, std::memory_order_relaxed);
    }
};

void check_block(const unsigned char* block, long frames, void* user) {
    static_cast<RampCheck*>(user)->check(block, frames);
}

class Soak : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"Sim", L"Sim");
        KrSimProfile p = profile(0);
        p.inputs[0].type = p.inputs[1].type = 16;  // Int16LSB
        p.signals[0] = ref::ramp(0.0, 1.0 / 4096);
        p.signals[1] = ref::ramp(-0.5, 1.0 / 1000);
        p.bufferPreferred = kFrames;
        set_profile(0, p);
        check.left = p.signals[0];
        check.right = p.signals[1];
    }
    long step(long count) {
        const GUID id = class_id(0);
        return sim.Step(&id, 0, count, KRSIM_STEP_ALTERNATE);
    }
    void start(TKrAsio& asio) {
        ASSERT_TRUE(asio.LoadDeviceByName(L"Sim"));
        unsigned int rate = 48000;
        long bytes = 0;
        ASSERT_TRUE(asio.Init(0, 1, rate, &bytes));
        ASSERT_EQ(bytes, kFrames * 4);
        asio.SetCallback(&check_block, &check);
        ASSERT_TRUE(asio.StartCapture());
    }

    // Runs cycle() 1000 times; figures at cycle 100 and at the end must
    // match within the margins, and no more driver objects than `live` may
    // be alive after any cycle.
    void expect_flat(const char* what, const std::function<void()>& cycle, long live = 0) {
        ProcessFigures at100, at550;
        long liveMax = 0;
        for (int i = 1; i <= 1000; ++i) {
            cycle();
            if (HasFatalFailure()) return;
            const long live = live_objects();
            if (live > liveMax) liveMax = live;
            if (i == 100) at100 = ProcessFigures::now();
            if (i == 550) at550 = ProcessFigures::now();
            if (i % 50 == 0) {
                // Both records keep every line: not what is measured.
                LogCapture::clear();
                sim.ClearJournal();
            }
        }
        const ProcessFigures end = ProcessFigures::now();
        std::printf("%s x1000: at cycle 100 %s; at 550 %s; at 1000 %s; live driver objects after a cycle at most %ld\n",
                    what, at100.text().c_str(), at550.text().c_str(), end.text().c_str(), liveMax);
        EXPECT_EQ(liveMax, live);
        EXPECT_LE(end.handles - at100.handles, 20);
        EXPECT_LE(end.threads - at100.threads, 2);
        EXPECT_LE(end.privateBytes - at100.privateBytes, 1ll << 20);
    }

    RampCheck check;
};

TEST_F(Soak, AMillionSwitchesDeliverEveryBlockInOrder) {
    TKrAsio asio(&LogCapture::callback);
    start(asio);
    ASSERT_EQ(step(100000), 100000);
    const ProcessFigures warm = ProcessFigures::now();
    ASSERT_EQ(step(900000), 900000);
    const ProcessFigures end = ProcessFigures::now();
    asio.StopCapture();
    asio.ReleaseDevice();
    std::printf("1,000,000 switches: %lld blocks, %lld wrong; after 100,000 %s; after 1,000,000 %s\n",
                check.blocks.load(), check.wrong.load(), warm.text().c_str(), end.text().c_str());
    EXPECT_EQ(check.blocks.load(), 1000000);
    EXPECT_EQ(check.wrong.load(), 0) << "first wrong block: " << check.firstWrong.load();
    EXPECT_LE(end.handles - warm.handles, 5);
    EXPECT_LE(end.threads - warm.threads, 1);
    EXPECT_LE(end.privateBytes - warm.privateBytes, 1ll << 20);
    for (const LogLine& line : LogCapture::lines()) EXPECT_NE(line.level, KRASIO_LOG_ERROR) << narrow(line.text);
}

TEST_F(Soak, ConstructDestroyStaysFlat) {
    expect_flat("construct/destroy", [] { TKrAsio asio(&LogCapture::callback); });
}

TEST_F(Soak, LoadReleaseStaysFlat) {
    TKrAsio asio(&LogCapture::callback);
    expect_flat("load/release", [&] {
        ASSERT_TRUE(asio.LoadDeviceByName(L"Sim"));
        asio.ReleaseDevice();
    });
}

TEST_F(Soak, InitStopStaysFlat) {
    TKrAsio asio(&LogCapture::callback);
    ASSERT_TRUE(asio.LoadDeviceByName(L"Sim"));
    expect_flat("Init/start/8 switches/stop", [&] {
        unsigned int rate = 48000;
        long bytes = 0;
        ASSERT_TRUE(asio.Init(0, 1, rate, &bytes));
        check.blocks = 0;  // every run starts at position 0
        asio.SetCallback(&check_block, &check);
        ASSERT_TRUE(asio.StartCapture());
        ASSERT_EQ(step(8), 8);
        asio.StopCapture();
        ASSERT_EQ(check.blocks.load(), 8);
    }, 1);  // the loaded device's driver
    EXPECT_EQ(check.wrong.load(), 0);
    asio.ReleaseDevice();
}

TEST_F(Soak, ProbeStaysFlat) {
    TKrAsio asio(&LogCapture::callback);
    auto info = std::make_unique<KRASIO_DEVICE_INFO_EX>();
    expect_flat("probe", [&] {
        std::memset(info.get(), 0, sizeof *info);
        std::wcscpy(info->device.name, L"Sim");
        ASSERT_EQ(asio.GetDeviceData(info.get(), 10000), 0);
        ASSERT_EQ(info->channelCount, 2u);
    });
}

}  // namespace
}  // namespace krasio::test
