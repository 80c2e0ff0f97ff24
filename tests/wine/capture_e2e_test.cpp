// Capture from end to end: TKrAsio through the DLL against the simulated
// driver, whose generator fills every block with a known signal. Each
// delivered PCM block is compared byte for byte with the PCM computed here
// from the driver's documented encoding (krsim.h) and the library's
// conversion rules, written out plainly below.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "krasio.h"
#include "krsim_reference.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

namespace ref = krsim::reference;

const int kSim = 0;  // the simulator class this file scripts

struct TypeName {
    long code;
    const char* name;
};
const TypeName kTypes[] = {
    {16, "Int16LSB"},   {0, "Int16MSB"},    {17, "Int24LSB"},   {1, "Int24MSB"},    {18, "Int32LSB"},
    {2, "Int32MSB"},    {19, "Float32LSB"}, {3, "Float32MSB"},  {20, "Float64LSB"}, {4, "Float64MSB"},
    {24, "Int32LSB16"}, {25, "Int32LSB18"}, {26, "Int32LSB20"}, {27, "Int32LSB24"}, {8, "Int32MSB16"},
    {9, "Int32MSB18"},  {10, "Int32MSB20"}, {11, "Int32MSB24"},
};

std::string type_name(long code) {
    for (const TypeName& t : kTypes)
        if (t.code == code) return t.name;
    return "Type" + std::to_string(code);
}

void PrintTo(const TypeName& t, std::ostream* os) { *os << t.name << " (" << t.code << ")"; }

// --- what the library must deliver ---------------------------------------------

// The 16-bit sample the library delivers for one source sample at p.
std::int16_t expected_sample(long type, const unsigned char* p) {
    const int n = ref::bytes_per_sample(type);
    std::uint64_t raw = 0;  // the container's value, read in the type's byte order
    for (int i = 0; i < n; ++i) raw = (raw << 8) | p[ref::is_big_endian(type) ? i : n - 1 - i];
    if (ref::is_float32(type) || ref::is_float64(type)) {
        double x;
        if (n == 4) {
            const std::uint32_t bits = static_cast<std::uint32_t>(raw);
            float f;
            std::memcpy(&f, &bits, 4);
            x = f;
        } else {
            std::memcpy(&x, &raw, 8);
        }
        std::int32_t word;
        if (std::isnan(x)) {
            word = 0;
        } else if (x >= 1.0) {
            word = 2147483647;
        } else if (x <= -1.0) {
            word = -2147483647;
        } else {
            word = static_cast<std::int32_t>(std::trunc(x * 2147483647.49999));
        }
        return static_cast<std::int16_t>(word >> 16);
    }
    // The sample is the container's low `bits` bits, sign-extended; its
    // most significant 16 bits are the output.
    const int bits = ref::sample_bits(type);
    long long value = static_cast<long long>(raw & ((1ull << bits) - 1));
    if (value >= (1LL << (bits - 1))) value -= 1LL << bits;
    return static_cast<std::int16_t>(value >> (bits - 16));
}

// One capture stream: Init's channel arguments and what the driver feeds.
struct Stream {
    long left = 0;   // Init's leftChannel
    long right = 0;  // Init's rightChannel
    long leftType = 18, rightType = 18;
    KrSimSignal leftSignal{}, rightSignal{};
    double rate = 96000;
    long frames = 100;

    // The driver channels the stream is built from.
    long first() const { return left >= 0 ? left : right; }
    long second() const { return left >= 0 ? right : -1; }
    bool stereo() const { return second() >= 0; }
    bool two_buffers() const { return stereo() && second() != first(); }
    long block_bytes() const { return (stereo() ? 4 : 2) * frames; }
};

void put16(std::vector<unsigned char>& out, std::int16_t v) {
    out.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(v) & 0xFF));
    out.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(v) >> 8));
}

// The PCM block of the switch whose samples start at `position`.
std::vector<unsigned char> expected_block(const Stream& s, long long position) {
    const std::vector<unsigned char> a = ref::block(s.leftSignal, s.leftType, s.rate, position, s.frames);
    const std::vector<unsigned char> b =
        s.two_buffers() ? ref::block(s.rightSignal, s.rightType, s.rate, position, s.frames) : a;
    const long rightType = s.two_buffers() ? s.rightType : s.leftType;
    const std::size_t na = static_cast<std::size_t>(ref::bytes_per_sample(s.leftType));
    const std::size_t nb = static_cast<std::size_t>(ref::bytes_per_sample(rightType));
    std::vector<unsigned char> out;
    for (std::size_t k = 0; k < static_cast<std::size_t>(s.frames); ++k) {
        put16(out, expected_sample(s.leftType, &a[k * na]));
        if (s.stereo()) put16(out, expected_sample(rightType, &b[k * nb]));
    }
    return out;
}

