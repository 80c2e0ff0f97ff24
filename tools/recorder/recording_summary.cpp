/*
 * Settles the exit status of a finished recording and prints its report. The status starts as the
 * one the main thread saw, and a series of checks may change it while adding their texts to one
 * list of problems. Printing comes after the checks because the JSON form carries both the final
 * status and that list. The figures come from the sink, the finished file and the last progress
 * reading, so the writer thread must have ended and the file must be closed off before the call.
 */
#include "recording_summary.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "advice.h"
#include "console.h"
#include "json.h"
#include "stream_report.h"

namespace krrec {
namespace {

// A peak in dBFS with one decimal, as the summary line shows it; null for
// silence (and for an infinite sample, which JSON cannot state).
std::string json_dbfs(double peak) {
    // Written as !(peak > 0) so that a NaN, which fails every comparison, gives null as well.
    if (!(peak > 0) || std::isinf(peak)) return "null";
    char text[32];
    // Full scale is 1.0, which gives 0.0; a peak of 0.5 gives -6.0.
    std::snprintf(text, sizeof text, "%.1f", 20.0 * std::log10(peak));
    return text;
}

}  // namespace

int report_recording(const RecordOptions& options, CaptureSink& sink, const WavWriter& wav, const Progress& done,
                     unsigned rate, unsigned channels, const RecordingEnd& ending) {
    int code = ending.code;
    // What the driver's switches showed for the blocks in the file.
    StreamFigures stream = stream_figures(sink.events());
    // The sink's counters complete the figures made from the events. They must be in place before
    // the summary, the status check and the problem texts below use `stream`.
    stream.jumps = sink.jumps();
    stream.skipped = sink.skipped();
    stream.repeated = sink.repeated();
    stream.hiddenLosses = sink.hidden_losses();
    stream.hiddenFrames = sink.hidden_frames();
    stream.dropped = sink.dropped();
    std::string deviceNotes = stream_summary(stream);
    if (ending.resets > 0)
        deviceNotes += "; " + std::to_string(ending.resets) +
                       (ending.resets == 1 ? " driver reset" : " driver resets") + ", a gap of about " + std::to_string(ending.gapFrames) + " frames";
    // An empty `why` adds nothing about the stop; a stall is told by its own note instead.
    const std::string summaryLine =
        format_summary(done, rate, options.output) + deviceNotes +
        (ending.why.empty() ? "" : "; stopped by " + ending.why) + ending.stallNote;
    if (options.verbose)
        console::err("krasio: the driver delivered " + std::to_string(sink.delivered()) + " frames in " +
                     std::to_string(sink.blocks()) + " blocks of " + std::to_string(ending.blockFrames));

    std::vector<std::string> problems;
    // An unfinished file outranks whatever status came before, so this one is set without a test.
    if (!ending.written) {
        code = kExitFailed;
        problems.push_back(wav.error() + write_error_advice(wav, done.frames));
    }
    if (ending.stopHung) {
        // A hang replaces success or lost frames but leaves a failure standing, such as the one
        // set just above.
        if (code == kExitOk || code == kExitLostFrames) code = kExitHung;
        problems.push_back(hang_text(ending.deviceName, ending.hang, options.timeoutMs) +
                           (done.frames > 0 ? "; the file holds what was recorded" : ""));
    }
    // Only the text is added, since the status that belongs to it came in with ending.code.
    if (!ending.problem.empty()) problems.push_back(ending.problem);
    if (done.lost > 0) {
        // Lost frames are the mildest fault: they change the status only if nothing else has.
        if (code == kExitOk) code = kExitLostFrames;
        char ringMs[32];
        // Ring bytes to frames to milliseconds: 384000 bytes at 8 bytes a frame and 48000 Hz make
        // 48000 frames, or 1000 ms. Starting from 1000.0 keeps the divisions in floating point.
        std::snprintf(ringMs, sizeof ringMs, "%.0f", 1000.0 * sink.ring().capacity() / sink.frame_bytes() / rate);
        problems.push_back(std::to_string(done.lost) +
                           " frames were lost: the file was not written fast enough to keep up (the buffer holds " +
                           ringMs + " ms); the recording has gaps; record to a faster disk");
    }
    // Frames missing or repeated where the driver's stream does not follow
    // on: the file is not faithful there (status 3).
    if (stream_unfaithful(stream) && code == kExitOk) code = kExitLostFrames;
    // These texts are listed even when a graver status has already been set.
    for (const std::string& text : stream_problems(stream)) problems.push_back(text);
    // This check comes last, so its text appears only when no earlier one has explained the empty
    // recording by changing the status.
    if (done.frames == 0 && code == kExitOk) {
        code = kExitFailed;
        problems.push_back("stopped by " + ending.why + " before any audio arrived; nothing was recorded and " +
                           options.output + " was not touched");
    }
    if (options.json) {
        std::string list;
        for (const std::string& text : problems) list += (list.empty() ? "" : ", ") + json_string(text);
        // Each channel's input and peak, in the file's order.
        std::string inputs;
        std::string peaks;
        for (unsigned ch = 0; ch < channels; ++ch) {
            const std::string comma = ch == 0 ? "" : ", ";
            // Where no input is listed for a channel, its own index is used: two channels with an
            // empty list give 0, 1.
            inputs += comma + std::to_string(ch < ending.inputs.size() ? ending.inputs[ch] : static_cast<int>(ch));
            peaks += comma + json_dbfs(done.peaks[ch]);
        }
        // The object is put together by hand, so free text must go through json_string, while
        // numbers and the ready-made lists go in as they are.
        console::out("{\"file\": " + json_string(options.output) + ", \"frames\": " + std::to_string(done.frames) +
                     ", \"rate\": " + std::to_string(rate) + ", \"channels\": " + std::to_string(channels) +
                     ", \"format\": " + json_string(format_option_name(done.format)) + ", \"inputs\": [" + inputs +
                     "], \"peaks\": [" + peaks + "], \"rf64\": " + (wav.rf64() ? "true" : "false") +
                     ", \"status\": " + std::to_string(code) + ", \"lost\": " + std::to_string(done.lost) +
                     ", \"clockJumps\": {\"jumps\": " + std::to_string(stream.jumps) +
                     ", \"framesSkipped\": " + std::to_string(stream.skipped) +
                     ", \"framesRepeated\": " + std::to_string(stream.repeated) + "}" +
                     ", \"hiddenLosses\": {\"losses\": " + std::to_string(stream.hiddenLosses) +
                     ", \"frames\": " + std::to_string(stream.hiddenFrames) + "}" +
                     ", \"droppedFrames\": " + std::to_string(stream.dropped) +
                     ", \"discontinuities\": " + stream_events_json(stream) +
                     ", \"resets\": " + std::to_string(ending.resets) +
                     ", \"gapFrames\": " + std::to_string(ending.gapFrames) +
                     ", \"stoppedBy\": " + (ending.why.empty() ? std::string("null") : json_string(ending.why)) +
                     ", \"summary\": " + json_string(summaryLine) + ", \"problems\": [" + list + "]}\n");
    } else {
        console::out(summaryLine + "\n");
    }
    // Problems go to stderr in JSON mode too, although the object already holds them.
    for (const std::string& text : problems) console::error(text);
    return code;
}

}  // namespace krrec
