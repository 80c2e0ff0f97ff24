// Init through the DLL: rate negotiation, channel layouts, and every way the
// set-up can fail, against the simulated driver.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

const int kSim = 2;  // the simulator class this file scripts

// A test first scripts the driver's profile, then calls loaded() to get an instance on that
// driver, then init(). The log and journal are emptied in loaded(), so what a test finds there
// comes from its own calls.
class StreamSetup : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(kSim, L"Sim", L"Sim");
    }
    void TearDown() override {
        // The instance goes before the base fixture is torn down, since it may still hold a driver
        // object of the simulator.
        asio.reset();
        SimTest::TearDown();
    }
    // Creates the instance and loads the device (after the profile is set).
    TKrAsio& loaded() {
        // The new instance is constructed before the assignment destroys an earlier one, so for a
        // moment both exist. Loops that want a clean hand-over reset asio themselves at the end of
        // each round.
        asio = std::make_unique<TKrAsio>(&LogCapture::callback);
        // An ASSERT macro cannot be used in a function that returns a value, so a failed load is
        // recorded and the test runs on.
        EXPECT_TRUE(asio->LoadDeviceByName(L"Sim"));
        LogCapture::clear();
        sim.ClearJournal();
        return *asio;
    }
    // Reads the current profile, edits it and writes it back, so settings the edit leaves alone
    // keep their values. The parameter is a plain function pointer: only lambdas without captures
    // convert to it.
    void script(void (*edit)(KrSimProfile&)) {
        KrSimProfile p = profile(kSim);
        edit(p);
        set_profile(kSim, p);
    }
    // rate is both input and output: it carries the requested rate in and the rate actually set
    // out.
    bool init(long left, long right, unsigned int& rate, long* bytes) { return asio->Init(left, right, rate, bytes); }
    std::unique_ptr<TKrAsio> asio;
};

// --- rate negotiation ----------------------------------------------------------

struct RateCase {
    const char* what;
    std::vector<double> accepted;
    unsigned int requested;
    bool ok;
    // The caller's rate after Init; on failure this is the requested rate, unchanged.
    unsigned int result;
    // Left empty where the order of the questions is not checked.
    std::vector<std::string> asked;  // canSampleRate calls, in order
};

TEST_F(StreamSetup, RateNegotiation) {
    // The requested rate is asked first, then higher rates, then lower ones from the top down.
    // With 44100 and 48000 accepted and 50000 requested, 50000 and 96000 are refused and 48000 is
    // taken before 44100 is ever asked. A refused 192000 has nothing above it to try, so its
    // search starts at 96000 and goes down.
    const RateCase cases[] = {
        {"accepted as asked", {44100, 48000, 96000}, 44100, true, 44100, {"canSampleRate rate=44100"}},
        {"upward finds 96000",
         {44100, 96000},
         50000,
         true,
         96000,
         {"canSampleRate rate=50000", "canSampleRate rate=96000"}},
        {"downward tries 48000 first",
         {44100, 48000},
         50000,
         true,
         48000,
         {"canSampleRate rate=50000", "canSampleRate rate=96000", "canSampleRate rate=48000"}},
        {"0 starts at 11025", {11025, 48000}, 0, true, 11025, {"canSampleRate rate=0", "canSampleRate rate=11025"}},
        {"above 96000 accepted without search", {192000}, 192000, true, 192000, {"canSampleRate rate=192000"}},
        {"above 96000 refused searches downward from 96000",
         {44100},
         192000,
         true,
         44100,
         {"canSampleRate rate=192000", "canSampleRate rate=96000", "canSampleRate rate=48000",
          "canSampleRate rate=44100"}},
        {"nothing accepted", {}, 44100, false, 44100, {}},
    };
    for (const auto& c : cases) {
        KrSimProfile p = profile(kSim);
        // Entries past rateCount may still hold rates from an earlier case, so the count has to be
        // set along with the list; the empty list gives 0.
        p.rateCount = static_cast<long>(c.accepted.size());
        for (std::size_t i = 0; i < c.accepted.size(); ++i) p.rates[i] = c.accepted[i];
        set_profile(kSim, p);
        loaded();

        unsigned int rate = c.requested;
        // A value no block size can have, so the failing case can show that Init left it alone.
        long bytes = -1;
        EXPECT_EQ(init(0, 1, rate, &bytes), c.ok) << c.what;
        EXPECT_EQ(rate, c.result) << c.what;
        if (!c.asked.empty()) { EXPECT_EQ(journal_lines("canSampleRate"), c.asked) << c.what; }
        const auto warnings = LogCapture::matching(L"try to find an appropriate frequency");
        // One warning in total however many rates are tried, and none if the first was accepted.
        // The failing case lists no questions, so it needs the !c.ok half of the condition.
        EXPECT_EQ(warnings.size(), c.asked.size() > 1 || !c.ok ? 1u : 0u) << c.what;
        if (c.ok) {
            EXPECT_EQ(journal_lines("setSampleRate"),
                      std::vector<std::string>{"setSampleRate rate=" + std::to_string(c.result)})
                << c.what;
            // 256 frames of two 16-bit channels: 256 * 4 = 1024 bytes.
            EXPECT_EQ(bytes, 4 * 256) << c.what;
            if (c.asked.size() > 1) {
                EXPECT_TRUE(LogCapture::contains(L"TKrAsio::init_asio_static_data Found supported frequency " +
                                                 std::to_wstring(c.result)))
                    << c.what;
            }
        } else {
            EXPECT_TRUE(LogCapture::contains(L"TKrAsio::init_asio_static_data Exit with false, no supported frequency"));
            EXPECT_TRUE(LogCapture::contains(L"TKrAsio::Init Exit with false, init_asio_static_data failed"));
            EXPECT_EQ(bytes, -1);
        }
        // Ends this case's instance before the next round changes the profile.
        asio.reset();
    }
}

