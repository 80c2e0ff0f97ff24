// Members called from inside the data callback, on the driver's thread during
// a switch: each refuses at once with its failure result and an Error, and the
// capture goes on untouched.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

// One row per member. The call runs inside on_block with the fixture's own pointer, so a row can
// use the instance or reset it. The test compares failure with what the call returned, and error
// with the full text of the one line logged at level 2.
struct ReentryCase {
    const char* name;
    // Calls the member on the instance; returns its result as an int (void
    // members: 0). May take the instance away (the destructor case).
    std::function<int(std::unique_ptr<TKrAsio>&)> call;
    int failure;
    const wchar_t* error;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the name for the
// parameter; without it the row would be shown as raw bytes.
void PrintTo(const ReentryCase& c, std::ostream* os) { *os << c.name; }

// Static storage keeps the record off the stack of the calling thread and valid after the lambda
// has returned.
KRASIO_DEVICE_INFO_EX probeRecord;

// Rows for bool members turn true into 1 and expect 0, so an accepted call shows up in the result.
// Void members return 0 either way; for them the log line and the undisturbed stream are what
// prove the refusal.
const ReentryCase kCases[] = {
    {"ReleaseDevice", [](auto& a) { a->ReleaseDevice(); return 0; }, 0,
     L"TKrAsio::ReleaseDevice Exit, called from the data callback"},
    {"StopCapture", [](auto& a) { a->StopCapture(); return 0; }, 0,
     L"TKrAsio::StopCapture Exit, called from the data callback"},
    {"Init",
     [](auto& a) {
         // A second Init on an initialized instance normally returns true without doing anything,
         // so the 0 expected here also shows that the callback check comes before that shortcut.
         unsigned int rate = 44100;
         long bytes = 0;
         return a->Init(0, -1, rate, &bytes) ? 1 : 0;
     },
     0, L"TKrAsio::Init Exit with false, called from the data callback"},
    {"InitStream",
     [](auto& a) {
         // The stream Init(0, 1) sets up: were it not refused, it would succeed.
         const KRASIO_STREAM_CONFIG config = stream_config(KRASIO_FORMAT_INT16, {0, 1});
         // The first member carries the structure's own size; the remaining four start at zero.
         KRASIO_STREAM_INFO info{sizeof(info), 0, 0, 0, 0};
         return a->InitStream(&config, &info) ? 1 : 0;
     },
     0, L"TKrAsio::InitStream Exit with false, called from the data callback"},
    {"LoadDeviceById", [](auto& a) { return a->LoadDeviceById(KrSimClassGuid(0)) ? 1 : 0; }, 0,
     L"TKrAsio::LoadDeviceById Exit with false, called from the data callback"},
    {"LoadDeviceByName", [](auto& a) { return a->LoadDeviceByName(L"KrAsio Simulator") ? 1 : 0; }, 0,
     L"TKrAsio::LoadDeviceByName Exit with false, called from the data callback"},
    {"StartCapture", [](auto& a) { return a->StartCapture() ? 1 : 0; }, 0,
     L"TKrAsio::StartCapture Exit with false, called from the data callback"},
    {"GetDeviceData",
     [](auto& a) {
         std::memset(&probeRecord, 0, sizeof(probeRecord));
         std::wcscpy(probeRecord.device.name, L"KrAsio Simulator");
         return a->GetDeviceData(&probeRecord, 1000);
     },
     -1, L"TKrAsio::GetDeviceData Exit, called from the data callback"},
    {"GetDeviceName",
     [](auto& a) {
         // The marker text shows whether the refused call wrote to the caller's buffer.
         wchar_t name[64] = L"unchanged";
         const int r = a->GetDeviceName(name, 64, 0, true);
         // 99 is no row's failure value, so a call that returns -1 but has changed the buffer
         // still fails the comparison.
         return std::wcscmp(name, L"unchanged") == 0 ? r : 99;
     },
     -1, L"TKrAsio::GetDeviceName Exit with -1, called from the data callback"},
    {"EnumerateDevices",
     [](auto& a) {
         KRASIO_DEVICE_INFO devices[2];
         return a->EnumerateDevices(devices, 2, true);
     },
     0, L"TKrAsio::EnumerateDevices Exit with 0, called from the data callback"},
    {"Destructor", [](auto& a) { a.reset(); return 0; }, 0,
     L"TKrAsio::~TKrAsio Exit, called from the data callback: the instance is left alive"},
};

// Each parameter gets its own running capture. step() drives the switches, on_block makes the
// member call during the first one, and the test body reads the outcome once step() has returned.
class Reentry : public SimTest, public ::testing::WithParamInterface<ReentryCase> {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"Sim", L"KrAsio Simulator");
        asio = std::make_unique<TKrAsio>(&LogCapture::callback);
        ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
        unsigned int rate = 48000;
        long bytes = 0;
        ASSERT_TRUE(asio->Init(0, 1, rate, &bytes));
        // Registered before the capture starts, because the single block of step(1) has to be the
        // one that makes the call.
        asio->SetCallback(&Reentry::on_block, this);
        ASSERT_TRUE(asio->StartCapture());
        // Drops the set-up lines, so the test can demand exactly one line for the whole refused
        // call.
        LogCapture::clear();
    }
    void TearDown() override {
        // The pointer is null after the destructor case, where reset() has already given it up; in
        // the other cases the device is released before the base fixture is torn down.
        if (asio) asio->ReleaseDevice();
        asio.reset();
        SimTest::TearDown();
    }

    static void on_block(const unsigned char*, long, void* user) {
        auto* self = static_cast<Reentry*>(user);
        // Counted ahead of the once-only check, so blocks that arrive after the member call are
        // counted too.
        self->blocks.fetch_add(1);
        // exchange returns the previous value: false for the first block, which goes on to the
        // call, and true for later ones, which leave here.
        if (self->called.exchange(true)) return;
        self->result = GetParam().call(self->asio);
    }

    // Asks the driver for switches; a switch that never returns (a member
    // waiting for it) ends the test program rather than hanging it.
    long step(long count) {
        const GUID id = class_id(0);
        // -2 stands for "Step has not returned yet"; the tests expect counts of 1 and 3, so it
        // cannot be confused with a good result.
        std::atomic<long> made{-2};
        // Step runs on a thread of its own so that this one stays free to notice a deadlock. The
        // lambda refers to locals of this function, which is why no path may return before the
        // join.
        std::thread t([&] { made = sim.Step(&id, 0, count, KRSIM_STEP_ALTERNATE); });
        if (!wait_until([&] { return made.load() != -2; }, 15000)) {
            std::printf("the switch never returned: the member waited for the switch it was called from\n");
            // TerminateProcess does not flush the C runtime's buffers, so the message would be
            // lost without this.
            std::fflush(stdout);
            // A blocked thread cannot be joined, and leaving the function with it still joinable
            // would call std::terminate.
            TerminateProcess(GetCurrentProcess(), 3);
        }
        t.join();
        return made;
    }

    std::unique_ptr<TKrAsio> asio;
    std::atomic<int> blocks{0};
    std::atomic<bool> called{false};
    // No row expects 12345, so a callback that never reached the member call fails the comparison.
    int result = 12345;
};

