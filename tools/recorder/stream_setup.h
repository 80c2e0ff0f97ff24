// Setting up the stream a recording captures, the same way at the start and
// after a driver reset: the library's 16-bit mono or stereo set-up for
// --left/--right, its stream set-up for inputs chosen by --channels or
// another sample format.
#pragma once

#include <string>
#include <vector>

#include "krasio.h"
#include "sample_format.h"

namespace krrec {

struct StreamChoice {
    std::vector<int> inputs;                    // in the file's order
    SampleFormat format = SampleFormat::Int16;
    bool byInput = false;                       // the stream set-up (InitStream), not Init

    unsigned channels() const { return static_cast<unsigned>(inputs.size()); }
    std::size_t frame_bytes() const { return sample_bytes(format) * inputs.size(); }
};

// Sets up the stream on the loaded driver, asking for `rate` and leaving
// the rate set there; `blockFrames` is the driver's block. False when the
// library refused (its log says why).
bool set_up_stream(TKrAsio& asio, const StreamChoice& choice, unsigned& rate, long& blockFrames);

// "0,1,5" for messages.
std::string input_numbers(const std::vector<int>& inputs);

}  // namespace krrec
