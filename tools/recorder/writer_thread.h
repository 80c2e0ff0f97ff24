// The writer thread of a recording: it drains the sink's ring into the WAV
// file and measures the peaks of what it wrote.
#pragma once

#include <atomic>
#include <cstdint>

#include "capture_sink.h"
#include "level_meter.h"
#include "wav_writer.h"

namespace krrec {

struct WriterShared {
    std::atomic<bool> finish{false};
    std::atomic<bool> failed{false};
    std::atomic<std::uint64_t> frames{0};  // frames in the file
};

// Runs until `shared.finish` is set and the ring is empty. After a failed
// write (`shared.failed`) the ring is still drained, into nothing.
void writer_main(CaptureSink& sink, WavWriter& wav, PeakMeter& meter, WriterShared& shared, unsigned delayMs);

}  // namespace krrec
