// The host's log callback as the library calls it: only on the host's own
// threads (and, for failures, the driver's thread), never on the probe
// thread; a callback that throws is stopped at the call on every thread; and
// members called from inside it leave the line it reads untouched.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

// Fixture with one simulated device and a record that carries its name for GetDeviceData. Each
// test builds its own instance, because each needs its own log callback.
class LogCallback : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"A", L"KrAsio Simulator");
        record = std::make_unique<KRASIO_DEVICE_INFO_EX>();
        std::wcscpy(record->device.name, L"KrAsio Simulator");
    }
    static bool init(TKrAsio& asio) {
        unsigned int rate = 48000;
        long bytes = 0;
        return asio.Init(0, 1, rate, &bytes);
    }
    // Drives the simulated device on channel-independent steps and returns a count; the tests
    // expect it to equal the number asked for, with one data callback per step.
    long step(long count) {
        const GUID id = class_id(0);
        return sim.Step(&id, 0, count, KRSIM_STEP_ALTERNATE);
    }
    std::unique_ptr<KRASIO_DEVICE_INFO_EX> record;
};

// Every line, with the thread it came on.
struct Seen {
    // Guards the lines, which the callback may add to from more than one thread.
    std::mutex lock;
    std::vector<std::pair<DWORD, std::wstring>> lines;
    DWORD sleepOnProbeLineMs = 0;
    bool slept = false;
};
// Global because the log callback gets no user pointer through which a test could hand it state.
// It outlives each test, so each one clears what it uses.
Seen seen;

// Copies the text and notes the calling thread under the lock, but sleeps only after the lock is
// released, so a slow line does not keep other threads out of the record.
void record_line(const wchar_t* message, int, int) {
    std::wstring text(message);
    bool sleep = false;
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.lines.emplace_back(GetCurrentThreadId(), text);
        // Only the first probe line sleeps; the flag stops later ones from adding to the delay.
        if (seen.sleepOnProbeLineMs != 0 && !seen.slept && text.find(L"LoadDriverThread") != std::wstring::npos) {
            seen.slept = sleep = true;
        }
    }
    if (sleep) Sleep(seen.sleepOnProbeLineMs);
}

TEST_F(LogCallback, ProbeLinesComeOnTheHostsThreadInOrderBeforeItsExit) {
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.lines.clear();
        seen.sleepOnProbeLineMs = 0;
    }
    TKrAsio asio(&record_line);
    ASSERT_EQ(asio.GetDeviceData(record.get(), 10000), 0);
    // Declared after the instance, so it is released first. The destructor logs through
    // record_line, which takes this same non-recursive mutex and would otherwise lock up.
    std::lock_guard<std::mutex> guard(seen.lock);
    std::vector<std::wstring> texts;
    for (const auto& [thread, text] : seen.lines) {
        EXPECT_EQ(thread, GetCurrentThreadId()) << narrow(text);
        texts.push_back(text);
    }
    // The checks use indexes 2 and 3 and the last two lines, so six lines are the fewest that keep
    // them apart. The two lines before index 2 were logged before GetDeviceData was entered.
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(texts[2], L"TKrAsio::GetDeviceData Enter, timeout 10000");
    EXPECT_EQ(texts[3], L"TKrAsio::LoadDriverThread Enter");
    EXPECT_EQ(texts[texts.size() - 2], L"TKrAsio::LoadDriverThread Exit");
    EXPECT_EQ(texts.back(), L"TKrAsio::GetDeviceData Exit");
}

TEST_F(LogCallback, ASlowLogCallbackDoesNotMakeTheProbeTimeOut) {
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.lines.clear();
        // The callback sleeps 2000 ms against a probe timeout of 300 ms, so the call can only
        // succeed if time spent in the callback is not charged to the probe.
        seen.sleepOnProbeLineMs = 2000;
        seen.slept = false;
    }
    TKrAsio asio(&record_line);
    EXPECT_EQ(asio.GetDeviceData(record.get(), 300), 0) << "the probe itself took no time";
    EXPECT_EQ(record->frequencyCount, 3u);
    std::lock_guard<std::mutex> guard(seen.lock);
    // Without this the test could pass with no delay at all, for instance if the text of the probe
    // lines changed.
    EXPECT_TRUE(seen.slept);
    EXPECT_EQ(seen.lines.back().second, L"TKrAsio::GetDeviceData Exit");
    seen.sleepOnProbeLineMs = 0;
}

