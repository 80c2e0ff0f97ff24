// Driver double buffers on one or two input channels, and what the driver
// says about those channels.
#include <cstring>

#include "switch/driver_callbacks.h"
#include "capture/sample_format.h"
#include "core/instance.h"
#include "core/lifecycle.h"
#include "drivers/host_calls.h"
#include "log/text.h"
#include "stream/stream_setup.h"

namespace krasio {
namespace {

const wchar_t kCreateBuffers[] = L"TKrAsio::create_asio_buffers";

bool dispose_and_fail(Instance& self) {
    self.log.warning(L"%ls Dispose buffers", kCreateBuffers);
    dispose_buffers(self, kCreateBuffers);
    self.log.error(L"%ls Exit with false", kCreateBuffers);
    return false;
}

// Reads descriptor i's channel from the driver; false ends set-up.
bool read_channel_info(Instance& self, int i) {
    AsioData& d = self.asioData;
    ASIOChannelInfo& info = d.channelInfos[i];
    std::memset(&info, 0, sizeof(info));
    info.channel = d.bufferInfos[i].channelNum;
    info.isInput = d.bufferInfos[i].isInput;
    DriverFault fault;
    const ASIOError r = process_host_calls().get_channel_info(info, &fault);
    if (r != ASE_OK) {
        self.log.error(L"%ls ASIOGetChannelInfo returned %d", kCreateBuffers, static_cast<int>(r));
        log_driver_fault(self.log, kCreateBuffers, fault);
        return false;
    }
    wchar_t name[kChannelNameReserve];
    widen(info.name, sizeof(info.name), name, kChannelNameReserve);
    trim_trailing_space(name);
    self.log.info(L"%ls Channel %d: '%ls', isInput %d, type %d, group %d", kCreateBuffers,
                  static_cast<int>(info.channel), name, static_cast<int>(info.isInput), static_cast<int>(info.type),
                  static_cast<int>(info.channelGroup));
    // DSD and unknown formats have no 16-bit conversion; capturing them would
    // read the driver's buffer with the wrong sample size.
    if (!is_convertible(info.type)) {
        self.log.error(L"%ls Channel %d: sample type %d cannot be converted to 16-bit PCM", kCreateBuffers,
                       static_cast<int>(info.channel), static_cast<int>(info.type));
        return false;
    }
    return true;
}

}  // namespace

bool create_asio_buffers(Instance& self, long leftChannel, long rightChannel) {
    AsioData& d = self.asioData;
    self.log.info(L"%ls Enter leftChannel %d, rightChannel %d", kCreateBuffers, static_cast<int>(leftChannel),
                  static_cast<int>(rightChannel));
    if (leftChannel >= d.inputChannels || rightChannel >= d.inputChannels) {
        self.log.error(L"%ls Exit with false, incorrect channels", kCreateBuffers);
        return false;
    }
    d.inputBuffers = leftChannel >= 0 ? 1 : 0;
    if (rightChannel >= 0 && rightChannel != leftChannel) ++d.inputBuffers;
    d.outputBuffers = 0;
    d.monoMode = rightChannel < 0;
    self.log.info(L"%ls %ls mode", kCreateBuffers, d.monoMode ? L"Mono" : L"Stereo");

    const long channels[2] = {leftChannel, rightChannel};
    for (long i = 0; i < d.inputBuffers; ++i) {
        d.bufferInfos[i].isInput = 1;
        d.bufferInfos[i].channelNum = channels[i];
        d.bufferInfos[i].buffers[0] = nullptr;
        d.bufferInfos[i].buffers[1] = nullptr;
    }
    self.log.info(L"%ls asioData.inputBuffers %d", kCreateBuffers, static_cast<int>(d.inputBuffers));
    d.callbacks = driver_callbacks();

    DriverFault fault;
    const ASIOError created = process_host_calls().create_buffers(d.bufferInfos, d.inputBuffers, d.preferredSize, &d.callbacks, &fault);
    if (fault.threw()) {
        // Whatever the driver threw (standard or not) ends set-up here.
        self.log.error(L"%ls Exit, ASIOCreateBuffers in catch block with error: %ls", kCreateBuffers, fault.text);
        log_driver_fault(self.log, kCreateBuffers, fault);
        return false;
    }
    if (created != ASE_OK) {
        self.log.error(L"%ls Exit with false, ASIOCreateBuffers returned %d", kCreateBuffers, static_cast<int>(created));
        return false;
    }
    self.log.info(L"%ls ASIOCreateBuffers OK", kCreateBuffers);

    for (int i = 0; i < d.inputBuffers; ++i) {
        if (!read_channel_info(self, i)) return dispose_and_fail(self);
    }
    const ASIOError r = process_host_calls().get_latencies(d.inputLatency, d.outputLatency, &fault);
    if (r != ASE_OK) {
        self.log.error(L"%ls ASIOGetLatencies returned %d", kCreateBuffers, static_cast<int>(r));
        log_driver_fault(self.log, kCreateBuffers, fault);
        return dispose_and_fail(self);
    }
    self.log.info(L"%ls ASIOGetLatencies (input: %d, output: %d)", kCreateBuffers, static_cast<int>(d.inputLatency),
                  static_cast<int>(d.outputLatency));
    self.log.info(L"%ls Exit with true", kCreateBuffers);
    return true;
}

}  // namespace krasio