// --- the host's side ----------------------------------------------------------

// What the data callback received: the blocks, each with the driver's block
// position read from inside the switch. Written on the driver's thread; read
// by the test once capture has stopped or a step has returned.
struct Collector {
    Collector(KrSimApi& api, const Stream& s, long capacity)
        : sim(api), blockBytes(static_cast<std::size_t>(s.block_bytes())), capacity(capacity),
          data(blockBytes * static_cast<std::size_t>(capacity)), positions(static_cast<std::size_t>(capacity)),
          frames(static_cast<std::size_t>(capacity)) {}

    KrSimApi& sim;
    const GUID clsid = KrSimClassGuid(kSim);
    std::size_t blockBytes;
    long capacity;
    std::vector<unsigned char> data;
    std::vector<long long> positions;
    std::vector<long> frames;
    std::atomic<long> count{0};  // blocks received, kept or not

    const unsigned char* block(long i) const { return &data[blockBytes * static_cast<std::size_t>(i)]; }
    long kept() const { return count < capacity ? count.load() : capacity; }
};

void collect(const unsigned char* block, long frames, void* userData) {
    auto* c = static_cast<Collector*>(userData);
    const long n = c->count.load();
    if (n < c->capacity) {
        KrSimClockInfo info{};
        c->positions[static_cast<std::size_t>(n)] = c->sim.Clock(&c->clsid, &info) == 1 ? info.blockPosition : -1;
        c->frames[static_cast<std::size_t>(n)] = frames;
        std::memcpy(&c->data[c->blockBytes * static_cast<std::size_t>(n)], block, c->blockBytes);
    }
    c->count.store(n + 1);
}

// The first byte where a block differs from its expectation, in hex.
std::string first_difference(const unsigned char* got, const std::vector<unsigned char>& want) {
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (got[i] != want[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "byte %zu (frame %zu): got %02X, want %02X", i, i / 2, got[i], want[i]);
            return text;
        }
    }
    return "";
}

class CaptureE2E : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(kSim, L"Sim", L"Sim");
    }
    void TearDown() override {
        asio.reset();
        SimTest::TearDown();
    }

    // Four input channels of the stream's types and signals, any buffer
    // size from 16 frames on, the stream's size preferred, switches only
    // when the test steps them.
    KrSimProfile stream_profile(const Stream& s) {
        KrSimProfile p = profile(kSim);
        p.clockMode = KRSIM_CLOCK_STEPPED;
        p.inputCount = 4;
        p.bufferMin = 16;
        p.bufferMax = 4096;
        p.bufferGranularity = 1;
        p.bufferPreferred = s.frames;
        p.inputs[s.first()].type = s.leftType;
        p.signals[s.first()] = s.leftSignal;
        if (s.two_buffers()) {
            p.inputs[s.second()].type = s.rightType;
            p.signals[s.second()] = s.rightSignal;
        }
        return p;
    }
    // Loads the device and sets the stream up; the rate and block size must
    // come back as the driver runs them.
    void init(const Stream& s) {
        asio = std::make_unique<TKrAsio>(&LogCapture::callback);
        ASSERT_TRUE(asio->LoadDeviceByName(L"Sim"));
        unsigned int rate = static_cast<unsigned int>(s.rate);
        long bytes = 0;
        ASSERT_TRUE(asio->Init(s.left, s.right, rate, &bytes));
        EXPECT_EQ(rate, static_cast<unsigned int>(s.rate));
        EXPECT_EQ(bytes, s.block_bytes());
    }
    long step(long index, long count, unsigned long flags = KRSIM_STEP_ALTERNATE) {
        const GUID id = class_id(kSim);
        return sim.Step(&id, index, count, flags);
    }
    KrSimClockInfo clock() {
        KrSimClockInfo info{};
        const GUID id = class_id(kSim);
        EXPECT_EQ(sim.Clock(&id, &info), 1);
        return info;
    }
    // Every kept block must be the stream's next one, from `first` on (or
    // from a later block when firstAtMost allows), byte for byte.
    void expect_blocks(const Stream& s, const Collector& c, long long first, long long firstAtMost = -1) {
        ASSERT_GT(c.kept(), 0);
        const long long start = c.positions[0];
        if (firstAtMost < 0) {
            EXPECT_EQ(start, first);
        } else {
            EXPECT_GE(start, first);
            EXPECT_LE(start, firstAtMost) << "the first block came late";
        }
        EXPECT_EQ(start % s.frames, 0);
        int reported = 0;
        for (long i = 0; i < c.kept(); ++i) {
            ASSERT_EQ(c.frames[static_cast<std::size_t>(i)], s.frames) << "block " << i;
            ASSERT_EQ(c.positions[static_cast<std::size_t>(i)], start + i * s.frames)
                << "block " << i << " out of order";
            const std::vector<unsigned char> want = expected_block(s, c.positions[static_cast<std::size_t>(i)]);
            const std::string difference = first_difference(c.block(i), want);
            if (!difference.empty() && reported++ < 3) ADD_FAILURE() << "block " << i << ": " << difference;
        }
        EXPECT_EQ(reported, 0) << "blocks differing from the expected PCM";
    }
    void expect_no_errors() {
        for (const LogLine& line : LogCapture::lines()) EXPECT_NE(line.level, KRASIO_LOG_ERROR) << narrow(line.text);
    }

    std::unique_ptr<TKrAsio> asio;
};

