// Stream faults of the capture side: sample positions that jump, repeat or
// step back; driver requests sent from inside a switch or from a plain
// thread; a clock that stops delivering and resumes; calls that take a
// chosen time.
#include <atomic>
#include <mutex>

#include "krsim_reference.h"
#include "sim_test_support.h"

namespace krsim::test {
namespace {

using namespace krasio;
namespace ref = krsim::reference;

// One event the test host saw, in order: a switch or a driver request.
struct Event {
    enum Kind { Switch, Message, RateChange } kind = Switch;
    long index = 0;            // Switch: half
    long long position = -1;   // Switch: time record's sample position
    unsigned long flags = 0;   // Switch: time record's flags
    std::vector<unsigned char> half;  // Switch: the first descriptor's half
    long selector = 0, value = 0;     // Message
    double rate = 0;                  // RateChange
    DWORD thread = 0;
};

// ASIO callbacks carry no context pointer, so what the host sees goes through one global of this
// type. The lock covers the event list, which driver threads append to while the test reads. The
// switch callback reads info and halfBytes without it, so they may change only while no switch can
// run.
struct Host {
    std::mutex lock;
    std::vector<Event> events;
    const ASIOBufferInfo* info = nullptr;
    std::size_t halfBytes = 0;
    std::atomic<long> switches{0};

    // Runs on the thread that made the callback, so the stamp tells the switch thread from a plain
    // one.
    void add(Event e) {
        e.thread = GetCurrentThreadId();
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(std::move(e));
    }
    std::vector<Event> snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    void reset() {
        std::lock_guard<std::mutex> guard(lock);
        events.clear();
        info = nullptr;
        halfBytes = 0;
        switches = 0;
    }
};
Host g_host;

// Copies what the time record and the buffer hold now, because later switches reuse both halves.
// The event is stored before the counter goes up, so whoever sees the count finds the event as
// well.
ASIOTime* host_switch_time(ASIOTime* time, long index, ASIOBool) {
    Event e;
    e.index = index;
    // Joins the two 32-bit words: hi 1 and lo 0 give 4294967296.
    e.position = (static_cast<long long>(time->timeInfo.samplePosition.hi) << 32) | time->timeInfo.samplePosition.lo;
    e.flags = time->timeInfo.flags;
    if (g_host.info != nullptr && (index == 0 || index == 1)) {
        const auto* bytes = static_cast<const unsigned char*>(g_host.info->buffers[index]);
        e.half.assign(bytes, bytes + g_host.halfBytes);
    }
    g_host.add(std::move(e));
    g_host.switches.fetch_add(1);
    return nullptr;
}
// The plain callback has no time record to note, so it just counts; the test without the other
// callbacks relies on it.
void host_switch(long, ASIOBool) { g_host.switches.fetch_add(1); }
void host_rate(ASIOSampleRate rate) {
    Event e;
    e.kind = Event::RateChange;
    e.rate = rate;
    g_host.add(e);
}
// Answers 1 to a reset request and 0 to the rest, which lets a test that sends other messages
// after a reset tell the last answer from the first.
long host_message(long selector, long value, void*, double*) {
    Event e;
    e.kind = Event::Message;
    e.selector = selector;
    e.value = value;
    g_host.add(e);
    return selector == kAsioResetRequest ? 1 : 0;
}
ASIOCallbacks g_callbacks = {&host_switch, &host_rate, &host_message, &host_switch_time};

class KrsimStreamFaults : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        g_host.reset();
    }
    void TearDown() override {
        // The driver goes first: it needs the module and COM, both of which the base class lets go
        // of. The global's pointer to info is cleared before the fixture that holds it dies.
        driver.reset();
        g_host.reset();
        SimTest::TearDown();
    }

