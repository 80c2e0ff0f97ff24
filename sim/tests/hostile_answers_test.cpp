// Hostile answers: raw counts, rates and sizes past the profile's checks,
// failing calls that scribble over their outputs, names longer than 32
// bytes, null time records, switches inside start(), after disposeBuffers
// and from two threads at once, and calls that throw.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "sim_test_support.h"

namespace krsim::test {
namespace {

using namespace krasio;

// What the host side sees of the switches. The vectors are guarded by the lock, while the two
// counters are atomic so that a test can read them while a switch is still inside.
struct Host {
    std::mutex lock;
    std::vector<DWORD> threads;  // of every switch
    std::vector<bool> nullRecord;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    // Not atomic and read without the lock, so it is set only while no switch is running.
    DWORD sleepMs = 0;

    void reset() {
        std::lock_guard<std::mutex> guard(lock);
        threads.clear();
        nullRecord.clear();
        inside = 0;
        mostInside = 0;
        sleepMs = 0;
    }
    void seen(bool nullTime) {
        const int now = inside.fetch_add(1) + 1;
        // Raises the high-water mark without a lock. A failed exchange reloads most, and the loop
        // ends once another thread has stored a value at least as high: with now = 2 and most = 1
        // it stores 2, and a later now = 1 changes nothing.
        for (int most = mostInside.load(); now > most && !mostInside.compare_exchange_weak(most, now);) {
        }
        // Sleeps before taking the lock, so two switches can spend this time inside together
        // instead of queueing.
        if (sleepMs != 0) Sleep(sleepMs);
        {
            std::lock_guard<std::mutex> guard(lock);
            threads.push_back(GetCurrentThreadId());
            nullRecord.push_back(nullTime);
        }
        // Counted out only after the records are stored, so once inside is back to 0 each switch
        // that entered has left its entry.
        inside.fetch_sub(1);
    }
};
// Global because the ASIO callbacks carry no context pointer through which they could find a
// fixture.
Host g_host;

void host_switch(long, ASIOBool) { g_host.seen(false); }
// Tests the pointer but never reads through it, as the simulator may be scripted to pass null.
// Only this callback can store true in nullRecord; the plain switch has no time record and stores
// false.
ASIOTime* host_switch_time(ASIOTime* time, long, ASIOBool) {
    g_host.seen(time == nullptr);
    return nullptr;
}
void host_rate(ASIOSampleRate) {}
long host_message(long, long, void*, double*) { return 0; }
ASIOCallbacks g_callbacks = {&host_switch, &host_rate, &host_message, &host_switch_time};

class KrsimHostile : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        g_host.reset();
    }
    void TearDown() override {
        // Google Test destroys the fixture's members after TearDown, so without this the driver
        // would outlive SimTest::TearDown.
        driver.reset();
        g_host.reset();
        SimTest::TearDown();
    }
    // The profile is set before the object is created and init must answer 1, so a profile that
    // makes init fail or throw cannot go through here. With buffers false, the caller makes its
    // own or does without.
    void open(const KrSimProfile& p, bool buffers = true) {
        set_profile(p);
        driver = create();
        ASSERT_TRUE(driver);
        ASSERT_EQ(driver->init(nullptr), 1);
        if (!buffers) return;
        // One buffer pair for input channel 0; with 64 frames per buffer, each ordinary switch
        // moves the clock's position by 64.
        info = {1, 0, {nullptr, nullptr}};
        ASSERT_EQ(driver->createBuffers(&info, 1, 64, &g_callbacks), ASE_OK);
    }
    // Gives the number of switches made, or -1 when the step is refused, as for a stale step
    // before buffers were ever made. With two threads the count applies to each of them.
    long step(long index, long count, unsigned long flags) {
        const GUID id = clsid();
        return sim.Step(&id, index, count, flags);
    }

    Driver driver;
    ASIOBufferInfo info{};
};

