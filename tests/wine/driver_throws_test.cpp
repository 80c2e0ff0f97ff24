// A driver that throws through the interface, standard exception or not: the
// member that made the call fails as it does for a failing driver, logs its
// usual messages in their order and then one Error naming the call, and the
// instance goes on (teardown completes, the next cycle works). Also the
// probe's bound on the channels it asks about.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

using Texts = std::vector<std::wstring>;

// The simulator's standard exception is logged with this text, and a thrown int, which carries no
// message, with the one below. Some later tests spell both texts out in full, so a change of
// wording has to be made there too.
const wchar_t kStdText[] = L"krsim: scripted exception";
const wchar_t kIntText[] = L"unknown exception";

// A plain counter with no lock: the tests read it only after Step has returned.
struct Blocks {
    long count = 0;
};

// user must point to a Blocks that lives as long as blocks can arrive. The tests declare theirs
// after the TKrAsio, so it is destroyed first; they therefore stop and release the instance before
// the scope ends.
void count_block(const unsigned char*, long, void* user) { ++static_cast<Blocks*>(user)->count; }

// Common ground of the tests here: simulator class 0 is listed under one name, throw_in scripts
// which of its calls throw, and problems() gives the log lines to compare. The usual order is
// load, arm the throw, clear the log, make the call, compare. Arming late keeps the earlier steps
// working, and clearing late keeps their lines out of the comparison.
class DriverThrows : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"A", L"KrAsio Simulator");
    }
    // Replaces the whole mask of throwing calls and keeps the rest of the profile, so bits of 0
    // turns throwing off again. An ordinary call is passed as 1ul << its KrSimCall number, while
    // KRSIM_THROW_CREATE and KRSIM_THROW_RELEASE are passed as they are. It also acts on a driver
    // that is already loaded, which most tests rely on.
    void throw_in(unsigned long bits, long kind) {
        KrSimProfile p = profile(0);
        p.throwCalls = bits;
        p.throwKind = kind;
        set_profile(0, p);
    }
    // The same arguments for every test. The 48000 shows up again in the message expected by the
    // canSampleRate case, so the two must change together.
    static bool init(TKrAsio& asio) {
        unsigned int rate = 48000;
        long bytes = 0;
        return asio.Init(0, 1, rate, &bytes);
    }
    // The Error and Warning lines (or the Error lines only), in order.
    static Texts problems(int fromLevel = KRASIO_LOG_WARNING) {
        Texts out;
        // The comparison needs levels that rise with severity: the default keeps warnings and
        // errors, KRASIO_LOG_ERROR drops the warnings.
        for (const LogLine& line : LogCapture::lines())
            if (line.level >= fromLevel) out.push_back(line.text);
        return out;
    }
    // A normal cycle after the faulty one: the driver is usable again.
    void expect_good_cycle() {
        // With no bit set nothing throws, so the kind given here has no effect.
        throw_in(0, KRSIM_THROW_STD);
        TKrAsio asio(&LogCapture::callback);
        // A failed ASSERT leaves only this helper, not the test that called it. That does no harm
        // as long as the helper stays the last statement of its callers.
        ASSERT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
        ASSERT_TRUE(init(asio));
        Blocks blocks;
        asio.SetCallback(&count_block, &blocks);
        ASSERT_TRUE(asio.StartCapture());
        const GUID id = class_id(0);
        // Four switches must run and each must deliver one block, hence the count of 4 below. It
        // is read after ReleaseDevice, so a block arriving during teardown would show as well.
        EXPECT_EQ(sim.Step(&id, 0, 4, KRSIM_STEP_ALTERNATE), 4);
        asio.StopCapture();
        asio.ReleaseDevice();
        EXPECT_EQ(blocks.count, 4);
    }
};

// Each set-up call throwing: Init fails with the member's usual messages,
// then the call that threw.
struct SetupCase {
    // Becomes part of the test's name, where googletest accepts only letters, digits and
    // underscores.
    const char* name;
    // A call number, not a mask: the test shifts it into one.
    KrSimCall call;
    Texts expected;  // Error/Warning lines from Init's Enter on, with %T for the exception text
};

