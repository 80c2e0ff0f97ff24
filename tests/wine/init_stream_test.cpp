// InitStream through the DLL against the simulated driver: every argument
// it refuses and why, each output format on 1, 2 and 8 channels of mixed
// driver types checked sample by sample against the simulator's signal, a
// channel asked for twice, channels beyond the probe's reach, what the info
// record reports, repeated set-ups, and Init after a stream.
#include <windows.h>

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "krasio.h"
#include "krsim_reference.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

namespace ref = krsim::reference;

const int kSim = 3;  // the simulator class this file scripts
// Input block length in frames, set as the driver's preferred buffer in SetUp. Byte counts follow
// from it: two 24-bit channels give 6 bytes a frame and 384 a block.
const long kFrames = 64;
const double kRate = 48000;

// The driver types of the simulator's eight inputs: every width and both
// byte orders, integers and floats, a 32-bit container.
const long kInputTypes[8] = {16, 17, 18, 19, 20, 27, 1, 3};

// Channels 0 and 7 get 100 and 800 as first argument and 0 and 2.1 as phase. The formula takes
// numbers above 7 too, since some tests script 64 or 256 inputs.
KrSimSignal tone_of(long channel) {
    // Each input its own tone, and a phase so no two start alike.
    return ref::sine(100.0 * static_cast<double>(channel + 1), 0.9, 0.3 * static_cast<double>(channel));
}

// --- the conversion rules, modelled plainly ------------------------------------

bool is_float_type(long type) { return ref::is_float32(type) || ref::is_float64(type); }

// The sample's value as a double (floats) or its integer (others).
double float_value(long type, const std::vector<unsigned char>& bytes) {
    // Gathers the bytes with the least significant at bit 0. A big-endian type is read from its
    // end: bytes 12 34 (hex) give 34 at i = 0 and 12 at i = 1, shifted by 8, hence 0x1234. The
    // uint64_t cast is needed because b would otherwise be shifted as a 32-bit int.
    std::uint64_t raw = 0;
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = bytes[ref::is_big_endian(type) ? n - 1 - i : i];
        raw |= static_cast<std::uint64_t>(b) << (8 * i);
    }
    // Copying the bits reinterprets them without a numeric conversion, and widening float to
    // double on return is exact.
    if (ref::is_float32(type)) {
        const std::uint32_t bits = static_cast<std::uint32_t>(raw);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Whatever is not Float32 is read as a 64-bit double, so callers must check is_float_type
    // first, as word_of and append_sample do.
    double d;
    std::memcpy(&d, &raw, 8);
    return d;
}

// The 32-bit word of the 16-bit rule before its shift: integers
// left-justified, floats scaled by 2147483647.49999, saturated, truncated.
std::int64_t word_of(long type, const std::vector<unsigned char>& bytes) {
    if (is_float_type(type)) {
        const double x = float_value(type, bytes);
        // NaN has to be caught before the range tests: both comparisons are false for it, and
        // converting it to an integer is undefined.
        if (std::isnan(x)) return 0;
        if (x >= 1.0) return 2147483647;
        // Saturation is symmetric: -1.0 gives -2147483647, not the lowest 32-bit value, which only
        // integer samples can reach.
        if (x <= -1.0) return -2147483647;
        // Truncation is toward zero: 0.5 gives 1073741823.749995 and so 1073741823, and -0.5 gives
        // -1073741823. The later narrowing in append_sample rounds down instead, so -0.5 ends as
        // -16384 in 16 bits while 0.5 ends as 16383.
        return static_cast<std::int64_t>(std::trunc(x * 2147483647.49999));
    }
    std::uint64_t raw = 0;
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = bytes[ref::is_big_endian(type) ? n - 1 - i : i];
        raw |= static_cast<std::uint64_t>(b) << (8 * i);
    }
    // The mask keeps the low `bits` bits, which drops the unused upper part when the container is
    // wider than the sample. The subtraction then restores the sign: a 24-bit 0xFFFFFF is
    // 16777215, at least 2^23, so 2^24 is taken off and -1 remains.
    const int bits = ref::sample_bits(type);
    std::int64_t value = static_cast<std::int64_t>(raw & ((std::uint64_t{1} << bits) - 1));
    if (value >= (std::int64_t{1} << (bits - 1))) value -= std::int64_t{1} << bits;
    // Left-justifies into 32 bits, so a 24-bit -1 becomes -256. It multiplies because shifting a
    // negative value left is not defined in every C++ standard. `bits` must not exceed 32.
    return value * (std::int64_t{1} << (32 - bits));
}

