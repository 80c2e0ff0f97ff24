// Opening devices by name and by CLSID through the DLL.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

using Lines = std::vector<LogLine>;

// Fixture with two simulated devices, ids 0 and 1, listed before the instance under test is built.
// Tests read the effect of a load from three sides: the log lines, the number of live driver
// objects, and the simulator's journal of driver calls.
class Loader : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"A", L"KrAsio Simulator");
        list_sim(1, L"B", L"Second Device");
        asio = std::make_unique<TKrAsio>(&LogCapture::callback);
        // Drops the constructor's own lines, so a test can compare the whole list of lines with
        // those of its one load.
        LogCapture::clear();
    }
    void TearDown() override {
        // The instance must go before the base teardown. As a fixture member it would otherwise be
        // destroyed only after TearDown returned, and a device still open would outlive the base
        // fixture's cleanup.
        asio.reset();
        SimTest::TearDown();
    }
    std::unique_ptr<TKrAsio> asio;
};

TEST_F(Loader, ByNameOpensTheDriverAndLogsItsClassId) {
    EXPECT_TRUE(asio->LoadDeviceByName(L"Second Device"));
    EXPECT_EQ(LogCapture::lines(),
              (Lines{{0, L"TKrAsio::LoadDeviceByName Enter, device name: 'Second Device'"},
                     {0, L"TKrAsio::LoadDeviceByName Exit with true, device id: '" + class_text(1) + L"'"}}));
    EXPECT_EQ(live_objects(), 1);
    // The live count alone would also accept the wrong device; the journal entry shows that the
    // object created has the class id of device 1.
    EXPECT_NE(journal().find("create " + narrow(class_text(1))), std::string::npos);
}

TEST_F(Loader, ByIdOpensTheDriverAndLogsItsName) {
    EXPECT_TRUE(asio->LoadDeviceById(class_id(0)));
    EXPECT_EQ(LogCapture::lines(), (Lines{{0, L"TKrAsio::LoadDeviceById Enter"},
                                          {0, L"TKrAsio::LoadDeviceById device id: '" + class_text(0) + L"'"},
                                          {0, L"TKrAsio::LoadDeviceById Exit with true, device: 'KrAsio Simulator'"}}));
    EXPECT_EQ(live_objects(), 1);
}

TEST_F(Loader, UnknownNamesFailAndLeaveNothingOpen) {
    // The near misses differ from a listed name only in case or by one trailing space, so a match
    // must be exact; empty and null names must fail the same way.
    const wchar_t* const names[] = {L"No Such Device", L"krasio simulator", L"KrAsio Simulator ", L"", nullptr};
    for (const wchar_t* name : names) {
        // Each round starts with a device open. The count of 0 below then shows that the failed
        // load closed it, not that nothing was open to begin with.
        ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
        LogCapture::clear();
        EXPECT_FALSE(asio->LoadDeviceByName(name)) << (name ? narrow(name) : "null");
        EXPECT_EQ(LogCapture::lines().back(),
                  (LogLine{2, L"TKrAsio::LoadDeviceByName Exit with false, failed loading device"}));
        EXPECT_EQ(live_objects(), 0) << "the device open before must be closed";
    }
}

TEST_F(Loader, UnknownIdFailsAndClosesTheOpenDevice) {
    ASSERT_TRUE(asio->LoadDeviceById(class_id(0)));
    LogCapture::clear();
    EXPECT_FALSE(asio->LoadDeviceById(class_id(5)));  // registered, but not listed
    EXPECT_EQ(LogCapture::lines().back(),
              (LogLine{2, L"TKrAsio::LoadDeviceById Exit with false, failed loading device"}));
    EXPECT_EQ(live_objects(), 0);
    // With the old device closed, a capture must be refused as "not loaded" and not run on the
    // device opened first.
    EXPECT_FALSE(asio->StartCapture());
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::StartCapture Exit with false, device not loaded"));
}

TEST_F(Loader, LoadingAgainReopensTheSameDevice) {
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    // The count stays at 1 after each further load: the object opened before is let go, even when
    // the same device is asked for again.
    EXPECT_EQ(live_objects(), 1);
    ASSERT_TRUE(asio->LoadDeviceById(class_id(1)));
    EXPECT_EQ(live_objects(), 1);
}

TEST_F(Loader, FailedCreationLeavesNothingOpen) {
    KrSimProfile p = profile(1);
    // E_OUTOFMEMORY is 0x8007000E, the value both log lines below must end with.
    p.createResult = static_cast<long>(E_OUTOFMEMORY);
    set_profile(1, p);
    EXPECT_FALSE(asio->LoadDeviceByName(L"Second Device"));
    EXPECT_TRUE(LogCapture::contains(
        L"TKrAsio::LoadDeviceByName Exit with false, failed loading device: CoCreateInstance returned 0x8007000E"));
    EXPECT_FALSE(asio->LoadDeviceById(class_id(1)));
    EXPECT_TRUE(LogCapture::contains(
        L"TKrAsio::LoadDeviceById Exit with false, failed loading device: CoCreateInstance returned 0x8007000E"));
    EXPECT_EQ(live_objects(), 0);
    unsigned int rate = 44100;
    long bytes = 0;
    // A failed creation must leave the instance as if nothing had been loaded, so Init is refused
    // for want of a device.
    EXPECT_FALSE(asio->Init(0, 1, rate, &bytes));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::Init Exit with false, no device loaded"));
}

