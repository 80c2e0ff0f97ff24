// What the driver callbacks record for the host: clock jumps (switches whose
// sample position did not advance by one block), hidden losses (the system
// time running ahead of a position that shows no gap) and driver requests
// (reset, resync, latencies, buffer size, rate), each provoked by the
// simulator mid-stream.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

const long kBlock = 256;

class DriverReports : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"A", L"KrAsio Simulator");
        KrSimProfile p = profile(0);
        p.bufferPreferred = kBlock;
        set_profile(0, p);
        asio = std::make_unique<TKrAsio>(&LogCapture::callback);
    }
    void TearDown() override {
        asio.reset();
        SimTest::TearDown();
    }
    void start() {
        ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
        ASSERT_TRUE(init());
        ASSERT_TRUE(asio->StartCapture());
    }
    bool init() {
        unsigned int rate = 48000;
        long bytes = 0;
        return asio->Init(0, 1, rate, &bytes);
    }
    long step(long index, long count) {
        const GUID id = class_id(0);
        return sim.Step(&id, index, count, KRSIM_STEP_ALTERNATE);
    }
    KRASIO_CLOCK_JUMPS jumps() {
        KRASIO_CLOCK_JUMPS r;
        std::memset(&r, 0xCD, sizeof(r));
        EXPECT_EQ(asio->GetClockJumps(&r), 0);
        EXPECT_EQ(r.reserved, 0u);
        return r;
    }
    KrSimClockInfo clock() {
        KrSimClockInfo info{};
        const GUID id = class_id(0);
        sim.Clock(&id, &info);
        return info;
    }

    std::unique_ptr<TKrAsio> asio;
};

struct JumpCase {
    const char* name;
    long switchCall;
    long fault;
    long faultSwitch;
    long frames;
    long invalid;
    unsigned jumps;
    long long skipped;
    long long repeated;
};
void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

const JumpCase kJumpCases[] = {
    {"Steady", KRSIM_SWITCH_TIME_INFO, KRSIM_POSITION_NONE, 0, 0, 0, 0, 0, 0},
    {"SkipForward", KRSIM_SWITCH_TIME_INFO, KRSIM_POSITION_SHIFT, 3, 100, 0, 1, 100, 0},
    {"StepBackOneBlock", KRSIM_SWITCH_TIME_INFO, KRSIM_POSITION_SHIFT, 3, -kBlock, 0, 1, 0, kBlock},
    {"StepBackPartly", KRSIM_SWITCH_TIME_INFO, KRSIM_POSITION_SHIFT, 3, -100, 0, 1, 0, 100},
    {"StepBackFar", KRSIM_SWITCH_TIME_INFO, KRSIM_POSITION_SHIFT, 5, -3 * kBlock, 0, 1, 0, kBlock},
    {"Repeat", KRSIM_SWITCH_TIME_INFO, KRSIM_POSITION_REPEAT, 3, 0, 0, 1, 0, kBlock},
    // A doubled period squeezed into the halves: every switch from 2 on.
    {"DoubledPeriod", KRSIM_SWITCH_TIME_INFO, KRSIM_POSITION_ADVANCE, 2, 2 * kBlock, 0, 8, 8 * kBlock, 0},
    {"PositionNotValid", KRSIM_SWITCH_TIME_INFO, KRSIM_POSITION_SHIFT, 3, 100, 1, 0, 0, 0},
    // Plain bufferSwitch: the position comes from getSamplePosition.
    {"PlainSwitchSkip", KRSIM_SWITCH_PLAIN, KRSIM_POSITION_SHIFT, 3, 100, 0, 1, 100, 0},
};

class ClockJumpCases : public DriverReports, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(ClockJumpCases, AreCountedWithTheFramesSkippedOrRepeated) {
    const JumpCase& c = GetParam();
    KrSimProfile p = profile(0);
    p.switchCall = c.switchCall;
    p.positionFault = c.fault;
    p.positionFaultSwitch = c.faultSwitch;
    p.positionFrames = c.frames;
    p.positionInvalid = c.invalid;
    set_profile(0, p);
    start();
    ASSERT_EQ(step(0, 10), 10);
    const KRASIO_CLOCK_JUMPS r = jumps();
    EXPECT_EQ(r.jumps, c.jumps);
    EXPECT_EQ(r.framesSkipped, c.skipped);
    EXPECT_EQ(r.framesRepeated, c.repeated);
    EXPECT_TRUE(LogCapture::matching(L"bufferSwitchTimeInfo").empty()) << "the switches log nothing";
}

