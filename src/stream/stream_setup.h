// The steps of Init: driver queries and rate negotiation, driver buffers,
// working memory. Each logs its own Enter/Exit and failures.
#pragma once

namespace krasio {

struct Instance;

// The sample rates the probe tests and the rate negotiation falls back to,
// in ascending order.
inline constexpr double kCandidateFrequencies[] = {11025.0, 22050.0, 44100.0, 48000.0, 96000.0};

// Largest block the stream accepts, in frames: every block size computed from
// it (up to 8 bytes per sample) stays far inside 32 bits.
inline constexpr long kMaxBlockFrames = 1L << 24;

// Reads channel counts and buffer sizes and settles the sample rate;
// frequency is the requested rate in and the rate set out.
bool init_asio_static_data(Instance& self, unsigned int& frequency);

// Creates the driver's double buffers on one or two input channels (a
// negative rightChannel means mono) and reads the channel formats and the
// latencies. Disposes the buffers again when a later step fails.
bool create_asio_buffers(Instance& self, long leftChannel, long rightChannel);

// Chooses the conversion and allocates the working blocks. On failure frees
// what it got and returns false.
bool init_buffers(Instance& self);

}  // namespace krasio