// A thread that never entered COM cannot create the driver in the
// instance's apartment: the failure names the HRESULT and the thread to use,
// by name and by id alike, and the constructing thread still opens it.
TEST_F(Loader, OpeningFromAnotherThreadSaysWhy) {
    // The fixture builds the instance on the test's own thread, so this is the id the message must
    // give as the constructing thread.
    const std::wstring constructing = std::to_wstring(GetCurrentThreadId());
    const GUID id = class_id(0);
    struct Attempt {
        const wchar_t* member;
        std::function<bool(TKrAsio&)> load;
    };
    const Attempt attempts[] = {
        {L"TKrAsio::LoadDeviceByName", [](TKrAsio& a) { return a.LoadDeviceByName(L"KrAsio Simulator"); }},
        {L"TKrAsio::LoadDeviceById", [id](TKrAsio& a) { return a.LoadDeviceById(id); }},
    };
    for (const Attempt& attempt : attempts) {
        LogCapture::clear();
        // Starts as true so that only a load that really returned false passes the check below.
        bool loaded = true;
        std::wstring other;
        // This thread makes no CoInitializeEx call, hence 0x800401F0, which is
        // CO_E_NOTINITIALIZED. The join comes before both variables are read, so they need no
        // lock.
        std::thread([&] {
            other = std::to_wstring(GetCurrentThreadId());
            loaded = attempt.load(*asio);
        }).join();
        EXPECT_FALSE(loaded);
        EXPECT_EQ(LogCapture::lines().back(),
                  (LogLine{2, std::wstring(attempt.member) +
                                  L" Exit with false, failed loading device: CoCreateInstance returned 0x800401F0 "
                                  L"on thread " + other + L"; the instance's COM apartment belongs to thread " +
                                  constructing + L", which constructed it: open devices on that thread"}));
        EXPECT_EQ(live_objects(), 0);
        // The same attempt on the constructing thread succeeds, which pins the failure on the
        // thread. The release then lets the next round start with nothing open.
        EXPECT_TRUE(attempt.load(*asio));
        asio->ReleaseDevice();
    }
}

// Has no devices listed by the fixture, so the two twins are the only ones the test adds.
class LoaderTwins : public SimTest {};

TEST_F(LoaderTwins, SameDisplayNameOpensTheLowerId) {
    list_sim(3, L"first", L"Twin");
    list_sim(4, L"second", L"Twin");
    TKrAsio asio;
    ASSERT_TRUE(asio.LoadDeviceByName(L"Twin"));
    const std::string j = journal();
    EXPECT_NE(j.find("create " + narrow(class_text(3))), std::string::npos) << j;
    // The higher id must not even be tried: one "create" entry for it in the journal fails the
    // test.
    EXPECT_EQ(j.find("create " + narrow(class_text(4))), std::string::npos) << j;
}

TEST_F(Loader, HangingCreationBlocksOnlyTheLoadingThread) {
    KrSimProfile p = profile(1);
    p.hangOnCreate = 1;
    set_profile(1, p);

    // Three states: -1 while the load has not returned, 0 when it failed, 1 when it succeeded.
    std::atomic<int> result{-1};
    std::thread loader([&] {
        // Driver objects are created on a thread that has entered COM.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        result = asio->LoadDeviceByName(L"Second Device") ? 1 : 0;
        CoUninitialize();
    });
    // Waits until the simulator reports the hung call; otherwise a thread that had merely not
    // started yet would look like a blocked load.
    const bool hung = wait_until([&] { return sim.HungCalls() == 1; });
    const int whileHung = result;
    // The result is sampled before this, while the hang still holds. The release must precede the
    // join, which would otherwise wait for the hung thread, and the ASSERT must follow the join,
    // because an early return would destroy a joinable std::thread and end the process.
    sim.ReleaseHangs();
    loader.join();

    ASSERT_TRUE(hung) << journal();
    EXPECT_EQ(whileHung, -1) << "the load returned while the driver's creation hung";
    // Only the created object can make the load succeed: it waited for it.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(live_objects(), 1);
}

TEST_F(Loader, LoadingWhileCapturingStopsTheStreamBeforeClosingTheDriver) {
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    unsigned int rate = 44100;
    long bytes = 0;
    ASSERT_TRUE(asio->Init(0, 1, rate, &bytes));
    ASSERT_TRUE(asio->StartCapture());
    // Leaves only the calls made by the second load in the journal, so the positions found below
    // cannot come from the set-up.
    sim.ClearJournal();

    ASSERT_TRUE(asio->LoadDeviceByName(L"Second Device"));
    const std::string j = journal();
    const std::size_t stop = j.find("stop\n");
    const std::size_t dispose = j.find("disposeBuffers\n");
    const std::size_t destroy = j.find("destroy " + narrow(class_text(0)));
    ASSERT_NE(stop, std::string::npos) << j;
    ASSERT_NE(dispose, std::string::npos) << j;
    ASSERT_NE(destroy, std::string::npos) << j;
    // Positions in the journal stand for the order of the calls: the stream stops, its buffers are
    // disposed of, and only then is the old driver object destroyed.
    EXPECT_LT(stop, dispose);
    EXPECT_LT(dispose, destroy);
    EXPECT_EQ(live_objects(), 1);

    // The new device starts in Loaded: it must be set up before capture.
    EXPECT_FALSE(asio->StartCapture());
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::StartCapture Exit with false, device not initialized"));
}

}  // namespace
}  // namespace krasio::test