    // Input 0 as a ramp of 32-bit samples, 48 kHz, stepped unless changed.
    KrSimProfile stream_profile() {
        KrSimProfile p = profile();
        p.initialRate = 48000;
        // On a ramp neighbouring samples differ, so the bytes of a half tell which position they
        // were made for.
        p.signals[0] = ref::ramp(0.0, 1.0 / 65536);
        return p;
    }
    // The profile is stored before the object is created, since creation already depends on it,
    // for instance on its delay. The host's descriptor and half size are in place before
    // createBuffers hands the callbacks over. A failed assertion leaves just this helper; the
    // calling test goes on.
    void open(const KrSimProfile& p, long frames) {
        set_profile(p);
        driver = create();
        ASSERT_TRUE(driver);
        ASSERT_EQ(driver->init(nullptr), 1);
        info = {1, 0, {nullptr, nullptr}};
        g_host.info = &info;
        g_host.halfBytes = static_cast<std::size_t>(frames) * 4;
        ASSERT_EQ(driver->createBuffers(&info, 1, frames, &g_callbacks), ASE_OK);
    }
    // Returns the number of switches made. With KRSIM_STEP_ANYTIME the tests can step after
    // createBuffers without calling start first.
    long step(long count) {
        const GUID id = clsid();
        return sim.Step(&id, 0, count, KRSIM_STEP_ALTERNATE | KRSIM_STEP_ANYTIME);
    }
    KrSimClockInfo clock() {
        KrSimClockInfo c{};
        const GUID id = clsid();
        EXPECT_EQ(sim.Clock(&id, &c), 1);
        return c;
    }
    static std::vector<Event> of_kind(const std::vector<Event>& all, Event::Kind kind) {
        std::vector<Event> out;
        for (const Event& e : all)
            if (e.kind == kind) out.push_back(e);
        return out;
    }

    Driver driver;
    ASIOBufferInfo info{};
};

TEST_F(KrsimStreamFaults, SamplePositionsFollowTheScriptedFaultAndTheSamplesFollowThem) {
    const long frames = 64;
    // Positions advance by 64 a switch until the fault. A shift of 100 at switch 3 gives 192 + 100
    // = 292, and the offset stays; 64 - 1000 at switch 1 is held at 0 and counting goes on from
    // there. An advance of 128 from switch 2 on replaces the period: 64 + 128 = 192, then 320. A
    // repeat at switch 4 gives 192 again and leaves later positions one period behind.
    const struct {
        const char* what;
        long kind, at, offset;
        std::vector<long long> positions;  // of switches 0..7
    } cases[] = {
        {"none", KRSIM_POSITION_NONE, 0, 0, {0, 64, 128, 192, 256, 320, 384, 448}},
        {"skip 100 frames once", KRSIM_POSITION_SHIFT, 3, 100, {0, 64, 128, 292, 356, 420, 484, 548}},
        {"step back 32 once", KRSIM_POSITION_SHIFT, 3, -32, {0, 64, 128, 160, 224, 288, 352, 416}},
        {"a shift below zero stops at zero", KRSIM_POSITION_SHIFT, 1, -1000, {0, 0, 64, 128, 192, 256, 320, 384}},
        {"a doubled period in the halves", KRSIM_POSITION_ADVANCE, 2, 128, {0, 64, 192, 320, 448, 576, 704, 832}},
        {"a stalled position", KRSIM_POSITION_ADVANCE, 5, 0, {0, 64, 128, 192, 256, 256, 256, 256}},
        {"a repeated block", KRSIM_POSITION_REPEAT, 4, 0, {0, 64, 128, 192, 192, 256, 320, 384}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.Reset();
        g_host.reset();
        driver.reset();
        KrSimProfile p = stream_profile();
        p.positionFault = c.kind;
        p.positionFaultSwitch = c.at;
        p.positionFrames = c.offset;
        // Keeps all eight blocks, so that the oldest can still be looked up after the last switch.
        p.historyBlocks = 8;
        open(p, frames);
        ASSERT_EQ(step(8), 8);
        const std::vector<Event> seen = of_kind(g_host.snapshot(), Event::Switch);
        ASSERT_EQ(seen.size(), 8u);
        for (std::size_t k = 0; k < seen.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(seen[k].position, c.positions[k]);
            EXPECT_EQ(seen[k].flags & 2u, 2u) << "kSamplePositionValid";
            // The expected samples come from the reference at the faulted position, not at k times
            // 64: data and reported position must move together.
            EXPECT_EQ(seen[k].half, ref::block(p.signals[0], ASIOSTInt32LSB, 48000, c.positions[k], frames));
            KrSimBlock block{};
            const GUID id = clsid();
            // History counts back from the newest block: switch 7 is at 0 and switch 0 at 7. No
            // sample buffer is passed, as just the block's description is wanted.
            ASSERT_GT(sim.History(&id, 0, static_cast<long>(7 - k), &block, nullptr, 0), 0);
            EXPECT_EQ(block.position, c.positions[k]);
        }
        EXPECT_EQ(clock().blockPosition, c.positions[7]);
    }
}

TEST_F(KrsimStreamFaults, AnInvalidPositionClearsOnlyItsFlag) {
    KrSimProfile p = stream_profile();
    p.positionInvalid = 1;
    open(p, 64);
    ASSERT_EQ(step(2), 2);
    const std::vector<Event> seen = of_kind(g_host.snapshot(), Event::Switch);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].flags, 1u | 4u) << "system time and rate valid, position not";
    // The position is still filled in, 64 for the second switch; a host has to go by the flag.
    EXPECT_EQ(seen[1].position, 64);
}