// The parameter pairs a case with a kind of exception, so that each call is tried with both kinds.
class SetupThrows : public DriverThrows, public ::testing::WithParamInterface<std::tuple<SetupCase, long>> {};

// Replaces the first %T only, and returns a line without one unchanged. With a thrown int, "init
// threw: %T" becomes "init threw: unknown exception".
std::wstring with_text(std::wstring line, const std::wstring& text) {
    const std::size_t at = line.find(L"%T");
    if (at != std::wstring::npos) line.replace(at, 2, text);
    return line;
}

TEST_P(SetupThrows, InitFailsAndNamesTheCall) {
    const SetupCase& c = std::get<0>(GetParam());
    const long kind = std::get<1>(GetParam());
    const std::wstring text = kind == KRSIM_THROW_INT ? kIntText : kStdText;
    {
        TKrAsio asio(&LogCapture::callback);
        ASSERT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
        // Armed after the load, so that the throw hits a call made by Init and not one made while
        // loading.
        throw_in(1ul << c.call, kind);
        LogCapture::clear();
        EXPECT_FALSE(init(asio));
        Texts expected;
        for (const std::wstring& line : c.expected) expected.push_back(with_text(line, text));
        // The whole list is compared, so a missing, extra or misplaced warning or error fails the
        // test. It is read before the StartCapture below, whose own refusal may log more.
        EXPECT_EQ(problems(), expected);
        // A failed Init must not leave the instance able to start.
        EXPECT_FALSE(asio.StartCapture());
        asio.ReleaseDevice();
    }
    // Checked outside the block, once the instance is destroyed: a throw during set-up must not
    // leak the driver object.
    EXPECT_EQ(live_objects(), 0);
    expect_good_cycle();
}