// Appends the low `bytes` bytes, lowest first, and drops the rest. A negative number cast to
// uint64_t therefore comes out in two's complement at the wanted width: -2 in 3 bytes is FE FF FF.
void put_le(std::vector<unsigned char>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// Rounds toward minus infinity for a positive b, as an arithmetic right shift does, where plain
// division would round toward zero. For -1 / 65536 the quotient is 0 with remainder -1, so the
// result is -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

// Appends one output sample to the block, going through word_of for the integer formats. A format
// outside the four cases appends nothing, which shows up as a size mismatch in capture_and_check.
void append_sample(std::vector<unsigned char>& out, unsigned format, long type, const std::vector<unsigned char>& in) {
    const std::int64_t word = word_of(type, in);
    switch (format) {
        case KRASIO_FORMAT_INT16:
            // Keeps the top 16 bits of the word: 0x12345678 becomes 0x1234 and is stored as 34 12.
            put_le(out, static_cast<std::uint64_t>(floor_div(word, 65536)), 2);
            break;
        case KRASIO_FORMAT_INT24:
            // Keeps the top 24 bits: 0x12345678 becomes 0x123456 and is stored as 56 34 12.
            put_le(out, static_cast<std::uint64_t>(floor_div(word, 256)), 3);
            break;
        case KRASIO_FORMAT_INT32:
            put_le(out, static_cast<std::uint64_t>(word), 4);
            break;
        case KRASIO_FORMAT_FLOAT32: {
            // Floats as they are (Float64 rounded to nearest), integers word * 2^-31.
            const float f = is_float_type(type) ? static_cast<float>(float_value(type, in))
                                                : static_cast<float>(static_cast<double>(word) / 2147483648.0);
            // The float's bit pattern is written, not its value. For integers the division in
            // double is exact, so the cast to float was the only rounding.
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put_le(out, bits, 4);
            break;
        }
    }
}

// Anything but the 16-bit and 24-bit formats counts as 4 bytes, unknown values included.
std::size_t sample_bytes(unsigned format) { return format == KRASIO_FORMAT_INT16 ? 2 : format == KRASIO_FORMAT_INT24 ? 3 : 4; }

// --- the fixture ------------------------------------------------------------------

struct Received {
    // Copies of the delivered blocks in order of arrival, so index b belongs to switch b of a
    // capture that began with an empty list.
    std::vector<std::vector<unsigned char>> blocks;
    // How much collect copies from each block. The callback is told frames but not bytes, so run
    // sets this before the capture starts; left at 0, the copies would be empty.
    std::size_t bytes = 0;
    // Callbacks whose frame count was not kFrames. They are counted here and judged by
    // capture_and_check after the capture has stopped.
    long badFrames = 0;
    unsigned floatControl = 0;  // the control bits of MXCSR in the latest callback
};
// Global because collect is a plain function and is registered with a null context. SetUp and
// TearDown empty it, and a test that captures more than once must empty it in between.
Received received;

void collect(const unsigned char* block, long frames, void*) {
    if (frames != kFrames) ++received.badFrames;
    // The mask drops the six low exception flags, which ordinary arithmetic sets, and keeps the
    // exception masks, the rounding mode and the denormal settings.
    received.floatControl = _mm_getcsr() & 0xFFC0u;
    received.blocks.emplace_back(block, block + received.bytes);
}

// What Init's bytesPerBlock says, as a stream's info.
KRASIO_STREAM_INFO info_for(long bytesPerBlock) {
    // frequency stays 0, as Init's byte count says nothing about it and capture_and_check does not
    // read it.
    KRASIO_STREAM_INFO i{};
    i.size = sizeof(i);
    i.bytesPerBlock = static_cast<unsigned>(bytesPerBlock);
    // One sample set per frame: 128 bytes in 64 frames are 2 bytes a frame, a mono 16-bit stream.
    i.bytesPerFrame = static_cast<unsigned>(bytesPerBlock / kFrames);
    i.framesPerBlock = static_cast<unsigned>(kFrames);
    return i;
}

// A valid size with recognisable filler in the other fields, so a test can tell whether InitStream
// wrote to the record.
KRASIO_STREAM_INFO blank_info() {
    KRASIO_STREAM_INFO i{};
    i.size = sizeof(i);
    i.frequency = i.framesPerBlock = i.bytesPerFrame = i.bytesPerBlock = 0xEEEEEEEEu;
    return i;
}

// Fixture for a scripted device seen through a TKrAsio. A test edits the profile with script,
// loads the device with loaded, sets up a stream and then captures with run or capture_and_check,
// which step the simulated clock from the test.
class InitStream : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        list_sim(kSim, L"Sim", L"Sim");
        received = Received{};
        // Eight inputs of mixed types, each with its own tone; stepped clock.
        KrSimProfile p = profile(kSim);
        p.inputCount = 8;
        for (long c = 0; c < 8; ++c) {
            p.inputs[c].type = kInputTypes[c];
            p.signals[c] = tone_of(c);
        }
        // Makes the set-up choose blocks of kFrames, on which the expected sizes and collect's
        // frame check rest.
        p.bufferPreferred = kFrames;
        set_profile(kSim, p);
    }
    void TearDown() override {
        // The object goes first: a failed ASSERT can leave a capture open, and it must end before
        // the records and the simulator behind it are torn down.
        asio.reset();
        received = Received{};
        SimTest::TearDown();
    }
    // Reads the current profile, edits it and writes it back, so whatever the edit leaves alone
    // keeps its value from SetUp or an earlier script.
    void script(const std::function<void(KrSimProfile&)>& edit) {
        KrSimProfile p = profile(kSim);
        edit(p);
        set_profile(kSim, p);
    }
    // Gives the test a fresh object with the device loaded. The new object is built before the
    // assignment destroys an old one, so loops reset asio at the end of a round to avoid having
    // two at once.
    TKrAsio& loaded() {
        asio = std::make_unique<TKrAsio>(&LogCapture::callback);
        // EXPECT rather than ASSERT, because an ASSERT can only be used in a function returning
        // void.
        EXPECT_TRUE(asio->LoadDeviceByName(L"Sim"));
        // Log and journal are emptied after loading, so tests can count lines and compare whole
        // logs without the loading in them.
        LogCapture::clear();
        sim.ClearJournal();
        return *asio;
    }
    // Drives the stepped clock by `count` switches. The result is the number made, which run
    // compares with the number asked for.
    long step(long count) {
        const GUID id = class_id(kSim);
        return sim.Step(&id, 0, count, KRSIM_STEP_ALTERNATE);
    }
    long type_of(long channel) { return profile(kSim).inputs[channel].type; }
    // The block the stream must deliver for the switch at `position`.
    std::vector<unsigned char> expected_block(const KRASIO_STREAM_CONFIG& c, long long position) {
        // Builds the interleaved block: frames outside, channels inside, in the order of the
        // request and not of the driver. Channels {7, 0} give input 7 then input 0 for frame 0,
        // then both for frame 1. Channel numbers must lie within the scripted inputs, as they
        // index the profile directly.
        const KrSimProfile p = profile(kSim);
        std::vector<unsigned char> out;
        for (long k = 0; k < kFrames; ++k) {
            for (unsigned i = 0; i < c.channelCount; ++i) {
                const long channel = c.channels[i];
                const long type = p.inputs[channel].type;
                // Asks the reference for a single sample at position + k, so the model does not
                // depend on how the stream is cut into blocks.
                const std::vector<unsigned char> in = ref::block(p.signals[channel], type, kRate, position + k, 1);
                append_sample(out, c.format, type, in);
            }
        }
        return out;
    }
    // Starts the stream set up, makes `blocks` switches and stops.
    void run(const KRASIO_STREAM_INFO& info, long blocks) {
        // Must precede StartCapture, since collect uses it from the first callback on.
        received.bytes = info.bytesPerBlock;
        asio->SetCallback(&collect, nullptr);
        // A failed ASSERT leaves only this function, so callers wrap run in
        // ASSERT_NO_FATAL_FAILURE before they index the blocks.
        ASSERT_TRUE(asio->StartCapture());
        ASSERT_EQ(step(blocks), blocks);
        asio->StopCapture();
        // Holds only if received.blocks was empty at the start, since blocks of an earlier capture
        // would be counted too.
        ASSERT_EQ(received.blocks.size(), static_cast<std::size_t>(blocks));
    }
    // The same, checking every block against the model.
    void capture_and_check(const KRASIO_STREAM_CONFIG& c, const KRASIO_STREAM_INFO& info, long blocks) {
        ASSERT_NO_FATAL_FAILURE(run(info, blocks));
        EXPECT_EQ(received.badFrames, 0);
        for (long b = 0; b < blocks; ++b) {
            // Positions count from 0 for each capture: block 2 starts at frame 128.
            const std::vector<unsigned char> want = expected_block(c, b * kFrames);
            // Also keeps the comparison below in range, because the received copy has
            // info.bytesPerBlock bytes.
            ASSERT_EQ(want.size(), info.bytesPerBlock);
            const std::vector<unsigned char>& got = received.blocks[static_cast<std::size_t>(b)];
            // Finds the first differing byte so the message can name its place. With two 24-bit
            // channels, byte 16 is frame 16 / 6 = 2 and channel (16 % 6) / 3 = 1, which is the
            // place in the request and not the driver's channel number.
            std::size_t at = 0;
            while (at < want.size() && got[at] == want[at]) ++at;
            ASSERT_EQ(at, want.size()) << "block " << b << " differs first at byte " << at << " (frame "
                                       << at / info.bytesPerFrame << ", channel "
                                       << (at % info.bytesPerFrame) / sample_bytes(c.format) << ")";
        }
    }
    std::unique_ptr<TKrAsio> asio;
};

