// The driver callbacks called directly, as a driver's thread would, on an
// instance set up against the simulated driver; and the working-memory
// allocation of Init.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "drivers/process_device.h"
#include "switch/driver_callbacks.h"
#include "core/instance.h"
#include "core/reentry_guard.h"
#include "krasio.h"
#include "sim_fixture.h"

namespace krasio {
namespace {

using test::LogCapture;
using test::LogLine;

// What the data callback saw.
struct Received {
    int blocks = 0;
    long frames = 0;
    void* userData = nullptr;
    // A copy, so tests can compare the block's bytes after the switch has returned.
    std::vector<unsigned char> last;
    bool throwNext = false;
};

void receive(const unsigned char* block, long frames, void* userData) {
    auto* r = static_cast<Received*>(userData);
    ++r->blocks;
    r->frames = frames;
    r->userData = userData;
    // Four bytes per frame are two 16-bit samples. The length holds because ready() initialises
    // stereo; a mono block has two bytes per frame, and this would read past its end.
    r->last.assign(block, block + 4 * frames);
    // Thrown after the record is made, so a block whose callback throws still counts in blocks.
    if (r->throwNext) throw std::runtime_error("boom");
}

// Fixture for driving the callbacks from the test's own thread. ready() brings an instance up
// against the simulated driver, and the tests then call the switch functions themselves and look
// at received, the log and the driver's call counts.
class Callbacks : public test::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(1, L"Sim", L"Sim");
    }
    void TearDown() override {
        // The instance goes before the base class tears down. Destroying it also empties
        // processDevice.served, which CallbacksWithoutInstance needs to find null.
        asio.reset();
        SimTest::TearDown();
    }
    // Loads, initialises (stereo on channels 0 and 1) and optionally starts.
    void ready(bool start) {
        asio = std::make_unique<TKrAsio>(&LogCapture::callback);
        EXPECT_TRUE(asio->LoadDeviceByName(L"Sim"));
        unsigned int rate = 48000;
        long bytes = 0;
        EXPECT_TRUE(asio->Init(0, 1, rate, &bytes));
        // Set after Init, because Init drops a receiver set earlier.
        asio->SetCallback(&receive, &received);
        if (start) { EXPECT_TRUE(asio->StartCapture()); }
        // Setup messages are discarded so that tests can compare the whole log with what their own
        // switches wrote.
        LogCapture::clear();
    }
    // The instance the callbacks serve (set by StartCapture).
    Instance& active() {
        Instance* self = processDevice.served.load();
        // The slot is empty until StartCapture has been called, so a test that asks too early
        // stops here instead of dereferencing null.
        if (self == nullptr) throw std::logic_error("no active instance");
        return *self;
    }
    // Members are destroyed in reverse order, received before asio. The reset in TearDown ends the
    // instance while the Received it points to still exists.
    std::unique_ptr<TKrAsio> asio;
    Received received;
};

// The answers by the selectors' numbers, as a driver sends them (not by the
// names the callback itself switches on).
TEST(AsioMessage, AnswersWhatTheHostSupports) {
    // Selector 1 asks whether the selector in `value` is answered.
    const long answered[] = {2, 3, 5, 6, 7, 8, 10};
    // The range runs past both ends of the list and includes the gaps at 4 and 9, so a callback
    // that says yes too freely fails as well.
    for (long value = -2; value <= 16; ++value) {
        const bool yes = std::find(std::begin(answered), std::end(answered), value) != std::end(answered);
        EXPECT_EQ(asioMessage(1, value, nullptr, nullptr), yes ? 1 : 0) << "selector 1, value " << value;
    }
    // Every other selector: the answer does not depend on the value.
    struct Case {
        long selector;
        long answer;
    };
    // Being answered and answering non-zero are different things: 8 and 10 are reported as
    // supported by selector 1 above, yet give 0 when sent themselves.
    const Case cases[] = {{2, 2}, {3, 1}, {5, 1}, {6, 1},  {7, 1},   {4, 0},     {8, 0},
                          {9, 0}, {10, 0}, {0, 0}, {11, 0}, {-1, 0}, {1234, 0}};
    for (const auto& c : cases) {
        for (long value : {0L, 1L, 7L, 512L}) {
            EXPECT_EQ(asioMessage(c.selector, value, nullptr, nullptr), c.answer)
                << "selector " << c.selector << ", value " << value;
        }
    }
}