// The "threw" line follows the message that reports the failed call, not always the end of the
// list: for getChannels it stands before "Exit with false", for setSampleRate after it. A throw
// counts as -1000 inside ASIOInit, which covers init and getDriverName, and as -999 where the
// other messages show a code. "Dispose buffers" is expected only for getChannelInfo and
// getLatencies, which run when the buffers already exist; a throwing createBuffers leaves none to
// dispose of.
const SetupCase kSetupCases[] = {
    {"init", KRSIM_CALL_INIT,
     {L"TKrAsio::Init Driver error: ''", L"TKrAsio::Init Exit with false, ASIOInit returned -1000",
      L"TKrAsio::Init init threw: %T"}},
    {"getDriverName", KRSIM_CALL_GET_DRIVER_NAME,
     {L"TKrAsio::Init Driver error: ''", L"TKrAsio::Init Exit with false, ASIOInit returned -1000",
      L"TKrAsio::Init getDriverName threw: %T"}},
    {"getChannels", KRSIM_CALL_GET_CHANNELS,
     {L"TKrAsio::init_asio_static_data ASIOGetChannels returned -999",
      L"TKrAsio::init_asio_static_data getChannels threw: %T", L"TKrAsio::init_asio_static_data Exit with false",
      L"TKrAsio::Init Exit with false, init_asio_static_data failed"}},
    {"getBufferSize", KRSIM_CALL_GET_BUFFER_SIZE,
     {L"TKrAsio::init_asio_static_data ASIOGetBufferSize returned -999",
      L"TKrAsio::init_asio_static_data getBufferSize threw: %T", L"TKrAsio::init_asio_static_data Exit with false",
      L"TKrAsio::Init Exit with false, init_asio_static_data failed"}},
    // The requested rate, then the four candidates of the search (96000 up,
    // then 44100, 22050, 11025 down), each asked once.
    {"canSampleRate", KRSIM_CALL_CAN_SAMPLE_RATE,
     {L"TKrAsio::init_asio_static_data ASIOCanSampleRate returned -999 for frequency 48000, try to find an "
      L"appropriate frequency",
      L"TKrAsio::init_asio_static_data canSampleRate threw: %T",
      L"TKrAsio::init_asio_static_data canSampleRate threw: %T",
      L"TKrAsio::init_asio_static_data canSampleRate threw: %T",
      L"TKrAsio::init_asio_static_data canSampleRate threw: %T",
      L"TKrAsio::init_asio_static_data canSampleRate threw: %T",
      L"TKrAsio::init_asio_static_data Exit with false, no supported frequency",
      L"TKrAsio::Init Exit with false, init_asio_static_data failed"}},
    {"setSampleRate", KRSIM_CALL_SET_SAMPLE_RATE,
     {L"TKrAsio::init_asio_static_data Exit with false, ASIOSetSampleRate returned -999",
      L"TKrAsio::init_asio_static_data setSampleRate threw: %T",
      L"TKrAsio::Init Exit with false, init_asio_static_data failed"}},
    {"getSampleRate", KRSIM_CALL_GET_SAMPLE_RATE,
     {L"TKrAsio::init_asio_static_data Exit with false, ASIOGetSampleRate returned -999",
      L"TKrAsio::init_asio_static_data getSampleRate threw: %T",
      L"TKrAsio::Init Exit with false, init_asio_static_data failed"}},
    {"createBuffers", KRSIM_CALL_CREATE_BUFFERS,
     {L"TKrAsio::create_asio_buffers Exit, ASIOCreateBuffers in catch block with error: %T",
      L"TKrAsio::create_asio_buffers createBuffers threw: %T", L"TKrAsio::Init Exit with false, create_asio_buffers failed"}},
    {"getChannelInfo", KRSIM_CALL_GET_CHANNEL_INFO,
     {L"TKrAsio::create_asio_buffers ASIOGetChannelInfo returned -999",
      L"TKrAsio::create_asio_buffers getChannelInfo threw: %T", L"TKrAsio::create_asio_buffers Dispose buffers",
      L"TKrAsio::create_asio_buffers Exit with false", L"TKrAsio::Init Exit with false, create_asio_buffers failed"}},
    {"getLatencies", KRSIM_CALL_GET_LATENCIES,
     {L"TKrAsio::create_asio_buffers ASIOGetLatencies returned -999",
      L"TKrAsio::create_asio_buffers getLatencies threw: %T", L"TKrAsio::create_asio_buffers Dispose buffers",
      L"TKrAsio::create_asio_buffers Exit with false", L"TKrAsio::Init Exit with false, create_asio_buffers failed"}},
};

// Gives names such as "init_Int". Both runs of a case share its name, so the suffix is what keeps
// them unique, as googletest requires.
std::string setup_name(const ::testing::TestParamInfo<std::tuple<SetupCase, long>>& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == KRSIM_THROW_INT ? "_Int" : "_Std");
}

// Ten cases times two kinds make 20 tests. The casts to long give the values the type held in the
// parameter tuple.
INSTANTIATE_TEST_SUITE_P(Calls, SetupThrows,
                         ::testing::Combine(::testing::ValuesIn(kSetupCases),
                                            ::testing::Values(long(KRSIM_THROW_STD), long(KRSIM_THROW_INT))),
                         setup_name);

// outputReady throwing during Init counts as not supported: Init succeeds and
// the switches never ask again.
TEST_F(DriverThrows, OutputReadyThrowingInInitIsNotSupported) {
    TKrAsio asio(&LogCapture::callback);
    ASSERT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
    throw_in(1ul << KRSIM_CALL_OUTPUT_READY, KRSIM_THROW_INT);
    LogCapture::clear();
    ASSERT_TRUE(init(asio));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::init_asio_static_data ASIOOutputReady Not supported"));
    // Just this one line: Init succeeds, so none of its failure messages may appear beside it.
    EXPECT_EQ(problems(), Texts{L"TKrAsio::init_asio_static_data outputReady threw: unknown exception"});
    ASSERT_TRUE(asio.StartCapture());
    const GUID id = class_id(0);
    // Taken after Init, which did ask once. The throw stays armed, so a further call would show
    // both in this count and in the log.
    const long before = sim.CallCount(KRSIM_CALL_OUTPUT_READY);
    EXPECT_EQ(sim.Step(&id, 0, 4, KRSIM_STEP_ALTERNATE), 4);
    EXPECT_EQ(sim.CallCount(KRSIM_CALL_OUTPUT_READY), before);
    asio.StopCapture();
}

