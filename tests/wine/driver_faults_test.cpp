// A driver that faults through the interface: an MSVC-built driver's C++
// exception (a structured exception, 0xE06D7363, which no GCC catch sees) or
// an access violation inside a driver call. The member that made the call
// fails as for a throwing driver and names the fault; the driver object is
// called no more, only released; the process goes on, and a good cycle
// follows in it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

struct Blocks {
    long count = 0;
};

void count_block(const unsigned char*, long, void* user) { ++static_cast<Blocks*>(user)->count; }

// The steps of one cycle, in order; a row names the one expected to fail.
enum Step { kLoad, kInit, kStart, kNone };

struct FaultCase {
    const char* name;
    unsigned long bits;       // throwCalls
    const char* journalCall;  // the faulting call's journal line starts so; null: creation
    Step fails;               // the step whose member returns false
    const wchar_t* member;    // who names the fault
    const wchar_t* call;
};

const FaultCase kCases[] = {
    {"Creation", KRSIM_THROW_CREATE, nullptr, kLoad, L"TKrAsio::LoadDeviceByName", L"CoCreateInstance"},
    {"Init", 1ul << KRSIM_CALL_INIT, "init", kInit, L"TKrAsio::Init", L"init"},
    {"GetChannels", 1ul << KRSIM_CALL_GET_CHANNELS, "getChannels", kInit, L"TKrAsio::init_asio_static_data",
     L"getChannels"},
    {"GetChannelInfo", 1ul << KRSIM_CALL_GET_CHANNEL_INFO, "getChannelInfo", kInit, L"TKrAsio::create_asio_buffers",
     L"getChannelInfo"},
    {"CreateBuffers", 1ul << KRSIM_CALL_CREATE_BUFFERS, "createBuffers", kInit, L"TKrAsio::create_asio_buffers",
     L"createBuffers"},
    {"Start", 1ul << KRSIM_CALL_START, "start", kStart, L"TKrAsio::StartCapture", L"start"},
    {"Stop", 1ul << KRSIM_CALL_STOP, "stop", kNone, L"TKrAsio::StopCapture", L"stop"},
    {"DisposeBuffers", 1ul << KRSIM_CALL_DISPOSE_BUFFERS, "disposeBuffers", kNone, L"TKrAsio::StopCapture",
     L"disposeBuffers"},
    {"Release", KRSIM_THROW_RELEASE, "Release refs=0", kNone, L"TKrAsio::ReleaseDevice", L"Release"},
};

struct Kind {
    long kind;
    const wchar_t* text;
};
const Kind kKinds[] = {{KRSIM_THROW_MSVC, L"exception 0xE06D7363"}, {KRSIM_THROW_ACCESS, L"exception 0xC0000005"}};

class DriverFaults : public SimTest, public ::testing::WithParamInterface<std::tuple<FaultCase, Kind>> {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"A", L"KrAsio Simulator");
    }
    void script(unsigned long bits, long kind) {
        KrSimProfile p = profile(0);
        p.throwCalls = bits;
        p.throwKind = kind;
        set_profile(0, p);
    }
    // Load, Init, start, four blocks, stop, release; the step that failed
    // (kNone: none did).
    Step cycle(Blocks& blocks) {
        TKrAsio asio(&LogCapture::callback);
        Step failed = kNone;
        unsigned int rate = 48000;
        long bytes = 0;
        if (!asio.LoadDeviceByName(L"KrAsio Simulator")) {
            failed = kLoad;
        } else if (!asio.Init(0, 1, rate, &bytes)) {
            failed = kInit;
        } else {
            asio.SetCallback(&count_block, &blocks);
            if (!asio.StartCapture()) {
                failed = kStart;
            } else {
                const GUID id = class_id(0);
                sim.Step(&id, 0, 4, KRSIM_STEP_ALTERNATE);
            }
        }
        asio.StopCapture();
        asio.ReleaseDevice();
        return failed;
    }
};

// The driver calls journaled after the faulting one (Release and the
// object's end excepted): a faulted driver must get none.
std::vector<std::string> calls_after(const std::string& journal, const char* faulting) {
    std::vector<std::string> after;
    std::istringstream lines(journal);
    std::string line;
    bool seen = faulting == nullptr;
    while (std::getline(lines, line)) {
        if (!seen) {
            seen = line.rfind(faulting, 0) == 0;
            continue;
        }
        if (line.rfind("Release", 0) == 0 || line.rfind("destroy", 0) == 0) continue;
        after.push_back(line);
    }
    return after;
}

