// Construction and teardown of TKrAsio through the DLL, with the simulated
// driver as the device.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

using Lines = std::vector<LogLine>;

// Follows a single TKrAsio from construction to destruction against one listed simulated driver.
// The tests compare the log lines for the order of nested calls, the driver's journal for what
// really reached the driver, and the live object count for whether it was closed. Log and journal
// are cleared just before the step under test, so that exact comparisons see that step alone.
class Lifecycle : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"Sim", L"KrAsio Simulator");
    }
    std::unique_ptr<TKrAsio> make() { return std::make_unique<TKrAsio>(&LogCapture::callback); }
};

TEST_F(Lifecycle, ConstructionLogsEnterAndExitAndCountsDrivers) {
    auto asio = make();
    EXPECT_EQ(LogCapture::lines(), (Lines{{0, L"TKrAsio::TKrAsio Enter"}, {0, L"TKrAsio::TKrAsio Exit"}}));
    EXPECT_EQ(asio->GetDevicesCount(), 1);
    EXPECT_EQ(LogCapture::lines().size(), 2u);  // the count logs nothing
    EXPECT_EQ(live_objects(), 0);               // listing opens no driver
}

TEST_F(Lifecycle, WithoutInstalledDriversTheListIsEmpty) {
    // The old view is destroyed before the new one is built. A plain assignment would construct
    // the new view first, while the old one still existed.
    view.reset();
    view = std::make_unique<RegistryView>();  // a view with no ASIO key at all
    auto asio = make();
    EXPECT_EQ(asio->GetDevicesCount(), 0);
    EXPECT_FALSE(asio->LoadDeviceByName(L"KrAsio Simulator"));
}

// The nesting shows the call chain: the destructor runs ReleaseDevice, that runs StopCapture, and
// that runs release_buffers. The whole chain runs even with no device loaded, so each stage must
// cope with having nothing to release.
TEST_F(Lifecycle, DestroyingAnUnusedInstanceLogsTheTeardownInOrder) {
    auto asio = make();
    LogCapture::clear();
    asio.reset();
    EXPECT_EQ(LogCapture::lines(), (Lines{
                                       {0, L"TKrAsio::~TKrAsio Enter"},
                                       {0, L"TKrAsio::ReleaseDevice Enter"},
                                       {0, L"TKrAsio::StopCapture Enter"},
                                       {0, L"TKrAsio::release_buffers Enter"},
                                       {0, L"TKrAsio::release_buffers Exit"},
                                       {0, L"TKrAsio::StopCapture Exit"},
                                       {0, L"TKrAsio::ReleaseDevice Exit"},
                                       {0, L"TKrAsio::~TKrAsio Exit"},
                                   }));
    // No device was loaded, so the teardown must not produce a single driver call.
    EXPECT_EQ(journal(), "");
    EXPECT_EQ(LogCapture::bad_reserved(), 0);
}

TEST_F(Lifecycle, StopCaptureOnALoadedDeviceOnlyWrapsTheBufferRelease) {
    auto asio = make();
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    LogCapture::clear();
    sim.ClearJournal();
    asio->StopCapture();
    EXPECT_EQ(LogCapture::lines(), (Lines{
                                       {0, L"TKrAsio::StopCapture Enter"},
                                       {0, L"TKrAsio::release_buffers Enter"},
                                       {0, L"TKrAsio::release_buffers Exit"},
                                       {0, L"TKrAsio::StopCapture Exit"},
                                   }));
    EXPECT_EQ(journal(), "");  // neither stop nor disposeBuffers reached the driver
    // Stopping does not unload: the driver object stays until ReleaseDevice or the destructor.
    EXPECT_EQ(live_objects(), 1);
}

TEST_F(Lifecycle, ReleaseDeviceClosesTheDriverAndIsHarmlessTwice) {
    auto asio = make();
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    asio->ReleaseDevice();
    EXPECT_EQ(live_objects(), 0);
    sim.ClearJournal();
    LogCapture::clear();
    asio->ReleaseDevice();
    EXPECT_EQ(journal(), "");
    // Only the first and last lines are pinned here; what the second call logs in between is left
    // open.
    EXPECT_EQ(LogCapture::texts().front(), L"TKrAsio::ReleaseDevice Enter");
    EXPECT_EQ(LogCapture::texts().back(), L"TKrAsio::ReleaseDevice Exit");
}

TEST_F(Lifecycle, DestroyingALoadedInstanceReleasesItsDriver) {
    auto asio = make();
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    ASSERT_EQ(live_objects(), 1);
    asio.reset();
    EXPECT_EQ(live_objects(), 0);
}

TEST_F(Lifecycle, DestroyingACapturingInstanceStopsDisposesAndReleasesInOrder) {
    auto asio = make();
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    unsigned int rate = 48000;
    long bytes = 0;
    ASSERT_TRUE(asio->Init(0, 1, rate, &bytes));
    ASSERT_TRUE(asio->StartCapture());
    sim.ClearJournal();
    asio.reset();
    const std::string j = journal();
    // The newline ties the match to the end of a journal entry; "destroy " ends in a space instead
    // because more text follows on that entry.
    const std::size_t stop = j.find("stop\n");
    const std::size_t dispose = j.find("disposeBuffers\n");
    const std::size_t destroy = j.find("destroy ");
    // These must come before the order checks. npos is the largest size_t, so a missing destroy
    // entry would still satisfy dispose < destroy.
    ASSERT_NE(stop, std::string::npos) << j;
    ASSERT_NE(dispose, std::string::npos) << j;
    ASSERT_NE(destroy, std::string::npos) << j;
    EXPECT_LT(stop, dispose);
    EXPECT_LT(dispose, destroy);
    EXPECT_EQ(live_objects(), 0);
}

TEST_F(Lifecycle, AnInstanceWithoutLogCallbackWorksSilently) {
    {
        TKrAsio asio;
        EXPECT_EQ(asio.GetDevicesCount(), 1);
        EXPECT_TRUE(asio.LoadDeviceByName(L"KrAsio Simulator"));
        unsigned int rate = 44100;
        long bytes = 0;
        EXPECT_TRUE(asio.Init(0, -1, rate, &bytes));
        EXPECT_TRUE(asio.StartCapture());
        asio.StopCapture();
        // The destructor releases once more at the closing brace, so this path also covers a
        // repeated release without a log callback.
        asio.ReleaseDevice();
    }
    EXPECT_TRUE(LogCapture::lines().empty());
    EXPECT_EQ(live_objects(), 0);
}

}  // namespace
}  // namespace krasio::test