// With no instance served the callbacks touch nothing: the test runs to its
// end instead of dereferencing an empty slot.
TEST(CallbacksWithoutInstance, ReturnAtOnce) {
    // A precondition rather than a result: with an instance left in the slot, the calls below
    // would not exercise the empty case.
    ASSERT_EQ(processDevice.served.load(), nullptr);
    bufferSwitchTimeInfo(nullptr, 0, 1);
    bufferSwitch(1, 1);
    sampleRateDidChange(44100.0);
}

TEST_F(Callbacks, ASwitchDeliversTheBlockAndSignalsOutputReady) {
    ready(true);
    // Counted as a difference, so calls made while the device was being set up do not matter.
    const long before = sim.CallCount(KRSIM_CALL_OUTPUT_READY);
    bufferSwitchTimeInfo(nullptr, 0, 1);
    EXPECT_EQ(received.blocks, 1);
    EXPECT_EQ(received.frames, 256);
    EXPECT_EQ(received.userData, &received);
    EXPECT_EQ(sim.CallCount(KRSIM_CALL_OUTPUT_READY), before + 1);
    EXPECT_TRUE(LogCapture::lines().empty()) << "the normal course logs nothing";
}

// The switch reads the driver's sample position from the time record, as
// two unsigned halves and only where the record marks it valid: what it read
// shows in the clock-jump report (blocks of 256 frames).
TEST_F(Callbacks, TheSwitchTakesThePositionTheTimeRecordMarksValid) {
    struct Switch {
        unsigned long flags;
        // Two 32-bit halves, as unsigned long is 32 bits on Windows; the position is hi * 2^32 +
        // lo.
        unsigned long hi, lo;
    };
    const unsigned long valid = kSystemTimeValid | kSamplePositionValid;
    struct Case {
        const char* what;
        std::vector<Switch> switches;
        unsigned jumps;
        long long skipped;
        long long repeated;
    };
    // A block is expected 256 frames after the one before it. From 0 the next is due at 256, so
    // 512 means 256 skipped; from 256 it is due at 512, so a second 256 means 256 repeated. In the
    // last case the block with the ignored 999 still counts for 256 frames, so 512 is on time.
    const Case cases[] = {
        // The low half's top bit set: read as unsigned, the carry into the
        // high half is an advance of one block.
        {"a carry into the high half", {{valid, 1, 0xFFFFFF00ul}, {valid, 2, 0}, {valid, 2, 256}}, 0, 0, 0},
        {"a skipped block", {{valid, 7, 0}, {valid, 7, 512}}, 1, 256, 0},
        {"a repeated block", {{valid, 0, 256}, {valid, 0, 256}}, 1, 0, 256},
        {"a position not marked valid is ignored", {{valid, 0, 0}, {kSystemTimeValid, 0, 999}, {valid, 0, 512}}, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new instance for each case, so that jumps counted in one case do not add to the next.
        ready(true);
        long index = 0;
        for (const Switch& s : c.switches) {
            ASIOTime time;
            std::memset(&time, 0, sizeof(time));
            time.timeInfo.flags = s.flags;
            time.timeInfo.samplePosition = {s.hi, s.lo};
            bufferSwitchTimeInfo(&time, index, 1);
            // Alternates between halves 0 and 1, as a double-buffered driver does.
            index ^= 1;
        }
        KRASIO_CLOCK_JUMPS report{};
        ASSERT_EQ(asio->GetClockJumps(&report), 0);
        EXPECT_EQ(report.jumps, c.jumps);
        EXPECT_EQ(report.framesSkipped, c.skipped);
        EXPECT_EQ(report.framesRepeated, c.repeated);
        EXPECT_EQ(received.blocks, static_cast<int>(c.switches.size()));
        // Assigned in place: the address handed to SetCallback stays the same while the counts
        // start again from zero.
        received = Received{};
        asio.reset();
    }
}

// Two switches are needed: were the zeroed position taken as valid, the second one at 0 would show
// up as a repeated block.
TEST_F(Callbacks, ANullTimeRecordCountsAsZeroed) {
    ready(true);
    bufferSwitchTimeInfo(nullptr, 0, 1);
    bufferSwitchTimeInfo(nullptr, 1, 1);
    EXPECT_EQ(received.blocks, 2);
    KRASIO_CLOCK_JUMPS report{};
    ASSERT_EQ(asio->GetClockJumps(&report), 0);
    EXPECT_EQ(report.jumps, 0u) << "no position is valid in a zeroed record";
    EXPECT_TRUE(LogCapture::lines().empty());
}

// The simulated driver's position stands still while nobody steps its
// clock: two switches at one position are one repeated block, which shows
// that the plain switch asked the driver for it.
TEST_F(Callbacks, PlainBufferSwitchTakesItsTimeFromTheDriver) {
    KrSimProfile p = profile(1);
    p.fail[KRSIM_CALL_GET_SAMPLE_POSITION] = -999;
    set_profile(1, p);
    ready(true);
    const long asked = sim.CallCount(KRSIM_CALL_GET_SAMPLE_POSITION);
    bufferSwitch(0, 1);
    bufferSwitch(1, 1);
    EXPECT_EQ(received.blocks, 2);
    // The driver is asked at every plain switch, even when the previous request failed.
    EXPECT_EQ(sim.CallCount(KRSIM_CALL_GET_SAMPLE_POSITION), asked + 2);
    KRASIO_CLOCK_JUMPS report{};
    ASSERT_EQ(asio->GetClockJumps(&report), 0);
    EXPECT_EQ(report.jumps, 0u) << "a failed getSamplePosition gives no valid position";

    // The failed requests left no position to compare with, so the first good one sets the
    // reference. The next reads the same position where 256 more was due: one jump with 256 frames
    // repeated, from four switches in all.
    p.fail[KRSIM_CALL_GET_SAMPLE_POSITION] = 0;
    set_profile(1, p);
    bufferSwitch(0, 1);
    bufferSwitch(1, 1);
    EXPECT_EQ(received.blocks, 4);
    ASSERT_EQ(asio->GetClockJumps(&report), 0);
    EXPECT_EQ(report.jumps, 1u);
    EXPECT_EQ(report.framesRepeated, 256);
}

TEST_F(Callbacks, ABadIndexGivesASilentBlockAndOneError) {
    ready(true);
    Instance& self = active();
    // A non-zero fill, so the zeros delivered by the first bad switch must have been written by
    // that switch.
    std::memset(self.pcmBlock, 0x77, 4 * 256);
    // Valid halves are 0 and 1. These are the first index above them, one below, and one far
    // outside.
    for (long index : {2L, -1L, 1000L}) {
        LogCapture::clear();
        bufferSwitchTimeInfo(nullptr, index, 1);
        EXPECT_EQ(LogCapture::lines(),
                  (std::vector<LogLine>{{2, L"TKrAsio::bufferSwitchTimeInfo leftBuf == NULL || rightBuf == NULL, clear buffer"}}));
        EXPECT_EQ(received.last, std::vector<unsigned char>(4 * 256, 0)) << index;
    }
}

// The exception has to be caught inside the switch, since it must not unwind into the driver's
// code. The blocks that threw are counted too, which makes three in all.
TEST_F(Callbacks, AThrowingDataCallbackIsReportedAndCaptureGoesOn) {
    ready(true);
    received.throwNext = true;
    bufferSwitchTimeInfo(nullptr, 0, 1);
    bufferSwitchTimeInfo(nullptr, 1, 1);
    EXPECT_EQ(LogCapture::lines(),
              (std::vector<LogLine>{{2, L"TKrAsio::bufferSwitchTimeInfo In catch block with error: boom"},
                                    {2, L"TKrAsio::bufferSwitchTimeInfo In catch block with error: boom"}}));
    received.throwNext = false;
    bufferSwitchTimeInfo(nullptr, 0, 1);
    EXPECT_EQ(received.blocks, 3);
    // Still the two lines from the throwing switches: the good one adds nothing.
    EXPECT_EQ(LogCapture::lines().size(), 2u);
}

TEST_F(Callbacks, WithoutDataCallbackSwitchesStillSignalOutputReady) {
    ready(true);
    // The receiver is removed while capture runs; the driver's buffer handshake must not depend on
    // there being one.
    asio->SetCallback(nullptr, nullptr);
    const long before = sim.CallCount(KRSIM_CALL_OUTPUT_READY);
    bufferSwitchTimeInfo(nullptr, 0, 1);
    EXPECT_EQ(received.blocks, 0);
    EXPECT_EQ(sim.CallCount(KRSIM_CALL_OUTPUT_READY), before + 1);
}

TEST_F(Callbacks, OutputReadyIsOnlySignalledWhenSupported) {
    KrSimProfile p = profile(1);
    p.outputReadySupported = 0;
    set_profile(1, p);
    ready(true);
    const long before = sim.CallCount(KRSIM_CALL_OUTPUT_READY);
    bufferSwitchTimeInfo(nullptr, 0, 1);
    EXPECT_EQ(received.blocks, 1);
    EXPECT_EQ(sim.CallCount(KRSIM_CALL_OUTPUT_READY), before);
}

TEST_F(Callbacks, NothingIsDeliveredBeforeCaptureStartsOrAfterItStops) {
    KrSimProfile p = profile(1);
    // Makes ASIOStart fail, which leaves the instance in the slot and initialised but not
    // capturing.
    p.fail[KRSIM_CALL_START] = -996;
    set_profile(1, p);
    ready(false);
    EXPECT_FALSE(asio->StartCapture());
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::StartCapture Exit with false, ASIOStart returned -996"));
    ASSERT_NE(processDevice.served.load(), nullptr) << "a failed start leaves the instance active";
    // Fetched while the slot is known to be filled, and kept so that pcmBlock can be inspected
    // after StopCapture, while asio still exists.
    Instance& self = active();
    bufferSwitchTimeInfo(nullptr, 0, 1);
    EXPECT_EQ(received.blocks, 0) << "Ready, not capturing";

    asio->StopCapture();
    bufferSwitchTimeInfo(nullptr, 0, 1);  // a late switch finds the instance uninitialized
    EXPECT_EQ(received.blocks, 0);
    // StopCapture has given up the block, so the late switch above had no memory to write to and
    // had to return early.
    EXPECT_EQ(self.pcmBlock, nullptr);
}

TEST_F(Callbacks, DestroyingTheActiveInstanceClearsTheSlot) {
    ready(true);
    asio.reset();
    EXPECT_EQ(processDevice.served.load(), nullptr);
    bufferSwitchTimeInfo(nullptr, 0, 1);  // a late switch finds nothing to deliver to
    EXPECT_EQ(received.blocks, 0);
}

// Sixteen driver threads inside a switch at once, through either callback:
// each one is recognised as inside, so members called there refuse.
struct Crowd {
    static constexpr int kThreads = 16;
    // Counts up and is not lowered again, so a thread that sees the full count goes on even if
    // others have already left.
    std::atomic<int> inside{0};
    std::atomic<int> recognised{0};
    std::atomic<int> released{0};
    static void on_block(const unsigned char*, long, void* user) {
        auto* self = static_cast<Crowd*>(user);
        self->inside.fetch_add(1);
        // All of them in the callback together (bounded: a missing thread
        // shows as a count below kThreads).
        const DWORD start = GetTickCount();
        while (self->inside.load() < kThreads && GetTickCount() - start < 10000) Sleep(1);
        // Read after the wait, when all the threads should hold their marks together. A guard with
        // room for fewer than sixteen threads would leave this count short.
        if (in_data_callback()) self->recognised.fetch_add(1);
        self->released.fetch_add(1);
    }
};

TEST_F(Callbacks, SixteenThreadsSwitchingAtOnceAreEachMarked) {
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "bufferSwitch" : "bufferSwitchTimeInfo");
        ready(true);
        Crowd crowd;
        asio->SetCallback(&Crowd::on_block, &crowd);
        std::vector<std::thread> threads;
        for (int t = 0; t < Crowd::kThreads; ++t) {
            // t is captured by value because the loop changes it while the threads run. Its low
            // bit selects a valid half, eight threads on each.
            threads.emplace_back([plain, t] {
                if (plain) {
                    bufferSwitch(t & 1, 1);
                } else {
                    bufferSwitchTimeInfo(nullptr, t & 1, 1);
                }
                EXPECT_FALSE(in_data_callback()) << "the mark ends with the switch";
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(crowd.inside.load(), Crowd::kThreads);
        EXPECT_EQ(crowd.recognised.load(), Crowd::kThreads);
        EXPECT_FALSE(in_data_callback());
        // Ends the instance before crowd goes out of scope, as the instance still holds its
        // address.
        asio.reset();
    }
}

// --- working memory --------------------------------------------------------------

struct HeapSpy {
    // Static because the allocator's entries are plain function addresses with no context argument
    // to carry a spy object.
    static inline int allocations = 0;
    // Counted from zero; -1 matches no allocation, so none fails.
    static inline int failAt = -1;  // the allocation number that fails
    static inline int outstanding = 0;
    static inline BlockAllocator original{};

    static void* allocate(std::size_t bytes) {
        // The counter moves on even when the call fails. With failAt 1 the first call compares 0
        // and succeeds, the second compares 1 and returns null, and a third would succeed again.
        if (allocations++ == failAt) return nullptr;
        void* block = original.allocate(bytes);
        if (block != nullptr) ++outstanding;
        return block;
    }
    static void release(void* block) {
        // Null is passed on but not counted, matching allocate, which counts just the blocks it
        // really handed out.
        if (block != nullptr) --outstanding;
        original.release(block);
    }
};

class WorkingMemory : public Callbacks {
protected:
    void SetUp() override {
        Callbacks::SetUp();
        // Saved before the spy is installed, because the spy forwards to it; saved afterwards, it
        // would call itself without end.
        HeapSpy::original = block_allocator();
        HeapSpy::allocations = 0;
        HeapSpy::outstanding = 0;
        block_allocator() = BlockAllocator{&HeapSpy::allocate, &HeapSpy::release};
    }
    void TearDown() override {
        // The instance is destroyed while the spy is still in place, so its releases go through
        // the same allocator as its allocations.
        Callbacks::TearDown();
        block_allocator() = HeapSpy::original;
    }
};

TEST_F(WorkingMemory, AFailedAllocationFailsInitAndLeavesNothingBehind) {
    KrSimProfile p = profile(1);
    p.inputs[0].type = ASIOSTInt16LSB;  // needs a scratch block
    p.inputs[1].type = ASIOSTInt24MSB;  // and another one
    set_profile(1, p);
    // Init makes three allocations for these types, the PCM block and two scratch blocks, so this
    // fails each in turn. With 2, two blocks have already been allocated and must be given back.
    for (int failAt : {0, 1, 2}) {
        HeapSpy::allocations = 0;
        HeapSpy::failAt = failAt;
        asio = std::make_unique<TKrAsio>(&LogCapture::callback);
        ASSERT_TRUE(asio->LoadDeviceByName(L"Sim"));
        // Cleared after loading, so a disposeBuffers found below comes from the failing Init,
        // which must undo the driver's buffers as well as its own memory.
        sim.ClearJournal();
        LogCapture::clear();
        unsigned int rate = 44100;
        long bytes = 0;
        EXPECT_FALSE(asio->Init(0, 1, rate, &bytes)) << failAt;
        EXPECT_TRUE(LogCapture::contains(L"TKrAsio::init_buffers Exit with false, out of memory"));
        EXPECT_TRUE(LogCapture::contains(L"TKrAsio::Init Exit with false, init_buffers failed"));
        EXPECT_EQ(HeapSpy::outstanding, 0) << "blocks allocated before the failure are freed";
        EXPECT_NE(journal().find("disposeBuffers\n"), std::string::npos);
        EXPECT_FALSE(asio->StartCapture());
        EXPECT_TRUE(LogCapture::contains(L"TKrAsio::StartCapture Exit with false, device not initialized"));
        asio.reset();
    }
    // The value is static and SetUp does not reset it, so a later test would otherwise inherit the
    // failure.
    HeapSpy::failAt = -1;
}

TEST_F(WorkingMemory, ScratchBlocksOnlyForNarrowFormats) {
    struct Case {
        long left, right;
        int blocks;
    };
    // One PCM block plus one scratch block for each 16-bit or 24-bit channel: 1 + 0, 1 + 1 and 1 +
    // 2. The 32-bit and 64-bit types need none, whatever their byte order.
    const Case cases[] = {{ASIOSTInt32LSB, ASIOSTFloat32LSB, 1},
                          {ASIOSTInt16LSB, ASIOSTFloat64MSB, 2},
                          {ASIOSTInt24LSB, ASIOSTInt16MSB, 3}};
    for (const auto& c : cases) {
        KrSimProfile p = profile(1);
        p.inputs[0].type = c.left;
        p.inputs[1].type = c.right;
        set_profile(1, p);
        HeapSpy::allocations = 0;
        HeapSpy::failAt = -1;
        ready(false);
        EXPECT_EQ(HeapSpy::outstanding, c.blocks) << c.left << "/" << c.right;
        // Capture was not started here: StopCapture must free what Init allocated all the same.
        asio->StopCapture();
        EXPECT_EQ(HeapSpy::outstanding, 0);
        asio.reset();
    }
}

}  // namespace
}  // namespace krasio