TEST_P(DriverFaults, TheMemberFailsTheDriverIsLetGoAndTheProcessGoesOn) {
    const FaultCase& c = std::get<0>(GetParam());
    const Kind& k = std::get<1>(GetParam());
    script(c.bits, k.kind);
    sim.ClearJournal();
    LogCapture::clear();
    Blocks blocks;
    EXPECT_EQ(cycle(blocks), c.fails);
    const std::wstring named = std::wstring(c.member) + L" " + c.call + L" faulted: " + k.text;
    EXPECT_EQ(LogCapture::matching(named).size(), 1u) << "named once: " << std::string(named.begin(), named.end());
    EXPECT_TRUE(LogCapture::matching(L" threw: ").empty());
    if (c.journalCall != nullptr) {
        EXPECT_NE(journal().find(c.journalCall), std::string::npos) << "the call was made";
        EXPECT_EQ(calls_after(journal(), c.journalCall), std::vector<std::string>{}) << journal();
    }
    EXPECT_EQ(live_objects(), 0);

    // A good cycle in the same process.
    script(0, KRSIM_THROW_STD);
    Blocks good;
    EXPECT_EQ(cycle(good), kNone);
    EXPECT_EQ(good.count, 4);
    EXPECT_EQ(live_objects(), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, DriverFaults, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kKinds)),
                         [](const ::testing::TestParamInfo<std::tuple<FaultCase, Kind>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param).kind == KRSIM_THROW_MSVC ? "_Msvc" : "_Access");
                         });

class DriverFaultsOnce : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"A", L"KrAsio Simulator");
    }
    // Load, Init and start, blocks counted into `blocks`.
    static void start(TKrAsio& asio, Blocks& blocks) {
        ASSERT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
        unsigned int rate = 48000;
        long bytes = 0;
        ASSERT_TRUE(asio.Init(0, 1, rate, &bytes));
        asio.SetCallback(&count_block, &blocks);
        ASSERT_TRUE(asio.StartCapture());
    }
};

// Init faulting: the member's own messages come first, as for a throw; the
// driver is not asked for its error text.
TEST_F(DriverFaultsOnce, InitFaultKeepsTheMembersMessages) {
    KrSimProfile p = profile(0);
    p.throwCalls = 1ul << KRSIM_CALL_INIT;
    p.throwKind = KRSIM_THROW_MSVC;
    set_profile(0, p);
    TKrAsio asio(&LogCapture::callback);
    ASSERT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
    LogCapture::clear();
    unsigned int rate = 48000;
    long bytes = 0;
    EXPECT_FALSE(asio.Init(0, 1, rate, &bytes));
    std::vector<std::wstring> errors;
    for (const LogLine& line : LogCapture::lines())
        if (line.level == KRASIO_LOG_ERROR) errors.push_back(line.text);
    EXPECT_EQ(errors, (std::vector<std::wstring>{L"TKrAsio::Init Driver error: ''",
                                                  L"TKrAsio::Init Exit with false, ASIOInit returned -1000",
                                                  L"TKrAsio::Init init faulted: exception 0xE06D7363"}));
    EXPECT_EQ(sim.CallCount(KRSIM_CALL_GET_ERROR_MESSAGE), 0);
}

