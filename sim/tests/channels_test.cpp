// Inputs with a tone and a sample type of their own, set up through the
// registry (ChannelTones, ChannelTypes): the profile they give, the bytes a
// host finds in the buffers, the frequency each channel carries, and the
// values the driver refuses.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "krsim_reference.h"
#include "registry_fixture.h"

namespace krsim::test {
namespace {

using namespace krasio;
namespace ref = krsim::reference;

// Every sample type of the driver interface; the DSD ones carry no tone.
const long kEveryType[] = {16, 17, 18, 19, 20, 24, 25, 26, 27, 0, 1, 2, 3, 4, 8, 9, 10, 11, 32, 33, 40};
// Same codes in the same order as kEveryType. Input c gets item c of the list, so all three lists
// must stay parallel: a type added to one goes at the same place in the others.
const wchar_t kEveryTypeByCode[] = L"16,17,18,19,20,24,25,26,27,0,1,2,3,4,8,9,10,11,32,33,40";
// The mixed case is deliberate, as the parser compares names without regard to case. At 221
// characters the list stays under the 254 the registry reader takes; a longer one would be refused
// before any item is parsed.
const wchar_t kEveryTypeByName[] =
    L"Int16LSB,int24lsb,INT32LSB,Float32LSB,Float64LSB,Int32LSB16,Int32LSB18,Int32LSB20,Int32LSB24,"
    L"Int16MSB,Int24MSB,Int32MSB,Float32MSB,Float64MSB,Int32MSB16,Int32MSB18,Int32MSB20,Int32MSB24,"
    L"DSDInt8LSB1,DSDInt8MSB1,DSDInt8NER8";
// 21 types. It also serves as the number of inputs, so it must not exceed KRSIM_MAX_CHANNELS.
constexpr long kTypeCount = static_cast<long>(sizeof kEveryType / sizeof kEveryType[0]);
// level() and the expected blocks assume this rate, and capture() never sets one. Each test that
// captures therefore writes Rates as the single value 48000, which also makes it the initial rate.
constexpr double kRate = 48000;

bool is_dsd(long type) { return type == 32 || type == 33 || type == 40; }

// The real value one sample holds, read back from its bytes: integers
// scaled by 2^(B-1) - 1, as the generator scales them.
double decode(long type, const unsigned char* bytes) {
    // The bytes are gathered least significant first, whatever their order in memory. For three
    // big-endian bytes 12 34 56 (hex), i = 0 takes the last one, and the word becomes 0x123456.
    const int n = ref::bytes_per_sample(type);
    std::uint64_t word = 0;
    for (int i = 0; i < n; ++i)
        word |= static_cast<std::uint64_t>(bytes[ref::is_big_endian(type) ? n - 1 - i : i]) << (8 * i);
    if (ref::is_float32(type)) {
        // The bit pattern is copied, not the number: a plain cast of the word to float would
        // convert the integer value instead.
        const auto low = static_cast<std::uint32_t>(word);
        float f;
        std::memcpy(&f, &low, sizeof f);
        return f;
    }
    if (ref::is_float64(type)) {
        double d;
        std::memcpy(&d, &word, sizeof d);
        return d;
    }
    // Shifting left drops whatever lies above the B bits and puts their sign bit at bit 63;
    // shifting back right spreads the sign. With 24 bits, 0xFFFFFF becomes -1 and 0x7FFFFF becomes
    // 8388607, which the division below turns into 1.0.
    const int bits = ref::sample_bits(type);
    const auto value = static_cast<std::int64_t>(word << (64 - bits)) >> (64 - bits);  // the low B bits, signed
    return static_cast<double>(value) / (std::ldexp(1.0, bits - 1) - 1);
}

// Strength of frequency f in x (Hann window).
double level(const std::vector<double>& x, double f) {
    const double pi = 3.141592653589793;
    // The signal is correlated with a cosine and a sine at f, so the phase of the tone does not
    // matter. The sum is not divided by the length, so results compare only between frequencies of
    // the same x.
    double re = 0, im = 0;
    const double n = static_cast<double>(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        // The window keeps a tone that does not fit a whole number of periods from leaking into
        // its neighbours. Over 4096 samples the main lobe reaches about 23 Hz to each side, over
        // 2048 about 47 Hz, well below the 100 and 250 Hz between the tones tested here.
        const double w = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(k) / n);
        re += w * x[k] * std::cos(2 * pi * f * static_cast<double>(k) / kRate);
        im += w * x[k] * std::sin(2 * pi * f * static_cast<double>(k) / kRate);
    }
    return std::hypot(re, im);
}

// The channel j (0 .. count - 1) whose tone base * (j + 1) is strongest in x.
long strongest(const std::vector<double>& x, double base, long count) {
    long best = -1;
    // Below any real level, so channel 0 is taken first even for silence. On a tie the lower
    // channel stays.
    double bestLevel = -1;
    for (long j = 0; j < count; ++j) {
        const double l = level(x, base * static_cast<double>(j + 1));
        if (l > bestLevel) bestLevel = l, best = j;
    }
    return best;
}

// The callbacks do nothing, because capture() reads the buffers itself after each step.
// host_message answers 0 to whatever the driver asks.
void host_switch(long, ASIOBool) {}
ASIOTime* host_switch_time(ASIOTime*, long, ASIOBool) { return nullptr; }
void host_rate(ASIOSampleRate) {}
long host_message(long, long, void*, double*) { return 0; }
// At namespace scope because the driver is given its address in createBuffers and may use it until
// the buffers are disposed of.
ASIOCallbacks g_callbacks = {&host_switch, &host_rate, &host_message, &host_switch_time};

// What a host found on its inputs: per channel the type the driver reported
// and the bytes of every block, one after the other.
struct Captured {
    std::vector<long> types;
    std::vector<std::vector<unsigned char>> bytes;
};

// capture() plays a whole host session and keeps the raw bytes; decoded() turns those of one
// channel into numbers. A failed ASSERT inside capture() leaves only that function, so callers
// must check HasFatalFailure() before they index into the result.
class KrsimChannels : public RegistryProfileTest {
protected:
    // The class's stored profile read anew from the registry; a driver of
    // it with buffers of `frames` on inputs 0 .. inputs - 1, started, and
    // `blocks` switches (halves 0, 1, 0 ...) read from the buffers.
    void capture(int index, long inputs, long frames, int blocks, Captured& out) {
        // Must come before the driver is used: init and the later calls read the stored profile,
        // not the registry.
        loaded(index);
        Driver driver = create(index);
        ASSERT_TRUE(driver);
        ASSERT_EQ(driver->init(nullptr), 1);
        std::vector<ASIOBufferInfo> infos;
        out = Captured{};
        for (long c = 0; c < inputs; ++c) {
            ASIOChannelInfo info{};
            info.channel = c;
            info.isInput = 1;
            ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
            out.types.push_back(info.type);
            // Both halves start as null; createBuffers fills them in.
            infos.push_back({1, c, {nullptr, nullptr}});
        }
        out.bytes.resize(static_cast<std::size_t>(inputs));
        ASSERT_EQ(driver->createBuffers(infos.data(), inputs, frames, &g_callbacks), ASE_OK);
        ASSERT_EQ(driver->start(), ASE_OK);
        const GUID id = clsid(index);
        for (int k = 0; k < blocks; ++k) {
            // Each half has to be copied right after its step, since step k + 2 uses the same half
            // again.
            ASSERT_EQ(sim.Step(&id, k % 2, 1, 0), 1);
            for (long c = 0; c < inputs; ++c) {
                const auto* half = static_cast<const unsigned char*>(infos[static_cast<std::size_t>(c)].buffers[k % 2]);
                // Block sizes differ by channel: 1024 frames take 3072 bytes as Int24LSB but 8192
                // as Float64LSB.
                const std::size_t size = static_cast<std::size_t>(frames * ref::bytes_per_sample(out.types[c]));
                out.bytes[static_cast<std::size_t>(c)].insert(out.bytes[static_cast<std::size_t>(c)].end(), half,
                                                              half + size);
            }
        }
        // EXPECT rather than ASSERT, so that the buffers are disposed of even when stop fails.
        EXPECT_EQ(driver->stop(), ASE_OK);
        EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    }