// The driver accepts 48000 only, so the request for 44100 is refused and the search moves up to
// 48000. The driver's own return code and the refused rate must both appear in the warning.
TEST_F(StreamSetup, RefusedRateWarningNamesTheDriverCode) {
    script([](KrSimProfile& p) {
        p.rateCount = 1;
        p.rates[0] = 48000;
    });
    loaded();
    unsigned int rate = 44100;
    long bytes = 0;
    ASSERT_TRUE(init(0, -1, rate, &bytes));
    EXPECT_EQ(rate, 48000u);
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::init_asio_static_data ASIOCanSampleRate returned -995 for frequency "
                                     L"44100, try to find an appropriate frequency"));
}

// The rate set is what the host is told; a driver reading back another rate
// gets a Warning naming both.
TEST_F(StreamSetup, ADriverReadingBackAnotherRateIsReported) {
    // Whole rates are shown without decimals, a fraction is kept, and values that are not finite
    // are spelled out as words.
    const struct {
        double readBack;
        const wchar_t* shown;
    } cases[] = {{22050, L"22050"}, {48000.5, L"48000.5"}, {NAN, L"NaN"}, {INFINITY, L"infinity"},
                 {-INFINITY, L"-infinity"}, {0, L"0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.readBack);
        // Static because the lambda below must not capture anything, and a static local can be
        // used without a capture. It is assigned separately since a static initializer would run
        // only in the first round.
        static double readBack;
        readBack = c.readBack;
        script([](KrSimProfile& p) {
            // With this flag set the driver reports rawRate, whatever rate it was given.
            p.rawSampleRate = 1;
            p.rawRate = readBack;
        });
        loaded();
        unsigned int rate = 48000;
        long bytes = 0;
        ASSERT_TRUE(init(0, -1, rate, &bytes));
        // The odd value read back never reaches the caller; it appears only in the warning.
        EXPECT_EQ(rate, 48000u);
        EXPECT_TRUE(LogCapture::contains(std::wstring(L"TKrAsio::init_asio_static_data ASIOGetSampleRate reports ") +
                                         c.shown + L" Hz after the rate was set to 48000 Hz"));
        asio.reset();
    }
    // A driver that reads back the rate it was given gets no such Warning.
    script([](KrSimProfile& p) { p.rawSampleRate = 0; });
    loaded();
    unsigned int rate = 48000;
    long bytes = 0;
    ASSERT_TRUE(init(0, -1, rate, &bytes));
    EXPECT_FALSE(LogCapture::contains(L"ASIOGetSampleRate reports"));
}

TEST_F(StreamSetup, SuccessfulInitLogsEachStep) {
    loaded();
    unsigned int rate = 48000;
    long bytes = 0;
    ASSERT_TRUE(init(0, 1, rate, &bytes));
    // Compared as a whole, level and text, so adding, dropping or reordering a log line anywhere
    // in Init means changing this list. The load's own lines are not in it because loaded()
    // cleared them.
    const std::vector<LogLine> expected = {
        {0, L"TKrAsio::Init Enter"},
        {0, L"TKrAsio::init_asio_static_data Enter, frequency 48000"},
        {0, L"TKrAsio::init_asio_static_data ASIOGetChannels (inputs: 2, outputs: 2)"},
        {0, L"TKrAsio::init_asio_static_data ASIOGetBufferSize (min: 64, max: 2048, preferred: 256, granularity: -1)"},
        {0, L"TKrAsio::init_asio_static_data ASIOOutputReady Supported"},
        {0, L"TKrAsio::init_asio_static_data Exit with true"},
        {0, L"TKrAsio::create_asio_buffers Enter leftChannel 0, rightChannel 1"},
        {0, L"TKrAsio::create_asio_buffers Stereo mode"},
        {0, L"TKrAsio::create_asio_buffers asioData.inputBuffers 2"},
        {0, L"TKrAsio::create_asio_buffers ASIOCreateBuffers OK"},
        {0, L"TKrAsio::create_asio_buffers Channel 0: 'In 1', isInput 1, type 18, group 0"},
        {0, L"TKrAsio::create_asio_buffers Channel 1: 'In 2', isInput 1, type 18, group 0"},
        {0, L"TKrAsio::create_asio_buffers ASIOGetLatencies (input: 256, output: 256)"},
        {0, L"TKrAsio::create_asio_buffers Exit with true"},
        {0, L"TKrAsio::init_buffers Enter"},
        {0, L"TKrAsio::init_buffers Exit"},
        {0, L"TKrAsio::Init Exit with true"},
    };
    EXPECT_EQ(LogCapture::lines(), expected);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(bytes, 1024);

    // A second Init changes nothing.
    LogCapture::clear();
    sim.ClearJournal();
    // Each argument differs from the first call's, so any write to the rate or the size would be
    // seen.
    unsigned int other = 11025;
    long untouched = 77;
    EXPECT_TRUE(init(1, -1, other, &untouched));
    EXPECT_EQ(other, 11025u);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(LogCapture::texts(), (std::vector<std::wstring>{L"TKrAsio::Init Enter",
                                                               L"TKrAsio::Init Exit with true, already initialized"}));
    // An empty journal shows that the repeated Init returned without a single driver call.
    EXPECT_EQ(journal(), "");
}

// --- channel layouts -------------------------------------------------------------

struct LayoutCase {
    long left;
    long right;
    const char* buffers;  // the createBuffers line
    const wchar_t* mode;
    // 256 frames at 2 bytes each make 512 for mono; stereo doubles that to 1024.
    long bytesPerBlock;
};

TEST_F(StreamSetup, ChannelLayouts) {
    // The default device has two inputs; four are needed for channels 2 and 3 to exist.
    script([](KrSimProfile& p) { p.inputCount = 4; });
    // Any negative channel counts as absent, -5 as well as -1, and leaves mono. The pair 2, 2
    // needs just one driver buffer yet still delivers stereo, so its block is 1024 bytes. For 3, 0
    // the buffers are requested in left, right order, not sorted by number.
    const LayoutCase cases[] = {
        {-1, 3, "createBuffers count=1 size=256 channels=in3", L"Mono", 512},
        {2, -1, "createBuffers count=1 size=256 channels=in2", L"Mono", 512},
        {2, -5, "createBuffers count=1 size=256 channels=in2", L"Mono", 512},
        {2, 2, "createBuffers count=1 size=256 channels=in2", L"Stereo", 1024},
        {3, 0, "createBuffers count=2 size=256 channels=in3,in0", L"Stereo", 1024},
    };
    for (const auto& c : cases) {
        loaded();
        unsigned int rate = 44100;
        long bytes = 0;
        ASSERT_TRUE(init(c.left, c.right, rate, &bytes)) << c.left << "," << c.right;
        EXPECT_EQ(journal_lines("createBuffers"), std::vector<std::string>{c.buffers}) << c.left << "," << c.right;
        EXPECT_TRUE(LogCapture::contains(std::wstring(L"TKrAsio::create_asio_buffers ") + c.mode + L" mode"));
        EXPECT_EQ(bytes, c.bytesPerBlock);
        asio.reset();
    }
}

TEST_F(StreamSetup, ChannelsOutsideTheDeviceAreRefused) {
    // The default device has inputs 0 and 1, so 2 is the first number out of range. It is tried on
    // the left alone, on the right beside a valid left, and on the right alone; in the last pair a
    // valid right must not rescue a bad left.
    const long pairs[][2] = {{2, -1}, {0, 2}, {-1, 2}, {7, 1}};
    for (const auto& pair : pairs) {
        loaded();
        unsigned int rate = 44100;
        long bytes = 0;
        EXPECT_FALSE(init(pair[0], pair[1], rate, &bytes));
        EXPECT_TRUE(LogCapture::contains(L"TKrAsio::create_asio_buffers Exit with false, incorrect channels"));
        EXPECT_TRUE(LogCapture::contains(L"TKrAsio::Init Exit with false, create_asio_buffers failed"));
        // The channels are checked before the driver is asked for buffers, so there is nothing to
        // dispose of here.
        EXPECT_TRUE(journal_lines("createBuffers").empty());
        asio.reset();
    }
}

TEST_F(StreamSetup, NullBlockSizeIsNotWritten) {
    loaded();
    unsigned int rate = 44100;
    // The size pointer is optional: Init must succeed without it.
    EXPECT_TRUE(init(0, 1, rate, nullptr));
}

TEST_F(StreamSetup, ChannelNamesAreWidenedBytewiseInTheLog) {
    script([](KrSimProfile& p) {
        // Clears the whole field, so nothing of the longer or shorter default name is left behind
        // the new one.
        std::memset(p.inputs[0].name, 0, sizeof(p.inputs[0].name));
        std::strcpy(p.inputs[0].name, "Caf\xE9");
    });
    loaded();
    unsigned int rate = 44100;
    ASSERT_TRUE(init(0, -1, rate, nullptr));
    // Each byte is widened as a signed char: 0xE9 is -23, which sign-extends to 0xFFE9 in a 16-bit
    // wchar_t. The log therefore does not show U+00E9, and a change to a real code page conversion
    // would break this expectation.
    const std::wstring name = std::wstring(L"Caf") + wchar_t(0xFFE9);
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::create_asio_buffers Channel 0: '" + name + L"', isInput 1, type 18, group 0"));
}

// --- failures ----------------------------------------------------------------------

TEST_F(StreamSetup, PreconditionsAreCheckedFirst) {
    // Built directly rather than through loaded(), because the first check needs an instance with
    // no device.
    asio = std::make_unique<TKrAsio>(&LogCapture::callback);
    unsigned int rate = 44100;
    long bytes = 5;
    EXPECT_FALSE(init(0, 1, rate, &bytes));
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{2, L"TKrAsio::Init Exit with false, no device loaded"}));

    loaded();
    EXPECT_FALSE(init(-1, -1, rate, &bytes));
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{2, L"TKrAsio::Init Exit with false, no channels provided"}));
    // Both refusals happen before any driver call, and the caller's block size keeps its 5.
    EXPECT_EQ(journal(), "");
    EXPECT_EQ(bytes, 5);
}