// --- arguments ----------------------------------------------------------------------

TEST_F(InitStream, RefusesBadArgumentsSayingWhyAndTouchingNothing) {
    // Each case edits a good request; `driver` says whether the driver was
    // asked anything before the refusal (only for what only it can tell).
    struct Case {
        const char* what;
        // Takes the pointers by reference, so a case can null them or point them at another record
        // as well as change fields.
        std::function<void(KRASIO_STREAM_CONFIG*&, KRASIO_STREAM_INFO*&)> edit;
        // The reason alone; the check puts the function's \"Exit with false, \" in front of it.
        const wchar_t* error;
        bool driver;
    };
    // Static, so that the lambda using it needs no capture and the record outlives the lambda's
    // call, as config points at it afterwards.
    static unsigned char larger[sizeof(KRASIO_STREAM_CONFIG) + 16];
    const std::vector<Case> cases = {
        {"null config", [](KRASIO_STREAM_CONFIG*& c, KRASIO_STREAM_INFO*&) { c = nullptr; },
         L"no stream configuration (config is null)", false},
        {"null info", [](KRASIO_STREAM_CONFIG*&, KRASIO_STREAM_INFO*& i) { i = nullptr; },
         L"nowhere to report the stream (info is null)", false},
        {"config size 0", [](KRASIO_STREAM_CONFIG*& c, KRASIO_STREAM_INFO*&) { c->size = 0; },
         L"config->size 0 is below sizeof(KRASIO_STREAM_CONFIG), 272", false},
        {"config size one short", [](KRASIO_STREAM_CONFIG*& c, KRASIO_STREAM_INFO*&) { c->size = sizeof(*c) - 1; },
         L"config->size 271 is below sizeof(KRASIO_STREAM_CONFIG), 272", false},
        {"config size beyond any version", [](KRASIO_STREAM_CONFIG*& c, KRASIO_STREAM_INFO*&) { c->size = 0xCCCCCCCCu; },
         L"config->size 3435973836 is above 4096 bytes", false},
        {"a later version's field set",
         [](KRASIO_STREAM_CONFIG*& c, KRASIO_STREAM_INFO*&) {
             // Zeroed first, so that the byte set below is the only non-zero one past the known
             // record.
             std::memset(larger, 0, sizeof(larger));
             std::memcpy(larger, c, sizeof(*c));
             // Byte 272 + 5 = 277, the offset the expected message names, in a record of 272 + 16
             // = 288 bytes.
             larger[sizeof(*c) + 5] = 1;
             // From here c is the enlarged record, so the size is written there. The copy above
             // had to be made while c still pointed at the original.
             c = reinterpret_cast<KRASIO_STREAM_CONFIG*>(larger);
             c->size = sizeof(larger);
         },
         L"config->size 288 holds fields this version does not know (byte 277 is not 0)", false},
        {"info size 0", [](KRASIO_STREAM_CONFIG*&, KRASIO_STREAM_INFO*& i) { i->size = 0; },
         L"info->size 0 is below sizeof(KRASIO_STREAM_INFO), 20", false},
        {"info size one short", [](KRASIO_STREAM_CONFIG*&, KRASIO_STREAM_INFO*& i) { i->size = 19; },
         L"info->size 19 is below sizeof(KRASIO_STREAM_INFO), 20", false},
        {"format 0", [](KRASIO_STREAM_CONFIG*& c, KRASIO_STREAM_INFO*&) { c->format = 0; },
         L"unknown sample format 0 (KRASIO_FORMAT_INT16, _INT24, _INT32 or _FLOAT32: 1 to 4)", false},
        {"format 5", [](KRASIO_STREAM_CONFIG*& c, KRASIO_STREAM_INFO*&) { c->format = 5; },
         L"unknown sample format 5 (KRASIO_FORMAT_INT16, _INT24, _INT32 or _FLOAT32: 1 to 4)", false},
        {"no channels", [](KRASIO_STREAM_CONFIG*& c, KRASIO_STREAM_INFO*&) { c->channelCount = 0; },
         L"channelCount 0 is not 1 to 64", false},
        {"65 channels", [](KRASIO_STREAM_CONFIG*& c, KRASIO_STREAM_INFO*&) { c->channelCount = 65; },
         L"channelCount 65 is not 1 to 64", false},
        {"a huge count", [](KRASIO_STREAM_CONFIG*& c, KRASIO_STREAM_INFO*&) { c->channelCount = 0xFFFFFFFFu; },
         L"channelCount 4294967295 is not 1 to 64", false},
        {"a negative channel", [](KRASIO_STREAM_CONFIG*& c, KRASIO_STREAM_INFO*&) { c->channels[1] = -1; },
         L"channels[1] is -1: input channels are numbered from 0", false},
        {"a channel the device lacks", [](KRASIO_STREAM_CONFIG*& c, KRASIO_STREAM_INFO*&) { c->channels[2] = 8; },
         L"channels[2] is 8: the device has 8 inputs (0 to 7)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object with an empty log and journal for each case, so the counts below belong
        // to that case alone.
        loaded();
        // Rebuilt every round because the edits write into it; only the edited part can then be
        // the cause of the refusal.
        KRASIO_STREAM_CONFIG good = stream_config(KRASIO_FORMAT_INT24, {0, 1, 2});
        KRASIO_STREAM_INFO info = blank_info();
        KRASIO_STREAM_CONFIG* config = &good;
        KRASIO_STREAM_INFO* out = &info;
        c.edit(config, out);
        EXPECT_FALSE(asio->InitStream(config, out));
        EXPECT_TRUE(LogCapture::contains(std::wstring(L"TKrAsio::InitStream Exit with false, ") + c.error))
            << narrow(LogCapture::texts().back());
        // Counted before StartCapture is called, as that adds a refusal of its own to the log.
        EXPECT_EQ(LogCapture::matching(L"Exit with false").size(), 1u) << "one refusal, the reason in it";
        // Only a channel number past the last input needs the driver, which alone knows how many
        // there are. The other cases must be refused from the arguments.
        EXPECT_EQ(journal_lines("init ").size(), c.driver ? 1u : 0u) << "the driver is asked only when it must answer";
        EXPECT_TRUE(journal_lines("createBuffers").empty());
        EXPECT_EQ(info.frequency, 0xEEEEEEEEu) << "info is left alone on failure";
        EXPECT_EQ(info.bytesPerBlock, 0xEEEEEEEEu);
        // A refused set-up must leave the object uninitialised, not half ready to start.
        EXPECT_FALSE(asio->StartCapture());
        EXPECT_TRUE(LogCapture::contains(L"TKrAsio::StartCapture Exit with false, device not initialized"));
        asio.reset();
    }
}

TEST_F(InitStream, ALaterVersionsRecordWithItsNewFieldsUnsetIsAccepted) {
    loaded();
    // The 32 extra bytes are zero, which stands for unset fields. This is the counterpart of the
    // refused record with a single non-zero byte.
    unsigned char larger[sizeof(KRASIO_STREAM_CONFIG) + 32] = {};
    const KRASIO_STREAM_CONFIG good = stream_config(KRASIO_FORMAT_INT16, {4});
    std::memcpy(larger, &good, sizeof(good));
    reinterpret_cast<KRASIO_STREAM_CONFIG*>(larger)->size = sizeof(larger);
    // And a larger info record: the fields this version knows are filled,
    // the rest is the host's.
    unsigned char infoBytes[sizeof(KRASIO_STREAM_INFO) + 8];
    // A filler other than 0, so that both clearing and overwriting the tail would show.
    std::memset(infoBytes, 0xAB, sizeof(infoBytes));
    reinterpret_cast<KRASIO_STREAM_INFO*>(infoBytes)->size = sizeof(infoBytes);
    ASSERT_TRUE(asio->InitStream(reinterpret_cast<KRASIO_STREAM_CONFIG*>(larger), reinterpret_cast<KRASIO_STREAM_INFO*>(infoBytes)));
    KRASIO_STREAM_INFO info;
    std::memcpy(&info, infoBytes, sizeof(info));
    // size is the host's input and must come back as given, not as the library's own record size.
    EXPECT_EQ(info.size, sizeof(infoBytes));
    EXPECT_EQ(info.frequency, 48000u);
    EXPECT_EQ(info.framesPerBlock, static_cast<unsigned>(kFrames));
    EXPECT_EQ(info.bytesPerFrame, 2u);
    EXPECT_EQ(info.bytesPerBlock, 2u * kFrames);
    // The 8 bytes past the known record must still hold the filler.
    for (std::size_t i = sizeof(KRASIO_STREAM_INFO); i < sizeof(infoBytes); ++i) EXPECT_EQ(infoBytes[i], 0xAB) << i;
}

TEST_F(InitStream, WithoutADeviceItFailsAndClearsTheDataCallback) {
    // Built directly, because loaded() would also load the device.
    asio = std::make_unique<TKrAsio>(&LogCapture::callback);
    KRASIO_STREAM_CONFIG c = stream_config(KRASIO_FORMAT_INT32, {0});
    KRASIO_STREAM_INFO info = blank_info();
    EXPECT_FALSE(asio->InitStream(&c, &info));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::InitStream Exit with false, no device loaded"));
}

TEST_F(InitStream, AChannelTypeWithoutConversionLeavesNoBuffersBehind) {
    script([](KrSimProfile& p) { p.inputs[5].type = 32; });  // DSD
    loaded();
    // Channel 0 can be converted and channel 5 cannot, so the failure comes after the driver has
    // created buffers, and they must be given back.
    KRASIO_STREAM_CONFIG c = stream_config(KRASIO_FORMAT_INT24, {0, 5});
    KRASIO_STREAM_INFO info = blank_info();
    EXPECT_FALSE(asio->InitStream(&c, &info));
    // The end of the log in order: the unusable type is reported, then the buffers are disposed
    // of, then both functions fail. Driver names count from 1, hence 'In 6' for channel 5.
    const std::vector<LogLine> tail = {
        {0, L"TKrAsio::create_asio_buffers Channel 5: 'In 6', isInput 1, type 32, group 0"},
        {2, L"TKrAsio::create_asio_buffers Channel 5: sample type 32 cannot be converted to 24-bit PCM"},
        {1, L"TKrAsio::create_asio_buffers Dispose buffers"},
        {2, L"TKrAsio::create_asio_buffers Exit with false"},
        {2, L"TKrAsio::InitStream Exit with false, create_asio_buffers failed"},
    };
    const std::vector<LogLine> lines = LogCapture::lines();
    // Guards the iterator arithmetic below, which would step before the beginning of a shorter
    // log.
    ASSERT_GE(lines.size(), tail.size());
    EXPECT_EQ(std::vector<LogLine>(lines.end() - static_cast<long>(tail.size()), lines.end()), tail);
    EXPECT_EQ(journal_lines("disposeBuffers").size(), 1u);
}

// 64 channels of 32-bit samples at the largest block the library takes
// would be 2^32 bytes: refused before any buffer exists.
TEST_F(InitStream, ABlockBeyond32BitsOfBytesIsRefused) {
    script([](KrSimProfile& p) {
        p.inputCount = 64;
        for (long c = 0; c < 64; ++c) p.inputs[c].type = 19;
        p.rawBufferSize = 1;
        // 2^24 frames of 64 channels at 4 bytes each are 16777216 * 256 = 2^32 bytes, one more
        // than an unsigned 32-bit bytesPerBlock can hold.
        p.rawBufferMin = p.rawBufferMax = p.rawBufferPreferred = 1L << 24;
        p.rawBufferGranularity = 0;
    });
    loaded();
    std::vector<int> all;
    for (int c = 0; c < 64; ++c) all.push_back(c);
    KRASIO_STREAM_CONFIG c = stream_config(KRASIO_FORMAT_FLOAT32, all);
    KRASIO_STREAM_INFO info = blank_info();
    EXPECT_FALSE(asio->InitStream(&c, &info));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::InitStream Exit with false, a block of 16777216 frames of 256 bytes "
                                     L"would take 4294967296 bytes, more than 32 bits hold"));
    EXPECT_TRUE(journal_lines("createBuffers").empty());
}

