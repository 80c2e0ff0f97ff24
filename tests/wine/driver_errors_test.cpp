// What a failing driver says reaches the log: its own error text after a
// failed init (in Init and in the probe), and failing stop / disposeBuffers
// as Warnings, every other message kept in its order.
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

using Lines = std::vector<LogLine>;

class DriverErrors : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(0, L"A", L"KrAsio Simulator");
        asio = std::make_unique<TKrAsio>(&LogCapture::callback);
    }
    void TearDown() override {
        asio.reset();
        SimTest::TearDown();
    }
    void fail_init(const char* text) {
        KrSimProfile p = profile(0);
        p.fail[KRSIM_CALL_INIT] = 1;
        std::memset(p.initError, 0, sizeof(p.initError));
        std::strcpy(p.initError, text);
        set_profile(0, p);
    }
    bool init() {
        unsigned int rate = 48000;
        long bytes = 0;
        return asio->Init(0, 1, rate, &bytes);
    }
    // The lines from the first one containing `from` on.
    static Lines lines_from(const std::wstring& from) {
        const Lines all = LogCapture::lines();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].text.find(from) != std::wstring::npos) return Lines(all.begin() + i, all.end());
        }
        return {};
    }

    std::unique_ptr<TKrAsio> asio;
};

TEST_F(DriverErrors, FailedInitLogsTheDriversTextBeforeItsExit) {
    fail_init("Box unplugged");
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    LogCapture::clear();
    EXPECT_FALSE(init());
    EXPECT_EQ(lines_from(L"Driver error"),
              (Lines{{2, L"TKrAsio::Init Driver error: 'Box unplugged'"},
                     {2, L"TKrAsio::Init Exit with false, ASIOInit returned -1000"}}));

    // The next Init reaches no driver: nothing is told as the driver's words.
    LogCapture::clear();
    EXPECT_FALSE(init());
    EXPECT_TRUE(LogCapture::matching(L"Driver error").empty());
    EXPECT_EQ(LogCapture::lines().back(), (LogLine{2, L"TKrAsio::Init Exit with false, ASIOInit returned -1000"}));
}

// A driver text ending in a newline (as a bridge's "no server" message does)
// is quoted without it, in Init and in the probe.
TEST_F(DriverErrors, DriverTextsAreQuotedWithoutTrailingWhiteSpace) {
    fail_init("Could not connect to the server\r\n ");
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    LogCapture::clear();
    EXPECT_FALSE(init());
    EXPECT_EQ(LogCapture::matching(L"TKrAsio::Init Driver error: 'Could not connect to the server'").size(), 1u);
    asio->ReleaseDevice();
    auto record = std::make_unique<KRASIO_DEVICE_INFO_EX>();
    std::wcscpy(record->device.name, L"KrAsio Simulator");
    EXPECT_EQ(asio->GetDeviceData(record.get(), 10000), -1);
    EXPECT_EQ(
        LogCapture::matching(L"TKrAsio::LoadDriverThread Driver error: 'Could not connect to the server'").size(),
        1u);
}

TEST_F(DriverErrors, FailedInitInTheProbeLogsTheDriversText) {
    // All 124 bytes used, no terminator: the text is cut inside its field.
    KrSimProfile p = profile(0);
    p.fail[KRSIM_CALL_INIT] = 1;
    std::memset(p.initError, 'e', sizeof(p.initError));
    set_profile(0, p);
    auto record = std::make_unique<KRASIO_DEVICE_INFO_EX>();
    std::wcscpy(record->device.name, L"KrAsio Simulator");
    EXPECT_EQ(asio->GetDeviceData(record.get(), 10000), -1);
    const Lines tail = lines_from(L"Failed ASIOInit");
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(tail[0], (LogLine{2, L"TKrAsio::LoadDriverThread Failed ASIOInit with error -1000"}));
    EXPECT_EQ(tail[1], (LogLine{2, L"TKrAsio::LoadDriverThread Driver error: '" + std::wstring(123, L'e') + L"'"}));
    EXPECT_EQ(tail.back(), (LogLine{1, L"TKrAsio::GetDeviceData Exit, no supported frequencies"}));
}

TEST_F(DriverErrors, FailingStopAndDisposeAreWarnings) {
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    ASSERT_TRUE(init());
    ASSERT_TRUE(asio->StartCapture());
    KrSimProfile p = profile(0);
    p.fail[KRSIM_CALL_STOP] = -999;
    p.fail[KRSIM_CALL_DISPOSE_BUFFERS] = -998;
    set_profile(0, p);
    LogCapture::clear();
    asio->StopCapture();
    EXPECT_EQ(LogCapture::lines(), (Lines{
                                       {0, L"TKrAsio::StopCapture Enter"},
                                       {1, L"TKrAsio::StopCapture ASIOStop returned -999"},
                                       {1, L"TKrAsio::StopCapture ASIODisposeBuffers returned -998"},
                                       {0, L"TKrAsio::release_buffers Enter"},
                                       {0, L"TKrAsio::release_buffers Exit"},
                                       {0, L"TKrAsio::StopCapture Exit"},
                                   }));
    // The instance went down its states all the same.
    EXPECT_FALSE(asio->StartCapture());
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::StartCapture Exit with false, device not initialized"));
}

TEST_F(DriverErrors, FailingDisposeAfterAFailedSetUpIsAWarning) {
    KrSimProfile p = profile(0);
    p.fail[KRSIM_CALL_GET_LATENCIES] = -997;
    p.fail[KRSIM_CALL_DISPOSE_BUFFERS] = -998;
    set_profile(0, p);
    ASSERT_TRUE(asio->LoadDeviceByName(L"KrAsio Simulator"));
    LogCapture::clear();
    EXPECT_FALSE(init());
    EXPECT_EQ(lines_from(L"ASIOGetLatencies returned"),
              (Lines{{2, L"TKrAsio::create_asio_buffers ASIOGetLatencies returned -997"},
                     {1, L"TKrAsio::create_asio_buffers Dispose buffers"},
                     {1, L"TKrAsio::create_asio_buffers ASIODisposeBuffers returned -998"},
                     {2, L"TKrAsio::create_asio_buffers Exit with false"},
                     {2, L"TKrAsio::Init Exit with false, create_asio_buffers failed"}}));
}

}  // namespace
}  // namespace krasio::test
