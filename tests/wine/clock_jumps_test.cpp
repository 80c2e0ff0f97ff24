// The clock-jump counters fed with driver positions directly, including
// counters near and past 2^63, jumps too large for any sum, and positions
// valid on some switches only.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "capture/clock_jumps.h"

namespace krasio::test {
namespace {

// A switch whose position is not marked valid (no case uses the value itself).
const unsigned long long kInvalid = 0xFFFFFFFFFFFFFFFFull;

struct JumpCase {
    const char* what;
    std::vector<unsigned long long> positions;  // as the driver's 64-bit counter, or kInvalid
    unsigned jumps;
    long long skipped;
    long long repeated;
};

TEST(ClockJumps, CountsWhatTheDriverPositionsShow) {
    const long kBlock = 256;
    const unsigned long long top = 0x7FFFFFFFFFFFFF00ull;  // just below 2^63
    const JumpCase cases[] = {
        {"steady", {0, 256, 512, 768}, 0, 0, 0},
        {"a block skipped", {0, 256, 768}, 1, 256, 0},
        {"a block repeated", {0, 256, 256, 512}, 1, 0, 256},
        {"a step back", {1024, 512}, 1, 0, 256},
        {"a half-block overlap", {0, 128}, 1, 0, 128},
        {"passing 2^63 is no jump", {top, top + 256, top + 512}, 0, 0, 0},
        {"wrapping past 2^64 is no jump", {0xFFFFFFFFFFFFFF00ull, 0, 256}, 0, 0, 0},
        {"a step back across zero", {256, 0xFFFFFFFFFFFFFF00ull}, 1, 0, 256},
        {"two huge skips saturate", {0, 0x7FFFFFFFFFFFFFF0ull, 0xFFFFFFFFFFFFFFE0ull}, 2, LLONG_MAX, 0},
        {"valid on every other switch", {0, kInvalid, 512, kInvalid, 1024, kInvalid, 1536}, 0, 0, 0},
        {"valid on one switch in four", {0, kInvalid, kInvalid, kInvalid, 1024, kInvalid, kInvalid, kInvalid, 2048}, 0,
         0, 0},
        {"invalid before the first valid one", {kInvalid, kInvalid, 512, 768}, 0, 0, 0},
        {"a skip across an invalid switch", {0, kInvalid, 768}, 1, 256, 0},
        {"a repeat across an invalid switch", {0, kInvalid, 256}, 1, 0, 256},
        {"no switch between two valid ones repeated", {0, kInvalid, 512, 512}, 1, 0, 256},
    };
    for (const JumpCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClockJumps counter;
        counter.reset();
        for (unsigned long long p : c.positions) counter.record(p != kInvalid, static_cast<long long>(p), kBlock);
        KRASIO_CLOCK_JUMPS report{};
        counter.read(report);
        EXPECT_EQ(report.jumps, c.jumps);
        EXPECT_EQ(report.framesSkipped, c.skipped);
        EXPECT_EQ(report.framesRepeated, c.repeated);
        EXPECT_EQ(report.reserved, 0u);
    }
}

}  // namespace
}  // namespace krasio::test
