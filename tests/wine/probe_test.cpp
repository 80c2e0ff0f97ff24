// The timed device probe through the DLL.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

// The probe record followed by a guard region that must stay untouched.
struct GuardedRecord {
    // This comes first, so that the guard bytes sit behind it and a write running past the end of
    // the record lands in them.
    KRASIO_DEVICE_INFO_EX info;
    unsigned char guard[4096];
};

// Two simulated devices are listed: class 0 stays healthy as "KrAsio Simulator", while tests
// script class 1, "Probed", through its profile. A test prepares profiles and the record first and
// then calls probe(), which builds the library instance on first use.
class Probe : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"A", L"KrAsio Simulator");
        list_sim(1, L"B", L"Probed");
        record = std::make_unique<GuardedRecord>();
        // The counts must start at zero, because the probe appends behind whatever counts it is
        // given. The guard pattern goes in afterwards, or this would wipe it.
        std::memset(record.get(), 0, sizeof(*record));
        std::memset(record->guard, 0xA5, sizeof(record->guard));
        std::wcscpy(record->info.device.name, L"Probed");
    }
    void TearDown() override {
        for (unsigned char b : record->guard) ASSERT_EQ(b, 0xA5) << "the probe wrote past the record";
        // The instance goes before the base fixture's tear-down, while the simulator set-up it
        // works with is still in place.
        asio.reset();
        SimTest::TearDown();
    }
    // Creation is put off to the first call, so that a test can still list devices and set
    // profiles before the constructor runs. Clearing the log drops the constructor's lines, which
    // lets a test expect the probe's Enter line at the front. Later calls return the same instance
    // and leave the log alone.
    TKrAsio& instance() {
        if (!asio) {
            asio = std::make_unique<TKrAsio>(&LogCapture::callback);
            LogCapture::clear();
        }
        return *asio;
    }
    // The record is passed as it stands. A test that probes again after a success zeroes it and
    // writes the name anew, since old counts would be appended to.
    int probe(unsigned int timeoutMs = 5000) { return instance().GetDeviceData(&record->info, timeoutMs); }
    KRASIO_DEVICE_INFO_EX& info() { return record->info; }
    // Copies the first frequencyCount entries, so the count must lie within the array; call it on
    // a record whose count the probe has set.
    std::vector<unsigned> rates() {
        return std::vector<unsigned>(info().frequencies, info().frequencies + info().frequencyCount);
    }
    // Replaces the rates that class 1 accepts; an empty list makes it refuse every rate. The list
    // must fit the profile's rates array, as the loop does not check.
    void accept_rates(std::vector<double> accepted) {
        KrSimProfile p = profile(1);
        p.rateCount = static_cast<long>(accepted.size());
        for (std::size_t i = 0; i < accepted.size(); ++i) p.rates[i] = accepted[i];
        set_profile(1, p);
    }

    std::unique_ptr<GuardedRecord> record;
    std::unique_ptr<TKrAsio> asio;
};

// The expected rates and channels are those of the simulator's default profile. No live object may
// remain although the instance itself still exists: the probe closes the driver it opened.
TEST_F(Probe, FindsRatesAndChannelsAndClosesTheDriver) {
    EXPECT_EQ(probe(), 0);
    EXPECT_EQ(rates(), (std::vector<unsigned>{44100, 48000, 96000}));
    ASSERT_EQ(info().channelCount, 2u);
    EXPECT_STREQ(info().channels[0].name, L"In 1");
    EXPECT_EQ(info().channels[0].index, 0);
    EXPECT_STREQ(info().channels[1].name, L"In 2");
    EXPECT_EQ(info().channels[1].index, 1);
    EXPECT_EQ(live_objects(), 0);

    const auto texts = LogCapture::texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), L"TKrAsio::GetDeviceData Enter, timeout 5000");
    EXPECT_EQ(texts.back(), L"TKrAsio::GetDeviceData Exit");
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Enter"));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Input channels 2"));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Channel with format 18 'In 1'"));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Exit"));
}