TEST_F(KrsimStreamFaults, ProfileChecksRefuseFaultsThatCannotBeMade) {
    const struct {
        const char* what;
        void (*change)(KrSimProfile&);
    } refused[] = {
        {"unknown kind", [](KrSimProfile& p) { p.positionFault = 4; }},
        {"advance at switch 0", [](KrSimProfile& p) { p.positionFault = KRSIM_POSITION_ADVANCE; }},
        {"negative advance",
         [](KrSimProfile& p) {
             p.positionFault = KRSIM_POSITION_ADVANCE;
             p.positionFaultSwitch = 2;
             p.positionFrames = -1;
         }},
        {"repeat at switch 0", [](KrSimProfile& p) { p.positionFault = KRSIM_POSITION_REPEAT; }},
        {"negative fault switch", [](KrSimProfile& p) { p.positionFaultSwitch = -1; }},
        {"negative request switch", [](KrSimProfile& p) { p.requestSwitch = -1; }},
        {"too many requests", [](KrSimProfile& p) { p.requestCount = KRSIM_MAX_QUESTIONS + 1; }},
        {"negative stall", [](KrSimProfile& p) { p.stallAfter = -1; }},
        {"resume beyond the limit", [](KrSimProfile& p) { p.stallResumeMs = KRSIM_MAX_DELAY_MS + 1; }},
        {"negative delay", [](KrSimProfile& p) { p.delayMs[KRSIM_CALL_STOP] = -1; }},
        {"creation delay beyond the limit", [](KrSimProfile& p) { p.delayCreateMs = KRSIM_MAX_DELAY_MS + 1; }},
        {"negative release delay", [](KrSimProfile& p) { p.delayReleaseMs = -5; }},
        {"reserved bits of the floating-point state", [](KrSimProfile& p) { p.switchFloatState = 0x10000; }},
    };
    const GUID id = clsid();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        KrSimProfile p = profile();
        c.change(p);
        EXPECT_EQ(sim.SetProfile(&id, &p), 0);
    }
}