TEST_F(LogCallback, LinesOfAProbeThatTimedOutAreToldBeforeTheTimeOut) {
    KrSimProfile p = profile(0);
    // Makes the driver's init call hang, so the probe cannot finish within its 300 ms.
    p.hang[KRSIM_CALL_INIT] = 1;
    set_profile(0, p);
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.lines.clear();
    }
    {
        TKrAsio asio(&record_line);
        ASSERT_EQ(asio.GetDeviceData(record.get(), 300), -1);
        std::lock_guard<std::mutex> guard(seen.lock);
        // Five lines at least: three up to the Enter of GetDeviceData, the probe's Enter at index
        // 3, and the timeout line last. The probe's line must thus be delivered although the probe
        // never finished.
        ASSERT_GE(seen.lines.size(), 5u);
        EXPECT_EQ(seen.lines[3].second, L"TKrAsio::LoadDriverThread Enter");
        EXPECT_EQ(seen.lines.back().second, L"TKrAsio::GetDeviceData Exit, load driver timeout");
    }
    // The instance is already destroyed while the driver call still hangs. Its driver object can
    // go only after this release, and on another thread, hence the wait for the count to reach 0.
    sim.ReleaseHangs();
    EXPECT_TRUE(wait_until([&] { return live_objects() == 0; }));
}

// A log callback that throws on every line, on every thread that runs it.
std::atomic<int> thrown{0};
void throw_always(const wchar_t*, int, int) {
    // Counts before throwing, so that each call is seen although none returns normally. The
    // counter is atomic because the driver's thread logs too.
    thrown.fetch_add(1);
    throw std::runtime_error("the host's log callback threw");
}
std::atomic<int> blocks{0};
// Throws from the data callback to make the library log a failure on the driver's thread, where
// the log callback then throws as well.
void throwing_block(const unsigned char*, long, void*) {
    blocks.fetch_add(1);
    throw std::runtime_error("the host's data callback threw");  // logged on the driver's thread
}

TEST_F(LogCallback, AThrowingLogCallbackIsStoppedOnEveryThread) {
    thrown = 0;
    blocks = 0;
    auto asio = std::make_unique<TKrAsio>(&throw_always);
    EXPECT_EQ(asio->GetDeviceData(record.get(), 10000), 0) << "the probe's lines";
    EXPECT_EQ(record->channelCount, 2u);
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    ASSERT_TRUE(init(*asio)) << "the host's thread";
    asio->SetCallback(&throwing_block, nullptr);
    ASSERT_TRUE(asio->StartCapture());
    // Taken just before the steps: three failing blocks must add at least three lines, so a count
    // of 15 here would have to reach 18 or more.
    const int beforeSwitches = thrown.load();
    EXPECT_EQ(step(3), 3);
    EXPECT_EQ(blocks.load(), 3);
    EXPECT_GE(thrown.load(), beforeSwitches + 3) << "the driver's thread logged each failure";
    asio->StopCapture();
    // Setting up and starting once more shows that exceptions thrown during the first round of
    // calls did not leave the instance stuck.
    EXPECT_TRUE(init(*asio)) << "the stream was not left half set up";
    EXPECT_TRUE(asio->StartCapture());
    asio.reset();  // the destructor's lines
    EXPECT_EQ(live_objects(), 0);
    EXPECT_GT(thrown.load(), 20);
}

// A member called from inside the log callback: the line being read stays
// as it was.
struct Reader {
    TKrAsio* asio = nullptr;
    int checked = 0;
    int changed = 0;
};
Reader reader;
void read_and_call(const wchar_t* message, int, int) {
    // Reacts to this one line only. The members called below log through this same callback, and
    // their lines must pass straight through instead of nesting further.
    if (reader.asio == nullptr || std::wcsstr(message, L"TKrAsio::StartCapture Enter") == nullptr) return;
    const std::wstring copy(message);
    KRASIO_DEVICE_INFO devices[2];
    reader.asio->EnumerateDevices(devices, 2, true);
    wchar_t name[64];
    reader.asio->GetDeviceName(name, 64, 0, true);
    ++reader.checked;
    // Compares the text, not the pointer: the copy was taken before the nested calls, so a buffer
    // they had overwritten would show here.
    if (copy != message) ++reader.changed;
}

TEST_F(LogCallback, AMemberCalledFromTheLogCallbackLeavesItsLineIntact) {
    TKrAsio asio(&read_and_call);
    // Set after construction, so the constructor's lines find no instance and are ignored.
    reader = Reader{&asio};
    ASSERT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
    ASSERT_TRUE(init(asio));
    ASSERT_TRUE(asio.StartCapture());
    EXPECT_EQ(reader.checked, 1);
    EXPECT_EQ(reader.changed, 0);
    // Clears the pointer while the instance still exists, so the global never refers to a
    // destroyed one.
    reader = Reader{};
}

// The members that set up or take down a stream or a device, called from the
// log callback while a member is still logging: each refuses with its
// failure result, and the stream is untouched.
struct InLogCase {
    const char* name;
    std::function<int(std::unique_ptr<TKrAsio>&)> call;
    // What the call returns when refused. It is 0 in each case, also for members that return
    // nothing, so for those the log line is the real evidence of the refusal.
    int failure;
    const wchar_t* error;
};
// Found by GoogleTest through argument-dependent lookup; prints the case by name instead of as raw
// bytes.
void PrintTo(const InLogCase& c, std::ostream* os) { *os << c.name; }

