// The recorder's ring between one producer and one consumer thread under
// ThreadSanitizer: blocks of varying sizes go through a small ring that
// wraps constantly, and every byte comes out once, in order.
#include "spsc_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Byte k of the stream.
std::uint8_t stream_byte(std::uint64_t k) { return static_cast<std::uint8_t>((k * 131) ^ (k >> 8)); }

TEST(SpscRingThreads, EveryByteArrivesOnceAndInOrder) {
    // A capacity that is no power of two, so the wrap falls everywhere.
    krrec::SpscRing ring(1000);
    const std::uint64_t kBytes = 4'000'000;
    std::atomic<bool> producerDone{false};
    std::uint64_t dropped = 0;

    std::thread producer([&] {
        std::vector<std::uint8_t> block(257);
        std::uint64_t next = 0;
        std::uint64_t sizeSeed = 1;
        while (next < kBytes) {
            sizeSeed = sizeSeed * 6364136223846793005ull + 1442695040888963407ull;
            std::size_t n = 1 + static_cast<std::size_t>((sizeSeed >> 33) % block.size());
            if (n > kBytes - next) n = static_cast<std::size_t>(kBytes - next);
            for (std::size_t i = 0; i < n; ++i) block[i] = stream_byte(next + i);
            if (ring.try_write(block.data(), n)) {
                next += n;
            } else {
                ++dropped;  // full: a driver thread would drop the block; here it retries
                std::this_thread::yield();
            }
            (void)ring.readable();
        }
        producerDone.store(true, std::memory_order_release);
    });

    std::uint64_t received = 0;
    std::uint64_t wrong = 0;
    std::vector<std::uint8_t> out(300);
    std::size_t readSize = 1;
    while (received < kBytes) {
        const std::size_t n = ring.read(out.data(), readSize);
        for (std::size_t i = 0; i < n; ++i) wrong += out[i] != stream_byte(received + i);
        received += n;
        readSize = readSize % out.size() + 7;
        if (n == 0) {
            if (producerDone.load(std::memory_order_acquire) && ring.readable() == 0) break;
            std::this_thread::yield();
        }
    }
    producer.join();

    EXPECT_EQ(received, kBytes);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ring.readable(), 0u);
}

// A block larger than the free space is refused whole; once the consumer
// has made room the same block goes in, from another thread.
TEST(SpscRingThreads, FullRingRefusesWholeBlocksUntilTheConsumerReads) {
    krrec::SpscRing ring(64);
    std::vector<std::uint8_t> block(48, 0x11);
    ASSERT_TRUE(ring.try_write(block.data(), block.size()));
    std::atomic<bool> written{false};
    std::thread producer([&] {
        std::vector<std::uint8_t> second(48, 0x22);
        while (!ring.try_write(second.data(), second.size())) std::this_thread::yield();
        written.store(true);
    });
    std::vector<std::uint8_t> out(48);
    EXPECT_EQ(ring.read(out.data(), out.size()), 48u);
    EXPECT_EQ(out, block);
    producer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(ring.read(out.data(), out.size()), 48u);
    EXPECT_EQ(out, std::vector<std::uint8_t>(48, 0x22));
}

}  // namespace
