// Probes that time out: the process keeps working after a time-out at any
// moment, and probes of a driver that hangs leak at most a bounded amount.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "krasio.h"
#include "process_figures.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

// The library's cap on outstanding probe threads (see the README).
const unsigned long kMaxProbeThreads = 4;

// The process's own figures only: Wine's server can crash walking the whole
// system's handle table while other processes start and exit, which a
// parallel test run does all the time.
ProcessFigures process_figures() { return ProcessFigures::now(); }

class ProbeTimeout : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"A", L"KrAsio Simulator");
        list_sim(1, L"B", L"Probed");
        record = std::make_unique<KRASIO_DEVICE_INFO_EX>();
        asio = std::make_unique<TKrAsio>(&LogCapture::callback);
    }
    void TearDown() override {
        asio.reset();
        SimTest::TearDown();
    }
    int probe(const wchar_t* name, unsigned int timeoutMs) {
        std::memset(record.get(), 0, sizeof(*record));
        std::wcscpy(record->device.name, name);
        return asio->GetDeviceData(record.get(), timeoutMs);
    }
    // A whole capture cycle on class 0; every step must succeed.
    void capture_cycle(int round) {
        ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator")) << "round " << round;
        unsigned int rate = 48000;
        long bytes = 0;
        ASSERT_TRUE(asio->Init(0, 1, rate, &bytes)) << "round " << round;
        ASSERT_TRUE(asio->StartCapture()) << "round " << round;
        asio->StopCapture();
        asio->ReleaseDevice();
    }

    std::unique_ptr<KRASIO_DEVICE_INFO_EX> record;
    std::unique_ptr<TKrAsio> asio;
};

TEST_F(ProbeTimeout, ShortTimeOutsAgainstAHealthyDriverNeverWedgeTheProcess) {
    int timedOut = 0;
    for (int round = 0; round < 200; ++round) {
        const unsigned int timeoutMs = 1 + round % 50;
        LogCapture::clear();
        const int r = probe(L"Probed", timeoutMs);
        if (r != 0) {
            ++timedOut;
            EXPECT_EQ(LogCapture::lines().back(), (LogLine{1, L"TKrAsio::GetDeviceData Exit, load driver timeout"}))
                << "round " << round;
            EXPECT_EQ(record->frequencyCount, 0u);
            EXPECT_EQ(record->channelCount, 0u);
        } else {
            EXPECT_EQ(record->frequencyCount, 3u);
            EXPECT_EQ(record->channelCount, 2u);
        }
        capture_cycle(round);
        if (HasFatalFailure()) return;
    }
    std::printf("200 probes at 1..50 ms: %d timed out\n", timedOut);
    // Abandoned probes finish on their own; a patient probe still works.
    EXPECT_EQ(probe(L"Probed", 10000), 0);
    EXPECT_EQ(record->channelCount, 2u);
    EXPECT_TRUE(wait_until([&] { return live_objects() == 0; })) << "every probed driver is released in the end";
}

TEST_F(ProbeTimeout, LateResultsOfAnAbandonedProbeAreDropped) {
    KrSimProfile p = profile(1);
    p.hang[KRSIM_CALL_INIT] = 1;
    set_profile(1, p);
    ASSERT_EQ(probe(L"Probed", 200), -1);
    ASSERT_TRUE(wait_until([&] { return sim.HungCalls() == 1; }));
    const std::unique_ptr<KRASIO_DEVICE_INFO_EX> abandoned = std::move(record);
    record = std::make_unique<KRASIO_DEVICE_INFO_EX>();
    LogCapture::clear();
    sim.ReleaseHangs();
    // The abandoned thread now finishes. A new probe of the same device waits
    // for it to end first, so once this one is back nothing more can come of
    // the old one: the lines are this probe's alone.
    ASSERT_EQ(probe(L"Probed", 10000), 0);
    int enters = 0, exits = 0;
    for (const std::wstring& text : LogCapture::texts()) {
        enters += text == L"TKrAsio::LoadDriverThread Enter" ? 1 : 0;
        exits += text == L"TKrAsio::LoadDriverThread Exit" ? 1 : 0;
    }
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(LogCapture::lines().front(), (LogLine{0, L"TKrAsio::GetDeviceData Enter, timeout 10000"}));
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{0, L"TKrAsio::GetDeviceData Exit"}));
    EXPECT_EQ(abandoned->frequencyCount, 0u);
    EXPECT_EQ(abandoned->channelCount, 0u);
    EXPECT_TRUE(wait_until([&] { return live_objects() == 0; }));
}