TEST_F(KrsimStreamFaults, RequestsReachTheHostAtTheirSwitchBeforeItsCallback) {
    for (const bool fromThread : {false, true}) {
        SCOPED_TRACE(fromThread ? "from a plain thread" : "on the switch thread");
        sim.Reset();
        g_host.reset();
        driver.reset();
        KrSimProfile p = stream_profile();
        p.requestSwitch = 2;
        p.requestCount = 3;
        p.requests[0] = {kAsioResetRequest, 0};
        p.requests[1] = {kAsioBufferSizeChange, 512};
        p.requests[2] = {kAsioLatenciesChanged, 0};
        p.rateChange = 96000;
        p.requestFromThread = fromThread ? 1 : 0;
        open(p, 64);
        ASSERT_EQ(step(4), 4);

        const std::vector<Event> seen = g_host.snapshot();
        // Four switches, three messages and one rate change. An extra message, say from
        // createBuffers, would break the count.
        ASSERT_EQ(seen.size(), 8u);
        const Event::Kind order[] = {Event::Switch,  Event::Switch,     Event::Message, Event::Message,
                                     Event::Message, Event::RateChange, Event::Switch,  Event::Switch};
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].kind, order[i]) << "event " << i;
        EXPECT_EQ(seen[2].selector, kAsioResetRequest);
        EXPECT_EQ(seen[3].selector, kAsioBufferSizeChange);
        EXPECT_EQ(seen[3].value, 512);
        EXPECT_EQ(seen[4].selector, kAsioLatenciesChanged);
        EXPECT_EQ(seen[5].rate, 96000);
        EXPECT_EQ(seen[6].position, 128) << "the switch of the requests still comes";
        const DWORD switchThread = seen[6].thread;
        for (std::size_t i = 2; i < 6; ++i) {
            if (fromThread) {
                EXPECT_NE(seen[i].thread, switchThread);
                EXPECT_NE(seen[i].thread, GetCurrentThreadId());
            } else {
                EXPECT_EQ(seen[i].thread, switchThread);
            }
        }
        const KrSimClockInfo c = clock();
        // Three messages plus the rate change. The last message was answered 0, although the reset
        // before it got 1.
        EXPECT_EQ(c.requestsSent, 4);
        EXPECT_EQ(c.lastRequestAnswer, 0) << "the host answered 0 to the last message";

        // Once per start: a new run sends them again at its switch 2.
        ASSERT_EQ(driver->start(), ASE_OK);
        // start sets the count back to 0 and the switches count from 0 again, so three steps reach
        // switch 2 and send all four.
        EXPECT_EQ(clock().requestsSent, 0);
        const GUID id = clsid();
        ASSERT_EQ(sim.Step(&id, 0, 3, KRSIM_STEP_ALTERNATE), 3);
        EXPECT_EQ(clock().requestsSent, 4);
        EXPECT_EQ(driver->stop(), ASE_OK);
    }
}

TEST_F(KrsimStreamFaults, RequestsWithoutHostCallbacksAreSkipped) {
    KrSimProfile p = stream_profile();
    p.requestCount = 1;
    p.requests[0] = {kAsioResyncRequest, 0};
    p.rateChange = 44100;
    set_profile(p);
    driver = create();
    ASSERT_EQ(driver->init(nullptr), 1);
    // Just the plain switch callback is given, which is why open, with its full set, is not used
    // here. A request that has no callback to go to is not counted as sent, and the switches still
    // arrive through host_switch.
    ASIOCallbacks bare = {&host_switch, nullptr, nullptr, nullptr};
    info = {1, 0, {nullptr, nullptr}};
    ASSERT_EQ(driver->createBuffers(&info, 1, 64, &bare), ASE_OK);
    ASSERT_EQ(step(2), 2);
    EXPECT_EQ(clock().requestsSent, 0);
    EXPECT_EQ(g_host.switches, 2);
}

