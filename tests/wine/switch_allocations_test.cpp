// The buffer switch allocates nothing: krasio.dll's own imports of every
// allocation function are counted (import address table hooks) while the
// simulated driver makes 100,000 switches with the data callback attached,
// on Init's streams and on InitStream's.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "import_counter.h"
#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

std::atomic<long> g_blocks{0};
void on_block(const unsigned char*, long, void*) { g_blocks.fetch_add(1, std::memory_order_relaxed); }

class SwitchAllocations : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"Sim", L"Sim");
    }
    long step(long count, unsigned long flags = KRSIM_STEP_ALTERNATE) {
        const GUID id = class_id(0);
        return sim.Step(&id, 0, count, flags);
    }
};

TEST_F(SwitchAllocations, NoneAcrossAHundredThousandSwitches) {
    // Several paths of the switch: time info or plain bufferSwitch (which
    // asks getSamplePosition), output-ready, mono and stereo, two formats.
    // Streams of InitStream too: eight channels (one twice) in a wide format.
    const struct {
        const char* what;
        long switchCall, type, left, right;
        unsigned format;  // 0: Init(left, right); else InitStream of kStream
    } cases[] = {
        {"stereo Int32LSB, time info", KRSIM_SWITCH_TIME_INFO, 18, 0, 1, 0},
        {"mono Int24MSB, plain bufferSwitch", KRSIM_SWITCH_PLAIN, 1, 1, -1, 0},
        {"stereo Float32LSB from one channel", KRSIM_SWITCH_TIME_INFO, 19, 0, 0, 0},
        {"8-channel stream of Int24MSB as 24-bit", KRSIM_SWITCH_TIME_INFO, 1, 0, 0, KRASIO_FORMAT_INT24},
        {"8-channel stream of Int32LSB as float, plain bufferSwitch", KRSIM_SWITCH_PLAIN, 18, 0, 0,
         KRASIO_FORMAT_FLOAT32},
    };
    const int kStream[8] = {7, 6, 5, 4, 3, 2, 1, 7};
    const HMODULE dll = GetModuleHandleW(L"krasio.dll");
    ASSERT_NE(dll, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KrSimProfile p = profile(0);
        p.switchCall = c.switchCall;
        p.inputCount = 8;
        for (long i = 0; i < p.inputCount; ++i) p.inputs[i].type = c.type;
        p.bufferPreferred = 64;
        set_profile(0, p);

        auto asio = std::make_unique<TKrAsio>(&LogCapture::callback);
        ASSERT_TRUE(asio->LoadDeviceByName(L"Sim"));
        AllocationCounter counter(dll);
        ASSERT_FALSE(counter.hooked().empty());
        unsigned int rate = 48000;
        long bytes = 0;
        if (c.format == 0) {
            ASSERT_TRUE(asio->Init(c.left, c.right, rate, &bytes));
        } else {
            KRASIO_STREAM_CONFIG config{};
            config.size = sizeof(config);
            config.format = c.format;
            config.frequency = rate;
            config.channelCount = 8;
            for (int i = 0; i < 8; ++i) config.channels[i] = kStream[i];
            KRASIO_STREAM_INFO info{};
            info.size = sizeof(info);
            ASSERT_TRUE(asio->InitStream(&config, &info));
        }
        // The hooks are live: Init allocates the working memory through them.
        EXPECT_GT(counter.count(), 0) << "Init allocated nothing through the hooked imports";
        asio->SetCallback(&on_block, nullptr);
        ASSERT_TRUE(asio->StartCapture());
        ASSERT_EQ(step(100), 100);  // warm up

        counter.reset();
        g_blocks = 0;
        ASSERT_EQ(step(100000), 100000);
        const long long allocations = counter.count();
        std::printf("%s: %ld blocks, %lld allocations in krasio.dll (%s); hooked %zu imports\n", c.what,
                    g_blocks.load(), allocations, counter.breakdown().c_str(), counter.hooked().size());
        EXPECT_EQ(g_blocks.load(), 100000);
        EXPECT_EQ(allocations, 0) << counter.breakdown();
        asio->StopCapture();
        asio->ReleaseDevice();
        asio.reset();
    }
}

}  // namespace
}  // namespace krasio::test
