// The data callback's side: what it keeps, what it counts as lost, and where
// a recording's duration cuts it.
#include <gtest/gtest.h>

#include <vector>

#include "capture_sink.h"

namespace krrec {
namespace {

// A stereo block of `frames` frames whose bytes all hold `tag`.
std::vector<unsigned char> block(long frames, unsigned char tag) {
    return std::vector<unsigned char>(static_cast<std::size_t>(frames) * 4, tag);
}

std::vector<unsigned char> drain(CaptureSink& sink) {
    std::vector<unsigned char> out(sink.ring().capacity());
    out.resize(sink.ring().read(out.data(), out.size()));
    return out;
}

TEST(CaptureSink, CountsBlocksThatDoNotFitAsLostAndKeepsTheRest) {
    CaptureSink sink(4, 10, 0);  // room for 10 stereo frames
    const auto a = block(4, 0xA1), b = block(4, 0xB2), c = block(4, 0xC3);
    sink.accept(a.data(), 4);
    sink.accept(b.data(), 4);
    sink.accept(c.data(), 4);  // 12 > 10: the whole block is lost
    EXPECT_EQ(sink.delivered(), 12u);
    EXPECT_EQ(sink.lost(), 4u);
    EXPECT_EQ(sink.blocks(), 3u);

    std::vector<unsigned char> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(drain(sink), expected);

    sink.accept(c.data(), 4);  // room again after the drain
    EXPECT_EQ(drain(sink), c);
    EXPECT_EQ(sink.lost(), 4u);
    EXPECT_EQ(sink.delivered() - sink.lost(), 12u) << "every delivered frame is either kept or counted";
}

TEST(CaptureSink, DurationCutsTheBlockThatReachesItAndIgnoresLaterOnes) {
    CaptureSink sink(4, 64, 10);
    const auto a = block(4, 1), b = block(4, 2), c = block(4, 3), d = block(4, 4);
    sink.accept(a.data(), 4);
    sink.accept(b.data(), 4);
    EXPECT_FALSE(sink.limit_reached());
    sink.accept(c.data(), 4);  // only 2 of its frames are wanted
    EXPECT_TRUE(sink.limit_reached());
    sink.accept(d.data(), 4);
    EXPECT_EQ(sink.delivered(), 10u);
    EXPECT_EQ(sink.lost(), 0u);

    const std::vector<unsigned char> kept = drain(sink);
    ASSERT_EQ(kept.size(), 40u);
    EXPECT_EQ(kept[31], 2);
    EXPECT_EQ(kept[32], 3);
    EXPECT_EQ(kept[39], 3);
}

TEST(CaptureSink, LostFramesCountTowardsTheDuration) {
    // The duration is time: a block lost to an overflow still passed.
    CaptureSink sink(2, 4, 8);  // mono, room for 4 frames, 8 wanted
    const std::vector<unsigned char> a(8, 1);
    sink.accept(a.data(), 4);
    sink.accept(a.data(), 4);  // no room: lost
    EXPECT_TRUE(sink.limit_reached());
    EXPECT_EQ(sink.lost(), 4u);
}

TEST(CaptureSink, IgnoresEmptyAndNullBlocks) {
    CaptureSink sink(4, 8, 0);
    const auto a = block(2, 7);
    sink.accept(nullptr, 2);
    sink.accept(a.data(), 0);
    sink.accept(a.data(), -3);
    EXPECT_EQ(sink.delivered(), 0u);
    EXPECT_EQ(sink.blocks(), 0u);
    EXPECT_EQ(sink.ring().readable(), 0u);
}

// A library whose counters and requests the test sets between blocks.
struct FakeReports {
    StreamCounters counters;
    int requests = 0;
    static void read(void* self, StreamCounters& out) { out = static_cast<FakeReports*>(self)->counters; }
    static int take(void* self) {
        FakeReports& f = *static_cast<FakeReports*>(self);
        const int bits = f.requests;
        f.requests = 0;
        return bits;
    }
};

const int kBufferSizeBit = 0x08;

TEST(CaptureSink, NamesEachDiscontinuityAtTheFileFrameWhereItBegins) {
    FakeReports reports;
    CaptureSink sink(4, 1024, 0);
    sink.watch({&reports, &FakeReports::read, &FakeReports::take, kBufferSizeBit});
    const auto b = block(8, 1);
    sink.accept(b.data(), 8);
    reports.counters.jumps = 1;  // the next block came 100 frames late
    reports.counters.skipped = 100;
    sink.accept(b.data(), 8);
    sink.accept(b.data(), 8);
    reports.counters.jumps = 2;  // then one repeated half a block
    reports.counters.repeated = 4;
    reports.counters.hiddenLosses = 1;  // and the system time showed 480 lost
    reports.counters.hiddenFrames = 480;
    sink.accept(b.data(), 8);
    ASSERT_EQ(sink.events().count(), 3u);
    const StreamEvent& skip = sink.events().at(0);
    EXPECT_EQ(skip.kind, StreamEventKind::Skip);
    EXPECT_EQ(skip.frame, 8u);
    EXPECT_EQ(skip.frames, 100);
    EXPECT_EQ(sink.events().at(1).kind, StreamEventKind::Repeat);
    EXPECT_EQ(sink.events().at(1).frame, 24u);
    EXPECT_EQ(sink.events().at(2).kind, StreamEventKind::Hidden);
    EXPECT_EQ(sink.events().at(2).frames, 480);
    EXPECT_EQ(sink.jumps(), 2u);
    EXPECT_EQ(sink.skipped(), 100u);
    EXPECT_EQ(sink.repeated(), 4u);
    EXPECT_EQ(sink.hidden_frames(), 480u);
    EXPECT_EQ(sink.delivered(), 32u) << "the blocks themselves are kept";
}

TEST(CaptureSink, DropsBlocksFromABufferSizeChangeUntilResumed) {
    FakeReports reports;
    CaptureSink sink(4, 1024, 0);
    sink.watch({&reports, &FakeReports::read, &FakeReports::take, kBufferSizeBit});
    const auto good = block(8, 1), stale = block(8, 2), again = block(8, 3);
    sink.accept(good.data(), 8);
    reports.requests = kBufferSizeBit | 0x01;
    sink.accept(stale.data(), 8);  // raised before this block's switch
    reports.counters.jumps = 5;    // its short steps are not the file's
    reports.counters.repeated = 20;
    sink.accept(stale.data(), 8);
    EXPECT_EQ(sink.take_requests(), kBufferSizeBit | 0x01);
    EXPECT_EQ(sink.take_requests(), 0);
    EXPECT_EQ(sink.dropped(), 16u);
    EXPECT_EQ(sink.delivered(), 8u);
    // The driver was reset: its counters start afresh.
    reports.counters = StreamCounters();
    sink.resume();
    sink.accept(again.data(), 8);
    EXPECT_EQ(sink.jumps(), 0u);
    ASSERT_EQ(sink.events().count(), 1u);
    EXPECT_EQ(sink.events().at(0).kind, StreamEventKind::Dropped);
    EXPECT_EQ(sink.events().at(0).frame, 8u);
    std::vector<unsigned char> expected = good;
    expected.insert(expected.end(), again.begin(), again.end());
    EXPECT_EQ(drain(sink), expected);
}

}  // namespace
}  // namespace krrec
