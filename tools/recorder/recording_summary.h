// The closing report of a recording: the summary line (or its JSON form) on
// stdout, then every problem on stderr, and the exit status they make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture_sink.h"
#include "device_control.h"
#include "exit_codes.h"
#include "level_meter.h"
#include "session.h"
#include "wav_writer.h"

namespace krrec {

// How the recording ended, as the main thread saw it.
struct RecordingEnd {
    int code = kExitOk;        // the status so far (a stall, a hang, the device side's end)
    std::string problem;       // what the device side or the stall said; empty: nothing
    std::string why;           // what stopped it (stop_signal::reason()); empty: the duration was reached
    std::string stallNote;     // for the summary line, when the device stopped delivering
    bool written = true;       // the file was finished
    bool stopHung = false;     // the device thread did not stop in time (hang says where)
    Hang hang;
    unsigned resets = 0;       // driver resets, and the gap they made
    std::uint64_t gapFrames = 0;
    std::string deviceName;
    long blockFrames = 0;
    std::vector<int> inputs;   // the driver inputs of the file's channels, in order
};

// Prints the report of a finished recording; returns its exit status.
int report_recording(const RecordOptions& options, CaptureSink& sink, const WavWriter& wav, const Progress& done,
                     unsigned rate, unsigned channels, const RecordingEnd& ending);

}  // namespace krrec