const InLogCase kInLogCases[] = {
    {"ReleaseDevice", [](auto& a) { a->ReleaseDevice(); return 0; }, 0,
     L"TKrAsio::ReleaseDevice Exit, called from the log callback"},
    {"StopCapture", [](auto& a) { a->StopCapture(); return 0; }, 0,
     L"TKrAsio::StopCapture Exit, called from the log callback"},
    {"Init",
     [](auto& a) {
         unsigned int rate = 44100;
         long bytes = 0;
         return a->Init(0, -1, rate, &bytes) ? 1 : 0;
     },
     0, L"TKrAsio::Init Exit with false, called from the log callback"},
    {"InitStream",
     [](auto& a) {
         // The stream Init(0, 1) sets up: were it not refused, it would succeed.
         const KRASIO_STREAM_CONFIG config = stream_config(KRASIO_FORMAT_INT16, {0, 1});
         KRASIO_STREAM_INFO info{sizeof(info), 0, 0, 0, 0};
         return a->InitStream(&config, &info) ? 1 : 0;
     },
     0, L"TKrAsio::InitStream Exit with false, called from the log callback"},
    {"LoadDeviceById", [](auto& a) { return a->LoadDeviceById(KrSimClassGuid(0)) ? 1 : 0; }, 0,
     L"TKrAsio::LoadDeviceById Exit with false, called from the log callback"},
    {"LoadDeviceByName", [](auto& a) { return a->LoadDeviceByName(L"KrAsio Simulator") ? 1 : 0; }, 0,
     L"TKrAsio::LoadDeviceByName Exit with false, called from the log callback"},
    {"StartCapture", [](auto& a) { return a->StartCapture() ? 1 : 0; }, 0,
     L"TKrAsio::StartCapture Exit with false, called from the log callback"},
    {"Destructor", [](auto&) { return 0; }, 0,  // run by call_from_log itself
     L"TKrAsio::~TKrAsio Exit, called from the log callback: the instance is left alive"},
};

struct InLog {
    std::unique_ptr<TKrAsio> asio;
    TKrAsio* alive = nullptr;  // the instance, also when the case let go of it
    const InLogCase* current = nullptr;
    bool called = false;
    // A value no case returns, so a case that never ran cannot pass for a refusal with result 0.
    int result = 12345;
    std::vector<LogLine> lines;
};
InLog inLog;

// Records every line, then runs the current case once, at the line that reports a successful
// start. The stream is running by then, while StartCapture is still inside its log call.
void call_from_log(const wchar_t* message, int level, int) {
    inLog.lines.push_back(LogLine{level, message});
    if (inLog.current == nullptr || inLog.called) return;
    if (std::wcscmp(message, L"TKrAsio::StartCapture Exit with true") != 0) return;
    // Set before the call, because the refusing member logs and so enters this function again.
    inLog.called = true;
    if (inLog.current->name == std::string("Destructor")) {
        // The destructor itself, as delete would run it, on the live object.
        inLog.alive->~TKrAsio();
        inLog.result = 0;
        return;
    }
    inLog.result = inLog.current->call(inLog.asio);
}

class InLogCallback : public LogCallback, public ::testing::WithParamInterface<InLogCase> {};

TEST_P(InLogCallback, SetUpAndTeardownMembersRefuseAndTheStreamIsUntouched) {
    inLog.called = false;
    inLog.result = 12345;
    inLog.asio = std::make_unique<TKrAsio>(&call_from_log);
    inLog.alive = inLog.asio.get();
    std::atomic<int> received{0};
    ASSERT_TRUE(inLog.asio->LoadDeviceByName(L"KrAsio Simulator"));
    ASSERT_TRUE(init(*inLog.asio));
    inLog.asio->SetCallback([](const unsigned char*, long, void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); },
                            &received);
    inLog.lines.clear();
    // Set only around StartCapture, so that no line from loading, Init or the later teardown can
    // trigger the case.
    inLog.current = &GetParam();
    ASSERT_TRUE(inLog.asio->StartCapture());
    inLog.current = nullptr;
    EXPECT_TRUE(inLog.called);
    EXPECT_EQ(inLog.result, GetParam().failure);
    std::vector<LogLine> refusals;
    for (const LogLine& line : inLog.lines)
        if (line.text.find(L"called from the log callback") != std::wstring::npos) refusals.push_back(line);
    // Exactly one refusal, at level 2 and with the case's own text: a second one, or one from
    // another member, fails the comparison.
    EXPECT_EQ(refusals, (std::vector<LogLine>{{2, GetParam().error}}));

    EXPECT_EQ(step(3), 3) << "the capture goes on";
    EXPECT_EQ(received.load(), 3);
    sim.ClearJournal();
    inLog.alive->StopCapture();
    // The exact journal shows that the stream was still up, and that it is taken down once, by
    // this call from outside the callback.
    EXPECT_EQ(journal(), "stop\ndisposeBuffers\n");
    // Takes the instance back only if the case let go of it. Resetting a unique_ptr to the pointer
    // it already holds would delete the object and keep a dangling pointer.
    if (!inLog.asio) inLog.asio.reset(inLog.alive);
    inLog.asio.reset();
    EXPECT_EQ(live_objects(), 0);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(EachMember, InLogCallback, ::testing::ValuesIn(kInLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace krasio::test