// A probe given up on while its driver hung in creation: once creation
// returns, the late object gets nothing but its Release, even while the host
// captures from the same device.
TEST_F(ProbeTimeout, AnAbandonedProbeMakesNoCallOnItsLateDriverButRelease) {
    KrSimProfile p = profile(0);
    p.hangOnCreate = 1;
    set_profile(0, p);
    ASSERT_EQ(probe(L"KrAsio Simulator", 200), -1);
    ASSERT_TRUE(wait_until([&] { return sim.HungCalls() == 1; }));
    p.hangOnCreate = 0;  // the host's own creation goes through
    set_profile(0, p);
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    unsigned int rate = 48000;
    long bytes = 0;
    ASSERT_TRUE(asio->Init(0, 1, rate, &bytes));
    ASSERT_TRUE(asio->StartCapture());

    sim.ClearJournal();
    sim.ReleaseHangs();
    ASSERT_TRUE(wait_until([&] { return journal().find("destroy ") != std::string::npos; }))
        << "the late object is released: " << journal();
    std::string late = journal();
    for (std::size_t at = 0; at < late.size();) {
        const std::size_t end = late.find('\n', at);
        const std::string line = late.substr(at, end - at);
        at = end == std::string::npos ? late.size() : end + 1;
        const bool iunknown = line.rfind("resume create", 0) == 0 || line.rfind("create ", 0) == 0 ||
                              line.rfind("QueryInterface", 0) == 0 || line.rfind("AddRef", 0) == 0 ||
                              line.rfind("Release", 0) == 0 || line.rfind("destroy", 0) == 0;
        EXPECT_TRUE(iunknown) << "the abandoned probe called its driver: " << line;
    }
    const GUID id = class_id(0);
    EXPECT_EQ(sim.Step(&id, 0, 2, KRSIM_STEP_ALTERNATE), 2) << "the host's capture goes on";
    asio->ReleaseDevice();
    EXPECT_EQ(live_objects(), 0);
}

TEST_F(ProbeTimeout, OutstandingProbeThreadsAreCappedAndOnePerDevice) {
    // Six devices whose creation hangs: only the cap's worth of threads start.
    for (int index = 2; index < 8; ++index) {
        list_sim(index, L"H" + std::to_wstring(index), L"Hanging " + std::to_wstring(index));
        KrSimProfile p = profile(index);
        p.hangOnCreate = 1;
        set_profile(index, p);
    }
    asio = std::make_unique<TKrAsio>(&LogCapture::callback);  // lists them
    for (int round = 0; round < 3; ++round) {
        for (int index = 2; index < 8; ++index) {
            const std::wstring name = L"Hanging " + std::to_wstring(index);
            EXPECT_EQ(probe(name.c_str(), 30), -1);
            EXPECT_EQ(LogCapture::lines().back(), (LogLine{1, L"TKrAsio::GetDeviceData Exit, load driver timeout"}));
        }
    }
    EXPECT_TRUE(wait_until([&] { return sim.HungCalls() == static_cast<long>(kMaxProbeThreads); }));

    // Once the hung drivers let go, their threads end and probes work again.
    // A probe of a device waits for the device's outstanding probe first, so
    // after one more probe of each, every thread the time-outs started has
    // created its driver object: the cap's worth of them, no more.
    sim.ReleaseHangs();
    for (int index = 2; index < 8; ++index) {
        const std::wstring name = L"Hanging " + std::to_wstring(index);
        EXPECT_EQ(probe(name.c_str(), 10000), 0) << narrow(name);
    }
    const std::string j = "\n" + journal();
    int created = 0;
    for (int index = 2; index < 8; ++index) {
        const std::string line = "\ncreate " + narrow(class_text(index)) + "\n";
        for (std::size_t at = j.find(line); at != std::string::npos; at = j.find(line, at + 1)) ++created;
    }
    EXPECT_EQ(created, static_cast<int>(kMaxProbeThreads) + 6) << "no thread beyond the cap was started\n" << j;
    EXPECT_EQ(probe(L"Probed", 10000), 0);
    EXPECT_TRUE(wait_until([&] { return live_objects() == 0; }));
}