struct FailureCase {
    const char* what;
    int call;      // KrSimCall made to fail with -999
    // Only the lines listed are looked for; other lines logged in between are ignored.
    std::vector<std::wstring> messages;  // logged, in this order
    bool disposes; // the driver's buffers were created and must be disposed
};

TEST_F(StreamSetup, DriverRefusalsEndInitWithTheirMessages) {
    // The rows follow the order in which Init reaches the driver. A failed driver init is logged
    // as -1000 and not as the scripted -999, while the other calls have their own code passed on
    // into the message. Disposal is expected only for calls that come after createBuffers has
    // succeeded.
    const FailureCase cases[] = {
        {"init",
         KRSIM_CALL_INIT,
         {L"TKrAsio::Init Exit with false, ASIOInit returned -1000"},
         false},
        {"getChannels",
         KRSIM_CALL_GET_CHANNELS,
         {L"TKrAsio::init_asio_static_data ASIOGetChannels returned -999", L"TKrAsio::init_asio_static_data Exit with false",
          L"TKrAsio::Init Exit with false, init_asio_static_data failed"},
         false},
        {"getBufferSize",
         KRSIM_CALL_GET_BUFFER_SIZE,
         {L"TKrAsio::init_asio_static_data ASIOGetBufferSize returned -999",
          L"TKrAsio::init_asio_static_data Exit with false"},
         false},
        {"setSampleRate",
         KRSIM_CALL_SET_SAMPLE_RATE,
         {L"TKrAsio::init_asio_static_data Exit with false, ASIOSetSampleRate returned -999"},
         false},
        {"getSampleRate",
         KRSIM_CALL_GET_SAMPLE_RATE,
         {L"TKrAsio::init_asio_static_data Exit with false, ASIOGetSampleRate returned -999"},
         false},
        {"createBuffers",
         KRSIM_CALL_CREATE_BUFFERS,
         {L"TKrAsio::create_asio_buffers Exit with false, ASIOCreateBuffers returned -999",
          L"TKrAsio::Init Exit with false, create_asio_buffers failed"},
         false},
        {"getChannelInfo",
         KRSIM_CALL_GET_CHANNEL_INFO,
         {L"TKrAsio::create_asio_buffers ASIOGetChannelInfo returned -999", L"TKrAsio::create_asio_buffers Dispose buffers",
          L"TKrAsio::create_asio_buffers Exit with false", L"TKrAsio::Init Exit with false, create_asio_buffers failed"},
         true},
        {"getLatencies",
         KRSIM_CALL_GET_LATENCIES,
         {L"TKrAsio::create_asio_buffers ASIOGetLatencies returned -999", L"TKrAsio::create_asio_buffers Dispose buffers",
          L"TKrAsio::create_asio_buffers Exit with false"},
         true},
    };
    for (const auto& c : cases) {
        // Clears the failure scripted in the previous round; otherwise the earlier call would fail
        // again and hide the one under test.
        sim.Reset();
        KrSimProfile p = profile(kSim);
        p.fail[c.call] = -999;
        set_profile(kSim, p);
        loaded();
        unsigned int rate = 44100;
        long bytes = 0;
        EXPECT_FALSE(init(0, 1, rate, &bytes)) << c.what;

        std::vector<std::wstring> seen;
        // Walks the log in order and keeps the lines that match a listed message. The result
        // equals the list only if each message was logged exactly once and in that order; a
        // repeated line makes it longer.
        for (const auto& line : LogCapture::lines()) {
            for (const auto& m : c.messages) {
                if (line.text == m) seen.push_back(m);
            }
        }
        EXPECT_EQ(seen, c.messages) << c.what;
        // When createBuffers itself fails no buffers exist, so a dispose call there would be as
        // wrong as a missing one in the later rows.
        EXPECT_EQ(journal_lines("disposeBuffers").size(), c.disposes ? 1u : 0u) << c.what;

        // The instance stays Loaded: capture cannot start, and it releases cleanly.
        EXPECT_FALSE(asio->StartCapture()) << c.what;
        asio.reset();
        // Destroying the instance gives the driver object back even though Init failed halfway.
        EXPECT_EQ(live_objects(), 0) << c.what;
    }
}

