// Every fused kernel the processor runs against the conversion rule over the
// whole input space of each type: every 16-bit value, every 24-bit pattern,
// every 32-bit pattern of the 4-byte types. Built without sanitizers and run
// on several threads, so the 2^32 patterns of the twelve 4-byte types take
// seconds. The 4-byte types are checked against a direct statement of the
// rule, which in turn is checked against the reference model on a sample of
// patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_format.h"
#include "sample_reference.h"

using namespace krasio;

namespace {

std::vector<KernelSet> runnable_sets() {
    std::vector<KernelSet> sets;
    for (KernelSet set : kKernelSets) {
        if (kernel_set_supported(set)) sets.push_back(set);
    }
    return sets;
}

PcmKernel mono_kernel(KernelSet set, ASIOSampleTypeCode type) {
    const std::optional<CaptureFormat> format = make_capture_format(set, CaptureLayout::Mono, type);
    return format ? format->kernel : nullptr;
}

// The rule for one 4-byte sample whose bytes, read little-endian, are raw.
std::int16_t rule_4byte(ASIOSampleTypeCode type, std::uint32_t raw) {
    auto bswap = [](std::uint32_t v) {
        return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    };
    const bool big = type == ASIOSTInt32MSB || type == ASIOSTFloat32MSB ||
                     (type >= ASIOSTInt32MSB16 && type <= ASIOSTInt32MSB24);
    const std::uint32_t v = big ? bswap(raw) : raw;
    if (type == ASIOSTFloat32LSB || type == ASIOSTFloat32MSB) {
        float x;
        std::memcpy(&x, &v, sizeof x);
        if (x != x) return 0;
        if (x >= 1.0f) return 32767;
        if (x <= -1.0f) return -32768;
        const std::int32_t word = static_cast<std::int32_t>(static_cast<double>(x) * 2147483647.49999);
        return static_cast<std::int16_t>(word >> 16);
    }
    unsigned bits = 32;
    if (type == ASIOSTInt32LSB16 || type == ASIOSTInt32MSB16) bits = 16;
    if (type == ASIOSTInt32LSB18 || type == ASIOSTInt32MSB18) bits = 18;
    if (type == ASIOSTInt32LSB20 || type == ASIOSTInt32MSB20) bits = 20;
    if (type == ASIOSTInt32LSB24 || type == ASIOSTInt32MSB24) bits = 24;
    const std::int32_t top = static_cast<std::int32_t>(v << (32 - bits));
    return static_cast<std::int16_t>(top >> 16);
}

class FourByteType : public ::testing::TestWithParam<ASIOSampleTypeCode> {};

TEST_P(FourByteType, DirectRuleMatchesReference) {
    const ASIOSampleTypeCode type = GetParam();
    for (std::uint64_t p = 0; p <= 0xFFFFFFFFull; p += 4093) {
        const std::uint32_t raw = static_cast<std::uint32_t>(p);
        unsigned char bytes[4];
        std::memcpy(bytes, &raw, 4);
        ASSERT_EQ(rule_4byte(type, raw), reference::expected_pcm(type, bytes)) << "pattern " << raw;
    }
}

TEST_P(FourByteType, EveryPatternWithEveryKernelSet) {
    const ASIOSampleTypeCode type = GetParam();
    const std::vector<KernelSet> sets = runnable_sets();
    std::vector<PcmKernel> kernels;
    for (KernelSet set : sets) kernels.push_back(mono_kernel(set, type));
    for (PcmKernel k : kernels) ASSERT_NE(k, nullptr);

    constexpr std::uint64_t kChunk = 1u << 16;
    constexpr std::uint64_t kChunks = (std::uint64_t{1} << 32) / kChunk;
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> failures{0};
    std::atomic<std::uint64_t> firstBad{~std::uint64_t{0}};
    auto work = [&] {
        std::vector<std::uint32_t> in(kChunk);
        std::vector<std::int16_t> expected(kChunk), out(kChunk);
        for (std::uint64_t c; (c = next.fetch_add(1)) < kChunks;) {
            const std::uint32_t base = static_cast<std::uint32_t>(c * kChunk);
            for (std::uint32_t i = 0; i < kChunk; ++i) {
                in[i] = base + i;
                expected[i] = rule_4byte(type, base + i);
            }
            for (PcmKernel k : kernels) {
                k(in.data(), nullptr, kChunk, reinterpret_cast<std::uint8_t*>(out.data()));
                if (std::memcmp(out.data(), expected.data(), 2 * kChunk) != 0) {
                    failures.fetch_add(1);
                    for (std::uint32_t i = 0; i < kChunk; ++i) {
                        if (out[i] != expected[i]) {
                            std::uint64_t seen = firstBad.load();
                            while (base + i < seen && !firstBad.compare_exchange_weak(seen, base + i)) {}
                            break;
                        }
                    }
                }
            }
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    EXPECT_EQ(failures.load(), 0u) << "first wrong pattern " << firstBad.load();
}

std::string param_name(const ::testing::TestParamInfo<ASIOSampleTypeCode>& info) {
    return reference::type_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(All, FourByteType,
                         ::testing::Values(ASIOSTInt32LSB, ASIOSTInt32MSB, ASIOSTFloat32LSB, ASIOSTFloat32MSB,
                                           ASIOSTInt32LSB16, ASIOSTInt32LSB18, ASIOSTInt32LSB20, ASIOSTInt32LSB24,
                                           ASIOSTInt32MSB16, ASIOSTInt32MSB18, ASIOSTInt32MSB20, ASIOSTInt32MSB24),
                         param_name);

// Every pattern of the 2- and 3-byte types, against the reference itself.
TEST(NarrowTypes, EveryPatternWithEveryKernelSet) {
    for (ASIOSampleTypeCode type : {ASIOSTInt16LSB, ASIOSTInt16MSB, ASIOSTInt24LSB, ASIOSTInt24MSB}) {
        SCOPED_TRACE(reference::type_name(type));
        const std::size_t size = reference::sample_size(type);
        const std::uint32_t patterns = 1u << (8 * size);
        constexpr std::uint32_t kChunk = 1u << 16;
        std::vector<unsigned char> in(kChunk * size);
        std::vector<std::int16_t> expected(kChunk), out(kChunk);
        for (std::uint32_t base = 0; base < patterns; base += kChunk) {
            for (std::uint32_t i = 0; i < kChunk; ++i) {
                const std::uint32_t p = base + i;
                std::memcpy(&in[i * size], &p, size);
                expected[i] = reference::expected_pcm(type, &in[i * size]);
            }
            for (KernelSet set : runnable_sets()) {
                SCOPED_TRACE(kernel_set_name(set));
                mono_kernel(set, type)(in.data(), nullptr, kChunk, reinterpret_cast<std::uint8_t*>(out.data()));
                ASSERT_EQ(std::memcmp(out.data(), expected.data(), 2 * kChunk), 0) << "patterns from " << base;
            }
        }
    }
}

}  // namespace