// --- what comes out -------------------------------------------------------------------

struct LayoutCase {
    unsigned format;
    // Input channels in the order they must appear in a frame.
    std::vector<int> channels;
};

// Format and channel count make up the test name, and gtest requires names to be unique within a
// suite. A second layout with the same format and count would clash. The format indexes the table,
// so it must be 1 to 4.
std::string layout_name(const ::testing::TestParamInfo<LayoutCase>& info) {
    static const char* const names[] = {"", "Int16", "Int24", "Int32", "Float32"};
    return std::string(names[info.param.format]) + "_" + std::to_string(info.param.channels.size()) + "channels";
}

// Adds the layout parameter to the fixture, so the parameterised test shares its set-up and
// helpers.
class EveryFormat : public InitStream, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(EveryFormat, DeliversTheChannelsInOrderAndExactly) {
    const LayoutCase& lc = GetParam();
    loaded();
    const KRASIO_STREAM_CONFIG c = stream_config(lc.format, lc.channels);
    KRASIO_STREAM_INFO info = blank_info();
    ASSERT_TRUE(asio->InitStream(&c, &info));
    // Eight 24-bit channels make 24 bytes a frame and 1536 a block.
    const unsigned frameBytes = static_cast<unsigned>(lc.channels.size() * sample_bytes(lc.format));
    EXPECT_EQ(info.frequency, 48000u);
    EXPECT_EQ(info.framesPerBlock, static_cast<unsigned>(kFrames));
    EXPECT_EQ(info.bytesPerFrame, frameBytes);
    EXPECT_EQ(info.bytesPerBlock, frameBytes * kFrames);
    capture_and_check(c, info, 6);
}