// The throw is armed only after a good Init, so StartCapture is the first to meet it. The failure
// must leave the instance initialized: the second StartCapture works without another Init.
TEST_F(DriverThrows, StartThrowingFailsStartCapture) {
    TKrAsio asio(&LogCapture::callback);
    ASSERT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
    ASSERT_TRUE(init(asio));
    throw_in(1ul << KRSIM_CALL_START, KRSIM_THROW_STD);
    LogCapture::clear();
    EXPECT_FALSE(asio.StartCapture());
    EXPECT_EQ(problems(), (Texts{L"TKrAsio::StartCapture Exit with false, ASIOStart returned -999",
                                 L"TKrAsio::StartCapture start threw: krsim: scripted exception"}));
    // Still Ready: a driver that starts now starts.
    throw_in(0, KRSIM_THROW_STD);
    EXPECT_TRUE(asio.StartCapture());
    asio.StopCapture();
}

// stop and disposeBuffers throwing: the stream is taken down all the same,
// from StopCapture, ReleaseDevice and the destructor alike.
struct TeardownCase {
    const char* name;
    // A mask, unlike SetupCase::call, because one case makes two calls throw at once.
    unsigned long calls;
    int via;  // 0 StopCapture, 1 ReleaseDevice, 2 destructor
    Texts expected;
};

// Each case is one way of ending a running stream with one or both teardown calls throwing. All of
// them must reach the same end state.
class TeardownThrows : public DriverThrows, public ::testing::WithParamInterface<TeardownCase> {};

TEST_P(TeardownThrows, CompletesAndNamesTheCall) {
    const TeardownCase& c = GetParam();
    {
        // Held by pointer so that the destructor can run in mid-test through reset() and its log
        // lines can be compared like those of the other two ways.
        auto asio = std::make_unique<TKrAsio>(&LogCapture::callback);
        ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
        ASSERT_TRUE(init(*asio));
        ASSERT_TRUE(asio->StartCapture());
        throw_in(c.calls, KRSIM_THROW_INT);
        LogCapture::clear();
        if (c.via == 0) asio->StopCapture();
        if (c.via == 1) asio->ReleaseDevice();
        if (c.via == 2) asio.reset();
        // Read before the checks below, as the later StartCapture and ReleaseDevice could log
        // lines of their own.
        EXPECT_EQ(problems(), c.expected);
        // Stopped, disposed, working memory freed.
        EXPECT_EQ(sim.CallCount(KRSIM_CALL_STOP), 1);
        // A throwing stop must not skip disposeBuffers, and a call that threw is not tried again:
        // one call of each in every case.
        EXPECT_EQ(sim.CallCount(KRSIM_CALL_DISPOSE_BUFFERS), 1);
        EXPECT_TRUE(LogCapture::contains(L"TKrAsio::release_buffers Exit"));
        // Null after the destructor case, where no instance is left to ask.
        if (asio) {
            // Holds after StopCapture too: it drops the initialization, so a new start needs a new
            // Init.
            EXPECT_FALSE(asio->StartCapture()) << "not initialized any more";
            // In the ReleaseDevice case this is a second release, which must do no harm.
            asio->ReleaseDevice();
        }
    }
    EXPECT_EQ(live_objects(), 0);
    expect_good_cycle();
}

// These four name StopCapture even when ReleaseDevice or the destructor ends the stream, so one
// set of texts serves all three ways.
const wchar_t kStopWarning[] = L"TKrAsio::StopCapture ASIOStop returned -999";
const wchar_t kStopThrew[] = L"TKrAsio::StopCapture stop threw: unknown exception";
const wchar_t kDisposeWarning[] = L"TKrAsio::StopCapture ASIODisposeBuffers returned -999";
const wchar_t kDisposeThrew[] = L"TKrAsio::StopCapture disposeBuffers threw: unknown exception";