// --- every type, every layout, stepped and paced ------------------------------------

enum class Layout { Mono, MonoFromRight, SameChannel, TwoChannels };

struct Case {
    long type;       // the first channel's type
    Layout layout;
    long otherType;  // the second channel's, for TwoChannels
};

std::string describe(const Case& c) {
    switch (c.layout) {
    case Layout::Mono:
        return type_name(c.type) + "_Mono";
    case Layout::MonoFromRight:
        return type_name(c.type) + "_MonoFromRight";
    case Layout::SameChannel:
        return type_name(c.type) + "_SameChannelTwice";
    case Layout::TwoChannels:
        return type_name(c.type) + "_With_" + type_name(c.otherType);
    }
    return "";
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return describe(info.param); }
void PrintTo(const Case& c, std::ostream* os) { *os << describe(c); }

// Per type: mono (as (a, -1) or (-1, a)), stereo from one channel, stereo
// from two channels of the type, and stereo with a partner of the other byte
// order (every type meets the other order on both sides).
std::vector<Case> every_type_and_layout() {
    const long little[] = {16, 17, 18, 19, 20, 24, 25, 26, 27};
    const long big[] = {0, 1, 2, 3, 4, 8, 9, 10, 11};
    std::vector<Case> cases;
    for (int i = 0; i < 9; ++i) {
        for (const long type : {little[i], big[i]}) {
            const bool isLittle = type == little[i];
            cases.push_back({type, i % 2 == 0 ? Layout::Mono : Layout::MonoFromRight, 0});
            cases.push_back({type, Layout::SameChannel, 0});
            cases.push_back({type, Layout::TwoChannels, type});
            cases.push_back({type, Layout::TwoChannels, isLittle ? big[(i + 3) % 9] : little[(i + 5) % 9]});
        }
    }
    return cases;
}

class EveryType : public CaptureE2E, public ::testing::WithParamInterface<Case> {
protected:
    // Channel 3 on the left (a sine that clips at its peaks), channel 1 on
    // the right: a swap of sides or channels shows.
    Stream stream(long frames) const {
        const Case& c = GetParam();
        Stream s;
        s.frames = frames;
        s.leftType = c.type;
        s.rightType = c.layout == Layout::TwoChannels ? c.otherType : c.type;
        s.leftSignal = ref::sine(1000.0, 1.1, 0.1);
        s.rightSignal = ref::sine(330.0, 0.8, 1.0);
        switch (c.layout) {
        case Layout::Mono:
            s.left = 3, s.right = -1;
            break;
        case Layout::MonoFromRight:
            s.left = -1, s.right = 3;
            break;
        case Layout::SameChannel:
            s.left = 3, s.right = 3;
            break;
        case Layout::TwoChannels:
            s.left = 3, s.right = 1;
            break;
        }
        return s;
    }
};

TEST_P(EveryType, SteppedBlocksMatchByteForByte) {
    // 257 frames: no multiple of any block the converters work in.
    const Stream s = stream(257);
    KrSimProfile p = stream_profile(s);
    // A driver that only calls plain bufferSwitch for one layout, so that
    // path sees every type too.
    if (GetParam().layout == Layout::SameChannel) p.switchCall = KRSIM_SWITCH_PLAIN;
    set_profile(kSim, p);
    ASSERT_NO_FATAL_FAILURE(init(s));
    Collector c(sim, s, 300);
    asio->SetCallback(&collect, &c);
    ASSERT_TRUE(asio->StartCapture());
    ASSERT_EQ(step(0, 300), 300);
    asio->StopCapture();
    EXPECT_EQ(c.count, 300);
    expect_blocks(s, c, 0);
    expect_no_errors();
}