INSTANTIATE_TEST_SUITE_P(Faults, ClockJumpCases, ::testing::ValuesIn(kJumpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Time records valid on some switches only: a valid position is due one
// block on for every switch since the last valid one, so a perfect clock
// shows no jump, and a real skip across invalid switches still counts.
TEST_F(DriverReports, PositionsValidOnSomeSwitchesOnlyAreNoJumps) {
    const struct {
        const char* what;
        long switchCall;
        long invalidEvery;
        long shiftAt;  // 0: none; else a skip of 100 frames there
        unsigned jumps;
        long long skipped;
    } cases[] = {
        {"time records valid on every other switch", KRSIM_SWITCH_TIME_INFO, 2, 0, 0, 0},
        {"getSamplePosition failing on every fourth switch", KRSIM_SWITCH_PLAIN, 4, 0, 0, 0},
        {"a skip on an invalid switch, seen at the next valid one", KRSIM_SWITCH_TIME_INFO, 2, 5, 1, 100},
        {"a skip on a valid switch", KRSIM_SWITCH_PLAIN, 4, 6, 1, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KrSimProfile p = profile(0);
        p.switchCall = c.switchCall;
        p.timeInvalidEvery = c.invalidEvery;
        p.positionFault = c.shiftAt != 0 ? KRSIM_POSITION_SHIFT : KRSIM_POSITION_NONE;
        p.positionFaultSwitch = c.shiftAt;
        p.positionFrames = 100;
        set_profile(0, p);
        start();
        ASSERT_EQ(step(0, 100), 100);
        const KRASIO_CLOCK_JUMPS r = jumps();
        EXPECT_EQ(r.jumps, c.jumps);
        EXPECT_EQ(r.framesSkipped, c.skipped);
        EXPECT_EQ(r.framesRepeated, 0);
        asio->StopCapture();
        asio->ReleaseDevice();
    }
}

// A driver whose system time pauses while its position runs on without a
// gap (it counts its own callbacks, and was skipped for a while): the
// position shows nothing, the hidden-loss counter the frames of the pause.
// Jitter of a few milliseconds and switches that mark only the position
// valid count nothing.
TEST_F(DriverReports, HiddenLossesComeFromTheSystemTime) {
    EXPECT_EQ(asio->GetHiddenLosses(nullptr), -1);
    const struct {
        const char* what;
        long switchCall;
        long pauseMs;
        long jitterUs;
        long invalidEvery;
        long positionInvalid;
        long pauseCount;
        unsigned losses;
        long long lostLow, lostHigh;
    } cases[] = {
        {"a perfect clock", KRSIM_SWITCH_TIME_INFO, 0, 0, 0, 0, 0, 0, 0, 0},
        {"a pause of 100 ms", KRSIM_SWITCH_TIME_INFO, 100, 0, 0, 0, 0, 1, 4800, 4800},
        {"a pause through getSamplePosition", KRSIM_SWITCH_PLAIN, 100, 0, 0, 0, 0, 1, 4800, 4800},
        {"jitter of 3 ms", KRSIM_SWITCH_TIME_INFO, 0, 3000, 0, 0, 0, 0, 0, 0},
        {"a pause of 100 ms under jitter", KRSIM_SWITCH_TIME_INFO, 100, 3000, 0, 0, 0, 1, 4800 - 288, 4800 + 288},
        {"a pause with time valid on every other switch", KRSIM_SWITCH_TIME_INFO, 100, 0, 2, 0, 0, 1, 4800, 4800},
        {"a pause of less than a block", KRSIM_SWITCH_TIME_INFO, 5, 0, 0, 0, 0, 0, 0, 0},
        {"a pause, position not valid", KRSIM_SWITCH_TIME_INFO, 100, 0, 0, 1, 0, 0, 0, 0},
        // Ten switches 30 ms late, then on time again: held up, caught up.
        {"late switches caught up", KRSIM_SWITCH_TIME_INFO, 30, 0, 0, 0, 10, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KrSimProfile p = profile(0);
        p.switchCall = c.switchCall;
        p.idealTime = 1;
        p.timePauseSwitch = 20;
        p.timePauseMs = c.pauseMs;
        p.timePauseCount = c.pauseCount;
        p.timeJitterUs = c.jitterUs;
        p.timeInvalidEvery = c.invalidEvery;
        p.positionInvalid = c.positionInvalid;
        set_profile(0, p);
        start();
        ASSERT_EQ(step(0, 100), 100);
        KRASIO_HIDDEN_LOSSES r;
        std::memset(&r, 0xCD, sizeof r);
        ASSERT_EQ(asio->GetHiddenLosses(&r), 0);
        EXPECT_EQ(r.reserved, 0u);
        EXPECT_EQ(r.losses, c.losses);
        EXPECT_GE(r.framesLost, c.lostLow);
        EXPECT_LE(r.framesLost, c.lostHigh);
        EXPECT_EQ(jumps().jumps, 0u) << "the position shows no gap";
        asio->StopCapture();
        // Counters restart with the next start.
        ASSERT_TRUE(init());
        ASSERT_TRUE(asio->StartCapture());
        ASSERT_EQ(asio->GetHiddenLosses(&r), 0);
        EXPECT_EQ(r.losses, 0u);
        EXPECT_EQ(r.framesLost, 0);
        asio->StopCapture();
        asio->ReleaseDevice();
    }
}

TEST_F(DriverReports, ClockJumpsRestartAtStartCaptureAndIgnoreBadIndexes) {
    EXPECT_EQ(asio->GetClockJumps(nullptr), -1);
    KrSimProfile p = profile(0);
    p.positionFault = KRSIM_POSITION_REPEAT;
    p.positionFaultSwitch = 2;
    set_profile(0, p);
    start();
    ASSERT_EQ(step(0, 4), 4);
    EXPECT_EQ(jumps().jumps, 1u);
    // A switch of no real half delivers nothing of the stream: not a jump.
    ASSERT_EQ(step(2, 1), 1);
    ASSERT_EQ(step(0, 3), 3);
    EXPECT_EQ(jumps().jumps, 1u);

    asio->StopCapture();
    EXPECT_EQ(jumps().jumps, 1u) << "kept after the capture";
    p.positionFault = KRSIM_POSITION_NONE;
    set_profile(0, p);
    ASSERT_TRUE(init());
    ASSERT_TRUE(asio->StartCapture());
    EXPECT_EQ(jumps().jumps, 0u) << "restarted by StartCapture";
    ASSERT_EQ(step(0, 4), 4);
    const KRASIO_CLOCK_JUMPS r = jumps();
    EXPECT_EQ(r.jumps, 0u);
    EXPECT_EQ(r.framesRepeated, 0);
}

struct RequestCase {
    const char* name;
    long selector;  // 0: a rate change
    long value;
    int bit;
    long answer;
    long fromThread;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

const RequestCase kRequestCases[] = {
    {"Reset", 3, 0, KRASIO_REQUEST_RESET, 1, 0},
    {"Resync", 5, 0, KRASIO_REQUEST_RESYNC, 1, 0},
    {"LatenciesChanged", 6, 0, KRASIO_REQUEST_LATENCIES_CHANGED, 1, 0},
    {"BufferSizeChange", 4, 512, KRASIO_REQUEST_BUFFER_SIZE, 0, 0},
    {"RateChanged", 0, 0, KRASIO_REQUEST_RATE_CHANGED, 0, 0},
    {"ResetFromAPlainThread", 3, 0, KRASIO_REQUEST_RESET, 1, 1},
    {"RateChangedFromAPlainThread", 0, 0, KRASIO_REQUEST_RATE_CHANGED, 0, 1},
};

class DriverRequestCases : public DriverReports, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(DriverRequestCases, AreRecordedUntilTakenAndAnsweredAsBefore) {
    const RequestCase& c = GetParam();
    KrSimProfile p = profile(0);
    p.requestSwitch = 2;
    if (c.selector == 0) {
        p.rateChange = 44100;
    } else {
        p.requestCount = 1;
        p.requests[0].selector = c.selector;
        p.requests[0].value = c.value;
    }
    p.requestFromThread = c.fromThread;
    set_profile(0, p);
    start();
    ASSERT_EQ(step(0, 2), 2);
    EXPECT_EQ(asio->TakeDriverRequests(), 0) << "nothing before the request";
    ASSERT_EQ(step(0, 2), 2);
    const KrSimClockInfo info = clock();
    EXPECT_EQ(info.requestsSent, 1);
    if (c.selector != 0) { EXPECT_EQ(info.lastRequestAnswer, c.answer) << "the answer is unchanged"; }

    TKrAsio other;  // holds no device: the requests are not its
    EXPECT_EQ(other.TakeDriverRequests(), 0);
    EXPECT_EQ(asio->TakeDriverRequests(), c.bit);
    EXPECT_EQ(asio->TakeDriverRequests(), 0) << "taking clears them";
    ASSERT_EQ(step(0, 3), 3);  // the capture went on
}

INSTANTIATE_TEST_SUITE_P(Requests, DriverRequestCases, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverReports, RequestsDuringSetUpArePendingAndALoadClearsThem) {
    KrSimProfile p = profile(0);
    p.createQuestionCount = 3;
    p.createQuestions[0] = {1, 3};  // is reset supported? A question, not a request
    p.createQuestions[1] = {3, 0};
    p.createQuestions[2] = {6, 0};
    set_profile(0, p);
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    ASSERT_TRUE(init());
    EXPECT_NE(journal().find("asioMessage selector=1 value=3 answer=1"), std::string::npos);
    EXPECT_NE(journal().find("asioMessage selector=3 value=0 answer=1"), std::string::npos);
    asio->StopCapture();
    ASSERT_TRUE(init());  // raises them again
    asio->ReleaseDevice();
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    EXPECT_EQ(asio->TakeDriverRequests(), 0) << "a new load starts afresh";
    ASSERT_TRUE(init());
    EXPECT_EQ(asio->TakeDriverRequests(), KRASIO_REQUEST_RESET | KRASIO_REQUEST_LATENCIES_CHANGED);
}

}  // namespace
}  // namespace krasio::test
