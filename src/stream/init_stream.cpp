// TKrAsio::InitStream: a stream of 1 to 64 driver channels in one of four
// sample formats. Its arguments are checked before anything is asked of the
// driver; the driver's own limits (its inputs, its block size) right after
// the rate is settled, before any buffer exists.
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "core/instance.h"
#include "core/reentry_guard.h"
#include "stream/stream_setup.h"

namespace krasio {
namespace {

const wchar_t kInitStream[] = L"TKrAsio::InitStream";

// Largest configuration record read: a later version's, with fields this one
// does not know, which must then all be zero.
constexpr unsigned int kMaxConfigSize = 4096;

bool refuse(Instance& self, const wchar_t* why) {
    self.log.error(L"%ls Exit with false, %ls", kInitStream, why);
    return false;
}

// KRASIO_FORMAT_INT16 .. _FLOAT32, in their order.
constexpr OutputFormat kFormats[] = {OutputFormat::Int16, OutputFormat::Int24, OutputFormat::Int32,
                                     OutputFormat::Float32};

bool known_format(unsigned int format, OutputFormat& out) {
    // The range test and the index below both rely on consecutive numbers starting at 1, so
    // renumbering the constants stops the build.
    static_assert(KRASIO_FORMAT_INT16 == 1 && KRASIO_FORMAT_INT24 == 2 && KRASIO_FORMAT_INT32 == 3 &&
                      KRASIO_FORMAT_FLOAT32 == 4,
                  "the formats are numbered 1 to 4");
    if (format < KRASIO_FORMAT_INT16 || format > KRASIO_FORMAT_FLOAT32) return false;
    // Format 3, for example, picks kFormats[2], which is Int32.
    out = kFormats[format - KRASIO_FORMAT_INT16];
    return true;
}

// The checks that need no driver; on success `shape` is the stream asked for.
bool read_config(Instance& self, const KRASIO_STREAM_CONFIG* config, const KRASIO_STREAM_INFO* info, StreamShape& shape) {
    wchar_t why[160];
    const std::size_t room = sizeof(why) / sizeof(why[0]);
    if (config == nullptr) return refuse(self, L"no stream configuration (config is null)");
    if (info == nullptr) return refuse(self, L"nowhere to report the stream (info is null)");
    // The size is checked before the other fields are read: a shorter record would not hold all of
    // them.
    if (config->size < sizeof(KRASIO_STREAM_CONFIG)) {
        std::swprintf(why, room, L"config->size %u is below sizeof(KRASIO_STREAM_CONFIG), %u", config->size,
                      static_cast<unsigned int>(sizeof(KRASIO_STREAM_CONFIG)));
        return refuse(self, why);
    }
    if (config->size > kMaxConfigSize) {
        std::swprintf(why, room, L"config->size %u is above %u bytes", config->size, kMaxConfigSize);
        return refuse(self, why);
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(config);
    // Looks at the bytes past the known record. The limit of 4096 above bounds this read, and a
    // size equal to sizeof(KRASIO_STREAM_CONFIG) skips the loop.
    for (unsigned int at = sizeof(KRASIO_STREAM_CONFIG); at < config->size; ++at) {
        if (bytes[at] != 0) {
            std::swprintf(why, room, L"config->size %u holds fields this version does not know (byte %u is not 0)",
                          config->size, at);
            return refuse(self, why);
        }
    }
    if (info->size < sizeof(KRASIO_STREAM_INFO)) {
        std::swprintf(why, room, L"info->size %u is below sizeof(KRASIO_STREAM_INFO), %u", info->size,
                      static_cast<unsigned int>(sizeof(KRASIO_STREAM_INFO)));
        return refuse(self, why);
    }
    shape = StreamShape{};
    // init_buffers goes by this flag: false leads it to choose_stream_converter rather than to the
    // fused kernels of Init's stream.
    shape.sixteenBitPair = false;
    if (!known_format(config->format, shape.format)) {
        std::swprintf(why, room, L"unknown sample format %u (KRASIO_FORMAT_INT16, _INT24, _INT32 or _FLOAT32: 1 to 4)",
                      config->format);
        return refuse(self, why);
    }
    // Must come before the loop, which uses channelCount as its bound for reading channels[] and
    // filling shape.channels.
    if (config->channelCount < 1 || config->channelCount > KRASIO_MAX_STREAM_CHANNELS) {
        std::swprintf(why, room, L"channelCount %u is not 1 to %d", config->channelCount, KRASIO_MAX_STREAM_CHANNELS);
        return refuse(self, why);
    }
    shape.channelCount = config->channelCount;
    // Repeated channel numbers pass: create_stream_buffers gives them one shared driver buffer.
    for (unsigned int c = 0; c < config->channelCount; ++c) {
        if (config->channels[c] < 0) {
            std::swprintf(why, room, L"channels[%u] is %d: input channels are numbered from 0", c, config->channels[c]);
            return refuse(self, why);
        }
        shape.channels[c] = config->channels[c];
    }
    return true;
}

// The checks against what the driver reported.
bool fits_driver(Instance& self, const StreamShape& shape) {
    // init_asio_static_data, run by begin_set_up, fills inputChannels and preferredSize and
    // refuses a preferredSize below 1, so the cast below keeps its value.
    const AsioData& d = self.asioData;
    wchar_t why[160];
    const std::size_t room = sizeof(why) / sizeof(why[0]);
    for (std::size_t c = 0; c < shape.channelCount; ++c) {
        if (shape.channels[c] >= d.inputChannels) {
            std::swprintf(why, room, L"channels[%u] is %ld: the device has %ld inputs (0 to %ld)",
                          static_cast<unsigned int>(c), shape.channels[c], d.inputChannels, d.inputChannels - 1);
            return refuse(self, why);
        }
    }
    const std::uint64_t frameBytes = shape.channelCount * output_sample_bytes(shape.format);
    const std::uint64_t blockBytes = frameBytes * static_cast<std::uint64_t>(d.preferredSize);
    // 64 channels at 4 bytes make a frame of 256 bytes; with 16777216 frames, the most
    // init_asio_static_data lets through, the block takes 4294967296 bytes, one more than the
    // limit. The product is formed in 64 bits so that the excess shows instead of wrapping.
    if (blockBytes > 0xFFFFFFFFull) {
        std::swprintf(why, room, L"a block of %ld frames of %u bytes would take %llu bytes, more than 32 bits hold",
                      d.preferredSize, static_cast<unsigned int>(frameBytes), static_cast<unsigned long long>(blockBytes));
        return refuse(self, why);
    }
    return true;
}

// Reads only stored state, so a new stream and a repeated call get their figures the same way. The
// rate and blockBytes must be set before.
void report(const Instance& self, KRASIO_STREAM_INFO& info) {
    const StreamState& s = self.stream;
    info.frequency = s.rate;
    info.framesPerBlock = static_cast<unsigned int>(self.asioData.preferredSize);
    info.bytesPerFrame = static_cast<unsigned int>(s.shape.channelCount * output_sample_bytes(s.shape.format));
    info.bytesPerBlock = static_cast<unsigned int>(s.blockBytes);
}

}  // namespace
}  // namespace krasio

bool TKrAsio::InitStream(const KRASIO_STREAM_CONFIG* config, KRASIO_STREAM_INFO* info) {
    using namespace krasio;
    Instance& self = *instance;
    if (refuse_in_callbacks(self, kInitStream, L"Exit with false")) return false;
    self.log.info(L"%ls Enter", kInitStream);
    StreamShape shape;
    // Checked even when a stream is already set up, because report writes through info on that
    // path too.
    if (!read_config(self, config, info, shape)) return false;
    if (self.initialized.load()) {
        // The blocks already set up are what the host gets: told only when
        // they are the ones it asks for.
        if (!same_stream(shape, self.stream.shape)) {
            return refuse(self, L"already initialized for another stream (StopCapture first)");
        }
        // The host gets the rate already settled, which may differ from config->frequency: only
        // the shapes were compared.
        report(self, *info);
        self.log.info(L"%ls Exit with true, already initialized", kInitStream);
        return true;
    }
    // Reached only when no stream is set up, so a repeated call leaves the callback alone.
    self.dataCallback.clear_callback();
    if (!self.deviceLoaded.load()) return refuse(self, L"no device loaded");
    // A copy, because begin_set_up may replace it with a fallback: if 192000 is refused, no
    // candidate lies above it, so 96000 is tried first, then the lower ones.
    unsigned int frequency = config->frequency;
    if (!begin_set_up(self, kInitStream, frequency)) return false;
    if (!fits_driver(self, shape)) return false;
    // create_stream_buffers does not compare the channel numbers with the driver's inputs itself,
    // so fits_driver has to pass first.
    if (!create_stream_buffers(self, shape)) return refuse(self, L"create_asio_buffers failed");
    if (!finish_set_up(self, kInitStream)) return false;
    self.stream.rate = frequency;
    report(self, *info);
    // Set last, so a call that failed at an earlier step leaves it false and the next call goes
    // through the set-up again.
    self.initialized.store(true);
    self.log.info(L"%ls Exit with true", kInitStream);
    return true;
}
