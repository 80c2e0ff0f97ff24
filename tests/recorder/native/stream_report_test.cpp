// What the recorder says about the places where the file is not faithful:
// which figures make the status 3, and how the places are named.
#include <gtest/gtest.h>

#include <string>

#include "stream_report.h"

namespace krrec {
namespace {

// An event is the frame in the file where it happened, the number of frames concerned, and its
// kind. The other figures keep their defaults, so the tests of the places depend on the events
// alone.
StreamFigures with_events(std::initializer_list<StreamEvent> events) {
    StreamFigures f;
    f.events = events;
    return f;
}

TEST(StreamReport, NamesThePlacesInTheFile) {
    const struct {
        const char* what;
        StreamFigures figures;
        std::string at;
    } cases[] = {
        {"none", StreamFigures(), ""},
        {"one", with_events({{51200, 512, StreamEventKind::Skip}}), "at frame 51200"},
        {"a skip and a repeat at one place count once",
         with_events({{256, 100, StreamEventKind::Skip}, {256, 50, StreamEventKind::Repeat},
                      {1024, 100, StreamEventKind::Skip}}),
         "at frames 256 and 1024"},
        {"other kinds are left out",
         with_events({{256, 100, StreamEventKind::Skip}, {512, 480, StreamEventKind::Hidden}}), "at frame 256"},
        {"beyond eight, a count",
         with_events({{1, 1, StreamEventKind::Skip}, {2, 1, StreamEventKind::Skip}, {3, 1, StreamEventKind::Skip},
                      {4, 1, StreamEventKind::Skip}, {5, 1, StreamEventKind::Skip}, {6, 1, StreamEventKind::Skip},
                      {7, 1, StreamEventKind::Skip}, {8, 1, StreamEventKind::Skip}, {9, 1, StreamEventKind::Skip},
                      {10, 1, StreamEventKind::Skip}}),
         "at frames 1, 2, 3, 4, 5, 6, 7, 8 and 2 more places"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Just the kinds asked for are named, and two events at the same frame make one place. Up
        // to eight places are written out; of the ten in the last row, two are left as a count.
        EXPECT_EQ(frames_at(c.figures, {StreamEventKind::Skip, StreamEventKind::Repeat}), c.at);
    }
    StreamFigures kept = with_events({{7, 1, StreamEventKind::Skip}});
    // Events that were not kept have no frame to name, so they are added to the count of further
    // places: one named, three more.
    kept.moreEvents = 3;  // the sink kept no more
    EXPECT_EQ(frames_at(kept, {StreamEventKind::Skip}), "at frame 7 and 3 more places");
}

// Missing frames, frames delivered again and hidden losses all make the
// file unfaithful; dropped blocks alone (named, after a buffer-size change
// the reset follows) do not.
TEST(StreamReport, WhatMakesTheStatusThreeAndWhatTheSummarySays) {
    // Figures without any event give an empty summary, so a faithful recording adds nothing to the
    // text.
    StreamFigures f;
    EXPECT_FALSE(stream_unfaithful(f));
    EXPECT_EQ(stream_summary(f), "");
    EXPECT_TRUE(stream_problems(f).empty());

    // The totals and the events are separate figures. The summary takes 20 and 2560 from the
    // totals and just the place from the list, which holds one event of 128 frames here.
    f.jumps = 20;
    f.repeated = 2560;
    f.events = {{58880, 128, StreamEventKind::Repeat}};
    EXPECT_TRUE(stream_unfaithful(f)) << "repeats alone are not the stream";
    EXPECT_EQ(stream_summary(f), "; the driver's clock jumped 20 times, 0 frames missing, 2560 repeated (at frame 58880)");
    ASSERT_EQ(stream_problems(f).size(), 1u);

    // No clock jump is set, so the summary leaves out that clause and speaks of the hidden loss
    // alone.
    StreamFigures hidden;
    hidden.hiddenLosses = 1;
    hidden.hiddenFrames = 4864;
    hidden.events = {{96000, 4864, StreamEventKind::Hidden}};
    EXPECT_TRUE(stream_unfaithful(hidden));
    EXPECT_EQ(stream_summary(hidden), "; 4864 frames missing that the driver's position hides (at frame 96000)");

    StreamFigures dropped;
    dropped.dropped = 8192;
    // The event's own count is 0 while the total is 8192: the summary states the total, and the
    // JSON gives the event as it stands.
    dropped.events = {{58880, 0, StreamEventKind::Dropped}};
    EXPECT_FALSE(stream_unfaithful(dropped));
    EXPECT_EQ(stream_summary(dropped), "; 8192 frames dropped after the driver changed its buffer size (at frame 58880)");
    EXPECT_EQ(stream_events_json(dropped), "[{\"frame\": 58880, \"kind\": \"dropped\", \"frames\": 0}]");
}

}  // namespace
}  // namespace krrec