// Each warning comes directly before the line naming its call, and stop before disposeBuffers.
// With both throwing, that gives four lines in two pairs.
const TeardownCase kTeardownCases[] = {
    {"StopInStopCapture", 1ul << KRSIM_CALL_STOP, 0, {kStopWarning, kStopThrew}},
    {"StopInReleaseDevice", 1ul << KRSIM_CALL_STOP, 1, {kStopWarning, kStopThrew}},
    {"StopInTheDestructor", 1ul << KRSIM_CALL_STOP, 2, {kStopWarning, kStopThrew}},
    {"DisposeInStopCapture", 1ul << KRSIM_CALL_DISPOSE_BUFFERS, 0, {kDisposeWarning, kDisposeThrew}},
    {"BothInTheDestructor", (1ul << KRSIM_CALL_STOP) | (1ul << KRSIM_CALL_DISPOSE_BUFFERS), 2,
     {kStopWarning, kStopThrew, kDisposeWarning, kDisposeThrew}},
};

INSTANTIATE_TEST_SUITE_P(Calls, TeardownThrows, ::testing::ValuesIn(kTeardownCases),
                         [](const ::testing::TestParamInfo<TeardownCase>& info) { return info.param.name; });

// The class factory throwing: the load fails and names the creation.
TEST_F(DriverThrows, CreationThrowingFailsTheLoad) {
    for (const long kind : {long(KRSIM_THROW_STD), long(KRSIM_THROW_INT)}) {
        TKrAsio asio(&LogCapture::callback);
        // Armed before the load here, since the creation itself is what has to throw.
        throw_in(KRSIM_THROW_CREATE, kind);
        LogCapture::clear();
        EXPECT_FALSE(asio.LoadDeviceByName(L"KrAsio Simulator"));
        const std::wstring text = kind == KRSIM_THROW_INT ? kIntText : kStdText;
        EXPECT_EQ(problems(), (Texts{L"TKrAsio::LoadDeviceByName Exit with false, failed loading device",
                                     L"TKrAsio::LoadDeviceByName CoCreateInstance threw: " + text}));
        // Cleared so that the load by id is judged on its own lines. It fails in the same way,
        // under its own name.
        LogCapture::clear();
        EXPECT_FALSE(asio.LoadDeviceById(class_id(0)));
        EXPECT_EQ(problems(), (Texts{L"TKrAsio::LoadDeviceById Exit with false, failed loading device",
                                     L"TKrAsio::LoadDeviceById CoCreateInstance threw: " + text}));
        // No driver was loaded, so Init has to fail rather than call through a missing interface.
        EXPECT_FALSE(init(asio));
        EXPECT_EQ(live_objects(), 0);
    }
    expect_good_cycle();
}

// The final Release throwing: the driver is let go of all the same.
TEST_F(DriverThrows, ReleaseThrowingStillReleases) {
    {
        TKrAsio asio(&LogCapture::callback);
        ASSERT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
        // The throw stays armed to the end of the block, so the load that replaces a driver and
        // the destructor meet it as well.
        throw_in(KRSIM_THROW_RELEASE, KRSIM_THROW_STD);
        LogCapture::clear();
        asio.ReleaseDevice();
        EXPECT_EQ(problems(), Texts{L"TKrAsio::ReleaseDevice Release threw: krsim: scripted exception"});
        // The object is gone although its Release threw, so the instance must not release it a
        // second time.
        EXPECT_EQ(live_objects(), 0);
        // A load closes the driver open before: its throw is named too.
        ASSERT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
        LogCapture::clear();
        ASSERT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
        // The second load succeeds: a throw from the old driver's Release is logged but does not
        // stop the new one from loading.
        EXPECT_EQ(problems(), Texts{L"TKrAsio::LoadDeviceByName Release threw: krsim: scripted exception"});
    }  // and the destructor lets the last one go
    EXPECT_EQ(live_objects(), 0);
    expect_good_cycle();
}

