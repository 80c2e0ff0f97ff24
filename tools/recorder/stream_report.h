// What the recorder says about the places where the file is not faithful to
// the driver's stream: clock jumps (the position skipped ahead, stepped back
// or moved by less than a block), frames lost that the position hides (its
// system time ran ahead), and blocks dropped after a buffer-size change. Each
// is named with the file frames where it happened, in the summary line, in
// the errors and in the JSON summary.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "stream_events.h"

namespace krrec {

struct StreamFigures {
    std::uint64_t jumps = 0;
    std::uint64_t skipped = 0;
    std::uint64_t repeated = 0;
    std::uint64_t hiddenLosses = 0;
    std::uint64_t hiddenFrames = 0;
    std::uint64_t dropped = 0;
    std::vector<StreamEvent> events;  // in file order
    std::uint64_t moreEvents = 0;     // not kept
};

// A copy of what the sink's events hold now.
StreamFigures stream_figures(const StreamEvents& events);

// Whether the file has gaps or repeats the figures show (exit status 3).
bool stream_unfaithful(const StreamFigures& f);

// "at frame 9600", "at frames 9600, 19200 and 38400", "... and 3 more
// places": the file frames of the events of the kinds given.
std::string frames_at(const StreamFigures& f, std::initializer_list<StreamEventKind> kinds);

// The summary line's parts ("; the driver's clock jumped ..."), each
// starting with "; ", empty when there is nothing to tell.
std::string stream_summary(const StreamFigures& f);

// The errors that explain them, one text per kind.
std::vector<std::string> stream_problems(const StreamFigures& f);

// The events as a JSON array: [{"frame": 9600, "kind": "skip", "frames": 512}, ...].
std::string stream_events_json(const StreamFigures& f);

}  // namespace krrec