    static std::vector<double> decoded(long type, const std::vector<unsigned char>& bytes) {
        const std::size_t n = static_cast<std::size_t>(ref::bytes_per_sample(type));
        std::vector<double> x;
        // Bytes at the end that do not make up a whole sample are left out.
        for (std::size_t at = 0; at + n <= bytes.size(); at += n) x.push_back(decode(type, bytes.data() + at));
        return x;
    }
};

TEST_F(KrsimChannels, SixtyFourInputsEachCarryTheirOwnTone) {
    write(3, {number(KRSIM_REG_INPUTS, 64), text(KRSIM_REG_CHANNEL_TONES, L"on"), text(KRSIM_REG_RATES, L"48000"),
              number(KRSIM_REG_BUFFER_SIZE, 2048)});
    Captured seen;
    // Two blocks cover both buffer halves and give 4096 frames in a row.
    capture(3, 64, 2048, 2, seen);
    ASSERT_FALSE(HasFatalFailure());
    for (long c = 0; c < 64; ++c) {
        SCOPED_TRACE("input " + std::to_string(c));
        ASSERT_EQ(seen.types[c], ASIOSTInt32LSB);
        const std::vector<unsigned char>& bytes = seen.bytes[static_cast<std::size_t>(c)];
        // Compared as one run from frame 0, so a tone that restarted or jumped at the second block
        // would show.
        EXPECT_EQ(bytes, ref::block(ref::channel_tone(c), ASIOSTInt32LSB, kRate, 0, 4096));
        // The first two frames, the last one of the first block, the first of the second block and
        // the very last. An Int32LSB sample is 4 bytes, hence p * 4.
        for (long long p : {0LL, 1LL, 2047LL, 2048LL, 4095LL})
            EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + p * 4, bytes.begin() + p * 4 + 4),
                      ref::channel_tone_sample(ASIOSTInt32LSB, c, kRate, p))
                << "frame " << p;
        // Told apart by ear, as it were: its own frequency, not a neighbour's.
        const std::vector<double> x = decoded(ASIOSTInt32LSB, bytes);
        EXPECT_EQ(strongest(x, KRSIM_CHANNEL_TONE_BASE, 64), c);
        double power = 0;
        for (double v : x) power += v * v;
        // A sine of amplitude 0.5 has an RMS of about 0.3536. The tolerance is needed because the
        // tones need not fill whole periods: 100 Hz makes 8.53 of them in 4096 frames, which
        // shifts the RMS by less than 0.002.
        EXPECT_NEAR(std::sqrt(power / static_cast<double>(x.size())), 0.5 / std::sqrt(2.0), 0.005) << "amplitude 0.5";
    }
}