// A driver handling its own exceptions inside a call (a C++ one caught, a
// structured one in its own frame handler) is a working driver: the guard
// never sees them.
TEST_F(DriverFaultsOnce, ExceptionsTheDriverHandlesItselfAreNotFaults) {
    KrSimProfile p = profile(0);
    p.throwCalls = (1ul << KRSIM_CALL_INIT) | (1ul << KRSIM_CALL_GET_CHANNELS) | (1ul << KRSIM_CALL_START) |
                   (1ul << KRSIM_CALL_GET_SAMPLE_POSITION) | KRSIM_THROW_CREATE | KRSIM_THROW_RELEASE;
    p.throwKind = KRSIM_THROW_HANDLED;
    p.switchCall = KRSIM_SWITCH_PLAIN;
    set_profile(0, p);
    LogCapture::clear();
    {
        TKrAsio asio(&LogCapture::callback);
        Blocks blocks;
        ASSERT_NO_FATAL_FAILURE(start(asio, blocks));
        const GUID id = class_id(0);
        EXPECT_EQ(sim.Step(&id, 0, 4, KRSIM_STEP_ALTERNATE), 4);
        asio.StopCapture();
        asio.ReleaseDevice();
        EXPECT_EQ(blocks.count, 4);
        KRASIO_CLOCK_JUMPS jumps{};
        asio.GetClockJumps(&jumps);
        EXPECT_EQ(jumps.jumps, 0u) << "the positions came through";
    }
    EXPECT_TRUE(LogCapture::matching(L"faulted").empty());
    EXPECT_TRUE(LogCapture::matching(L"threw").empty());
    EXPECT_EQ(live_objects(), 0);
}

// getSamplePosition faulting inside a plain bufferSwitch (on the driver's
// thread, under the library's callback): the switch goes on without time
// stamps, the block is delivered, and the faulted driver is asked no more.
TEST_F(DriverFaultsOnce, SwitchCallFaultKeepsTheStreamGoing) {
    KrSimProfile p = profile(0);
    p.switchCall = KRSIM_SWITCH_PLAIN;
    set_profile(0, p);
    TKrAsio asio(&LogCapture::callback);
    Blocks blocks;
    ASSERT_NO_FATAL_FAILURE(start(asio, blocks));
    p.throwCalls = 1ul << KRSIM_CALL_GET_SAMPLE_POSITION;
    p.throwKind = KRSIM_THROW_ACCESS;
    set_profile(0, p);
    LogCapture::clear();
    const long before = sim.CallCount(KRSIM_CALL_GET_SAMPLE_POSITION);
    const GUID id = class_id(0);
    EXPECT_EQ(sim.Step(&id, 0, 3, KRSIM_STEP_ALTERNATE), 3);
    EXPECT_EQ(blocks.count, 3);
    EXPECT_EQ(sim.CallCount(KRSIM_CALL_GET_SAMPLE_POSITION) - before, 1) << "the faulted driver is asked once";
    EXPECT_EQ(LogCapture::matching(L"TKrAsio::bufferSwitch getSamplePosition faulted: exception 0xC0000005").size(), 1u);
    asio.StopCapture();
    asio.ReleaseDevice();
    EXPECT_EQ(live_objects(), 0);
}

// The probe: a fault in the driver's init ends it as an exception does and
// names the fault; the host's next probe works.
TEST_F(DriverFaultsOnce, ProbeEndsAndNamesTheFault) {
    for (const Kind& k : kKinds) {
        KrSimProfile p = profile(0);
        p.throwCalls = 1ul << KRSIM_CALL_GET_CHANNEL_INFO;
        p.throwKind = k.kind;
        set_profile(0, p);
        TKrAsio asio(&LogCapture::callback);
        auto info = std::make_unique<KRASIO_DEVICE_INFO_EX>();
        std::memset(info.get(), 0, sizeof *info);
        std::wcscpy(info->device.name, L"KrAsio Simulator");
        LogCapture::clear();
        EXPECT_EQ(asio.GetDeviceData(info.get(), 0), -1);
        EXPECT_EQ(info->channelCount, 0u);
        EXPECT_EQ(LogCapture::matching(std::wstring(L"TKrAsio::LoadDriverThread getChannelInfo faulted: ") + k.text).size(),
                  1u);
        EXPECT_EQ(sim.CallCount(KRSIM_CALL_GET_CHANNEL_INFO), 1) << "no call after the fault";
        EXPECT_TRUE(wait_until([&] { return live_objects() == 0; }));
        sim.Reset();
        list_sim(0, L"A", L"KrAsio Simulator");
    }
    TKrAsio asio(&LogCapture::callback);
    auto info = std::make_unique<KRASIO_DEVICE_INFO_EX>();
    std::memset(info.get(), 0, sizeof *info);
    std::wcscpy(info->device.name, L"KrAsio Simulator");
    EXPECT_EQ(asio.GetDeviceData(info.get(), 0), 0);
}

}  // namespace
}  // namespace krasio::test