// getSamplePosition throwing in a plain bufferSwitch: the switch goes on
// without time stamps; outputReady throwing inside a switch: the switch's
// catch message, then the call.
TEST_F(DriverThrows, SwitchCallsThrowingKeepTheStreamGoing) {
    const struct {
        KrSimCall call;
        long kind;
        // What a single switch logs; the test repeats it for each switch it steps.
        Texts expected;
    } cases[] = {
        {KRSIM_CALL_GET_SAMPLE_POSITION, KRSIM_THROW_INT,
         {L"TKrAsio::bufferSwitch getSamplePosition threw: unknown exception"}},
        {KRSIM_CALL_GET_SAMPLE_POSITION, KRSIM_THROW_STD,
         {L"TKrAsio::bufferSwitch getSamplePosition threw: krsim: scripted exception"}},
        {KRSIM_CALL_OUTPUT_READY, KRSIM_THROW_INT,
         {L"TKrAsio::bufferSwitchTimeInfo In catch block with error: unknown exception",
          L"TKrAsio::bufferSwitchTimeInfo outputReady threw: unknown exception"}},
    };
    for (const auto& c : cases) {
        KrSimProfile p = profile(0);
        // The plain form enters through bufferSwitch, where getSamplePosition is asked. It is set
        // before the load, and p is used again below so that the setting survives when the throw
        // is added.
        p.switchCall = KRSIM_SWITCH_PLAIN;
        set_profile(0, p);
        TKrAsio asio(&LogCapture::callback);
        ASSERT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
        ASSERT_TRUE(init(asio));
        Blocks blocks;
        asio.SetCallback(&count_block, &blocks);
        ASSERT_TRUE(asio.StartCapture());
        // Armed only once the stream runs. Had outputReady thrown during Init, it would count as
        // not supported and the switches would never call it, leaving nothing to test.
        p.throwCalls = 1ul << c.call;
        p.throwKind = c.kind;
        set_profile(0, p);
        LogCapture::clear();
        const GUID id = class_id(0);
        EXPECT_EQ(sim.Step(&id, 0, 3, KRSIM_STEP_ALTERNATE), 3);
        // Each switch still delivers its block, even when outputReady throws in it.
        EXPECT_EQ(blocks.count, 3);
        Texts expected;
        // The problem is logged anew at each switch: three switches give three lines for
        // getSamplePosition and six for outputReady.
        for (int i = 0; i < 3; ++i) expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(problems(), expected);
        asio.StopCapture();
        asio.ReleaseDevice();
    }
    EXPECT_EQ(live_objects(), 0);
}

// The probe: a driver call (its creation included) that throws ends it as an
// exception does, then names the call.
TEST_F(DriverThrows, ProbeEndsAndNamesTheCall) {
    // The bits to arm and the name the log must give the call. The creation has a mask of its own,
    // the others are shifted call numbers.
    const struct {
        unsigned long bits;
        const wchar_t* name;
    } cases[] = {{KRSIM_THROW_CREATE, L"CoCreateInstance"},
                 {1ul << KRSIM_CALL_INIT, L"init"},
                 {1ul << KRSIM_CALL_CAN_SAMPLE_RATE, L"canSampleRate"},
                 {1ul << KRSIM_CALL_GET_CHANNELS, L"getChannels"},
                 {1ul << KRSIM_CALL_GET_CHANNEL_INFO, L"getChannelInfo"}};
    for (const auto& c : cases) {
        throw_in(c.bits, KRSIM_THROW_INT);
        TKrAsio asio(&LogCapture::callback);
        auto info = std::make_unique<KRASIO_DEVICE_INFO_EX>();
        std::memset(info.get(), 0, sizeof *info);
        // In the zeroed record only the name is filled in, so the probe has nothing else to find
        // the driver by.
        std::wcscpy(info->device.name, L"KrAsio Simulator");
        LogCapture::clear();
        EXPECT_EQ(asio.GetDeviceData(info.get(), 0), -1);
        // Both counts stay 0 even when the throw comes late in the probe, as with getChannelInfo:
        // no partial result is handed out.
        EXPECT_EQ(info->frequencyCount, 0u);
        EXPECT_EQ(info->channelCount, 0u);
        // Errors only: warnings the probe may log on the way are not part of this check.
        EXPECT_EQ(problems(KRASIO_LOG_ERROR),
                  (Texts{L"TKrAsio::LoadDriverThread Exit, In catch block with error: unknown exception",
                         std::wstring(L"TKrAsio::LoadDriverThread ") + c.name + L" threw: unknown exception"}));
        EXPECT_TRUE(LogCapture::contains(L"TKrAsio::GetDeviceData Exit, no supported frequencies"));
        // Polled rather than checked once, because the driver object may be let go of shortly
        // after GetDeviceData returns.
        EXPECT_TRUE(wait_until([&] { return live_objects() == 0; }));
    }
}