TEST_F(StreamSetup, FormatsWithoutConversionAreRefusedAndDisposed) {
    // Only channel 1 gets the type, so channel 0 passes and the message must name channel 1. By
    // then the driver has created its buffers, which is why exactly one dispose call is expected.
    const long types[] = {32, 33, 40, 5, 21, 99, -1};
    for (long type : types) {
        sim.Reset();
        KrSimProfile p = profile(kSim);
        p.inputs[1].type = type;
        set_profile(kSim, p);
        loaded();
        unsigned int rate = 44100;
        long bytes = 0;
        EXPECT_FALSE(init(0, 1, rate, &bytes)) << type;
        EXPECT_TRUE(LogCapture::contains(L"TKrAsio::create_asio_buffers Channel 1: sample type " +
                                         std::to_wstring(type) + L" cannot be converted to 16-bit PCM"))
            << type;
        EXPECT_TRUE(LogCapture::contains(L"TKrAsio::create_asio_buffers Dispose buffers")) << type;
        EXPECT_EQ(journal_lines("disposeBuffers").size(), 1u) << type;
        asio.reset();
    }
}

TEST_F(StreamSetup, UnusableBufferSizesAreRefused) {
    // Zero, a negative size, and the largest 32-bit value: 2147483647 stereo frames of 4 bytes
    // would need 8589934588 bytes, more than a Windows long can hold.
    const long sizes[] = {0, -256, 0x7fffffff};
    for (long size : sizes) {
        KrSimProfile p = profile(kSim);
        p.bufferPreferred = size;
        set_profile(kSim, p);
        loaded();
        unsigned int rate = 44100;
        long bytes = 0;
        EXPECT_FALSE(init(0, 1, rate, &bytes)) << size;
        EXPECT_TRUE(LogCapture::contains(L"TKrAsio::init_asio_static_data Preferred buffer size " +
                                         std::to_wstring(size) + L" cannot be used"))
            << size;
        // The size is rejected while the device's data is being read, before buffers are
        // requested.
        EXPECT_TRUE(journal_lines("createBuffers").empty()) << size;
        asio.reset();
    }
}

