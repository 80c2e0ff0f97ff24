// `krasio record`: one recording from one device into one WAV file.
//
// Threads:
// - the device thread constructs the library instance and makes every call
//   on it (list, probe, load, Init, start, stop, release), so the instance
//   and the driver live in that thread's COM apartment; while recording it
//   takes the driver's requests and, on a reset request, stops, reopens and
//   restarts the same stream into the same ring;
// - the driver's thread runs the data callback, which only copies each block
//   into the ring (CaptureSink);
// - the writer thread drains the ring into the file and measures peaks;
// - the main thread watches: it times every step of the device thread (a
//   driver that hangs is reported after the time-out and abandoned), polls
//   the stop requests, the duration and the stall limit, shows the status
//   line, and finishes the file. It joins the device thread on every path
//   where that thread is not stuck in a driver call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sample_format.h"

namespace krrec {

struct RecordOptions {
    std::string device;                 // index, name or CLSID (UTF-8)
    std::string output;                 // WAV path (UTF-8)
    std::optional<int> left;            // input channel numbers, as probe lists them
    std::optional<int> right;
    bool mono = false;
    std::vector<int> channels;          // --channels: driver inputs in the file's order; empty: --left/--right
    SampleFormat format = SampleFormat::Int16;  // --format
    std::optional<unsigned> rate;       // requested rate; default 48000 or what the device has
    bool exactRate = false;             // fail instead of recording at another rate
    double seconds = 0;                 // 0: until stopped
    std::string secondsText;            // --seconds as given, for messages
    unsigned timeoutMs = 5000;          // for every step of the driver; 0: wait forever
    std::optional<unsigned> stallMs;    // stop when no block came for this long; 0: never;
                                        // default 2 s, or ten block periods when longer
    std::string stopFile;               // stop when this file appears
    bool verbose = false;
    bool json = false;                  // the closing summary as JSON on stdout
    // Test options.
    unsigned ringBlocks = 0;            // ring capacity in blocks; 0: about two seconds
    unsigned writerDelayMs = 0;         // the writer sleeps this long after every write
    std::uint64_t diskBytes = 0;        // the file may grow to this many bytes, as if the disk were full
    std::uint64_t rf64AtBytes = 0;      // the file becomes RF64 past this RIFF size instead of 4 GiB; 0: 4 GiB
    std::uint64_t dataOffsetBytes = 0;  // the data begins with this much silence, a hole in the file
};

int run_record(const RecordOptions& options);

}  // namespace krrec