struct HangCase {
    const char* what;
    bool inCreation;
};
void PrintTo(const HangCase& c, std::ostream* os) { *os << c.what; }

class ProbeHangLeak : public ProbeTimeout, public ::testing::WithParamInterface<HangCase> {};

TEST_P(ProbeHangLeak, HundredHungProbesLeakABoundedAmount) {
    KrSimProfile p = profile(1);
    if (GetParam().inCreation) {
        p.hangOnCreate = 1;
    } else {
        p.hang[KRSIM_CALL_INIT] = 1;
    }
    set_profile(1, p);
    // One probe first, so that the figures below leave out what the first
    // use of threads, COM and the simulator costs once.
    ASSERT_EQ(probe(L"KrAsio Simulator", 10000), 0);
    const ProcessFigures before = process_figures();
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(probe(L"Probed", 20), -1) << "round " << round;
        ASSERT_EQ(LogCapture::lines().back(), (LogLine{1, L"TKrAsio::GetDeviceData Exit, load driver timeout"}));
    }
    const ProcessFigures after = process_figures();
    const long long grown = static_cast<long long>(after.privateBytes) - static_cast<long long>(before.privateBytes);
    std::printf(
        "100 probes hanging in %s: private bytes %lld -> %lld (%+lld), handles %ld -> %ld, threads %ld -> %ld, "
        "hung calls %ld\n",
        GetParam().what, before.privateBytes, after.privateBytes, grown, before.handles, after.handles,
        before.threads, after.threads, sim.HungCalls());
    EXPECT_LT(grown, 64ll << 20) << "generous bound: a few outstanding probe threads";
    EXPECT_LT(after.handles, before.handles + 50);
    EXPECT_LE(after.threads, before.threads + static_cast<long>(kMaxProbeThreads));

    // The process still probes and records.
    ASSERT_EQ(probe(L"KrAsio Simulator", 10000), 0);
    capture_cycle(0);
}

INSTANTIATE_TEST_SUITE_P(Both, ProbeHangLeak,
                         ::testing::Values(HangCase{"creation", true}, HangCase{"init", false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace krasio::test

namespace krasio::test {
namespace {

// A host that probes from inside its own log callback holds the instance's
// log channel for the whole probe: the probe must still end, within its
// time-out, instead of waiting for the channel for ever.
struct ProbeFromLog {
    TKrAsio* asio = nullptr;
    KRASIO_DEVICE_INFO_EX* record = nullptr;
    bool probed = false;
    int result = 1;
};
ProbeFromLog probeFromLog;

void probe_inside_log(const wchar_t* message, int, int) {
    if (probeFromLog.probed || probeFromLog.asio == nullptr) return;
    if (std::wcsstr(message, L"TKrAsio::EnumerateDevices Exit") == nullptr) return;
    probeFromLog.probed = true;
    std::memset(probeFromLog.record, 0, sizeof(*probeFromLog.record));
    std::wcscpy(probeFromLog.record->device.name, L"Probed");
    probeFromLog.result = probeFromLog.asio->GetDeviceData(probeFromLog.record, 3000);
}

class ProbeInsideLog : public SimTest {};

TEST_F(ProbeInsideLog, AProbeFromTheLogCallbackEndsAndTheInstanceGoesOn) {
    list_sim(1, L"B", L"Probed");
    auto record = std::make_unique<KRASIO_DEVICE_INFO_EX>();
    TKrAsio asio(&probe_inside_log);
    probeFromLog = ProbeFromLog{&asio, record.get()};
    KRASIO_DEVICE_INFO devices[4];
    EXPECT_EQ(asio.EnumerateDevices(devices, 4, true), 1);
    EXPECT_TRUE(probeFromLog.probed);
    // The probe's own lines cannot reach the busy channel; its results do.
    EXPECT_EQ(probeFromLog.result, 0);
    EXPECT_EQ(record->frequencyCount, 3u);
    EXPECT_GE(record->channelCount, 1u);
    EXPECT_TRUE(asio.LoadDeviceByName(L"Probed"));
    asio.ReleaseDevice();
    probeFromLog = ProbeFromLog{};
}

}  // namespace
}  // namespace krasio::test