TEST_F(KrsimChannels, EveryInputInASampleTypeOfItsOwn) {
    for (const wchar_t* list : {kEveryTypeByCode, kEveryTypeByName}) {
        // This compares addresses, which works because the loop runs over these very arrays.
        SCOPED_TRACE(list == kEveryTypeByCode ? "by code" : "by name");
        clear(4);
        write(4, {number(KRSIM_REG_INPUTS, kTypeCount), text(KRSIM_REG_CHANNEL_TYPES, list),
                  text(KRSIM_REG_CHANNEL_TONES, L"250"), text(KRSIM_REG_RATES, L"48000")});
        Captured seen;
        capture(4, kTypeCount, 1024, 2, seen);
        ASSERT_FALSE(HasFatalFailure());
        for (long c = 0; c < kTypeCount; ++c) {
            const long type = kEveryType[c];
            SCOPED_TRACE("input " + std::to_string(c) + ", type " + std::to_string(type));
            ASSERT_EQ(seen.types[c], type);
            const std::vector<unsigned char>& bytes = seen.bytes[static_cast<std::size_t>(c)];
            EXPECT_EQ(bytes, ref::block(ref::channel_tone(c, 250), type, kRate, 0, 2048));
            // Silence has to be checked before strongest(), which would name channel 0 for an
            // all-zero signal whatever the input.
            if (is_dsd(type)) {
                EXPECT_EQ(bytes, std::vector<unsigned char>(2048, 0)) << "DSD inputs stay silent";
                continue;
            }
            // The highest tone is 250 * 21 = 5250 Hz, far below half the rate.
            EXPECT_EQ(strongest(decoded(type, bytes), 250, kTypeCount), c);
        }
    }
}

