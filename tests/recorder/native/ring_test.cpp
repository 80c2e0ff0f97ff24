// The SPSC ring against a plain model, and under a concurrent producer and
// consumer.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

#include "spsc_ring.h"

namespace krrec {
namespace {

struct Step {
    bool write;      // write `bytes` bytes, or read up to `bytes`
    std::size_t bytes;
};

struct RingCase {
    const char* name;
    std::size_t capacity;
    std::vector<Step> steps;
};

// Each written byte is the next value of a running counter, so misplaced or
// repeated bytes show up in the comparison with the model.
void run_against_model(const RingCase& c) {
    SpscRing ring(c.capacity);
    std::deque<unsigned char> model;
    unsigned char next = 1;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE(testing::Message() << c.name << ", step " << i);
        if (s.write) {
            std::vector<unsigned char> data(s.bytes);
            for (unsigned char& b : data) b = next++;
            const bool fits = model.size() + s.bytes <= c.capacity;
            ASSERT_EQ(ring.try_write(data.data(), data.size()), fits);
            if (fits) model.insert(model.end(), data.begin(), data.end());
            else next = static_cast<unsigned char>(next - s.bytes);  // refused: nothing of it was taken
        } else {
            std::vector<unsigned char> out(s.bytes + 1, 0xEE);
            const std::size_t n = ring.read(out.data(), s.bytes);
            const std::size_t expected = std::min(s.bytes, model.size());
            ASSERT_EQ(n, expected);
            for (std::size_t k = 0; k < n; ++k) {
                ASSERT_EQ(out[k], model.front()) << "byte " << k;
                model.pop_front();
            }
            ASSERT_EQ(out[n], 0xEE) << "read wrote past what it returned";
        }
        ASSERT_EQ(ring.readable(), model.size());
    }
}

TEST(SpscRing, MatchesTheModel) {
    const RingCase cases[] = {
        {"fill exactly, then refuse one more byte", 8, {{true, 8}, {true, 1}, {false, 8}, {true, 8}}},
        {"a block is never split by an overflow", 8, {{true, 6}, {true, 4}, {false, 2}, {true, 4}, {false, 8}}},
        {"writes wrap around the end", 10, {{true, 7}, {false, 5}, {true, 7}, {false, 10}}},
        {"reads wrap around the end", 10, {{true, 8}, {false, 6}, {true, 6}, {false, 3}, {false, 3}, {false, 3}}},
        {"read of an empty ring", 4, {{false, 4}, {true, 2}, {false, 4}, {false, 4}}},
        {"partial reads leave the rest in order", 16, {{true, 12}, {false, 5}, {true, 9}, {false, 1}, {false, 64}}},
        {"many laps of a ring whose size is no power of two", 7,
         {{true, 4}, {false, 3}, {true, 5}, {false, 6}, {true, 7}, {false, 7}, {true, 3}, {false, 2}, {true, 6},
          {false, 7}, {true, 7}, {true, 1}, {false, 7}}},
    };
    for (const RingCase& c : cases) run_against_model(c);
}

TEST(SpscRing, ConcurrentProducerAndConsumerKeepEveryByteInOrder) {
    // A producer thread pushes numbered blocks as fast as it can; the
    // consumer checks that what it drains is exactly the accepted blocks, in
    // order. A ring that published its index before its bytes, or lost track
    // of a wrap, delivers a wrong value here.
    constexpr std::size_t kBlock = 12;  // does not divide the capacity: blocks straddle the end
    constexpr std::uint32_t kBlocks = 200000;
    SpscRing ring(1000);
    std::vector<std::uint32_t> accepted;
    accepted.reserve(kBlocks);
    std::atomic<bool> done{false};

    std::thread producer([&] {
        for (std::uint32_t serial = 0; serial < kBlocks; ++serial) {
            unsigned char block[kBlock];
            for (std::size_t k = 0; k < kBlock; ++k) block[k] = static_cast<unsigned char>((serial >> (8 * (k % 4))) + k);
            if (ring.try_write(block, kBlock)) accepted.push_back(serial);
        }
        done.store(true, std::memory_order_release);
    });

    std::vector<unsigned char> drained;
    std::vector<unsigned char> chunk(256);
    for (;;) {
        const bool last = done.load(std::memory_order_acquire);
        const std::size_t n = ring.read(chunk.data(), chunk.size());
        drained.insert(drained.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        if (n == 0 && last) break;
    }
    producer.join();

    ASSERT_GT(accepted.size(), 0u);
    ASSERT_EQ(drained.size(), accepted.size() * kBlock);
    for (std::size_t b = 0; b < accepted.size(); ++b) {
        for (std::size_t k = 0; k < kBlock; ++k) {
            const auto expected = static_cast<unsigned char>((accepted[b] >> (8 * (k % 4))) + k);
            ASSERT_EQ(drained[b * kBlock + k], expected) << "block " << b << " byte " << k;
        }
    }
}

}  // namespace
}  // namespace krrec