TEST_F(KrsimHostile, RawAnswersPassTheProfileChecksButNotTheDriversRules) {
    KrSimProfile p = profile();
    // The raw flags swap only the answers of the matching getters. The ordinary counts, rates and
    // sizes stay in force behind them, which is what the later checks rely on.
    p.rawChannels = 1;
    p.rawInputCount = -5;
    p.rawOutputCount = 1 << 30;
    p.rawSampleRate = 1;
    p.rawRate = std::numeric_limits<double>::quiet_NaN();
    p.rawBufferSize = 1;
    p.rawBufferMin = 4096;
    p.rawBufferMax = 16;
    p.rawBufferPreferred = 1 << 30;
    p.rawBufferGranularity = -7;
    // The latencies have no raw flag; negative values in the ordinary fields are accepted and
    // returned as they are.
    p.inputLatency = -100;
    p.outputLatency = -1;
    open(p, false);

    long in = 0, out = 0;
    ASSERT_EQ(driver->getChannels(&in, &out), ASE_OK);
    EXPECT_EQ(in, -5);
    EXPECT_EQ(out, 1 << 30);
    ASIOChannelInfo channel{};
    // The first index past the two ordinary inputs, 0 and 1, so the refusal shows that the raw
    // count of -5 plays no part in the range check.
    channel.channel = 2;
    channel.isInput = 1;
    EXPECT_EQ(driver->getChannelInfo(&channel), ASE_InvalidParameter) << "still two inputs";

    ASSERT_EQ(driver->setSampleRate(48000), ASE_OK);
    double rate = 0;
    ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
    // NaN is unequal even to itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(rate));
    long sizes[4] = {};
    ASSERT_EQ(driver->getBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]), ASE_OK);
    // The minimum, 4096, is above the maximum, 16, and the preferred size lies outside both, a mix
    // that a host has to survive.
    EXPECT_THAT(sizes, ::testing::ElementsAre(4096, 16, 1 << 30, -7));
    EXPECT_EQ(driver->getLatencies(&in, &out), ASE_OK);
    EXPECT_EQ(in, -100);
    EXPECT_EQ(out, -1);

    // What createBuffers accepts still follows the ordinary fields.
    info = {1, 0, {nullptr, nullptr}};
    // The very size that getBufferSize just named as preferred is refused, while 256 is accepted.
    EXPECT_EQ(driver->createBuffers(&info, 1, 1 << 30, &g_callbacks), ASE_InvalidMode);
    EXPECT_EQ(driver->createBuffers(&info, 1, 256, &g_callbacks), ASE_OK);
    const GUID id = clsid();
    KrSimClockInfo clock{};
    ASSERT_EQ(sim.Clock(&id, &clock), 1);
    EXPECT_EQ(clock.sampleRate, 48000) << "the clock keeps the rate set";
}

TEST_F(KrsimHostile, FailingCallsScribbleOverEveryOutput) {
    KrSimProfile p = profile();
    p.failGarbage = 1;
    p.garbageByte = 0xA5;
    for (long& f : p.fail) f = ASE_HWMalfunction;
    // Must follow the loop, which made init fail too; open() needs init to answer 1.
    p.fail[KRSIM_CALL_INIT] = 0;
    open(p, false);

    const auto all_garbage = [](const void* at, std::size_t bytes) {
        const auto* b = static_cast<const unsigned char*>(at);
        for (std::size_t i = 0; i < bytes; ++i)
            if (b[i] != 0xA5) return false;
        return true;
    };
    long a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(driver->getChannels(&a, &b), ASE_HWMalfunction);
    EXPECT_TRUE(all_garbage(&a, sizeof a) && all_garbage(&b, sizeof b));
    // Back to zero, or the garbage left by the previous call would satisfy the next check.
    a = b = 0;
    EXPECT_EQ(driver->getLatencies(&a, &b), ASE_HWMalfunction);
    EXPECT_TRUE(all_garbage(&a, sizeof a) && all_garbage(&b, sizeof b));
    a = b = 0;
    EXPECT_EQ(driver->getBufferSize(&a, &b, &c, &d), ASE_HWMalfunction);
    EXPECT_TRUE(all_garbage(&a, sizeof a) && all_garbage(&d, sizeof d));
    double rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_HWMalfunction);
    EXPECT_TRUE(all_garbage(&rate, sizeof rate));
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ(driver->getSamplePosition(&position, &stamp), ASE_HWMalfunction);
    EXPECT_TRUE(all_garbage(&position, sizeof position) && all_garbage(&stamp, sizeof stamp));
    ASIOChannelInfo channel{};
    // The caller fills in channel and isInput to say what it asks about, so they are no outputs
    // and must come back unchanged while type and name are overwritten.
    channel.channel = 1;
    channel.isInput = 1;
    EXPECT_EQ(driver->getChannelInfo(&channel), ASE_HWMalfunction);
    EXPECT_EQ(channel.channel, 1);
    EXPECT_EQ(channel.isInput, 1);
    EXPECT_TRUE(all_garbage(&channel.type, sizeof channel.type));
    EXPECT_TRUE(all_garbage(channel.name, 32));
    EXPECT_EQ(channel.name[32], 0) << "no further than the standard name";
    // The same split holds here: isInput and channelNum belong to the caller, and only the two
    // buffer pointers of each entry are scribbled over.
    ASIOBufferInfo infos[2] = {{1, 0, {nullptr, nullptr}}, {1, 1, {nullptr, nullptr}}};
    EXPECT_EQ(driver->createBuffers(infos, 2, 256, &g_callbacks), ASE_HWMalfunction);
    EXPECT_TRUE(all_garbage(infos[0].buffers, sizeof infos[0].buffers));
    EXPECT_TRUE(all_garbage(infos[1].buffers, sizeof infos[1].buffers));
    EXPECT_EQ(infos[1].channelNum, 1);

    // Off, a failing call leaves its outputs alone.
    p.failGarbage = 0;
    set_profile(p);
    a = b = 7;
    EXPECT_EQ(driver->getChannels(&a, &b), ASE_HWMalfunction);
    EXPECT_EQ(a, 7);
}

