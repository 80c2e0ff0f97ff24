// The steps of Init and InitStream: driver queries and rate negotiation,
// driver buffers, working memory. Each logs its own Enter/Exit and failures.
#pragma once

#include "capture/stream_convert.h"

namespace krasio {

struct Instance;
struct StreamShape;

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
// latencies. Disposes the buffers again when a later step fails. Sets the
// instance's stream shape to Init's 16-bit stream.
bool create_asio_buffers(Instance& self, long leftChannel, long rightChannel);
// The same for InitStream's stream: one driver buffer per distinct channel
// of the shape (checked against the driver's inputs by the caller).
bool create_stream_buffers(Instance& self, const StreamShape& shape);

// Chooses the conversion and allocates the working blocks. On failure frees
// what it got and returns false.
bool init_buffers(Instance& self);

// The steps every set-up shares, logging as `member`. begin: the driver's
// init (its error text after a failure) and init_asio_static_data. finish:
// init_buffers, and on its failure the driver buffers disposed again.
bool begin_set_up(Instance& self, const wchar_t* member, unsigned int& frequency);
bool finish_set_up(Instance& self, const wchar_t* member);

// The format as a log line names it ("24-bit PCM", "32-bit float").
const wchar_t* format_text(OutputFormat format);

}  // namespace krasio
