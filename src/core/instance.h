// The state behind one TKrAsio: flags, driver list, stream state, working
// blocks and the client's callbacks. Every member of TKrAsio works on one of
// these; the driver callbacks reach it through processDevice.served.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "asio/asio.h"
#include "capture/capture_format.h"
#include "capture/clock_jumps.h"
#include "capture/hidden_losses.h"
#include "capture/stream_convert.h"
#include "core/callback_slot.h"
#include "krasio.h"
#include "log/log_channel.h"

namespace krasio {

class DriverList;

// What the driver reports and what the buffer switches record.
struct AsioData {
    ASIODriverInfo driverInfo;
    ASIOCallbacks callbacks;
    long inputChannels;
    long outputChannels;
    long minSize;
    long maxSize;
    long preferredSize;
    long granularity;
    ASIOSampleRate sampleRate;
    std::atomic<bool> outputReadySupported;
    long inputLatency;
    long outputLatency;
    bool monoMode;
    long inputBuffers;
    long outputBuffers;
    ASIOBufferInfo bufferInfos[kMaxStreamChannels];
    ASIOChannelInfo channelInfos[kMaxStreamChannels];
    double systemTimeNs;
    double samplePosition;
    double timeCodeSamples;
    ASIOTime lastTimeInfo;
    std::uint32_t switchTick;
};

// The stream a set-up asked for: the driver channel of every sample of a
// frame, in frame order, and the sample format. Init's stream is the 16-bit
// one of one channel (mono) or two (stereo, both sides possibly one channel),
// packed by the capture path's 16-bit kernels; InitStream's goes through the
// stream converter.
struct StreamShape {
    bool sixteenBitPair = true;  // set up by Init
    OutputFormat format = OutputFormat::Int16;
    std::size_t channelCount = 0;
    long channels[kMaxStreamChannels] = {};
};

inline bool same_stream(const StreamShape& a, const StreamShape& b) {
    if (a.format != b.format || a.channelCount != b.channelCount) return false;
    for (std::size_t c = 0; c < a.channelCount; ++c) {
        if (a.channels[c] != b.channels[c]) return false;
    }
    return true;
}

// What the switches need of the stream set up: fixed capacity, written
// before `initialized` is published and only read while it is set.
struct StreamState {
    StreamShape shape;
    // For every channel of a frame, the index of its driver buffer in
    // bufferInfos (a channel asked for twice has one buffer).
    unsigned char bufferOf[kMaxStreamChannels] = {};
    std::optional<StreamConverter> converter;  // InitStream's streams only
    std::size_t blockBytes = 0;                // bytes of every delivered block
    unsigned int rate = 0;                     // the rate set
};

struct Instance {
    explicit Instance(const LogTarget& target) : log(target) {}
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Read by the driver's callback thread, so published atomically.
    std::atomic<bool> deviceLoaded{false};
    std::atomic<bool> captureStarted{false};
    std::atomic<bool> initialized{false};
    DriverList* driverList = nullptr;
    AsioData asioData{};
    std::int32_t* leftScratch = nullptr;
    std::int32_t* rightScratch = nullptr;
    std::uint8_t* pcmBlock = nullptr;
    CaptureFormat captureFormat;  // chosen by init_buffers (Init's stream)
    StreamState stream;           // likewise
    CallbackSlot dataCallback;  // with userData, published as one pair
    ClockJumps clockJumps;      // written by the switches, restarted by StartCapture
    HiddenLosses hiddenLosses;  // likewise
    // A stop gave up waiting for a switch that was still inside: that switch
    // may still hold this instance, so it is not freed before the switches
    // have drained.
    bool switchLeftInside = false;
    LogChannel log;
    // The thread whose COM apartment the driver list entered, where driver
    // objects are created.
    DWORD constructingThread = GetCurrentThreadId();
};

// The heap behind the capture path's working blocks, as a replaceable seam so
// tests can make allocation fail.
struct BlockAllocator {
    void* (*allocate)(std::size_t bytes);  // null when out of memory
    void (*release)(void* block);          // accepts null
};

// The allocator in use; starts as std::malloc/std::free.
BlockAllocator& block_allocator();

// Hands the log target with the client's pointer (krasio_create_with_log) to
// the TKrAsio constructor that runs on this thread while it lives: the
// class's own constructors take a plain callback only.
class ScopedLogTarget {
public:
    explicit ScopedLogTarget(const LogTarget& target);
    ~ScopedLogTarget();
    ScopedLogTarget(const ScopedLogTarget&) = delete;
    ScopedLogTarget& operator=(const ScopedLogTarget&) = delete;
};

}  // namespace krasio
