/*
 * Builds the sentences shown after a recording problem from the values passed in and, for a failed
 * write, from the writer's error kind. The functions only return text; they print nothing and keep
 * no state.
 */
#include "advice.h"

#include <cmath>
#include <cstdio>


namespace krrec {

// The rounding direction keeps a printed limit within the real one: 0.0000012 rounded up gives
// 0.000002, and 1.2349 rounded down gives 1.234.
std::string seconds_text(double seconds, bool roundUp) {
    char text[48];
    if (roundUp)
        std::snprintf(text, sizeof text, "%.6f", std::ceil(seconds * 1e6) / 1e6);
    else
        std::snprintf(text, sizeof text, "%.3f", std::floor(seconds * 1e3) / 1e3);
    return text;
}

std::string hang_text(const std::string& device, const Hang& hang, unsigned timeoutMs) {
    const std::string who = device.empty() ? std::string("the device") : "'" + device + "'";
    // After a stop request the wait is the fixed kStopGraceMs, so timeoutMs is not quoted and
    // --timeout is not suggested.
    if (hang.afterStop)
        return who + " did not return within " + std::to_string(kStopGraceMs) + " ms of the stop request while " +
               hang.step + ": its driver hangs; check the device and its driver";
    return who + " did not answer within " + std::to_string(timeoutMs) + " ms while " + hang.step +
           "; its driver may be slow (waiting for a sound server or the device): allow it longer with --timeout MS, "
           "and check the device and its driver";
}

std::string write_error_advice(const WavWriter& wav, std::uint64_t frames) {
    const std::string kept = "; the " + std::to_string(frames) + " frames written before it are in the file";
    switch (wav.error_kind()) {
        case WriteError::SizeLimit: return kept + "; record shorter parts with --seconds";
        case WriteError::DiskFull: return kept + "; free some space or record to another disk";
        case WriteError::Other:
        case WriteError::None: break;
    }
    return kept + "; check the disk, or record to another one";
}

}  // namespace krrec