TEST_P(EveryType, PacedBlocksMatchByteForByte) {
    const Stream s = stream(64);  // two thirds of a millisecond per block at 96 kHz
    KrSimProfile p = stream_profile(s);
    p.clockMode = KRSIM_CLOCK_PACED;
    if (GetParam().layout == Layout::SameChannel) p.switchCall = KRSIM_SWITCH_PLAIN;
    set_profile(kSim, p);
    ASSERT_NO_FATAL_FAILURE(init(s));
    Collector c(sim, s, 400);
    asio->SetCallback(&collect, &c);
    ASSERT_TRUE(asio->StartCapture());
    ASSERT_TRUE(wait_until([&] { return c.count >= 300; }, 60000)) << c.count;
    asio->StopCapture();
    const long received = c.count;
    EXPECT_EQ(clock().running, 0);
    // Late switches of the stopped driver are served and deliver nothing.
    ASSERT_EQ(step(0, 2, KRSIM_STEP_STALE | KRSIM_STEP_ALTERNATE), 2);
    EXPECT_EQ(c.count, received) << "blocks after StopCapture returned";
    // The driver's first switch comes a period after its start; blocks
    // switched before StartCapture has marked capture started are not
    // delivered, so a host thread held up there misses the first ones.
    expect_blocks(s, c, 0, static_cast<long long>(s.rate));
    expect_no_errors();
}

INSTANTIATE_TEST_SUITE_P(Capture, EveryType, ::testing::ValuesIn(every_type_and_layout()), case_name);

// --- edge values -----------------------------------------------------------------

// The container of an integer type holding v, in the type's byte order.
std::vector<unsigned char> integer_bytes(long type, long long v) {
    const int n = ref::bytes_per_sample(type);
    std::vector<unsigned char> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const unsigned char byte = static_cast<unsigned char>((static_cast<unsigned long long>(v) >> (8 * i)) & 0xFF);
        out[static_cast<std::size_t>(ref::is_big_endian(type) ? n - 1 - i : i)] = byte;
    }
    return out;
}

// Extremes and rounding corners of each type, as a pattern the driver repeats.
std::vector<unsigned char> edge_pattern(long type) {
    std::vector<unsigned char> out;
    if (ref::is_float32(type) || ref::is_float64(type)) {
        const double values[] = {1.0,  -1.0, 0.5,     -0.5, std::nan(""), 2.0,  -2.0,       HUGE_VAL,
                                 -HUGE_VAL, 0.0, -0.0, 1e-12, 0.99999999, -0.99999999, 1.0 / 32768, -1.0 / 32768};
        for (double x : values) {
            const std::vector<unsigned char> sample = ref::encode(type, x);  // floats store x as is
            out.insert(out.end(), sample.begin(), sample.end());
        }
        return out;
    }
    const int bits = ref::sample_bits(type);
    const long long top = (1LL << (bits - 1)) - 1;
    const long long step = 1LL << (bits - 16);  // one unit of the 16-bit output
    const long long values[] = {top, -top - 1, -1, 0, 1, step - 1, -step, -step - 1, top - step, 0x1234LL * step + 1};
    for (long long v : values) {
        const std::vector<unsigned char> sample = integer_bytes(type, v);
        out.insert(out.end(), sample.begin(), sample.end());
    }
    return out;
}

// 127 bytes of no pattern: every sample a different mix of bytes (NaNs,
// infinities and huge values for floats, bits above the sample for the
// aligned containers).
std::vector<unsigned char> noise_pattern() {
    std::vector<unsigned char> out;
    std::uint32_t state = 0x2545F491u;
    for (int i = 0; i < 127; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out.push_back(static_cast<unsigned char>(state >> 24));
    }
    return out;
}

class EdgeValues : public CaptureE2E, public ::testing::WithParamInterface<TypeName> {};

// Stereo from inputs 2 and 0 of one type: the edge values left, noise right.
Stream edge_stream(long type) {
    Stream s;
    s.left = 2;
    s.right = 0;
    s.leftType = type;
    s.rightType = type;
    s.leftSignal = ref::pattern(edge_pattern(type));
    s.rightSignal = ref::pattern(noise_pattern());
    s.frames = 100;
    return s;
}

