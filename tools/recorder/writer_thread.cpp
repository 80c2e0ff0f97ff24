#include "writer_thread.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace krrec {
namespace {

constexpr std::size_t kWriterChunkBytes = 64 * 1024;

}  // namespace

void writer_main(CaptureSink& sink, WavWriter& wav, PeakMeter& meter, WriterShared& shared, unsigned delayMs) {
    const std::size_t frameBytes = sink.frame_bytes();
    std::size_t chunk = std::min(sink.ring().capacity(), kWriterChunkBytes);
    chunk = std::max(frameBytes, chunk - chunk % frameBytes);
    std::vector<unsigned char> buffer(chunk);
    // A test's hole of silence before the first frame is no frame recorded.
    const std::uint64_t skipped = wav.data_bytes();
    for (;;) {
        // Read the flag first: whatever was queued before it was set is then
        // visible to the read below.
        const bool last = shared.finish.load(std::memory_order_acquire);
        const std::size_t n = sink.ring().read(buffer.data(), chunk);
        if (n > 0) {
            if (!shared.failed.load(std::memory_order_relaxed)) {
                const std::uint64_t before = wav.data_bytes();
                if (!wav.write(buffer.data(), n)) shared.failed.store(true);
                // The peaks are those of the frames in the file.
                meter.add(buffer.data(), static_cast<std::size_t>((wav.data_bytes() - before) / frameBytes));
                shared.frames.store((wav.data_bytes() - skipped) / frameBytes);
            }
            if (delayMs > 0) Sleep(delayMs);
            continue;
        }
        if (last) return;
        Sleep(5);
    }
}

}  // namespace krrec