TEST_F(StreamSetup, AfterAFailedDriverInitTheDeviceMustBeReloaded) {
    // The scripted code is 1 here, yet the message expected below still says -1000: the logged
    // value does not depend on what the driver returned.
    script([](KrSimProfile& p) { p.fail[KRSIM_CALL_INIT] = 1; });
    loaded();
    unsigned int rate = 44100;
    long bytes = 0;
    EXPECT_FALSE(init(0, 1, rate, &bytes));
    sim.Reset();  // the driver would now succeed...
    EXPECT_FALSE(init(0, 1, rate, &bytes));  // ...but it is no longer reachable
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::Init Exit with false, ASIOInit returned -1000"));
    // Releasing and loading again obtains a fresh driver object, after which Init works on the
    // same TKrAsio instance.
    asio->ReleaseDevice();
    EXPECT_EQ(live_objects(), 0);
    ASSERT_TRUE(asio->LoadDeviceByName(L"Sim"));
    EXPECT_TRUE(init(0, 1, rate, &bytes));
}

}  // namespace
}  // namespace krasio::test

namespace krasio::test {
namespace {

// Follows one sequence through no device, loaded, initialized, capturing and stopped. The refusal
// messages tell the first two apart, and a stopped stream gives the same message as one never
// initialized.
TEST_F(StreamSetup, StartCaptureFollowsTheStates) {
    asio = std::make_unique<TKrAsio>(&LogCapture::callback);
    EXPECT_FALSE(asio->StartCapture());
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{2, L"TKrAsio::StartCapture Exit with false, device not loaded"}));