// With 44100 and 48000 accepted, the other rates tried are 11025, 22050 and 96000. Each gives one
// warning, in ascending order, and the probe still succeeds.
TEST_F(Probe, RefusedRatesAreWarnedByName) {
    accept_rates({44100, 48000});
    EXPECT_EQ(probe(0), 0);  // 0: no time limit
    EXPECT_EQ(rates(), (std::vector<unsigned>{44100, 48000}));
    const auto warnings = LogCapture::matching(L"Don't support frequency");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], (LogLine{1, L"TKrAsio::LoadDriverThread Don't support frequency 11025"}));
    EXPECT_EQ(warnings[1], (LogLine{1, L"TKrAsio::LoadDriverThread Don't support frequency 22050"}));
    EXPECT_EQ(warnings[2], (LogLine{1, L"TKrAsio::LoadDriverThread Don't support frequency 96000"}));
}

// A failed probe hands back no partial result: the channel count stays 0 too, although the driver
// has inputs.
TEST_F(Probe, NoAcceptedRateFails) {
    accept_rates({});
    EXPECT_EQ(probe(), -1);
    EXPECT_EQ(info().frequencyCount, 0u);
    EXPECT_EQ(info().channelCount, 0u);
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{1, L"TKrAsio::GetDeviceData Exit, no supported frequencies"}));
}

TEST_F(Probe, DsdChannelsAreLoggedButNotListed) {
    KrSimProfile p = profile(1);
    p.inputCount = 3;
    // The middle of three inputs becomes DSD. The listed channels keep the driver's own numbers, 0
    // and 2, rather than being renumbered 0 and 1.
    p.inputs[1].type = 32;
    std::strcpy(p.inputs[1].name, "DSD");
    set_profile(1, p);
    EXPECT_EQ(probe(), 0);
    ASSERT_EQ(info().channelCount, 2u);
    EXPECT_EQ(info().channels[0].index, 0);
    EXPECT_EQ(info().channels[1].index, 2);
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Channel with format 32 'DSD'"));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Format is Sony DSD, we don't support, skip it"));

    // Now no input is usable. The driver still accepts its rates, yet the frequency count must
    // come back as 0, because the probe as a whole failed.
    for (int i = 0; i < 3; ++i) p.inputs[i].type = 40;
    set_profile(1, p);
    // The first probe left counts of 3 and 2; without zeroing, the second would start from those.
    std::memset(&info(), 0, sizeof(info()));
    std::wcscpy(info().device.name, L"Probed");
    EXPECT_EQ(probe(), -1);
    EXPECT_EQ(info().frequencyCount, 0u);
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{1, L"TKrAsio::GetDeviceData Exit, no supported channels"}));
}

TEST_F(Probe, ChannelsInitCannotCaptureAreNotListed) {
    // Undefined sample type codes between and below the defined ones.
    KrSimProfile p = profile(1);
    p.inputCount = 5;
    // Types 18 and 19 can be converted, while 5, 23 and -1 cannot, so just the inputs at 0 and 4
    // may be listed.
    const long types[] = {18, 5, 23, -1, 19};
    for (int i = 0; i < 5; ++i) {
        p.inputs[i].type = types[i];
        std::snprintf(p.inputs[i].name, sizeof(p.inputs[i].name), "T%ld", types[i]);
    }
    set_profile(1, p);
    EXPECT_EQ(probe(), 0);
    ASSERT_EQ(info().channelCount, 2u);
    EXPECT_EQ(info().channels[0].index, 0);
    EXPECT_EQ(info().channels[1].index, 4);
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Channel with format 23 'T23'"));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Format 23 cannot be converted to 16-bit PCM, skip it"));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Format -1 cannot be converted to 16-bit PCM, skip it"));

    // Only such channels: nothing usable.
    p.inputCount = 3;
    // Takes the entries 5, 23 and -1, leaving out the usable types at both ends of the table.
    for (int i = 0; i < 3; ++i) p.inputs[i].type = types[1 + i];
    set_profile(1, p);
    std::memset(&info(), 0, sizeof(info()));
    std::wcscpy(info().device.name, L"Probed");
    EXPECT_EQ(probe(), -1);
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{1, L"TKrAsio::GetDeviceData Exit, no supported channels"}));

    // What the probe lists, Init accepts.
    p.inputCount = 5;
    for (int i = 0; i < 5; ++i) p.inputs[i].type = types[i];
    set_profile(1, p);
    std::memset(&info(), 0, sizeof(info()));
    std::wcscpy(info().device.name, L"Probed");
    ASSERT_EQ(probe(), 0);
    ASSERT_TRUE(instance().LoadDeviceByName(L"Probed"));
    unsigned int rate = 48000;
    long bytes = 0;
    // The indexes passed are 0 and 4, the driver's channel numbers from the record, not positions
    // in the list. The probe had to come before the load, since it refuses to run while a device
    // is loaded.
    EXPECT_TRUE(instance().Init(info().channels[0].index, info().channels[1].index, rate, &bytes));
    instance().ReleaseDevice();
}