TEST_F(KrsimStreamFaults, AStalledClockStaysRunningAndResumesWhenScripted) {
    KrSimProfile p = stream_profile();
    p.clockMode = KRSIM_CLOCK_FREE;
    p.freeRunLimit = 40;
    p.stallAfter = 10;
    open(p, 64);
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(eventually([&] { return clock().stalled == 1; }));
    EXPECT_EQ(clock().running, 1);
    // A test may still step a stalled driver. The clock's thread serves the
    // steps: it made no switch of its own since the stall.
    const GUID id = clsid();
    EXPECT_EQ(sim.Step(&id, 0, 2, KRSIM_STEP_ALTERNATE), 2);
    // 10 before the stall and the 2 steps; a switch made by the clock itself would push the count
    // beyond 12.
    EXPECT_EQ(clock().switches, 12);
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(clock().running, 0);

    // Resuming after 150 ms: the free clock makes the rest of its switches.
    p.stallResumeMs = 150;
    // The driver object is still alive and its buffers stay in place; the changed profile takes
    // effect with the next start.
    set_profile(p);
    // Counted from before the start (the free clock reaches its stall at
    // once): a lower bound that a late look at the stall cannot shorten.
    // The stall itself is not waited for: a look that came after its 150 ms
    // would wait for ever.
    const ULONGLONG began = GetTickCount64();
    ASSERT_EQ(driver->start(), ASE_OK);
    // The free run limit: 10 switches before the stall and 30 after it.
    ASSERT_TRUE(eventually([&] { return clock().switches == 40; }));
    EXPECT_GE(GetTickCount64() - began, 100u) << "resumed long before its time";
    EXPECT_EQ(clock().stalled, 0);
    EXPECT_EQ(driver->stop(), ASE_OK);
}

TEST_F(KrsimStreamFaults, APacedClockStallsToo) {
    KrSimProfile p = stream_profile();
    p.clockMode = KRSIM_CLOCK_PACED;
    p.stallAfter = 3;
    open(p, 64);  // 1.3 ms periods
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(eventually([&] { return clock().stalled == 1; }));
    // Served by the stalled clock's thread, which makes none of its own.
    const GUID id = clsid();
    EXPECT_EQ(sim.Step(&id, 0, 1, KRSIM_STEP_ALTERNATE), 1);
    EXPECT_EQ(clock().switches, 4);
    // Called without stop: disposing has to cope with a clock that is running but stalled.
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// Lower bounds only: a sleep lasts at least its time, however busy the machine.
TEST_F(KrsimStreamFaults, SlowCallsTakeAtLeastTheirTime) {
    KrSimProfile p = stream_profile();
    p.delayCreateMs = 120;
    p.delayReleaseMs = 120;
    p.delayMs[KRSIM_CALL_STOP] = 120;
    p.delayMs[KRSIM_CALL_DISPOSE_BUFFERS] = 120;
    p.delayMs[KRSIM_CALL_GET_CHANNELS] = 120;
    // Measures with GetTickCount64, whose steps of 10 to 16 ms are why calls of 120 ms are held
    // against 100.
    const auto timed = [](const std::function<void()>& body) {
        const ULONGLONG began = GetTickCount64();
        body();
        return GetTickCount64() - began;
    };
    EXPECT_GE(timed([&] { open(p, 64); }), 100u) << "creation";
    long in = 0, out = 0;
    EXPECT_GE(timed([&] { EXPECT_EQ(driver->getChannels(&in, &out), ASE_OK); }), 100u);
    EXPECT_EQ(in, 2);
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_GE(timed([&] { EXPECT_EQ(driver->stop(), ASE_OK); }), 100u);
    EXPECT_GE(timed([&] { EXPECT_EQ(driver->disposeBuffers(), ASE_OK); }), 100u);
    // The fixture holds the one reference, so this reset is the final release and has to carry its
    // delay. No object may be alive afterwards.
    EXPECT_GE(timed([&] { driver.reset(); }), 100u) << "the final release";
    EXPECT_EQ(sim.LiveObjects(), 0);
}

}  // namespace
}  // namespace krsim::test