    loaded();
    EXPECT_FALSE(asio->StartCapture());
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{2, L"TKrAsio::StartCapture Exit with false, device not initialized"}));

    unsigned int rate = 44100;
    long bytes = 0;
    ASSERT_TRUE(init(0, 1, rate, &bytes));
    // Empties the journal so that the start calls counted below belong to the two StartCapture
    // calls alone.
    sim.ClearJournal();
    LogCapture::clear();
    EXPECT_TRUE(asio->StartCapture());
    EXPECT_EQ(LogCapture::texts(),
              (std::vector<std::wstring>{L"TKrAsio::StartCapture Enter", L"TKrAsio::StartCapture Exit with true"}));
    EXPECT_TRUE(asio->StartCapture());
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{0, L"TKrAsio::StartCapture Exit with true, capture already started"}));
    // The second StartCapture returned true without reaching the driver, so one start is recorded
    // and not two.
    EXPECT_EQ(journal_lines("start"), std::vector<std::string>{"start"});

    asio->StopCapture();
    // StopCapture takes the stream back to merely loaded, so capture needs a new Init first,
    // though not a new load.
    EXPECT_FALSE(asio->StartCapture());
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{2, L"TKrAsio::StartCapture Exit with false, device not initialized"}));
    ASSERT_TRUE(init(0, 1, rate, &bytes));
    EXPECT_TRUE(asio->StartCapture());
}

// A refused start differs from a stop: the buffers and settings made by Init stay in place, so the
// same call can simply be repeated. The driver's code, -997, is passed on into the message.
TEST_F(StreamSetup, ARefusedStartLeavesTheStreamReady) {
    script([](KrSimProfile& p) { p.fail[KRSIM_CALL_START] = -997; });
    loaded();
    unsigned int rate = 44100;
    long bytes = 0;
    ASSERT_TRUE(init(0, 1, rate, &bytes));
    EXPECT_FALSE(asio->StartCapture());
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{2, L"TKrAsio::StartCapture Exit with false, ASIOStart returned -997"}));
    sim.Reset();  // the driver now starts
    EXPECT_TRUE(asio->StartCapture()) << "still Ready: no new Init needed";
}

}  // namespace
}  // namespace krasio::test
