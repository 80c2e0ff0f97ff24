// Several instances in one process, and the client's callback pair: the
// device slot is process-wide, so while one instance holds a device no other
// instance probes or loads; SetCallback while capturing never pairs one
// callback with another's user pointer.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

// Puts two simulated drivers in the registry view and gives the tests helpers to build TKrAsio
// instances, set them up, advance a driver by hand and read its clock. Most tests let one instance
// capture, make another act, and then check the result from three sides: the captured log, the
// driver's journal and the count of live driver objects. Blocks arrive only when the simulated
// driver switches buffers, so step decides how many callbacks a test sees, except where the clock
// runs free.
class Instances : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"A", L"KrAsio Simulator");
        list_sim(1, L"B", L"Other Device");
        record = std::make_unique<KRASIO_DEVICE_INFO_EX>();
    }
    std::unique_ptr<TKrAsio> make() { return std::make_unique<TKrAsio>(&LogCapture::callback); }
    // Rate and byte count are throwaway locals; callers learn only whether Init succeeded.
    static bool init(TKrAsio& asio) {
        unsigned int rate = 48000;
        long bytes = 0;
        return asio.Init(0, 1, rate, &bytes);
    }
    long step(int cls, long count) {
        const GUID id = class_id(cls);
        return sim.Step(&id, 0, count, KRSIM_STEP_ALTERNATE);
    }
    // The struct starts zeroed, so fields that Clock does not write read as 0.
    KrSimClockInfo clock(int cls) {
        KrSimClockInfo info{};
        const GUID id = class_id(cls);
        sim.Clock(&id, &info);
        return info;
    }
    // The cast requires user to point at a std::atomic<int>. One call adds one whatever the
    // block's size, so the total equals the number of callbacks.
    static void count_block(const unsigned char*, long, void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }

    std::unique_ptr<KRASIO_DEVICE_INFO_EX> record;
};

TEST_F(Instances, WhileOneHoldsADeviceAnotherNeitherProbesNorLoads) {
    auto a = make();
    auto b = make();
    std::atomic<int> blocks{0};
    ASSERT_TRUE(a->LoadDeviceByName(L"KrAsio Simulator"));
    ASSERT_TRUE(init(*a));
    a->SetCallback(&count_block, &blocks);
    ASSERT_TRUE(a->StartCapture());

    // Dropping the lines from A's setup makes the last log line below belong to B's refused call.
    LogCapture::clear();
    std::wcscpy(record->device.name, L"Other Device");
    EXPECT_EQ(b->GetDeviceData(record.get(), 5000), -1);
    EXPECT_EQ(LogCapture::lines().back(),
              (LogLine{1, L"TKrAsio::GetDeviceData Exit, a device is loaded, release it before probing"}));
    EXPECT_TRUE(LogCapture::matching(L"LoadDriverThread").empty()) << "no probe thread ran";
    LogCapture::clear();
    EXPECT_FALSE(b->LoadDeviceByName(L"Other Device"));
    EXPECT_EQ(LogCapture::lines().back(),
              (LogLine{2, L"TKrAsio::LoadDeviceByName Exit with false, another instance holds a device, release it "
                          L"there first"}));
    EXPECT_FALSE(b->LoadDeviceById(class_id(1)));
    EXPECT_EQ(LogCapture::lines().back().level, 2);
    EXPECT_EQ(live_objects(), 1) << "only A's driver exists";

    // A's capture is untouched: it delivers, stops and sets up again.
    EXPECT_EQ(step(0, 4), 4);
    // Four steps give four callbacks, so B's refused calls neither cost A a block nor replaced its
    // callback.
    EXPECT_EQ(blocks.load(), 4);
    a->StopCapture();
    EXPECT_EQ(clock(0).running, 0) << "A's driver was stopped";
    // Init succeeds without a second load: StopCapture ends the capture but keeps the device and
    // its slot.
    EXPECT_TRUE(init(*a));
    EXPECT_TRUE(a->StartCapture());

    // Released, the device slot is free for B.
    a->ReleaseDevice();
    // The name is not written again; this probe relies on the one set before the refused call.
    EXPECT_EQ(b->GetDeviceData(record.get(), 5000), 0);
    EXPECT_TRUE(b->LoadDeviceByName(L"Other Device"));
    EXPECT_FALSE(a->LoadDeviceByName(L"KrAsio Simulator")) << "now B holds it";
    b.reset();  // the destructor releases the slot too
    EXPECT_TRUE(a->LoadDeviceByName(L"KrAsio Simulator"));
}