// 1, 2 and 8 channels in an order that is not the driver's, so every
// channel's place shows; the eight cover every kind of driver type.
INSTANTIATE_TEST_SUITE_P(
    Stream, EveryFormat,
    ::testing::Values(LayoutCase{KRASIO_FORMAT_INT16, {5}}, LayoutCase{KRASIO_FORMAT_INT16, {6, 1}},
                      LayoutCase{KRASIO_FORMAT_INT16, {7, 0, 3, 2, 5, 4, 1, 6}}, LayoutCase{KRASIO_FORMAT_INT24, {2}},
                      LayoutCase{KRASIO_FORMAT_INT24, {4, 1}}, LayoutCase{KRASIO_FORMAT_INT24, {7, 0, 3, 2, 5, 4, 1, 6}},
                      LayoutCase{KRASIO_FORMAT_INT32, {2}}, LayoutCase{KRASIO_FORMAT_INT32, {3, 0}},
                      LayoutCase{KRASIO_FORMAT_INT32, {7, 0, 3, 2, 5, 4, 1, 6}}, LayoutCase{KRASIO_FORMAT_FLOAT32, {4}},
                      LayoutCase{KRASIO_FORMAT_FLOAT32, {3, 7}},
                      LayoutCase{KRASIO_FORMAT_FLOAT32, {7, 0, 3, 2, 5, 4, 1, 6}}),
    layout_name);

