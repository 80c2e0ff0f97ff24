// What to try, for the user: the texts that follow a problem of a recording.
#pragma once

#include <cstdint>
#include <string>

#include "device_control.h"
#include "wav_writer.h"

namespace krrec {

// Seconds for a message: rounded up to the microsecond (a shortest
// duration) or down to the millisecond (a longest one).
std::string seconds_text(double seconds, bool roundUp);

// What a hang means and what to try, for the user: "'NAME' did not answer
// within 5000 ms while loading its driver; ...".
std::string hang_text(const std::string& device, const Hang& hang, unsigned timeoutMs);

// After a failed write: how much of the recording is in the file, and what
// to do about the failure (record shorter parts, free some space, ...).
std::string write_error_advice(const WavWriter& wav, std::uint64_t frames);

}  // namespace krrec