// Two (callback, user) pairs: each callback checks it got its own pointer.
struct Tagged {
    std::atomic<long> mine{0};
    std::atomic<long> foreign{0};
};
// Namespace scope lets both callbacks name the address they expect.
Tagged tagA;
Tagged tagB;
// The pointer is compared and not dereferenced, so a mismatched pair is counted as foreign instead
// of being followed.
void on_block_a(const unsigned char*, long, void* user) { (user == &tagA ? tagA.mine : tagA.foreign).fetch_add(1); }
void on_block_b(const unsigned char*, long, void* user) { (user == &tagB ? tagB.mine : tagB.foreign).fetch_add(1); }

TEST_F(Instances, SetCallbackWhileCapturingAlwaysPublishesAMatchingPair) {
    const long kSwitches = 200000;
    KrSimProfile p = profile(0);
    // In this mode the driver switches buffers without Step calls, so callbacks run while the loop
    // below swaps pairs. p is a copy and takes effect only through set_profile, which is called
    // before the driver is loaded.
    p.clockMode = KRSIM_CLOCK_FREE;
    p.freeRunLimit = kSwitches;
    p.bufferPreferred = 64;
    set_profile(0, p);
    auto asio = make();
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    ASSERT_TRUE(init(*asio));
    asio->SetCallback(&on_block_a, &tagA);
    ASSERT_TRUE(asio->StartCapture());
    const DWORD start = GetTickCount();
    long flips = 0;
    // Ends at the switch limit or after 60000 ms. The unsigned subtraction survives a wrap of the
    // tick counter: from 0xFFFFFF00 to 0x100 gives 0x200, or 512 ms.
    while (clock(0).switches < kSwitches && GetTickCount() - start < 60000) {
        for (int i = 0; i < 64; ++i, ++flips) {
            // A's pair was installed before the start, so the first flip, number 0, goes to B.
            // From then on every call changes the pair.
            if (flips % 2 == 0) {
                asio->SetCallback(&on_block_b, &tagB);
            } else {
                asio->SetCallback(&on_block_a, &tagA);
            }
        }
    }
    asio->StopCapture();
    std::printf("%lld switches, %ld SetCallback calls: A %ld/%ld, B %ld/%ld (own/foreign pointer)\n",
                clock(0).switches, flips, tagA.mine.load(), tagA.foreign.load(), tagB.mine.load(),
                tagB.foreign.load());
    EXPECT_EQ(tagA.foreign.load(), 0);
    EXPECT_EQ(tagB.foreign.load(), 0);
    // Both callbacks must have run; otherwise zero foreign pointers would prove nothing.
    EXPECT_GT(tagA.mine.load(), 0);
    EXPECT_GT(tagB.mine.load(), 0);
}