TEST_F(KrsimChannels, HowTheChannelValuesCombineWithTheOthers) {
    // Each case gives a title, the registry values and the edit that turns the unchanged profile
    // into the expected one; nullptr expects no change.
    expect_cases(5, {
        {"tones on: every input c at 100 (c + 1) Hz",
         {text(KRSIM_REG_CHANNEL_TONES, L"  On ")},
         [](KrSimProfile& p) {
             // The tones go to every channel slot, not just to the first inputCount ones.
             for (long c = 0; c < KRSIM_MAX_CHANNELS; ++c) p.signals[c] = ref::channel_tone(c);
         }},
        {"a base frequency of its own",
         {text(KRSIM_REG_CHANNEL_TONES, L"97.5")},
         [](KrSimProfile& p) {
             // Input 0 gets 97.5 Hz, input 1 gets 195 and input 2 gets 292.5.
             for (long c = 0; c < KRSIM_MAX_CHANNELS; ++c) p.signals[c] = ref::channel_tone(c, 97.5);
         }},
        {"tones off changes nothing", {text(KRSIM_REG_CHANNEL_TONES, L"OFF")}, nullptr},
        {"Tones name the first inputs' own",
         {text(KRSIM_REG_CHANNEL_TONES, L"on"), text(KRSIM_REG_TONES, L"440,1000")},
         [](KrSimProfile& p) {
             for (long c = 0; c < KRSIM_MAX_CHANNELS; ++c) p.signals[c] = ref::channel_tone(c);
             // Tones is applied after ChannelTones and overwrites slots 0 and 1 only; input 2
             // keeps its 300 Hz. Amplitude and phase are the same from both values, so just the
             // frequency differs.
             p.signals[0].frequency = 440;
             p.signals[1].frequency = 1000;
         }},
        {"one type for every input",
         {text(KRSIM_REG_CHANNEL_TYPES, L"Float64LSB")},
         [](KrSimProfile& p) {
             // A list of one item stands for all inputs, while a list of two or more sets only as
             // many inputs as it has items.
             for (KrSimChannel& channel : p.inputs) channel.type = ASIOSTFloat64LSB;
         }},
        {"types for the first inputs, SampleType for the rest",
         {number(KRSIM_REG_SAMPLE_TYPE, ASIOSTFloat32LSB), text(KRSIM_REG_CHANNEL_TYPES, L"17, int16lsb")},
         [](KrSimProfile& p) {
             // SampleType is applied first and the list is laid over it, so the order of these
             // assignments matters.
             for (KrSimChannel& channel : p.inputs) channel.type = ASIOSTFloat32LSB;
             p.inputs[0].type = ASIOSTInt24LSB;
             p.inputs[1].type = ASIOSTInt16LSB;
         }},
    });
}