TEST_F(Probe, ChannelNamesAreWidenedBytewise) {
    KrSimProfile p = profile(1);
    std::memset(p.inputs[0].name, 0, sizeof(p.inputs[0].name));
    // The byte 0xE9 is negative as a signed char, so widening extends its sign and gives 0xFFE9.
    // No code page is applied, which would have made it a letter.
    std::strcpy(p.inputs[0].name, "Caf\xE9");
    // Without a terminator the read must stop at the field's 32 bytes, and the wide copy needs its
    // own terminator after them.
    std::memset(p.inputs[1].name, 'x', sizeof(p.inputs[1].name));  // all 32 bytes, no terminator
    set_profile(1, p);
    EXPECT_EQ(probe(), 0);
    EXPECT_EQ(std::wstring(info().channels[0].name), std::wstring(L"Caf") + wchar_t(0xFFE9));
    EXPECT_EQ(std::wstring(info().channels[1].name), std::wstring(32, L'x'));
}

// The closing line is the same as for a driver that accepts no rate; the thread's "Failed loading
// driver" line is what tells the two apart.
TEST_F(Probe, UnknownNameFailsToLoad) {
    std::wcscpy(info().device.name, L"Nobody");
    EXPECT_EQ(probe(), -1);
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Failed loading driver"));
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{1, L"TKrAsio::GetDeviceData Exit, no supported frequencies"}));
}

TEST_F(Probe, UnterminatedHostNameIsComparedWithinItsField) {
    std::wmemset(info().device.name, L'P', KRASIO_NAME_CHARS);  // no terminator at all
    EXPECT_EQ(probe(), -1);
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Failed loading driver"));
}

TEST_F(Probe, DriverErrorsAreReportedAndTheProbeGoesOn) {
    KrSimProfile p = profile(1);
    // The error is scripted for the call, not for one channel, so a line for channel 1 proves that
    // the probe went on after channel 0 failed.
    p.fail[KRSIM_CALL_GET_CHANNEL_INFO] = -998;
    set_profile(1, p);
    EXPECT_EQ(probe(), -1);
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Failed ASIOGetChannelInfo for channel 0 with error -998"));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Failed ASIOGetChannelInfo for channel 1 with error -998"));
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{1, L"TKrAsio::GetDeviceData Exit, no supported channels"}));

    // A fresh profile drops the channel error, leaving the failed init as the sole fault. The log
    // reports that as -1000, not as the scripted 1.
    p = profile(1);
    p.fail[KRSIM_CALL_INIT] = 1;
    set_profile(1, p);
    EXPECT_EQ(probe(), -1);
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::LoadDriverThread Failed ASIOInit with error -1000"));
    EXPECT_EQ(live_objects(), 0) << "the probed driver is released after a failed init";
}