// What another instance, B, does while A captures. None of it may reach A's
// driver: A's stop and disposal arrive exactly when A asks, and A sets up
// again afterwards.
struct BystanderCase {
    const char* name;
    // Takes the unique_ptr itself by reference, so that an action can destroy B as well as call
    // it.
    std::function<void(std::unique_ptr<TKrAsio>& b, KRASIO_DEVICE_INFO_EX& record)> act;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BystanderCase. Failures then show the case name instead of raw bytes.
void PrintTo(const BystanderCase& c, std::ostream* os) { *os << c.name; }

const BystanderCase kBystanders[] = {
    {"ConstructedAndDestroyed", [](auto& b, auto&) { b.reset(); }},
    {"ReleaseDevice", [](auto& b, auto&) { b->ReleaseDevice(); b->ReleaseDevice(); }},
    {"StopCapture", [](auto& b, auto&) { b->StopCapture(); }},
    {"Probing",
     [](auto& b, auto& record) {
         std::wcscpy(record.device.name, L"Other Device");
         EXPECT_EQ(b->GetDeviceData(&record, 5000), -1);
     }},
    {"LoadingRefused",
     [](auto& b, auto&) {
         EXPECT_FALSE(b->LoadDeviceByName(L"Other Device"));
         EXPECT_FALSE(b->LoadDeviceById(KrSimClassGuid(0)));
         b.reset();
     }},
};

class Bystander : public Instances, public ::testing::WithParamInterface<BystanderCase> {};

TEST_P(Bystander, LeavesTheCapturingInstanceItsDriver) {
    auto a = make();
    std::atomic<int> blocks{0};
    ASSERT_TRUE(a->LoadDeviceByName(L"KrAsio Simulator"));
    ASSERT_TRUE(init(*a));
    a->SetCallback(&count_block, &blocks);
    ASSERT_TRUE(a->StartCapture());
    auto b = make();

    // Cleared after A has started and B exists, so the journal holds only what the action causes.
    sim.ClearJournal();
    GetParam().act(b, *record);
    EXPECT_EQ(journal(), "") << "B's action reached the driver";
    EXPECT_EQ(step(0, 4), 4);
    EXPECT_EQ(blocks.load(), 4) << "A still captures";

    // Cleared again because the comparison below is exact and must see the stop alone.
    sim.ClearJournal();
    a->StopCapture();
    EXPECT_EQ(journal(), "stop\ndisposeBuffers\n") << "A's stop reached A's driver";
    EXPECT_EQ(clock(0).running, 0);
    EXPECT_TRUE(init(*a)) << "A's next Init works";
    a->SetCallback(&count_block, &blocks);
    EXPECT_TRUE(a->StartCapture());
    EXPECT_EQ(step(0, 2), 2);
    // The counter was not reset: 4 blocks from before plus 2 new ones.
    EXPECT_EQ(blocks.load(), 6);
    // Some actions have already destroyed B; reset on an empty unique_ptr does nothing.
    b.reset();
    a.reset();
    EXPECT_EQ(live_objects(), 0);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(WhileACaptures, Bystander, ::testing::ValuesIn(kBystanders),
                         [](const auto& info) { return std::string(info.param.name); });

// Four host threads, each with instances of its own, take turns at the one
// device: whoever gets it captures and stops; the others are refused and
// destroy their instance meanwhile. Every owner's stop reaches the driver.
TEST_F(Instances, FourThreadsTakingTurnsEachStopReachesTheDriver) {
    const int kThreads = 4;
    const int kCyclesPerThread = 60;
    // Threads only count and the main thread asserts after the joins. Each cycle adds to exactly
    // one of owned and refused, so together they reach 4 * 60 = 240.
    std::atomic<int> owned{0};
    std::atomic<int> leftRunning{0};
    std::atomic<int> failedInit{0};
    std::atomic<int> refused{0};
    const GUID id = class_id(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Captures locals by reference, which holds because all threads are joined before those
        // locals go out of scope.
        threads.emplace_back([&] {
            for (int cycle = 0; cycle < kCyclesPerThread; ++cycle) {
                // Lives for one cycle: its destructor runs on each continue too, which is how an
                // owner gives the device up for the other threads.
                TKrAsio asio(&LogCapture::callback);
                if (!asio.LoadDeviceByName(L"KrAsio Simulator")) {
                    refused.fetch_add(1);
                    continue;  // destroyed while another instance may capture
                }
                owned.fetch_add(1);
                unsigned int rate = 48000;
                long bytes = 0;
                if (!asio.Init(0, 1, rate, &bytes) || !asio.StartCapture()) {
                    failedInit.fetch_add(1);
                    continue;
                }
                sim.Step(&id, 0, 2, KRSIM_STEP_ALTERNATE);
                asio.StopCapture();
                // Read while this instance still holds the device. After its destructor another
                // thread could have started the driver, and running would no longer describe this
                // stop.
                KrSimClockInfo info{};
                if (sim.Clock(&id, &info) == 1 && info.running != 0) leftRunning.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    std::printf("%d cycles owned the device, %d refused; %d left the driver running, %d failed to set up\n",
                owned.load(), refused.load(), leftRunning.load(), failedInit.load());
    // Without at least one owner the zero counts below would pass with nothing tested.
    EXPECT_GT(owned.load(), 0);
    EXPECT_EQ(leftRunning.load(), 0);
    EXPECT_EQ(failedInit.load(), 0);
    EXPECT_EQ(live_objects(), 0);
}

}  // namespace
}  // namespace krasio::test