// A driver calling the switch with every floating-point exception unmasked
// and rounding toward zero: every format still converts exactly, nothing
// faults, and the driver's thread gets its own settings back.
TEST_F(InitStream, TheDriversFloatingPointStateChangesNothingAndComesBack) {
    // In MXCSR 0x6000 sets both rounding bits, which is toward zero, and leaves the six exception
    // mask bits clear, so an inexact result would already trap.
    script([](KrSimProfile& p) { p.switchFloatState = 0x6000; });
    for (const unsigned format : {KRASIO_FORMAT_INT16, KRASIO_FORMAT_INT24, KRASIO_FORMAT_INT32, KRASIO_FORMAT_FLOAT32}) {
        SCOPED_TRACE("format " + std::to_string(format));
        // The formats share one test, so blocks of the previous round have to go before run counts
        // again.
        received = Received{};
        loaded();
        const KRASIO_STREAM_CONFIG c = stream_config(format, {7, 0, 3, 2, 5, 4, 1, 6});
        KRASIO_STREAM_INFO info = blank_info();
        ASSERT_TRUE(asio->InitStream(&c, &info));
        capture_and_check(c, info, 6);
        // Shows that the driver's settings are back before the data callback runs, not only when
        // the switch returns.
        EXPECT_EQ(received.floatControl, 0x6000u) << "the data callback runs under the driver's settings";
        KrSimClockInfo clock{};
        const GUID id = class_id(kSim);
        ASSERT_EQ(sim.Clock(&id, &clock), 1);
        // Covers the return to the driver, which collect cannot see from inside the callback.
        EXPECT_EQ(clock.floatStateChanged, 0);
        asio.reset();
    }
}

TEST_F(InitStream, AChannelAskedForTwiceHasOneBufferAndBothPlaces) {
    loaded();
    const KRASIO_STREAM_CONFIG c = stream_config(KRASIO_FORMAT_INT32, {3, 1, 1, 3});
    KRASIO_STREAM_INFO info = blank_info();
    ASSERT_TRUE(asio->InitStream(&c, &info));
    // Duplicates are dropped in order of first appearance: {3, 1, 1, 3} asks the driver for inputs
    // 3 and 1 only.
    EXPECT_EQ(journal_lines("createBuffers"),
              std::vector<std::string>{"createBuffers count=2 size=64 channels=in3,in1"});
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::create_asio_buffers asioData.inputBuffers 2"));
    capture_and_check(c, info, 4);
    const std::vector<unsigned char>& block = received.blocks[1];
    for (long k = 0; k < kFrames; ++k) {
        // A frame is four 4-byte samples. Offsets 0 and 12 are both channel 3, offsets 4 and 8
        // both channel 1.
        EXPECT_EQ(std::memcmp(&block[k * 16], &block[k * 16 + 12], 4), 0) << "frame " << k;
        EXPECT_EQ(std::memcmp(&block[k * 16 + 4], &block[k * 16 + 8], 4), 0) << "frame " << k;
    }
}

// The probe lists 128 channels at most; a stream takes any the driver has.
TEST_F(InitStream, ChannelsBeyondTheProbesReachAreCaptured) {
    script([](KrSimProfile& p) {
        p.inputCount = 256;
        for (long c = 0; c < 256; ++c) {
            p.inputs[c].type = 18;
            p.signals[c] = tone_of(c);
        }
    });
    loaded();
    // Includes 255, the last of the 256 inputs, and puts the low channel last so that the order
    // shows too.
    const KRASIO_STREAM_CONFIG c = stream_config(KRASIO_FORMAT_INT24, {200, 255, 0});
    KRASIO_STREAM_INFO info = blank_info();
    ASSERT_TRUE(asio->InitStream(&c, &info));
    capture_and_check(c, info, 3);
}

TEST_F(InitStream, SixtyFourChannelsEachInItsPlace) {
    script([](KrSimProfile& p) {
        p.inputCount = 64;
        for (long c = 0; c < 64; ++c) {
            // The eight types repeat, so neighbouring places in a frame need different
            // conversions.
            p.inputs[c].type = kInputTypes[c % 8];
            p.signals[c] = tone_of(c);
        }
    });
    loaded();
    // Reversed, because in the driver's own order a library that ignored the requested places
    // would still pass.
    std::vector<int> reversed;
    for (int c = 63; c >= 0; --c) reversed.push_back(c);
    const KRASIO_STREAM_CONFIG c = stream_config(KRASIO_FORMAT_FLOAT32, reversed);
    KRASIO_STREAM_INFO info = blank_info();
    ASSERT_TRUE(asio->InitStream(&c, &info));
    EXPECT_EQ(info.bytesPerBlock, 64u * 4u * kFrames);
    capture_and_check(c, info, 3);
}

// The driver's own clock thread, running free, with 64 channels: every
// block arrives, in order.
std::atomic<long> freeBlocks{0};
// Runs on the driver's thread while the test polls, hence the atomic. It only counts; the contents
// are not compared here.
void count_block(const unsigned char*, long, void*) { freeBlocks.fetch_add(1); }

