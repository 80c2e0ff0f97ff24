#include "switch/driver_callbacks.h"

#include <mmsystem.h>

#include <cstring>
#include <exception>

#include "capture/capture_format.h"
#include "capture/float_state.h"
#include "capture/stream_convert.h"
#include "core/instance.h"
#include "core/reentry_guard.h"
#include "drivers/host_calls.h"
#include "drivers/process_device.h"
#include "log/text.h"

namespace krasio {
namespace {

const wchar_t kSwitch[] = L"TKrAsio::bufferSwitchTimeInfo";
const wchar_t kPlainSwitch[] = L"TKrAsio::bufferSwitch";

// The instance a callback may work on, or null. Called only while the
// switch is counted in (SwitchCount): a stop empties `served` first and then
// waits for the count, so an instance found here stays alive, with its
// blocks, until the switch has returned.
Instance* serving_instance() {
    Instance* self = processDevice.served.load(std::memory_order_seq_cst);
    return self != nullptr && self->initialized.load(std::memory_order_acquire) ? self : nullptr;
}

double join_halves(unsigned long hi, unsigned long lo) {
    return static_cast<double>(hi) * 4294967296.0 + static_cast<double>(lo);
}

// A driver's 64-bit counter from its two halves, high first.
template <typename Halves>
unsigned long long counter_value(const Halves& h) {
    return (static_cast<unsigned long long>(h.hi) << 32) | static_cast<unsigned long long>(h.lo & 0xFFFFFFFFul);
}

void record_time(AsioData& d, const ASIOTime& time) {
    d.lastTimeInfo = time;
    const AsioTimeInfo& info = time.timeInfo;
    d.systemTimeNs = (info.flags & kSystemTimeValid) ? join_halves(info.systemTime.hi, info.systemTime.lo) : 0.0;
    d.samplePosition =
        (info.flags & kSamplePositionValid) ? join_halves(info.samplePosition.hi, info.samplePosition.lo) : 0.0;
    const ASIOTimeCode& code = time.timeCode;
    d.timeCodeSamples = (code.flags & kTcValid) ? join_halves(code.timeCodeSamples.hi, code.timeCodeSamples.lo) : 0.0;
    d.switchTick = timeGetTime();
}

// The library's own part of a switch: time stamps, clock checks and the
// block. The driver may call with floating-point settings of its own
// (exceptions unmasked, another rounding, denormals flushed), under which
// this arithmetic could fault its thread or round otherwise: it runs under
// the default state, and the driver's comes back for the host's callback.
void make_block(Instance& self, const ASIOTime& time, long index) {
    const DefaultFloatState state(true);
    AsioData& d = self.asioData;
    record_time(d, time);
    // Only switches of a real half carry a block of the stream.
    if (index == 0 || index == 1) {
        const AsioTimeInfo& info = time.timeInfo;
        const bool positionValid = (info.flags & kSamplePositionValid) != 0;
        const long long position = static_cast<long long>(counter_value(info.samplePosition));
        self.clockJumps.record(positionValid, position, d.preferredSize);
        if (positionValid && (info.flags & kSystemTimeValid) != 0)
            self.hiddenLosses.record(counter_value(info.systemTime), position, d.preferredSize, d.sampleRate);
    }
    if (!fill_pcm_block(self, index)) {
        self.log.error_nowait(L"%ls leftBuf == NULL || rightBuf == NULL, clear buffer", kSwitch);
        if (self.pcmBlock != nullptr) std::memset(self.pcmBlock, 0, self.stream.blockBytes);
    }
}

void deliver(Instance& self, const ASIOTime& time, long index) {
    make_block(self, time, index);
    const AsioData& d = self.asioData;
    const CallbackSlot::Pair client = self.dataCallback.load();
    if (self.captureStarted.load(std::memory_order_acquire) && client.callback != nullptr && self.pcmBlock != nullptr) {
        client.callback(self.pcmBlock, d.preferredSize, client.user);
    }
    if (d.outputReadySupported.load(std::memory_order_acquire)) {
        DriverFault fault;
        process_host_calls().output_ready(&fault);
        if (fault.threw()) {
            // The switch's message for an exception inside it, then the call.
            self.log.error_nowait(L"%ls In catch block with error: %ls", kSwitch, fault.text);
            log_driver_fault(self.log, kSwitch, fault, false);
        }
    }
}

// The host's answers to the driver's questions and requests.
long answer(long selector, long value) {
    switch (selector) {
        case kAsioSelectorSupported:
            switch (value) {
                case kAsioEngineVersion:
                case kAsioResetRequest:
                case kAsioResyncRequest:
                case kAsioLatenciesChanged:
                case kAsioSupportsTimeInfo:
                case kAsioSupportsTimeCode:
                case kAsioSupportsInputMonitor:
                    return 1;
                default:
                    return 0;
            }
        case kAsioEngineVersion:
            return 2;
        case kAsioResetRequest:
        case kAsioResyncRequest:
        case kAsioLatenciesChanged:
        case kAsioSupportsTimeInfo:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

ASIOCallbacks driver_callbacks() {
    ASIOCallbacks callbacks;
    callbacks.bufferSwitch = &bufferSwitch;
    callbacks.sampleRateDidChange = &sampleRateDidChange;
    callbacks.asioMessage = &asioMessage;
    callbacks.bufferSwitchTimeInfo = &bufferSwitchTimeInfo;
    return callbacks;
}

ASIOTime* bufferSwitchTimeInfo(ASIOTime* time, long index, ASIOBool) {
    const SwitchCount counted;
    Instance* self = serving_instance();
    if (self == nullptr) return nullptr;
    // Members called from here (the client's callbacks) refuse at once.
    const SwitchScope inSwitch;
    try {
        ASIOTime zeroed;
        std::memset(&zeroed, 0, sizeof(zeroed));
        deliver(*self, time != nullptr ? *time : zeroed, index);
    } catch (const std::exception& e) {
        wchar_t text[512];
        widen(e.what(), sizeof(text) / sizeof(text[0]), text, sizeof(text) / sizeof(text[0]));
        self->log.error_nowait(L"%ls In catch block with error: %ls", kSwitch, text);
    } catch (...) {
        // Nothing may unwind into the driver's thread.
        self->log.error_nowait(L"%ls In catch block with error: %ls", kSwitch, L"unknown exception");
    }
    return nullptr;
}

void bufferSwitch(long index, ASIOBool processNow) {
    const SwitchCount counted;
    Instance* self = serving_instance();
    if (self == nullptr) return;
    // Members called from its log callback refuse at once, as in the switch.
    const SwitchScope inSwitch;
    ASIOTime time;
    std::memset(&time, 0, sizeof(time));
    // A throwing getSamplePosition is a failed one: the switch goes on
    // without time stamps, and nothing unwinds into the driver's thread.
    DriverFault fault;
    if (process_host_calls().get_sample_position(time.timeInfo.samplePosition, time.timeInfo.systemTime, &fault)) {
        time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
    }
    log_driver_fault(self->log, kPlainSwitch, fault, false);
    bufferSwitchTimeInfo(&time, index, processNow);
}

// The driver may call these two from any thread: atomics only.
void sampleRateDidChange(ASIOSampleRate) { raise_driver_request(KRASIO_REQUEST_RATE_CHANGED); }

long asioMessage(long selector, long value, void*, double*) {
    switch (selector) {
        case kAsioResetRequest:
            raise_driver_request(KRASIO_REQUEST_RESET);
            break;
        case kAsioResyncRequest:
            raise_driver_request(KRASIO_REQUEST_RESYNC);
            break;
        case kAsioLatenciesChanged:
            raise_driver_request(KRASIO_REQUEST_LATENCIES_CHANGED);
            break;
        case kAsioBufferSizeChange:
            raise_driver_request(KRASIO_REQUEST_BUFFER_SIZE);
            break;
        default:
            break;
    }
    return answer(selector, value);
}

bool fill_pcm_block(Instance& owner, long index) {
    if ((index != 0 && index != 1) || owner.pcmBlock == nullptr) return false;
    const AsioData& d = owner.asioData;
    const std::size_t frames = static_cast<std::size_t>(d.preferredSize);
    const StreamState& stream = owner.stream;
    if (stream.shape.sixteenBitPair) {
        void* left = d.bufferInfos[0].buffers[index];
        void* right = d.inputBuffers > 1 ? d.bufferInfos[1].buffers[index] : nullptr;
        return convert_and_pack(owner.captureFormat, owner.leftScratch, owner.rightScratch, left, right, frames,
                                owner.pcmBlock);
    }
    if (!stream.converter) return false;
    // Every channel of the frame reads its buffer's half; a channel asked
    // for twice reads the same half twice.
    const void* sources[kMaxStreamChannels];
    for (std::size_t c = 0; c < stream.shape.channelCount; ++c) sources[c] = d.bufferInfos[stream.bufferOf[c]].buffers[index];
    return convert_stream(*stream.converter, sources, frames, owner.pcmBlock);
}

}  // namespace krasio