// A driver claiming 2^30 or 2^31 - 1 inputs: the probe asks about the
// first 4096 only, says how many were claimed, and lists what it found.
TEST_F(DriverThrows, ProbeAsksAboutABoundedNumberOfChannels) {
    // 4097 is the smallest count past the bound, and 0x7FFFFFFF is the largest a 32-bit long
    // holds, where a careless count + 1 would overflow.
    for (const long claimed : {1L << 30, 0x7FFFFFFFL, 4097L}) {
        KrSimProfile p = profile(0);
        p.rawChannels = 1;
        // Only the reported count is raised. The simulator still has inputCount real inputs and
        // fails the question for channels beyond them.
        p.rawInputCount = claimed;
        p.rawOutputCount = 2;
        set_profile(0, p);
        TKrAsio asio(&LogCapture::callback);
        auto info = std::make_unique<KRASIO_DEVICE_INFO_EX>();
        std::memset(info.get(), 0, sizeof *info);
        std::wcscpy(info->device.name, L"KrAsio Simulator");
        const long before = sim.CallCount(KRSIM_CALL_GET_CHANNEL_INFO);
        LogCapture::clear();
        // Generous: the unbounded probe took hours here.
        EXPECT_EQ(asio.GetDeviceData(info.get(), 60000), 0);
        // Exactly the bound. The 2 outputs are not asked about, or the difference would be 4098.
        EXPECT_EQ(sim.CallCount(KRSIM_CALL_GET_CHANNEL_INFO) - before, 4096);
        // Channels that fail are left out of the list, so just the simulator's real inputs remain.
        EXPECT_EQ(info->channelCount, static_cast<unsigned>(profile(0).inputCount));
        EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Driver reports " + std::to_wstring(claimed) +
                                         L" input channels, only the first 4096 are asked about"));
        // Channels count from 0, so 4095 is the last of the 4096. The space after the number keeps
        // longer numbers from matching.
        EXPECT_EQ(LogCapture::matching(L"Failed ASIOGetChannelInfo for channel 4095 ").size(), 1u);
        EXPECT_TRUE(LogCapture::matching(L"for channel 4096 ").empty());
        EXPECT_TRUE(wait_until([&] { return live_objects() == 0; }));
    }
}

// 4096 inputs: every one is asked about, and no warning.
TEST_F(DriverThrows, ProbeAsksAboutEveryChannelUpToTheBound) {
    // The bound itself is still allowed: with 4096 claimed, channel 4095 is asked about and
    // nothing is cut, so a check written with >= instead of > would fail here.
    KrSimProfile p = profile(0);
    p.rawChannels = 1;
    p.rawInputCount = 4096;
    p.rawOutputCount = 2;
    set_profile(0, p);
    TKrAsio asio(&LogCapture::callback);
    auto info = std::make_unique<KRASIO_DEVICE_INFO_EX>();
    std::memset(info.get(), 0, sizeof *info);
    std::wcscpy(info->device.name, L"KrAsio Simulator");
    LogCapture::clear();
    EXPECT_EQ(asio.GetDeviceData(info.get(), 60000), 0);
    EXPECT_TRUE(LogCapture::matching(L"only the first").empty());
    EXPECT_EQ(LogCapture::matching(L"for channel 4095 ").size(), 1u);
}

}  // namespace
}  // namespace krasio::test