TEST_F(KrsimHostile, NamesRunPastThirtyTwoBytesAsFarAsScripted) {
    KrSimProfile p = profile();
    std::memset(p.driverName, 'D', sizeof p.driverName);  // unterminated
    std::memset(p.inputs[1].name, 'C', sizeof p.inputs[1].name);
    // A count above 32 makes the call write the first 32 bytes of the name, then '~' up to the
    // count.
    p.driverNameBytes = KRSIM_MAX_DRIVER_NAME_BYTES;
    p.channelNameBytes = KRSIM_MAX_CHANNEL_NAME_BYTES;
    open(p, false);

    // The 8 spare bytes start as zero, so a zero at the index equal to the count shows that the
    // write stopped there.
    char name[KRSIM_MAX_DRIVER_NAME_BYTES + 8];
    std::memset(name, 0, sizeof name);
    driver->getDriverName(name);
    EXPECT_EQ(std::string(name, 32), std::string(32, 'D'));
    EXPECT_EQ(std::string(name + 32, KRSIM_MAX_DRIVER_NAME_BYTES - 32), std::string(KRSIM_MAX_DRIVER_NAME_BYTES - 32, '~'));
    EXPECT_EQ(name[KRSIM_MAX_DRIVER_NAME_BYTES], 0);

    ASIOChannelInfo channel;
    std::memset(&channel, 0, sizeof channel);
    channel.channel = 1;
    channel.isInput = 1;
    ASSERT_EQ(driver->getChannelInfo(&channel), ASE_OK);
    EXPECT_EQ(std::string(channel.name, 32), std::string(32, 'C'));
    // Covers bytes 32 to 511 of the name, the stretch past the standard 32.
    EXPECT_EQ(std::string(channel.name + 32, 480), std::string(480, '~'));

    // A short count writes only that many bytes.
    p.channelNameBytes = 4;
    set_profile(p);
    // Eight marker bytes against a count of 4: the first four become C, the other four stay x, and
    // no terminator is added.
    std::memset(channel.name, 'x', 8);
    ASSERT_EQ(driver->getChannelInfo(&channel), ASE_OK);
    EXPECT_EQ(std::string(channel.name, 8), "CCCCxxxx");

    const GUID id = clsid();
    p.channelNameBytes = KRSIM_MAX_CHANNEL_NAME_BYTES + 1;
    EXPECT_EQ(sim.SetProfile(&id, &p), 0);
    // Put back within its limit, so the second refusal can only come from driverNameBytes.
    p.channelNameBytes = 0;
    p.driverNameBytes = KRSIM_MAX_DRIVER_NAME_BYTES + 1;
    EXPECT_EQ(sim.SetProfile(&id, &p), 0);
}