TEST_F(InitStream, AFreeRunningClockDeliversEveryBlockOfSixtyFourChannels) {
    const struct {
        long type;
        unsigned format;
    } cases[] = {{18, KRASIO_FORMAT_INT24}, {18, KRASIO_FORMAT_FLOAT32}, {19, KRASIO_FORMAT_INT24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", format " << c.format);
        // A static local can be read by the lambda without a capture. It is assigned on a line of
        // its own because an initialiser would run only in the first round.
        static long type;
        type = c.type;
        script([](KrSimProfile& p) {
            p.inputCount = 64;
            for (long i = 0; i < 64; ++i) p.inputs[i].type = type;
            p.bufferPreferred = 256;
            p.clockMode = KRSIM_CLOCK_FREE;
            // The clock ends by itself after 2000 switches, which lets the final check demand an
            // exact count.
            p.freeRunLimit = 2000;
        });
        loaded();
        std::vector<int> all;
        for (int i = 0; i < 64; ++i) all.push_back(i);
        const KRASIO_STREAM_CONFIG config = stream_config(c.format, all);
        KRASIO_STREAM_INFO info = blank_info();
        ASSERT_TRUE(asio->InitStream(&config, &info));
        // Cleared before the start, as the clock runs by itself from then on and a later reset
        // could lose blocks.
        freeBlocks = 0;
        asio->SetCallback(&count_block, nullptr);
        ASSERT_TRUE(asio->StartCapture());
        // An EXPECT, so that after a timeout the capture is still stopped and the object released.
        EXPECT_TRUE(wait_until([] { return freeBlocks.load() >= 2000; }, 30000)) << freeBlocks.load() << " blocks";
        asio->StopCapture();
        // Read after the stop, and as an equality: it catches surplus blocks as well as lost ones,
        // where the wait only needs at least 2000.
        EXPECT_EQ(freeBlocks.load(), 2000);
        asio.reset();
    }
}

TEST_F(InitStream, SuccessfulSetUpLogsEachStep) {
    loaded();
    // The repeated channel 2 separates the two counts in the log: 3 channels in the stream but 2
    // input buffers, with channel 2 described once.
    const KRASIO_STREAM_CONFIG c = stream_config(KRASIO_FORMAT_INT24, {2, 0, 2});
    KRASIO_STREAM_INFO info = blank_info();
    ASSERT_TRUE(asio->InitStream(&c, &info));
    const std::vector<LogLine> expected = {
        {0, L"TKrAsio::InitStream Enter"},
        {0, L"TKrAsio::init_asio_static_data Enter, frequency 48000"},
        {0, L"TKrAsio::init_asio_static_data ASIOGetChannels (inputs: 8, outputs: 2)"},
        {0, L"TKrAsio::init_asio_static_data ASIOGetBufferSize (min: 64, max: 2048, preferred: 64, granularity: -1)"},
        {0, L"TKrAsio::init_asio_static_data ASIOOutputReady Supported"},
        {0, L"TKrAsio::init_asio_static_data Exit with true"},
        {0, L"TKrAsio::create_asio_buffers Enter channels 2, 0, 2"},
        {0, L"TKrAsio::create_asio_buffers 3 channels of 24-bit PCM"},
        {0, L"TKrAsio::create_asio_buffers asioData.inputBuffers 2"},
        {0, L"TKrAsio::create_asio_buffers ASIOCreateBuffers OK"},
        {0, L"TKrAsio::create_asio_buffers Channel 2: 'In 3', isInput 1, type 18, group 0"},
        {0, L"TKrAsio::create_asio_buffers Channel 0: 'In 1', isInput 1, type 16, group 0"},
        {0, L"TKrAsio::create_asio_buffers ASIOGetLatencies (input: 256, output: 256)"},
        {0, L"TKrAsio::create_asio_buffers Exit with true"},
        {0, L"TKrAsio::init_buffers Enter"},
        {0, L"TKrAsio::init_buffers Exit"},
        {0, L"TKrAsio::InitStream Exit with true"},
    };
    // Compares the whole log since loading, so an added, missing or reordered line in the set-up
    // fails this test.
    EXPECT_EQ(LogCapture::lines(), expected);
}

TEST_F(InitStream, TheRateIsNegotiatedAsInitsAndReported) {
    script([](KrSimProfile& p) {
        p.rateCount = 2;
        p.rates[0] = 44100;
        p.rates[1] = 96000;
    });
    loaded();
    // 50000 is not among the supported rates. The expected result is 96000 although 44100 is
    // nearer, so the choice is not by distance.
    const KRASIO_STREAM_CONFIG c = stream_config(KRASIO_FORMAT_INT16, {0}, 50000);
    KRASIO_STREAM_INFO info = blank_info();
    ASSERT_TRUE(asio->InitStream(&c, &info));
    EXPECT_EQ(info.frequency, 96000u);
    EXPECT_EQ(c.frequency, 50000u) << "the host's record is only read";
    EXPECT_EQ(journal_lines("setSampleRate"), std::vector<std::string>{"setSampleRate rate=96000"});
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::init_asio_static_data Found supported frequency 96000"));
}

// A driver handing out a null half: that switch's block is silent and
// says so, the next ones are whole again.
TEST_F(InitStream, ANullDriverHalfGivesASilentBlockAndCaptureGoesOn) {
    script([](KrSimProfile& p) {
        p.nullHalfChannel = 3;
        // The mask has one bit per half, so 2 selects half 1. Three alternating switches use
        // halves 0, 1 and 0, which makes the middle block the silent one.
        p.nullHalfMask = 2;  // half 1
    });
    loaded();
    const KRASIO_STREAM_CONFIG c = stream_config(KRASIO_FORMAT_INT24, {0, 3});
    KRASIO_STREAM_INFO info = blank_info();
    ASSERT_TRUE(asio->InitStream(&c, &info));
    // run instead of capture_and_check, because the middle block is meant to differ from the
    // model.
    ASSERT_NO_FATAL_FAILURE(run(info, 3));
    EXPECT_EQ(received.blocks[0], expected_block(c, 0));
    // The whole block is zero, channel 0 included, although only channel 3 had no buffer.
    EXPECT_EQ(received.blocks[1], std::vector<unsigned char>(info.bytesPerBlock, 0));
    // The silent block still takes up its 64 frames: the third one continues at position 128.
    EXPECT_EQ(received.blocks[2], expected_block(c, 2 * kFrames));
    EXPECT_EQ(LogCapture::matching(L"TKrAsio::bufferSwitchTimeInfo leftBuf == NULL || rightBuf == NULL, clear buffer").size(),
              1u);
}

