// Driver double buffers on the input channels of a stream, and what the
// driver says about those channels.
#include <cstring>
#include <cwchar>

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

// Reads descriptor i's channel from the driver; false ends set-up. The
// channel must be convertible to the stream's format.
bool read_channel_info(Instance& self, int i, const wchar_t* target) {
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
    // DSD and unknown formats have no conversion; capturing them would read
    // the driver's buffer with the wrong sample size.
    if (!is_convertible(info.type)) {
        self.log.error(L"%ls Channel %d: sample type %d cannot be converted to %ls", kCreateBuffers,
                       static_cast<int>(info.channel), static_cast<int>(info.type), target);
        return false;
    }
    return true;
}

// Creates the d.inputBuffers input buffers whose channel numbers stand in
// channels[], then reads their formats and the latencies.
bool create_driver_buffers(Instance& self, const long* channels, const wchar_t* target) {
    AsioData& d = self.asioData;
    d.outputBuffers = 0;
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
        if (!read_channel_info(self, i, target)) return dispose_and_fail(self);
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

// The channel numbers of a shape as a log line lists them: "0, 1, 5".
void channel_list_text(const StreamShape& shape, wchar_t* text, std::size_t capacity) {
    std::size_t used = 0;
    text[0] = 0;
    for (std::size_t c = 0; c < shape.channelCount && used + 1 < capacity; ++c) {
        const int n = std::swprintf(text + used, capacity - used, c == 0 ? L"%ld" : L", %ld", shape.channels[c]);
        if (n < 0) break;
        used += static_cast<std::size_t>(n);
    }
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
    d.monoMode = rightChannel < 0;
    self.log.info(L"%ls %ls mode", kCreateBuffers, d.monoMode ? L"Mono" : L"Stereo");

    // Mono: the left channel; stereo: left and right, from one buffer when
    // they are the same channel.
    StreamShape& shape = self.stream.shape;
    shape = StreamShape{};
    shape.channelCount = d.monoMode ? 1 : 2;
    shape.channels[0] = leftChannel;
    shape.channels[1] = rightChannel;
    self.stream.bufferOf[0] = 0;
    self.stream.bufferOf[1] = d.inputBuffers > 1 ? 1 : 0;

    const long channels[2] = {leftChannel, rightChannel};
    return create_driver_buffers(self, channels, format_text(OutputFormat::Int16));
}

bool create_stream_buffers(Instance& self, const StreamShape& shape) {
    AsioData& d = self.asioData;
    wchar_t list[kMaxStreamChannels * 14];
    channel_list_text(shape, list, sizeof(list) / sizeof(list[0]));
    self.log.info(L"%ls Enter channels %ls", kCreateBuffers, list);
    self.log.info(L"%ls %d channels of %ls", kCreateBuffers, static_cast<int>(shape.channelCount),
                  format_text(shape.format));

    // One buffer per distinct channel, in the order of first appearance.
    StreamState& stream = self.stream;
    stream.shape = shape;
    long channels[kMaxStreamChannels];
    d.inputBuffers = 0;
    for (std::size_t c = 0; c < shape.channelCount; ++c) {
        long buffer = 0;
        while (buffer < d.inputBuffers && channels[buffer] != shape.channels[c]) ++buffer;
        if (buffer == d.inputBuffers) channels[d.inputBuffers++] = shape.channels[c];
        stream.bufferOf[c] = static_cast<unsigned char>(buffer);
    }
    d.monoMode = shape.channelCount == 1;
    return create_driver_buffers(self, channels, format_text(shape.format));
}

}  // namespace krasio