TEST_F(KrsimHostile, SwitchesWithANullTimeRecord) {
    KrSimProfile p = profile();
    p.nullTimeRecord = 1;
    open(p);
    // The driver was never started, so the step asks for switches at any time.
    ASSERT_EQ(step(0, 2, KRSIM_STEP_ALTERNATE | KRSIM_STEP_ANYTIME), 2);
    std::lock_guard<std::mutex> guard(g_host.lock);
    EXPECT_THAT(g_host.nullRecord, ::testing::ElementsAre(true, true));
}

TEST_F(KrsimHostile, StartSwitchesOnTheHostsThreadBeforeItReturns) {
    KrSimProfile p = profile();
    p.switchesInStart = 3;
    open(p);
    ASSERT_EQ(driver->start(), ASE_OK);
    {
        std::lock_guard<std::mutex> guard(g_host.lock);
        // The ids equal the test's own thread, so the switches ran inside the start() call and not
        // on a thread of the simulator.
        EXPECT_THAT(g_host.threads, ::testing::ElementsAre(GetCurrentThreadId(), GetCurrentThreadId(),
                                                          GetCurrentThreadId()));
    }
    const GUID id = clsid();
    KrSimClockInfo clock{};
    ASSERT_EQ(sim.Clock(&id, &clock), 1);
    EXPECT_EQ(clock.switches, 3);
    EXPECT_EQ(clock.position, 3 * 64);
    EXPECT_EQ(clock.running, 1);
    EXPECT_EQ(step(0, 1, 0), 1) << "the clock still runs";
    EXPECT_EQ(driver->stop(), ASE_OK);
    const GUID bad = clsid();
    p.switchesInStart = KRSIM_MAX_START_SWITCHES + 1;
    EXPECT_EQ(sim.SetProfile(&bad, &p), 0);
}

TEST_F(KrsimHostile, StaleSwitchesAfterDisposeCallTheCopiedCallbacks) {
    KrSimProfile p = profile();
    open(p, false);
    EXPECT_EQ(step(0, 1, KRSIM_STEP_STALE), -1) << "no buffers were ever made";
    info = {1, 0, {nullptr, nullptr}};
    // A copy local to the test, so that it can be wiped without touching g_callbacks, which the
    // other tests share.
    ASIOCallbacks callbacks = g_callbacks;
    ASSERT_EQ(driver->createBuffers(&info, 1, 64, &callbacks), ASE_OK);
    ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
    // If the simulator kept only the address of this record, the stale switches below would call
    // through null pointers.
    std::memset(&callbacks, 0, sizeof callbacks);  // the host's record is gone
    // Asking for switches at any time is not enough once the buffers are disposed; only the stale
    // flag gets through.
    EXPECT_EQ(step(0, 1, KRSIM_STEP_ANYTIME), -1);
    EXPECT_EQ(step(0, 4, KRSIM_STEP_STALE | KRSIM_STEP_ALTERNATE), 4);
    {
        std::lock_guard<std::mutex> guard(g_host.lock);
        EXPECT_EQ(g_host.threads.size(), 4u);
    }
    const GUID id = clsid();
    KrSimClockInfo clock{};
    ASSERT_EQ(sim.Clock(&id, &clock), 1);
    EXPECT_EQ(clock.position, 0) << "stale switches advance nothing";
    EXPECT_EQ(clock.frames, 0);
}