// The switches of a stream keep the clock reports.
TEST_F(InitStream, ClockJumpsAreCountedOnAStream) {
    script([](KrSimProfile& p) {
        p.positionFault = KRSIM_POSITION_SHIFT;
        p.positionFaultSwitch = 2;
        p.positionFrames = 10;
    });
    loaded();
    const KRASIO_STREAM_CONFIG c = stream_config(KRASIO_FORMAT_FLOAT32, {1, 2, 3});
    KRASIO_STREAM_INFO info = blank_info();
    ASSERT_TRUE(asio->InitStream(&c, &info));
    ASSERT_NO_FATAL_FAILURE(run(info, 4));
    KRASIO_CLOCK_JUMPS jumps{};
    ASSERT_EQ(asio->GetClockJumps(&jumps), 0);
    // Four switches with one scripted fault must count one jump of 10 frames, so the switches
    // after it must not be counted again.
    EXPECT_EQ(jumps.jumps, 1u);
    EXPECT_EQ(jumps.framesSkipped, 10);
}

// --- set-ups in a row -----------------------------------------------------------------

TEST_F(InitStream, AgainOnTheSameStreamSucceedsAndOnAnotherFails) {
    loaded();
    const KRASIO_STREAM_CONFIG c = stream_config(KRASIO_FORMAT_INT32, {1, 0});
    KRASIO_STREAM_INFO first = blank_info();
    ASSERT_TRUE(asio->InitStream(&c, &first));
    // Cleared after the first set-up, so that the empty journal below proves the later calls did
    // not reach the driver.
    sim.ClearJournal();
    LogCapture::clear();

    KRASIO_STREAM_INFO again = blank_info();
    EXPECT_TRUE(asio->InitStream(&c, &again));
    // Both records began as the same filler, so equal bytes mean the repeated call reported
    // everything the first did.
    EXPECT_EQ(std::memcmp(&again, &first, sizeof(again)), 0);
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::InitStream Exit with true, already initialized"));

    // These differ from the running stream in one respect each: the format, the order of the same
    // channels, and the number of channels.
    const KRASIO_STREAM_CONFIG others[] = {stream_config(KRASIO_FORMAT_INT24, {1, 0}), stream_config(KRASIO_FORMAT_INT32, {0, 1}),
                                           stream_config(KRASIO_FORMAT_INT32, {1, 0, 1})};
    for (const KRASIO_STREAM_CONFIG& other : others) {
        KRASIO_STREAM_INFO info = blank_info();
        EXPECT_FALSE(asio->InitStream(&other, &info));
        EXPECT_EQ(info.bytesPerBlock, 0xEEEEEEEEu);
    }
    EXPECT_EQ(LogCapture::matching(L"TKrAsio::InitStream Exit with false, already initialized for another stream "
                                   L"(StopCapture first)")
                  .size(),
              3u);
    EXPECT_TRUE(journal().empty()) << "the driver was not asked anything";

    // After a stop the other stream is set up, afresh.
    asio->StopCapture();
    KRASIO_STREAM_INFO info = blank_info();
    ASSERT_TRUE(asio->InitStream(&others[2], &info));
    // Three places of 4 bytes, though only two distinct channels are read.
    EXPECT_EQ(info.bytesPerFrame, 12u);
    capture_and_check(others[2], info, 2);
}

TEST_F(InitStream, InitsStreamIsTheSixteenBitStreamOfItsChannels) {
    loaded();
    unsigned int rate = 48000;
    long bytes = 0;
    ASSERT_TRUE(asio->Init(2, 3, rate, &bytes));
    const KRASIO_STREAM_CONFIG same = stream_config(KRASIO_FORMAT_INT16, {2, 3});
    KRASIO_STREAM_INFO info = blank_info();
    // Init(2, 3) and a 16-bit request for {2, 3} count as the same stream, so this call succeeds
    // without a stop in between.
    EXPECT_TRUE(asio->InitStream(&same, &info));
    EXPECT_EQ(info.bytesPerBlock, static_cast<unsigned>(bytes));
    EXPECT_EQ(info.bytesPerFrame, 4u);
    const KRASIO_STREAM_CONFIG mono = stream_config(KRASIO_FORMAT_INT16, {2});
    // This refusal passes the same info record, and the capture below still uses it: it relies on
    // a failed call leaving the record as it was.
    EXPECT_FALSE(asio->InitStream(&mono, &info));
    // The same blocks as InitStream's stream of those channels.
    capture_and_check(same, info, 4);
}

// A stream and then Init: Init's 16-bit stream is back in full, texts
// and blocks, and the stream again after it.
TEST_F(InitStream, InitAfterAStreamIsInitAsBefore) {
    loaded();
    const KRASIO_STREAM_CONFIG wide = stream_config(KRASIO_FORMAT_FLOAT32, {7, 6, 5, 4});
    KRASIO_STREAM_INFO info = blank_info();
    ASSERT_TRUE(asio->InitStream(&wide, &info));
    capture_and_check(wide, info, 2);
    // run expects exactly its own number of blocks, so the two captured above are removed first.
    received = Received{};

    // Drops the stream's messages, so the texts checked below can only come from Init.
    LogCapture::clear();
    unsigned int rate = 48000;
    long bytes = 0;
    // A right channel of -1 asks for mono, so a block is 2 bytes times 64 frames, 128 in all.
    // capture_and_check has already stopped the earlier stream.
    ASSERT_TRUE(asio->Init(1, -1, rate, &bytes));
    EXPECT_EQ(bytes, 2 * kFrames);
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::create_asio_buffers Enter leftChannel 1, rightChannel -1"));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::create_asio_buffers Mono mode"));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::Init Exit with true"));
    // Init reports only a byte count, so info_for supplies the record the check needs, and the
    // blocks are compared with the 16-bit model of channel 1.
    capture_and_check(stream_config(KRASIO_FORMAT_INT16, {1}), info_for(bytes), 3);
}

}  // namespace
}  // namespace krasio::test