TEST_P(EdgeValues, ConvertExactly) {
    const Stream s = edge_stream(GetParam().code);
    set_profile(kSim, stream_profile(s));
    ASSERT_NO_FATAL_FAILURE(init(s));
    Collector c(sim, s, 20);
    asio->SetCallback(&collect, &c);
    ASSERT_TRUE(asio->StartCapture());
    ASSERT_EQ(step(0, 20), 20);
    asio->StopCapture();
    expect_blocks(s, c, 0);
    expect_no_errors();
}

INSTANTIATE_TEST_SUITE_P(Capture, EdgeValues, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<TypeName>& info) { return std::string(info.param.name); });

// --- the driver's own floating-point state ------------------------------------------

// A driver may call the switch with floating-point settings of its own:
// exceptions unmasked (as some compilers' runtimes leave them), another
// rounding, denormals flushed. The float types' edge values and noise
// (NaNs, infinities, huge values) must convert exactly as under the
// defaults, nothing may fault, and the driver's thread must get its own
// settings back.
struct FloatState {
    unsigned long mxcsr;
    const char* name;
};
const FloatState kFloatStates[] = {
    {0x1900, "InvalidZeroOverflowUnmasked"},
    {0x0000, "EveryExceptionUnmasked"},
    {0x3F80, "RoundDown"},
    {0x5F80, "RoundUp"},
    {0x7F80, "RoundTowardZero"},
    {0x9FC0, "DenormalsFlushed"},
};
void PrintTo(const FloatState& f, std::ostream* os) { *os << f.name << " (MXCSR " << std::hex << f.mxcsr << std::dec << ")"; }
const TypeName kFloatTypes[] = {{19, "Float32LSB"}, {3, "Float32MSB"}, {20, "Float64LSB"}, {4, "Float64MSB"}};

class DriverFloatState : public CaptureE2E,
                         public ::testing::WithParamInterface<std::tuple<TypeName, FloatState>> {};

TEST_P(DriverFloatState, ChangesNothingAndComesBack) {
    const Stream s = edge_stream(std::get<0>(GetParam()).code);
    KrSimProfile p = stream_profile(s);
    p.switchFloatState = std::get<1>(GetParam()).mxcsr;
    set_profile(kSim, p);
    ASSERT_NO_FATAL_FAILURE(init(s));
    Collector c(sim, s, 20);
    asio->SetCallback(&collect, &c);
    ASSERT_TRUE(asio->StartCapture());
    ASSERT_EQ(step(0, 20), 20);
    EXPECT_EQ(clock().floatStateChanged, 0) << "the switch left other floating-point settings on the driver's thread";
    asio->StopCapture();
    expect_blocks(s, c, 0);
    expect_no_errors();
}