TEST_F(Probe, DriverThrowingThroughTheInterfaceIsCaughtAndClosed) {
    struct Case {
        long kind;
        const wchar_t* text;
    };
    // A standard exception is logged with its own text, and a thrown int, which carries none, as
    // "unknown exception". Neither may leave the probe thread or keep the driver object alive.
    for (const Case c : {Case{KRSIM_THROW_STD, L"krsim: scripted exception"}, Case{KRSIM_THROW_INT, L"unknown exception"}}) {
        KrSimProfile p = profile(1);
        // throwCalls is a bit mask with one bit per call number, unlike fail and hang, which are
        // arrays indexed by it.
        p.throwCalls = 1u << KRSIM_CALL_GET_CHANNELS;
        p.throwKind = c.kind;
        set_profile(1, p);
        std::memset(&info(), 0, sizeof(info()));
        std::wcscpy(info().device.name, L"Probed");
        LogCapture::clear();
        EXPECT_EQ(probe(), -1);
        EXPECT_EQ(LogCapture::matching(L"In catch block").at(0),
                  (LogLine{2, std::wstring(L"TKrAsio::LoadDriverThread Exit, In catch block with error: ") + c.text}));
        EXPECT_EQ(info().frequencyCount, 0u);
        EXPECT_EQ(LogCapture::lines().back(), (LogLine{1, L"TKrAsio::GetDeviceData Exit, no supported frequencies"}));
        EXPECT_EQ(live_objects(), 0) << "the driver is released after the exception";
    }
}

TEST_F(Probe, MoreChannelsThanTheRecordHoldsStopAtItsCapacity) {
    KrSimProfile p = profile(1);
    // The last name kept is "Ch 127", so the record holds 128 channels and the driver offers 168.
    // The surplus 40 are dropped with a single warning, and the guard bytes show whether one was
    // written anyway.
    p.inputCount = KRASIO_MAX_CHANNELS + 40;
    for (int i = 0; i < p.inputCount; ++i) {
        p.inputs[i].type = 18;
        std::snprintf(p.inputs[i].name, sizeof(p.inputs[i].name), "Ch %d", i);
    }
    set_profile(1, p);
    EXPECT_EQ(probe(), 0);
    EXPECT_EQ(info().channelCount, static_cast<unsigned>(KRASIO_MAX_CHANNELS));
    EXPECT_STREQ(info().channels[KRASIO_MAX_CHANNELS - 1].name, L"Ch 127");
    EXPECT_EQ(LogCapture::matching(L"more channels than the record holds").size(), 1u);
}

TEST_F(Probe, CountsPassedInAreAppendedToWithinTheArrays) {
    // One slot is left in each array. The first accepted rate, 44100, takes the last frequency
    // slot, and 48000 and 96000 no longer fit.
    info().frequencyCount = KRASIO_MAX_FREQUENCIES - 1;
    info().channelCount = KRASIO_MAX_CHANNELS - 1;
    EXPECT_EQ(probe(), 0);
    EXPECT_EQ(info().frequencyCount, static_cast<unsigned>(KRASIO_MAX_FREQUENCIES));
    EXPECT_EQ(info().frequencies[KRASIO_MAX_FREQUENCIES - 1], 44100u);
    EXPECT_EQ(info().channelCount, static_cast<unsigned>(KRASIO_MAX_CHANNELS));

    std::memset(&info(), 0, sizeof(info()));
    std::wcscpy(info().device.name, L"Probed");
    // Counts beyond the arrays come back cut to the capacity. Used unchecked, 0xFFFFFFF0 would
    // index far outside the array and wrap to 0 after 16 additions.
    info().frequencyCount = 0xFFFFFFF0u;  // nonsense from the host
    info().channelCount = 0x7FFFFFFFu;
    EXPECT_EQ(probe(), 0);
    EXPECT_EQ(info().frequencyCount, static_cast<unsigned>(KRASIO_MAX_FREQUENCIES));
    EXPECT_EQ(info().channelCount, static_cast<unsigned>(KRASIO_MAX_CHANNELS));
}