// A stale switch still inside the host when new buffers are made: the
// halves are made only once it has left, since switches read them unlocked.
TEST_F(KrsimHostile, CreateBuffersWaitsForAStaleSwitchStillInside) {
    KrSimProfile p = profile();
    open(p, false);
    info = {1, 0, {nullptr, nullptr}};
    ASIOCallbacks callbacks = g_callbacks;
    ASSERT_EQ(driver->createBuffers(&info, 1, 64, &callbacks), ASE_OK);
    ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
    // Keeps the stale switch inside the host long enough for createBuffers to be called while it
    // is there.
    g_host.sleepMs = 300;
    // Neither a refusal (-1) nor the expected count of 1, so the final check shows that the step
    // really returned.
    long made = -2;
    std::thread stale([&] { made = step(0, 1, KRSIM_STEP_STALE); });
    // Waits up to 10000 sleeps of at least 1 ms each; calling createBuffers before the switch is
    // inside would test nothing.
    for (int spin = 0; spin < 10000 && g_host.inside.load() == 0; ++spin) Sleep(1);
    ASSERT_EQ(g_host.inside.load(), 1) << "the stale switch reached the host";
    info = {1, 0, {nullptr, nullptr}};
    EXPECT_EQ(driver->createBuffers(&info, 1, 64, &callbacks), ASE_OK);
    // The count drops only at the end of seen(), after the 300 ms sleep, so a zero here means that
    // createBuffers waited the switch out.
    EXPECT_EQ(g_host.inside.load(), 0) << "createBuffers returned while the stale switch was still inside";
    stale.join();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(KrsimHostile, TwoThreadsSwitchTheSameObjectAtOnce) {
    KrSimProfile p = profile();
    open(p);
    g_host.sleepMs = 2;  // long enough for the two to overlap
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "not running");
        g_host.reset();
        // Set again because reset() has just cleared it.
        g_host.sleepMs = 2;
        if (running) { ASSERT_EQ(driver->start(), ASE_OK); }
        // Each thread makes 20 switches, so 40 in all, and neither of them is the calling thread.
        EXPECT_EQ(step(0, 20, KRSIM_STEP_TWO_THREADS | KRSIM_STEP_ALTERNATE), 40);
        std::lock_guard<std::mutex> guard(g_host.lock);
        const std::set<DWORD> threads(g_host.threads.begin(), g_host.threads.end());
        EXPECT_EQ(threads.size(), 2u);
        EXPECT_EQ(threads.count(GetCurrentThreadId()), 0u);
        // Printed, not checked: whether the two overlap depends on how the system schedules them.
        std::printf("two-thread switches: at most %d at once\n", g_host.mostInside.load());
    }
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(KrsimHostile, ScriptedCallsThrowThroughTheInterface) {
    KrSimProfile p = profile();
    // One bit per call number; the calls whose bit is clear answer normally, as getLatencies does
    // below.
    p.throwCalls = (1u << KRSIM_CALL_GET_CHANNELS) | (1u << KRSIM_CALL_INIT);
    set_profile(p);
    driver = create();
    ASSERT_TRUE(driver);
    long in = 0, out = 0;
    // Caught by hand because EXPECT_THROW checks only the type, and the message matters here too.
    try {
        driver->getChannels(&in, &out);
        ADD_FAILURE() << "getChannels did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "krsim: scripted exception");
    }
    EXPECT_THROW(driver->init(nullptr), std::runtime_error);
    EXPECT_EQ(driver->getLatencies(&in, &out), ASE_OK) << "other calls answer";
    p.throwKind = KRSIM_THROW_INT;
    set_profile(p);
    EXPECT_THROW(driver->getChannels(&in, &out), int);
    const std::vector<std::string> lines = calls();
    // One entry from the runtime_error round and one from the int round.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "getChannels"), 2) << "journaled before throwing";

    const GUID id = clsid();
    // The bit just past the last call number, which the profile check refuses.
    p.throwCalls = 1u << KRSIM_CALL_COUNT;
    EXPECT_EQ(sim.SetProfile(&id, &p), 0);
    // Cleared so that the next refusal can only be due to throwKind.
    p.throwCalls = 0;
    p.throwKind = KRSIM_THROW_HANDLED + 1;
    EXPECT_EQ(sim.SetProfile(&id, &p), 0);
}

// A driver that handles its own exceptions (a C++ one caught, a structured
// one in a frame handler of its own) answers as usual.
TEST_F(KrsimHostile, HandledExceptionsStayInsideTheDriver) {
    KrSimProfile p = profile();
    p.throwCalls = 1u << KRSIM_CALL_GET_CHANNELS;
    // The same call bit as in the previous test; only the kind decides whether the exception
    // reaches the caller.
    p.throwKind = KRSIM_THROW_HANDLED;
    set_profile(p);
    driver = create();
    ASSERT_TRUE(driver);
    long in = 0, out = 0;
    EXPECT_EQ(driver->getChannels(&in, &out), ASE_OK);
    EXPECT_EQ(in, p.inputCount);
}

}  // namespace
}  // namespace krsim::test