TEST_P(Reentry, MemberRefusesAtOnceAndCaptureGoesOn) {
    ASSERT_EQ(step(1), 1);
    EXPECT_EQ(result, GetParam().failure);
    const auto errors = LogCapture::matching(L"called from the data callback");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], (LogLine{2, GetParam().error}));
    EXPECT_EQ(LogCapture::lines().size(), 1u) << "nothing else was done";

    // The stream is untouched: blocks keep coming, and the host still stops it.
    ASSERT_EQ(step(3), 3);
    // One block from step(1) plus three from step(3), which includes the block that made the call.
    EXPECT_EQ(blocks.load(), 4);
    // Holds for the destructor case as well: the refused destructor must not have let go of the
    // driver object.
    EXPECT_EQ(live_objects(), 1);
    // After the destructor case the test has no pointer left to the surviving instance, so the
    // release can be checked only for the other rows.
    if (asio) {
        asio->ReleaseDevice();
        EXPECT_EQ(live_objects(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EachMember, Reentry, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The members the data callback may call: they answer there, lock-free and
// without a log line.
struct Allowed {
    // The results start at -2, so a member that was never called cannot pass for one that answered
    // 0.
    TKrAsio* asio = nullptr;
    int count = -2;
    int requests = -2;
    int jumps = -2;
    int losses = -2;
    std::atomic<int> blocks{0};
    static void on_block(const unsigned char*, long, void* user) {
        auto* self = static_cast<Allowed*>(user);
        // fetch_add returns the count before this block, so the members are called in block 0 only
        // and later blocks are just counted.
        if (self->blocks.fetch_add(1) != 0) return;
        self->count = self->asio->GetDevicesCount();
        self->requests = self->asio->TakeDriverRequests();
        KRASIO_CLOCK_JUMPS report{};
        self->jumps = self->asio->GetClockJumps(&report);
        KRASIO_HIDDEN_LOSSES hidden{};
        self->losses = self->asio->GetHiddenLosses(&hidden);
        // Registers the same function and user pointer again; the three blocks expected by the
        // test show that delivery continues after the change.
        self->asio->SetCallback(&Allowed::on_block, user);
    }
};

TEST_F(SimTest, MembersAllowedInTheDataCallbackAnswerThereWithoutLogging) {
    list_sim(0, L"Sim", L"KrAsio Simulator");
    TKrAsio asio(&LogCapture::callback);
    ASSERT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
    unsigned int rate = 48000;
    long bytes = 0;
    ASSERT_TRUE(asio.Init(0, 1, rate, &bytes));
    Allowed allowed;
    allowed.asio = &asio;
    asio.SetCallback(&Allowed::on_block, &allowed);
    ASSERT_TRUE(asio.StartCapture());
    LogCapture::clear();
    const GUID id = class_id(0);
    ASSERT_EQ(sim.Step(&id, 0, 3, KRSIM_STEP_ALTERNATE), 3);
    EXPECT_EQ(allowed.count, 1);
    EXPECT_EQ(allowed.requests, 0);
    EXPECT_EQ(allowed.jumps, 0);
    EXPECT_EQ(allowed.losses, 0);
    EXPECT_EQ(allowed.blocks.load(), 3) << "the callback registered again from inside keeps receiving";
    EXPECT_TRUE(LogCapture::lines().empty());
}

}  // namespace
}  // namespace krasio::test