TEST_F(Probe, NullRecordAndLoadedDeviceAreRefusedBeforeAnyThread) {
    EXPECT_EQ(instance().GetDeviceData(nullptr, 1000), -1);
    ASSERT_TRUE(instance().LoadDeviceByName(L"KrAsio Simulator"));
    // Cleared after the load, so that any journal entry or log line found below comes from the
    // refused probe. The one live object is the loaded device's driver.
    sim.ClearJournal();
    LogCapture::clear();
    EXPECT_EQ(probe(), -1);
    EXPECT_EQ(LogCapture::lines().back().level, 1);
    EXPECT_TRUE(LogCapture::matching(L"LoadDriverThread").empty());
    EXPECT_EQ(journal(), "") << "the open device was not touched";
    EXPECT_EQ(live_objects(), 1);
}

struct HangCase {
    const char* what;
    bool inCreation;
    // A class of its own per case: a probe thread the previous case left
    // behind holds its device's one probe slot until it has ended.
    int simClass;
    // Must be the name simClass is listed under; for class 1 that is "Probed", which the fixture's
    // set-up has already listed.
    const wchar_t* device;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const HangCase& c, std::ostream* os) { *os << c.what; }

class ProbeHang : public Probe, public ::testing::WithParamInterface<HangCase> {};

TEST_P(ProbeHang, HangingDriverTimesOutAndTheProcessKeepsWorking) {
    // A further class has to be listed before instance() below builds the library object.
    if (GetParam().simClass != 1) list_sim(GetParam().simClass, L"C", GetParam().device);
    std::wcscpy(info().device.name, GetParam().device);
    KrSimProfile p = profile(GetParam().simClass);
    if (GetParam().inCreation) {
        p.hangOnCreate = 1;
    } else {
        p.hang[KRSIM_CALL_INIT] = 1;
    }
    set_profile(GetParam().simClass, p);
    instance();
    // The thread of an earlier case, let go at its tear-down, may not have
    // left the gate yet: its leaving is waited for, so that the count below
    // changes by this case's hang only.
    for (int i = 0; i < 1000 && sim.HungCalls() != 0; ++i) Sleep(10);
    const long hungBefore = sim.HungCalls();

    // The probe thread is abandoned at the time-out, still waiting in the
    // hung call; a generous time-out lets it reach that call even on a
    // loaded machine.
    const DWORD start = GetTickCount();
    EXPECT_EQ(probe(1000), -1);
    // Unsigned subtraction stays right even if the tick counter wraps between the two readings.
    const DWORD elapsed = GetTickCount() - start;
    // A little under the 1000 ms asked for, as the tick counter advances in coarse steps.
    EXPECT_GE(elapsed, 900u);
    EXPECT_LT(elapsed, 20000u);  // generous: the machine is shared
    EXPECT_EQ(info().frequencyCount, 0u);
    EXPECT_EQ(info().channelCount, 0u);
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{1, L"TKrAsio::GetDeviceData Exit, load driver timeout"}));
    // One more hung call than before shows that the probe returned while its thread was still
    // inside the driver, rather than because the driver let go.
    EXPECT_EQ(sim.HungCalls(), hungBefore + 1);

    // Another device still probes, loads, and records.
    std::memset(&info(), 0, sizeof(info()));
    std::wcscpy(info().device.name, L"KrAsio Simulator");
    EXPECT_EQ(probe(5000), 0);
    ASSERT_TRUE(instance().LoadDeviceByName(L"KrAsio Simulator"));
    unsigned int rate = 48000;
    long bytes = 0;
    ASSERT_TRUE(instance().Init(0, 1, rate, &bytes));
    EXPECT_TRUE(instance().StartCapture());
    instance().ReleaseDevice();
}

// The cases use classes 1 and 2, so the second does not have to wait for the first one's probe
// slot. The lambda turns what into the test's name suffix, so it must be unique and a valid
// identifier part.
INSTANTIATE_TEST_SUITE_P(Both, ProbeHang,
                         ::testing::Values(HangCase{"creation", true, 1, L"Probed"},
                                           HangCase{"init", false, 2, L"Probed in init"}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace krasio::test
