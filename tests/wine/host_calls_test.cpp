// The host calls: what they report with no driver open, and how ASIOInit
// treats a driver's texts and a failing init.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/process_device.h"
#include "drivers/driver_list.h"
#include "drivers/host_calls.h"
#include "sim_fixture.h"

namespace krasio {
namespace {

using test::SimTest;

// The test asserts first that the process-wide slot is empty, because the expectations below hold
// only then. The outputs start at 7, so a zero afterwards proves that the call wrote it.
TEST(HostCallsWithoutDriver, ReportNotPresentAndDefinedOutputs) {
    ASSERT_EQ(processDevice.driver.load(), nullptr);
    long a = 7, b = 7, c = 7, d = 7;
    EXPECT_EQ(process_host_calls().get_channels(a, b), ASE_NotPresent);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    a = b = 7;
    EXPECT_EQ(process_host_calls().get_latencies(a, b), ASE_NotPresent);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    a = b = 7;
    EXPECT_EQ(process_host_calls().get_buffer_size(a, b, c, d), ASE_NotPresent);
    // Outputs left alone would add up to 28 here.
    EXPECT_EQ(a + b + c + d, 0);

    EXPECT_EQ(process_host_calls().start(), ASE_NotPresent);
    EXPECT_EQ(process_host_calls().can_sample_rate(44100.0), ASE_NotPresent);
    double rate = 1.0;
    EXPECT_EQ(process_host_calls().get_sample_rate(rate), ASE_NotPresent);
    EXPECT_EQ(process_host_calls().set_sample_rate(48000.0), ASE_NotPresent);
    EXPECT_EQ(process_host_calls().output_ready(), ASE_NotPresent);
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    EXPECT_FALSE(process_host_calls().get_sample_position(position, stamp));
    // These two have no result checked here; the test only needs them to return with no driver
    // open.
    process_host_calls().stop();
    process_host_calls().dispose_buffers();

    ASIOChannelInfo info;
    // Filling the record with 0x55 leaves no field at an expected value by chance, so -1, 0 and
    // "None" must have been written by the call.
    std::memset(&info, 0x55, sizeof(info));
    EXPECT_EQ(process_host_calls().get_channel_info(info), ASE_NotPresent);
    EXPECT_EQ(info.channelGroup, -1);
    EXPECT_EQ(info.type, 0);
    EXPECT_STREQ(info.name, "None");

    ASIOBufferInfo buffers[3];
    // Each half starts out pointing at rate, so a null shows a half that was cleared. The count
    // passed is 2, so the third descriptor must keep its pointer.
    for (auto& buffer : buffers) buffer.buffers[0] = buffer.buffers[1] = &rate;
    EXPECT_EQ(process_host_calls().create_buffers(buffers, 2, 256, nullptr), ASE_NotPresent);
    EXPECT_EQ(buffers[0].buffers[0], nullptr);
    EXPECT_EQ(buffers[1].buffers[1], nullptr);
    EXPECT_EQ(buffers[2].buffers[0], &rate) << "only count descriptors are touched";

    ASIODriverInfo driverInfo;
    std::memset(&driverInfo, 0x55, sizeof(driverInfo));
    EXPECT_EQ(process_host_calls().init(driverInfo), ASE_NotPresent);
    EXPECT_EQ(driverInfo.driverVersion, 0);
    EXPECT_STREQ(driverInfo.name, "No ASIO Driver");
}

class HostCalls : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(2, L"Sim", L"Sim");
    }
    // Loading goes through the list, which puts the driver in the process-wide slot that the host
    // calls use.
    void open(DriverList& list) { ASSERT_TRUE(list.load_by_name(L"Sim")); }
};

// The failure has two effects to check: the slot is emptied at once, while the driver object lives
// on until the list entry lets go of it.
TEST_F(HostCalls, FailedInitCopiesTheErrorTextAndLeavesTheSlot) {
    KrSimProfile p = profile(2);
    p.fail[KRSIM_CALL_INIT] = 1;
    std::memset(p.initError, 'E', sizeof(p.initError));  // no terminator
    set_profile(2, p);

    DriverList list;
    open(list);
    ASIODriverInfo info;
    std::memset(&info, 0, sizeof(info));
    EXPECT_EQ(process_host_calls().init(info), ASE_NotPresent);
    // The source text has no terminator, so the copy must give up its last byte for one:
    // kErrorMessageBytes - 1 letters remain.
    EXPECT_EQ(std::string(info.errorMessage), std::string(kErrorMessageBytes - 1, 'E'));
    EXPECT_STREQ(info.name, "No ASIO Driver");
    EXPECT_EQ(processDevice.driver.load(), nullptr);
    EXPECT_EQ(process_host_calls().start(), ASE_NotPresent) << "no driver is reachable after a failed init";

    EXPECT_EQ(live_objects(), 1) << "the entry still holds the driver";
    // Removing the entry drops the last hold on the driver, which takes the live count from 1 to
    // 0.
    list.remove_current();
    EXPECT_EQ(live_objects(), 0);
}

TEST_F(HostCalls, InitTerminatesAFullDriverNameAndPassesTheDesktopWindow) {
    KrSimProfile p = profile(2);
    std::memset(p.driverName, 'N', sizeof(p.driverName));  // all 32 bytes, no terminator
    p.driverVersion = 0x01020304;
    set_profile(2, p);

    DriverList list;
    open(list);
    ASIODriverInfo info;
    std::memset(&info, 0, sizeof(info));
    EXPECT_EQ(process_host_calls().init(info), ASE_OK);
    // As with the error text, the last byte goes to the terminator, so one letter fewer than
    // kDriverNameBytes is left.
    EXPECT_EQ(std::string(info.name), std::string(kDriverNameBytes - 1, 'N'));
    EXPECT_STREQ(info.errorMessage, "No ASIO Driver Error");
    EXPECT_EQ(info.driverVersion, 0x01020304);
    EXPECT_EQ(info.asioVersion, 2);
    EXPECT_EQ(info.sysRef, static_cast<void*>(GetDesktopWindow()));

    // The journal shows the handle as 16 upper-case hex digits padded with zeros. The text takes
    // 29 characters and a terminator, which fits in 64.
    char expected[64];
    std::snprintf(expected, sizeof(expected), "init sysRef=%016llX\n",
                  static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(GetDesktopWindow())));
    EXPECT_NE(journal().find(expected), std::string::npos) << journal();
}

// The scripted results include 12345 beside the negative codes, so a host call that mapped
// unfamiliar values to a standard error would be noticed.
TEST_F(HostCalls, DriverResultsPassThroughUnchanged) {
    KrSimProfile p = profile(2);
    p.fail[KRSIM_CALL_START] = -997;
    p.fail[KRSIM_CALL_CAN_SAMPLE_RATE] = -995;
    p.fail[KRSIM_CALL_GET_CHANNELS] = 12345;
    set_profile(2, p);

    DriverList list;
    open(list);
    long inputs = 0, outputs = 0;
    EXPECT_EQ(process_host_calls().start(), -997);
    EXPECT_EQ(process_host_calls().can_sample_rate(44100.0), -995);
    EXPECT_EQ(process_host_calls().get_channels(inputs, outputs), 12345);
    // This call is not scripted to fail, so a real value must arrive even though the calls before
    // it reported errors.
    EXPECT_EQ(process_host_calls().get_latencies(inputs, outputs), ASE_OK);
    EXPECT_EQ(inputs, p.inputLatency);
}

}  // namespace
}  // namespace krasio