INSTANTIATE_TEST_SUITE_P(Capture, DriverFloatState,
                         ::testing::Combine(::testing::ValuesIn(kFloatTypes), ::testing::ValuesIn(kFloatStates)),
                         [](const ::testing::TestParamInfo<std::tuple<TypeName, FloatState>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// --- stopping, restarting, rates ----------------------------------------------------

Stream stereo_stream(long frames = 100) {
    Stream s;
    s.left = 0;
    s.right = 1;
    s.leftType = 19;   // Float32LSB
    s.rightType = 2;   // Int32MSB
    s.leftSignal = ref::sine(440.0, 0.9);
    s.rightSignal = ref::ramp(-1.0, 1.0 / 500);
    s.frames = frames;
    return s;
}

TEST_F(CaptureE2E, NothingIsDeliveredAfterStopCaptureReturns) {
    const Stream s = stereo_stream();
    KrSimProfile p = stream_profile(s);
    p.clockMode = KRSIM_CLOCK_PACED;
    set_profile(kSim, p);
    ASSERT_NO_FATAL_FAILURE(init(s));
    Collector c(sim, s, 100);
    asio->SetCallback(&collect, &c);
    ASSERT_TRUE(asio->StartCapture());
    ASSERT_TRUE(wait_until([&] { return c.count >= 20; }));
    asio->StopCapture();
    const long received = c.count;
    EXPECT_EQ(clock().running, 0);
    EXPECT_EQ(clock().frames, 0) << "the driver's buffers are disposed";
    // The driver's clock thread has ended with its stop; switches it makes
    // after that (with the callbacks it was given) are served and deliver
    // nothing.
    ASSERT_EQ(step(0, 3, KRSIM_STEP_STALE | KRSIM_STEP_ALTERNATE), 3);
    EXPECT_EQ(c.count, received);
    expect_blocks(s, c, 0, static_cast<long long>(s.rate));
}

TEST_F(CaptureE2E, ASwitchBetweenStopAndDisposeDeliversNothing) {
    const Stream s = stereo_stream();
    set_profile(kSim, stream_profile(s));
    ASSERT_NO_FATAL_FAILURE(init(s));
    Collector c(sim, s, 10);
    asio->SetCallback(&collect, &c);
    ASSERT_TRUE(asio->StartCapture());
    ASSERT_EQ(step(0, 2), 2);
    ASSERT_EQ(c.count, 2);

    // StopCapture hangs in disposeBuffers: the driver is stopped but still
    // has its buffers, and a late switch comes in.
    KrSimProfile p = stream_profile(s);
    p.hang[KRSIM_CALL_DISPOSE_BUFFERS] = 1;
    set_profile(kSim, p);
    std::thread stopper([this] { asio->StopCapture(); });
    const bool hung = wait_until([&] { return sim.HungCalls() == 1; });
    const long late = step(0, 3, KRSIM_STEP_ANYTIME | KRSIM_STEP_ALTERNATE);
    sim.ReleaseHangs();
    stopper.join();
    ASSERT_TRUE(hung) << journal();
    EXPECT_EQ(late, 3) << "the driver made the late switches";
    EXPECT_EQ(c.count, 2) << "a stopped capture delivered blocks";
    expect_no_errors();
}

TEST_F(CaptureE2E, SwitchesBeforeStartCaptureDeliverNothing) {
    const Stream s = stereo_stream();
    set_profile(kSim, stream_profile(s));
    ASSERT_NO_FATAL_FAILURE(init(s));
    Collector c(sim, s, 4);
    asio->SetCallback(&collect, &c);
    ASSERT_EQ(step(0, 3, KRSIM_STEP_ANYTIME | KRSIM_STEP_ALTERNATE), 3) << "the driver switched before its start";
    EXPECT_EQ(c.count, 0);
    ASSERT_TRUE(asio->StartCapture());
    ASSERT_EQ(step(0, 2), 2);
    asio->StopCapture();
    EXPECT_EQ(c.count, 2);
    expect_blocks(s, c, 0);  // the driver's start begins the stream afresh
    expect_no_errors();
}

TEST_F(CaptureE2E, RestartNeedsInitAndThenDeliversAFreshStream) {
    const Stream s = stereo_stream();
    set_profile(kSim, stream_profile(s));
    ASSERT_NO_FATAL_FAILURE(init(s));
    Collector first(sim, s, 10);
    asio->SetCallback(&collect, &first);
    ASSERT_TRUE(asio->StartCapture());
    ASSERT_EQ(step(0, 10), 10);
    asio->StopCapture();

    EXPECT_FALSE(asio->StartCapture());
    EXPECT_EQ(LogCapture::lines().back(),
              (LogLine{KRASIO_LOG_ERROR, L"TKrAsio::StartCapture Exit with false, device not initialized"}));
    EXPECT_EQ(step(0, 1, KRSIM_STEP_ANYTIME), -1) << "the driver has no buffers";

    unsigned int rate = 96000;
    long bytes = 0;
    ASSERT_TRUE(asio->Init(s.left, s.right, rate, &bytes));
    EXPECT_EQ(rate, 96000u);
    EXPECT_EQ(bytes, s.block_bytes());
    ASSERT_TRUE(asio->StartCapture());
    // Init dropped the old receiver: nothing arrives until one is set.
    ASSERT_EQ(step(0, 2), 2);
    EXPECT_EQ(first.count, 10);
    Collector second(sim, s, 10);
    asio->SetCallback(&collect, &second);
    ASSERT_EQ(step(0, 10), 10);
    asio->StopCapture();
    EXPECT_EQ(first.count, 10);
    expect_blocks(s, first, 0);
    expect_blocks(s, second, 2 * s.frames);
}

TEST_F(CaptureE2E, RatesAndBlockSizesAreAsReported) {
    struct RateCase {
        const char* what;
        std::vector<double> rates;
        unsigned int requested;
        unsigned int set;
        long frames;
        long left, right;
    };
    const RateCase cases[] = {
        {"accepted as asked, mono", {44100, 48000, 96000}, 48000, 48000, 64, 1, -1},
        {"found upward, stereo", {11025, 96000}, 44100, 96000, 512, 0, 1},
        {"found downward, stereo from one channel", {11025, 22050}, 44100, 22050, 100, 1, 1},
        {"above every candidate, accepted", {192000}, 192000, 192000, 2048, 0, 1},
    };
    for (const RateCase& rc : cases) {
        SCOPED_TRACE(rc.what);
        asio.reset();
        sim.Reset();
        Stream s = stereo_stream(rc.frames);
        s.left = rc.left;
        s.right = rc.right;
        s.rate = rc.set;
        KrSimProfile p = stream_profile(s);
        p.rateCount = static_cast<long>(rc.rates.size());
        for (std::size_t i = 0; i < rc.rates.size(); ++i) p.rates[i] = rc.rates[i];
        set_profile(kSim, p);

        asio = std::make_unique<TKrAsio>(&LogCapture::callback);
        ASSERT_TRUE(asio->LoadDeviceByName(L"Sim"));
        unsigned int rate = rc.requested;
        long bytes = 0;
        ASSERT_TRUE(asio->Init(s.left, s.right, rate, &bytes));
        EXPECT_EQ(rate, rc.set);
        EXPECT_EQ(bytes, s.block_bytes());
        Collector c(sim, s, 4);
        asio->SetCallback(&collect, &c);
        ASSERT_TRUE(asio->StartCapture());
        EXPECT_EQ(clock().sampleRate, static_cast<double>(rc.set)) << "the rate reported is the rate set";
        ASSERT_EQ(step(0, 4), 4);
        asio->StopCapture();
        // The sine is the driver's at the rate it runs: the blocks match
        // only when that is the rate reported.
        expect_blocks(s, c, 0);
    }
}

// --- driver behaviour during capture --------------------------------------------------

TEST_F(CaptureE2E, OutputReadyIsSignalledOncePerSwitchWhenSupported) {
    for (const long supported : {1L, 0L}) {
        SCOPED_TRACE(supported);
        asio.reset();
        sim.Reset();
        const Stream s = stereo_stream();
        KrSimProfile p = stream_profile(s);
        p.outputReadySupported = supported;
        set_profile(kSim, p);
        ASSERT_NO_FATAL_FAILURE(init(s));
        Collector c(sim, s, 16);
        asio->SetCallback(&collect, &c);
        ASSERT_TRUE(asio->StartCapture());
        sim.ClearJournal();
        const long before = sim.CallCount(KRSIM_CALL_OUTPUT_READY);
        ASSERT_EQ(step(0, 16), 16);
        EXPECT_EQ(sim.CallCount(KRSIM_CALL_OUTPUT_READY) - before, supported != 0 ? 16 : 0);
        EXPECT_EQ(clock().outputReadyInSwitch, supported != 0 ? 16 : 0);
        EXPECT_EQ(journal(), "") << "calls inside a switch are not journaled";
        asio->StopCapture();
        expect_blocks(s, c, 0);
    }
}

TEST_F(CaptureE2E, ANullDriverHalfGivesSilentBlocksAndCaptureGoesOn) {
    struct NullCase {
        const char* what;
        long left, right;
        long nullChannel;
    };
    const NullCase cases[] = {
        {"mono on the channel", 1, -1, 1},
        {"stereo, right channel", 0, 1, 1},
        {"stereo from the one channel", 1, 1, 1},
    };
    for (const NullCase& nc : cases) {
        SCOPED_TRACE(nc.what);
        asio.reset();
        sim.Reset();
        LogCapture::clear();
        Stream s = stereo_stream();
        s.left = nc.left;
        s.right = nc.right;
        KrSimProfile p = stream_profile(s);
        p.nullHalfChannel = nc.nullChannel;
        p.nullHalfMask = 2;  // half 1
        set_profile(kSim, p);
        ASSERT_NO_FATAL_FAILURE(init(s));
        Collector c(sim, s, 6);
        asio->SetCallback(&collect, &c);
        ASSERT_TRUE(asio->StartCapture());
        ASSERT_EQ(step(0, 6), 6);
        asio->StopCapture();
        ASSERT_EQ(c.count, 6);
        for (long i = 0; i < 6; ++i) {
            const std::vector<unsigned char> want =
                i % 2 == 0 ? expected_block(s, i * s.frames) : std::vector<unsigned char>(c.blockBytes, 0);
            EXPECT_EQ(first_difference(c.block(i), want), "") << "block " << i;
        }
        EXPECT_EQ(LogCapture::matching(L"leftBuf == NULL || rightBuf == NULL").size(), 3u);
    }
}

TEST_F(CaptureE2E, ABadSwitchIndexGivesASilentBlockAndCaptureGoesOn) {
    const Stream s = stereo_stream();
    set_profile(kSim, stream_profile(s));
    ASSERT_NO_FATAL_FAILURE(init(s));
    Collector c(sim, s, 5);
    asio->SetCallback(&collect, &c);
    ASSERT_TRUE(asio->StartCapture());
    LogCapture::clear();
    ASSERT_EQ(step(0, 1, 0), 1);
    ASSERT_EQ(step(2, 1, 0), 1);
    ASSERT_EQ(step(-1, 1, 0), 1);
    ASSERT_EQ(step(1, 1, 0), 1);
    ASSERT_EQ(step(0, 1, 0), 1);
    asio->StopCapture();
    ASSERT_EQ(c.count, 5);
    // Switches with another index fill nothing and do not move the stream on.
    const long long positions[] = {0, s.frames, s.frames, s.frames, 2 * s.frames};
    for (long i = 0; i < 5; ++i) {
        EXPECT_EQ(c.positions[static_cast<std::size_t>(i)], positions[i]);
        const bool bad = i == 1 || i == 2;
        const std::vector<unsigned char> want =
            bad ? std::vector<unsigned char>(c.blockBytes, 0) : expected_block(s, positions[i]);
        EXPECT_EQ(first_difference(c.block(i), want), "") << "block " << i;
    }
    EXPECT_EQ(LogCapture::matching(L"leftBuf == NULL || rightBuf == NULL").size(), 2u);
}

TEST_F(CaptureE2E, AFreeRunningDriverDeliversEveryBlockInOrder) {
    Stream s = stereo_stream(64);
    s.leftType = 17;  // Int24LSB, through the scratch block
    s.rightType = 9;  // Int32MSB18
    KrSimProfile p = stream_profile(s);
    p.clockMode = KRSIM_CLOCK_FREE;
    p.freeRunLimit = 3000;
    set_profile(kSim, p);
    ASSERT_NO_FATAL_FAILURE(init(s));
    Collector c(sim, s, 3000);
    asio->SetCallback(&collect, &c);
    ASSERT_TRUE(asio->StartCapture());
    ASSERT_TRUE(wait_until([&] { return clock().switches >= 3000; }, 60000));
    asio->StopCapture();
    // The switches begin inside the driver's start, before capture counts:
    // the first blocks may go undelivered, the rest must all arrive.
    ASSERT_GT(c.count, 0);
    EXPECT_EQ(c.positions[0] + (c.count - 1) * s.frames, 2999 * s.frames);
    expect_blocks(s, c, 0, 2999 * s.frames);
    expect_no_errors();
}

TEST_F(CaptureE2E, TheDriversQuestionsGetTheHostsAnswers) {
    const Stream s = stereo_stream();
    KrSimProfile p = stream_profile(s);
    const KrSimQuestion asked[] = {{1, 2}, {1, 4}, {1, 7}, {1, 8}, {1, 9}, {2, 0}, {3, 0}, {4, 256}};
    p.createQuestionCount = 8;
    std::memcpy(p.createQuestions, asked, sizeof asked);
    p.startQuestionCount = 3;
    p.startQuestions[0] = {7, 0};
    p.startQuestions[1] = {8, 0};
    p.startQuestions[2] = {99, 1};
    p.switchCall = KRSIM_SWITCH_ASK;
    set_profile(kSim, p);
    ASSERT_NO_FATAL_FAILURE(init(s));
    Collector c(sim, s, 2);
    asio->SetCallback(&collect, &c);
    ASSERT_TRUE(asio->StartCapture());
    ASSERT_EQ(step(0, 2), 2);
    asio->StopCapture();
    EXPECT_EQ(journal_from("asioMessage"),
              "asioMessage selector=1 value=2 answer=1\n"
              "asioMessage selector=1 value=4 answer=0\n"
              "asioMessage selector=1 value=7 answer=1\n"
              "asioMessage selector=1 value=8 answer=1\n"
              "asioMessage selector=1 value=9 answer=0\n"
              "asioMessage selector=2 value=0 answer=2\n"
              "asioMessage selector=3 value=0 answer=1\n"
              "asioMessage selector=4 value=256 answer=0\n"
              // the driver asks whether to call bufferSwitchTimeInfo
              "asioMessage selector=1 value=7 answer=1\n"
              "asioMessage selector=7 value=0 answer=1\n"
              "getChannelInfo channel=0 isInput=1\n"
              "getChannelInfo channel=1 isInput=1\n"
              "getLatencies\n"
              "start\n"
              "asioMessage selector=7 value=0 answer=1\n"
              "asioMessage selector=8 value=0 answer=0\n"
              "asioMessage selector=99 value=1 answer=0\n"
              "stop\n"
              "disposeBuffers\n");
    expect_blocks(s, c, 0);
}

}  // namespace
}  // namespace krasio::test