TEST_F(KrsimChannels, ABadChannelValueMakesInitFailWithItsReason) {
    // Class 6 carries the number 7 in its name. refuse() puts the driver name and this fixed text
    // before every reason.
    const std::string prefix = "KrAsio Simulator 7: registry value ";
    // Longer than the 254 characters that can be read, so the value is refused for its length and
    // its content is never parsed.
    const std::wstring tooLong(300, L'1');
    // The code 4294967314 is 2^32 + 18: cut to 32 bits it would pass as the valid type 18, so the
    // range check has to come before the cast.
    const struct {
        const char* what;
        // In the last case ChannelTones is written first, yet ChannelTypes is reported, because
        // the types are applied before the tones.
        std::vector<Value> values;
        // A refused text is quoted up to 16 characters, then "..." follows; Float32LSB_and_m is
        // exactly 16.
        std::string message;  // after the prefix
    } cases[] = {
        {"a word", {text(KRSIM_REG_CHANNEL_TONES, L"loud")},
         "ChannelTones refused: \"loud\" is not on, off or a frequency in Hz"},
        {"no tone", {text(KRSIM_REG_CHANNEL_TONES, L"")},
         "ChannelTones refused: \"\" is not on, off or a frequency in Hz"},
        {"a base of zero", {text(KRSIM_REG_CHANNEL_TONES, L"0")},
         "ChannelTones refused: \"0\" is not on, off or a frequency in Hz"},
        {"a negative base", {text(KRSIM_REG_CHANNEL_TONES, L"-100")},
         "ChannelTones refused: \"-100\" is not on, off or a frequency in Hz"},
        {"an exponent", {text(KRSIM_REG_CHANNEL_TONES, L"1e3")},
         "ChannelTones refused: \"1e3\" is not on, off or a frequency in Hz"},
        {"a base above 10 MHz", {text(KRSIM_REG_CHANNEL_TONES, L"10000001")},
         "ChannelTones refused: \"10000001\" is not on, off or a frequency in Hz"},
        {"tones as a DWORD", {number(KRSIM_REG_CHANNEL_TONES, 100)},
         "ChannelTones refused: is not a string (REG_SZ)"},
        {"an unknown code", {text(KRSIM_REG_CHANNEL_TYPES, L"18,5")},
         "ChannelTypes refused: item 2 \"5\" is not a sample type"},
        {"an empty item", {text(KRSIM_REG_CHANNEL_TYPES, L"18,,19")},
         "ChannelTypes refused: item 2 \"\" is not a sample type"},
        {"an unknown name", {text(KRSIM_REG_CHANNEL_TYPES, L"Int32")},
         "ChannelTypes refused: item 1 \"Int32\" is not a sample type"},
        {"a negative code", {text(KRSIM_REG_CHANNEL_TYPES, L"-1")},
         "ChannelTypes refused: item 1 \"-1\" is not a sample type"},
        {"a code beyond 32 bits", {text(KRSIM_REG_CHANNEL_TYPES, L"18,4294967314")},
         "ChannelTypes refused: item 2 \"4294967314\" is not a sample type"},
        {"a long item is shown in part", {text(KRSIM_REG_CHANNEL_TYPES, L"Float32LSB_and_more_text")},
         "ChannelTypes refused: item 1 \"Float32LSB_and_m...\" is not a sample type"},
        {"types as a DWORD", {number(KRSIM_REG_CHANNEL_TYPES, 18)},
         "ChannelTypes refused: is not a string (REG_SZ)"},
        {"types as binary", {{KRSIM_REG_CHANNEL_TYPES, REG_BINARY, {'1', 0, '8', 0, 0, 0}}},
         "ChannelTypes refused: is not a string (REG_SZ)"},
        {"a list too long to read", {text(KRSIM_REG_CHANNEL_TYPES, tooLong)},
         "ChannelTypes refused: is longer than 254 characters"},
        {"the first refusal stands",
         {text(KRSIM_REG_CHANNEL_TONES, L"loud"), text(KRSIM_REG_CHANNEL_TYPES, L"x")},
         "ChannelTypes refused: item 1 \"x\" is not a sample type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A bad value left over from the case before could be refused first and hide the reason
        // this case expects.
        clear(6);
        std::vector<Value> values = c.values;
        values.push_back(number(KRSIM_REG_INPUTS, 3));  // still applied
        write(6, values);
        const std::string message = prefix + c.message;
        // Strictly less, which leaves room for the terminator and keeps the memcpy below within
        // the field.
        ASSERT_LT(message.size(), sizeof(KrSimProfile::initError)) << "the text must fit the driver's error record";

        // Apart from the input count, the init failure and its text nothing may differ: a refused
        // value leaves the signals and the input types as they were.
        KrSimProfile expected = profile(6);
        expected.inputCount = 3;
        expected.fail[KRSIM_CALL_INIT] = 1;
        // refuse() also clears the whole field first, so the bytes after the text are zero on both
        // sides of the comparison.
        std::memset(expected.initError, 0, sizeof expected.initError);
        std::memcpy(expected.initError, message.data(), message.size());
        const KrSimProfile got = loaded(6);
        EXPECT_THAT(differences(got, expected), ::testing::IsEmpty());
        EXPECT_EQ(std::string(got.initError, strnlen(got.initError, sizeof got.initError)), message);

        // What a host sees: init fails and the driver says why.
        Driver driver = create(6);
        ASSERT_TRUE(driver);
        EXPECT_EQ(driver->init(nullptr), 0);
        // One byte more than the error text can take, and zeroed, so the string ends even if all
        // KRSIM_ERROR_BYTES are written. From here to the end of the loop body the name hides the
        // text() helper.
        char text[KRSIM_ERROR_BYTES + 1] = {};
        driver->getErrorMessage(text);
        EXPECT_EQ(std::string(text), message);
    }
}

}  // namespace
}  // namespace krsim::test
