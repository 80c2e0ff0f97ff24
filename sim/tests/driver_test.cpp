// Driver objects: creation of every class, answers from the profile, the
// journal of calls, scripted faults, and the buffers.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "sim_test_support.h"

namespace krsim::test {
namespace {

using namespace krasio;
using ::testing::ElementsAre;

// A text field that may fill its size without a terminator.
std::string fixed_text(const char* bytes, std::size_t size) {
    const void* end = std::memchr(bytes, 0, size);
    return std::string(bytes, end != nullptr ? static_cast<const char*>(end) - bytes : size);
}

using KrsimDriver = SimTest;

TEST_F(KrsimDriver, EveryClassCreatesObjectsThatAnswerItsDefaults) {
    for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) {
        SCOPED_TRACE(index);
        Driver driver = create(index);
        ASSERT_TRUE(driver);
        EXPECT_EQ(sim.LiveObjects(), 1);
        EXPECT_EQ(driver->init(nullptr), 1);

        char name[64];
        std::memset(name, '#', sizeof name);
        driver->getDriverName(name);
        std::string expected;
        for (const wchar_t* c = KrSimClassName(index); *c != 0; ++c) expected += static_cast<char>(*c);
        EXPECT_EQ(std::string(name), expected);
        EXPECT_EQ(name[32], '#');  // the driver writes 32 bytes, no more
        EXPECT_EQ(driver->getDriverVersion(), 1);

        long inputs = 0, outputs = 0;
        ASSERT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
        EXPECT_EQ(inputs, 2);
        EXPECT_EQ(outputs, 2);
        long minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
        ASSERT_EQ(driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity), ASE_OK);
        EXPECT_EQ(std::vector<long>({minSize, maxSize, preferred, granularity}), std::vector<long>({64, 2048, 256, -1}));
        long inLatency = 0, outLatency = 0;
        ASSERT_EQ(driver->getLatencies(&inLatency, &outLatency), ASE_OK);
        EXPECT_EQ(inLatency, 256);
        EXPECT_EQ(outLatency, 256);
        ASIOSampleRate rate = 0;
        ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
        EXPECT_EQ(rate, 44100.0);
        for (double accepted : {44100.0, 48000.0, 96000.0}) EXPECT_EQ(driver->canSampleRate(accepted), ASE_OK);
        for (double refused : {11025.0, 22050.0, 44100.5}) EXPECT_EQ(driver->canSampleRate(refused), ASE_NoClock);
        EXPECT_EQ(driver->outputReady(), ASE_OK);

        driver.reset();
        EXPECT_EQ(sim.LiveObjects(), 0);
    }
}

TEST_F(KrsimDriver, JournalRecordsEveryCallWithItsArgumentsInOrder) {
    const std::string id = class_text(2);
    Driver driver = create(2);
    ASSERT_TRUE(driver);
    driver->init(reinterpret_cast<void*>(0x10020));
    driver->canSampleRate(44100);
    driver->setSampleRate(48000);
    ASIOSampleRate rate = 0;
    driver->getSampleRate(&rate);
    EXPECT_EQ(rate, 48000.0);
    ASIOChannelInfo info{};
    info.channel = 1;
    info.isInput = 1;
    driver->getChannelInfo(&info);
    ASIOBufferInfo buffers[2] = {{1, 0, {}}, {1, 1, {}}};
    ASIOCallbacks callbacks{};
    driver->createBuffers(buffers, 2, 256, &callbacks);
    driver->future(3, nullptr);
    driver->disposeBuffers();
    driver.reset();

    EXPECT_THAT(calls(), ElementsAre("create " + id, "init sysRef=0000000000010020", "canSampleRate rate=44100",
                                     "setSampleRate rate=48000", "getSampleRate", "getChannelInfo channel=1 isInput=1",
                                     "createBuffers count=2 size=256 channels=in0,in1", "future selector=3",
                                     "disposeBuffers", "Release refs=0", "destroy " + id));
    EXPECT_EQ(sim.CallCount(KRSIM_CALL_CAN_SAMPLE_RATE), 1);
    EXPECT_EQ(sim.CallCount(KRSIM_CALL_INIT), 1);
    EXPECT_EQ(sim.CallCount(KRSIM_CALL_START), 0);

    sim.ClearJournal();
    EXPECT_TRUE(journal().empty());
    // Reset also clears the counts.
    sim.Reset();
    EXPECT_EQ(sim.CallCount(KRSIM_CALL_INIT), 0);
}

TEST_F(KrsimDriver, JournalCopyIsTruncatedAndTerminated) {
    Driver driver = create();
    driver->getChannels(nullptr, nullptr);
    const int length = sim.Journal(nullptr, 0);
    ASSERT_GT(length, 10);
    char small[8];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(sim.Journal(small, sizeof small), length);
    EXPECT_EQ(std::string(small), "create ");
}

TEST_F(KrsimDriver, QueryInterfaceAnswersIUnknownAndOnlyItsOwnClass) {
    Driver driver = create(0);
    ASSERT_TRUE(driver);
    void* object = nullptr;
    ASSERT_EQ(driver->QueryInterface(IID_IUnknown, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    const GUID own = clsid(0);
    ASSERT_EQ(driver->QueryInterface(own, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    const GUID other = clsid(1);
    EXPECT_EQ(driver->QueryInterface(other, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    // Asking a class for another class's interface creates nothing.
    krasio::IASIO* wrong = nullptr;
    EXPECT_EQ(CoCreateInstance(own, nullptr, CLSCTX_INPROC_SERVER, other, reinterpret_cast<void**>(&wrong)),
              E_NOINTERFACE);
    EXPECT_EQ(wrong, nullptr);
    EXPECT_EQ(sim.LiveObjects(), 1);
}

TEST_F(KrsimDriver, ScriptedCreationFailureReturnsItsResultAndCreatesNothing) {
    KrSimProfile p = profile(1);
    p.createResult = E_ACCESSDENIED;
    set_profile(p, 1);
    Driver driver;
    EXPECT_EQ(create_driver(clsid(1), driver), E_ACCESSDENIED);
    EXPECT_FALSE(driver);
    EXPECT_EQ(sim.LiveObjects(), 0);
    EXPECT_THAT(journal(), ElementsAre("create " + class_text(1) + " failed hr=80070005"));
    // Other classes are not affected.
    EXPECT_TRUE(create(0));
}

TEST_F(KrsimDriver, TextFieldsAreCopiedWholeAndUnterminated) {
    KrSimProfile p = profile();
    std::memset(p.driverName, 'N', sizeof p.driverName);
    std::memset(p.initError, 'E', sizeof p.initError);
    p.fail[KRSIM_CALL_INIT] = 1;
    p.driverVersion = 0x01020304;
    set_profile(p);
    Driver driver = create();

    EXPECT_EQ(driver->init(nullptr), 0);
    char error[200];
    std::memset(error, '#', sizeof error);
    driver->getErrorMessage(error);
    EXPECT_EQ(std::string(error, 125), std::string(124, 'E') + "#");
    char name[64];
    std::memset(name, '#', sizeof name);
    driver->getDriverName(name);
    EXPECT_EQ(std::string(name, 33), std::string(32, 'N') + "#");
    EXPECT_EQ(driver->getDriverVersion(), 0x01020304);

    // A later successful init clears the error text.
    p.fail[KRSIM_CALL_INIT] = 0;
    set_profile(p);
    EXPECT_EQ(driver->init(nullptr), 1);
    driver->getErrorMessage(error);
    EXPECT_EQ(error[0], '\0');
}

TEST_F(KrsimDriver, ChannelInfoComesFromTheProfileAndWritesAtMost32NameBytes) {
    KrSimProfile p = profile();
    p.inputCount = 200;  // more than a host's 128-channel capacity
    p.outputCount = 1;
    p.inputs[0].type = ASIOSTInt16LSB;
    p.inputs[0].group = 3;
    p.inputs[150].type = ASIOSTDSDInt8NER8;
    std::memset(p.inputs[199].name, 'x', sizeof p.inputs[199].name);
    p.outputs[0].type = ASIOSTFloat32LSB;
    set_profile(p);
    Driver driver = create();

    struct Case {
        long channel;
        long isInput;
        ASIOError result;
        long type;
        long group;
        std::string name;
    };
    const Case cases[] = {
        {0, 1, ASE_OK, ASIOSTInt16LSB, 3, "In 1"},
        {1, 1, ASE_OK, ASIOSTInt32LSB, 0, "In 2"},
        {150, 1, ASE_OK, ASIOSTDSDInt8NER8, 0, "In 151"},
        {199, 1, ASE_OK, ASIOSTInt32LSB, 0, std::string(32, 'x')},
        {0, 0, ASE_OK, ASIOSTFloat32LSB, 0, "Out 1"},
        {200, 1, ASE_InvalidParameter, 0, 0, ""},
        {-1, 1, ASE_InvalidParameter, 0, 0, ""},
        {1, 0, ASE_InvalidParameter, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " isInput " << c.isInput);
        ASIOChannelInfo info;
        std::memset(&info, 0x7F, sizeof info);
        info.channel = c.channel;
        info.isInput = c.isInput;
        ASSERT_EQ(driver->getChannelInfo(&info), c.result);
        if (c.result != ASE_OK) continue;
        EXPECT_EQ(info.channel, c.channel);
        EXPECT_EQ(info.isActive, 0);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.channelGroup, c.group);
        EXPECT_EQ(fixed_text(info.name, 32), c.name);
        EXPECT_EQ(info.name[32], 0x7F);
        EXPECT_EQ(info.name[kChannelNameReserve - 1], 0x7F);
    }
    EXPECT_EQ(driver->getChannelInfo(nullptr), ASE_InvalidParameter);
    EXPECT_EQ(journal().back(), "getChannelInfo info=null");
}

TEST_F(KrsimDriver, ScriptedFaultsComeBackAsTheCodeAndLeaveOutputsAlone) {
    struct Case {
        KrSimCall call;
        std::function<ASIOError(IASIO*)> invoke;
    };
    long a = -7, b = -7, c = -7, d = -7;
    ASIOSampleRate rate = -7;
    ASIOClockSource clocks[2]{};
    ASIOSamples position{7, 7};
    ASIOTimeStamp stamp{7, 7};
    ASIOChannelInfo info{};
    ASIOBufferInfo buffers[1] = {{1, 0, {}}};
    ASIOCallbacks callbacks{};
    const Case cases[] = {
        {KRSIM_CALL_START, [](IASIO* x) { return x->start(); }},
        {KRSIM_CALL_STOP, [](IASIO* x) { return x->stop(); }},
        {KRSIM_CALL_GET_CHANNELS, [&](IASIO* x) { return x->getChannels(&a, &b); }},
        {KRSIM_CALL_GET_LATENCIES, [&](IASIO* x) { return x->getLatencies(&a, &b); }},
        {KRSIM_CALL_GET_BUFFER_SIZE, [&](IASIO* x) { return x->getBufferSize(&a, &b, &c, &d); }},
        {KRSIM_CALL_CAN_SAMPLE_RATE, [](IASIO* x) { return x->canSampleRate(44100); }},
        {KRSIM_CALL_GET_SAMPLE_RATE, [&](IASIO* x) { return x->getSampleRate(&rate); }},
        {KRSIM_CALL_SET_SAMPLE_RATE, [](IASIO* x) { return x->setSampleRate(48000); }},
        {KRSIM_CALL_GET_CLOCK_SOURCES, [&](IASIO* x) { a = 2; return x->getClockSources(clocks, &a); }},
        {KRSIM_CALL_SET_CLOCK_SOURCE, [](IASIO* x) { return x->setClockSource(0); }},
        {KRSIM_CALL_GET_SAMPLE_POSITION, [&](IASIO* x) { return x->getSamplePosition(&position, &stamp); }},
        {KRSIM_CALL_GET_CHANNEL_INFO, [&](IASIO* x) { info.channel = 0; info.isInput = 1; return x->getChannelInfo(&info); }},
        {KRSIM_CALL_CREATE_BUFFERS, [&](IASIO* x) { return x->createBuffers(buffers, 1, 256, &callbacks); }},
        {KRSIM_CALL_DISPOSE_BUFFERS, [](IASIO* x) { return x->disposeBuffers(); }},
        {KRSIM_CALL_CONTROL_PANEL, [](IASIO* x) { return x->controlPanel(); }},
        {KRSIM_CALL_FUTURE, [](IASIO* x) { return x->future(1, nullptr); }},
        {KRSIM_CALL_OUTPUT_READY, [](IASIO* x) { return x->outputReady(); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.call);
        sim.Reset();
        Driver driver = create();
        const ASIOError code = -900 - test.call;  // a code no call returns by itself
        KrSimProfile p = profile();
        p.fail[test.call] = code;
        set_profile(p);
        EXPECT_EQ(test.invoke(driver.get()), code);
        // Other calls still work.
        long inputs = 0, outputs = 0;
        if (test.call != KRSIM_CALL_GET_CHANNELS) {
            EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
        }
    }
    // No failing call wrote its out-parameters.
    EXPECT_EQ(std::vector<long>({a, b, c, d}), std::vector<long>({2, -7, -7, -7}));
    EXPECT_EQ(rate, -7.0);
    EXPECT_EQ(clocks[0].name[0], '\0');
    EXPECT_EQ(position.lo, 7u);
    EXPECT_EQ(stamp.lo, 7u);
    EXPECT_EQ(info.type, 0);
    EXPECT_EQ(buffers[0].buffers[0], nullptr);
}

TEST_F(KrsimDriver, ProfileChangesReachLiveObjects) {
    Driver driver = create();
    ASIOBufferInfo buffers[1] = {{1, 1, {}}};
    ASIOCallbacks callbacks{};
    ASSERT_EQ(driver->createBuffers(buffers, 1, 256, &callbacks), ASE_OK);

    KrSimProfile p = profile();
    p.fail[KRSIM_CALL_GET_CHANNEL_INFO] = ASE_HWMalfunction;
    p.outputReadySupported = 0;
    set_profile(p);
    ASIOChannelInfo info{};
    info.channel = 1;
    info.isInput = 1;
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_HWMalfunction);
    EXPECT_EQ(driver->outputReady(), ASE_NotPresent);

    // The current rate is the object's own, not the profile's.
    p = profile();
    p.initialRate = 96000;
    set_profile(p);
    ASIOSampleRate rate = 0;
    driver->getSampleRate(&rate);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, 1);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    EXPECT_EQ(create()->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 96000.0);
}

TEST_F(KrsimDriver, SampleRatesAreOnlyThoseOfTheProfile) {
    KrSimProfile p = profile();
    p.rateCount = 2;
    p.rates[0] = 22050;
    p.rates[1] = 11025;
    p.initialRate = 22050;
    set_profile(p);
    Driver driver = create();
    EXPECT_EQ(driver->canSampleRate(11025), ASE_OK);
    EXPECT_EQ(driver->canSampleRate(44100), ASE_NoClock);
    EXPECT_EQ(driver->setSampleRate(44100), ASE_NoClock);
    ASIOSampleRate rate = 0;
    driver->getSampleRate(&rate);
    EXPECT_EQ(rate, 22050.0);
    EXPECT_EQ(driver->setSampleRate(11025), ASE_OK);
    driver->getSampleRate(&rate);
    EXPECT_EQ(rate, 11025.0);
}

TEST_F(KrsimDriver, CreateBuffersGivesEachChannelTwoSeparateZeroedHalves) {
    KrSimProfile p = profile();
    p.inputCount = 4;
    p.inputs[0].type = ASIOSTInt16LSB;
    p.inputs[1].type = ASIOSTInt24LSB;
    p.inputs[2].type = ASIOSTInt32LSB;
    p.inputs[3].type = ASIOSTFloat64LSB;
    set_profile(p);
    Driver driver = create();
    const long frames = 512;
    ASIOBufferInfo buffers[5] = {{1, 0, {}}, {1, 1, {}}, {1, 2, {}}, {1, 3, {}}, {0, 1, {}}};
    ASIOCallbacks callbacks{};
    ASSERT_EQ(driver->createBuffers(buffers, 5, frames, &callbacks), ASE_OK);
    EXPECT_EQ(journal().back(), "createBuffers count=5 size=512 channels=in0,in1,in2,in3,out1");

    const std::size_t bytes[5] = {2, 3, 4, 8, 4};
    std::set<void*> seen;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        for (void* half : buffers[i].buffers) {
            ASSERT_NE(half, nullptr);
            seen.insert(half);
            const auto* data = static_cast<const unsigned char*>(half);
            const std::size_t size = bytes[i] * frames;
            EXPECT_EQ(std::count(data, data + size, 0), static_cast<std::ptrdiff_t>(size));
        }
    }
    EXPECT_EQ(seen.size(), 10u);
    // Halves do not overlap: fill each with its own byte and read it back.
    for (int i = 0; i < 5; ++i)
        for (int h = 0; h < 2; ++h) std::memset(buffers[i].buffers[h], 1 + i * 2 + h, bytes[i] * frames);
    for (int i = 0; i < 5; ++i)
        for (int h = 0; h < 2; ++h) {
            const auto* data = static_cast<const unsigned char*>(buffers[i].buffers[h]);
            EXPECT_EQ(std::count(data, data + bytes[i] * frames, 1 + i * 2 + h),
                      static_cast<std::ptrdiff_t>(bytes[i] * frames));
        }

    ASIOChannelInfo info{};
    info.channel = 3;
    info.isInput = 1;
    driver->getChannelInfo(&info);
    EXPECT_EQ(info.isActive, 1);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    driver->getChannelInfo(&info);
    EXPECT_EQ(info.isActive, 0);
}

TEST_F(KrsimDriver, CreateBuffersOnAllChannelsIsJournaledWhole) {
    KrSimProfile p = profile();
    p.inputCount = KRSIM_MAX_CHANNELS;
    set_profile(p);
    Driver driver = create();
    std::vector<ASIOBufferInfo> buffers;
    std::string expected = "createBuffers count=256 size=64 channels=";
    for (long channel = 0; channel < KRSIM_MAX_CHANNELS; ++channel) {
        buffers.push_back({1, channel, {}});
        expected += (channel > 0 ? ",in" : "in") + std::to_string(channel);
    }
    ASIOCallbacks callbacks{};
    ASSERT_EQ(driver->createBuffers(buffers.data(), KRSIM_MAX_CHANNELS, 64, &callbacks), ASE_OK);
    EXPECT_EQ(journal().back(), expected);
    EXPECT_NE(buffers.back().buffers[1], nullptr);
}

TEST_F(KrsimDriver, CreateBuffersRefusesWhatTheDriverCannotServe) {
    struct Case {
        const char* what;
        long granularity;
        std::vector<ASIOBufferInfo> infos;
        long size;
        bool callbacks;
        ASIOError result;
    };
    const Case cases[] = {
        {"power of two", -1, {{1, 0, {}}}, 128, true, ASE_OK},
        {"not a power of two", -1, {{1, 0, {}}}, 96, true, ASE_InvalidMode},
        {"below the minimum", -1, {{1, 0, {}}}, 32, true, ASE_InvalidMode},
        {"above the maximum", -1, {{1, 0, {}}}, 4096, true, ASE_InvalidMode},
        {"zero frames", -1, {{1, 0, {}}}, 0, true, ASE_InvalidMode},
        {"step of 32 from 64", 32, {{1, 0, {}}}, 96, true, ASE_OK},
        {"off the steps", 32, {{1, 0, {}}}, 100, true, ASE_InvalidMode},
        {"fixed size, preferred", 0, {{1, 0, {}}}, 256, true, ASE_OK},
        {"fixed size, other", 0, {{1, 0, {}}}, 512, true, ASE_InvalidMode},
        {"no such input", -1, {{1, 2, {}}}, 256, true, ASE_InvalidParameter},
        {"no such output", -1, {{0, 2, {}}}, 256, true, ASE_InvalidParameter},
        {"negative channel", -1, {{1, -1, {}}}, 256, true, ASE_InvalidParameter},
        {"same channel twice", -1, {{1, 1, {}}, {1, 1, {}}}, 256, true, ASE_InvalidParameter},
        {"same number, both directions", -1, {{1, 1, {}}, {0, 1, {}}}, 256, true, ASE_OK},
        {"more descriptors than channels", -1, {{1, 0, {}}, {1, 1, {}}, {0, 0, {}}, {0, 1, {}}, {1, 0, {}}}, 256,
         true, ASE_InvalidParameter},
        {"no descriptors", -1, {}, 256, true, ASE_InvalidParameter},
        {"no callbacks", -1, {{1, 0, {}}}, 256, false, ASE_InvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KrSimProfile p = profile();
        p.bufferGranularity = c.granularity;
        set_profile(p);
        Driver driver = create();
        std::vector<ASIOBufferInfo> infos = c.infos;
        ASIOCallbacks callbacks{};
        EXPECT_EQ(driver->createBuffers(infos.empty() ? nullptr : infos.data(), static_cast<long>(infos.size()),
                                        c.size, c.callbacks ? &callbacks : nullptr),
                  c.result);
        for (const ASIOBufferInfo& info : infos) {
            if (c.result == ASE_OK) {
                EXPECT_NE(info.buffers[0], nullptr);
            } else {
                EXPECT_EQ(info.buffers[0], nullptr);
            }
        }
    }
}

TEST_F(KrsimDriver, StartNeedsBuffersAndBuffersCannotBeCreatedTwice) {
    Driver driver = create();
    EXPECT_EQ(driver->start(), ASE_InvalidMode);
    EXPECT_EQ(driver->disposeBuffers(), ASE_InvalidMode);
    ASIOBufferInfo buffers[1] = {{1, 0, {}}};
    ASIOCallbacks callbacks{};
    ASSERT_EQ(driver->createBuffers(buffers, 1, 256, &callbacks), ASE_OK);
    EXPECT_EQ(driver->createBuffers(buffers, 1, 256, &callbacks), ASE_InvalidMode);
    EXPECT_EQ(driver->start(), ASE_OK);
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_InvalidMode);
    EXPECT_EQ(driver->start(), ASE_InvalidMode);
    // After disposing, buffers can be created again.
    EXPECT_EQ(driver->createBuffers(buffers, 1, 128, &callbacks), ASE_OK);
    EXPECT_EQ(driver->start(), ASE_OK);
    // Releasing a running object with buffers frees everything.
    driver.reset();
    EXPECT_EQ(sim.LiveObjects(), 0);
}

TEST_F(KrsimDriver, SetProfileRefusesWhatObjectsCouldNotHonour) {
    const KrSimProfile good = profile(3);
    struct Case {
        const char* what;
        std::function<void(KrSimProfile&)> spoil;
    };
    const Case cases[] = {
        {"size of another layout", [](KrSimProfile& p) { p.structSize -= 8; }},
        {"too many inputs", [](KrSimProfile& p) { p.inputCount = KRSIM_MAX_CHANNELS + 1; }},
        {"negative outputs", [](KrSimProfile& p) { p.outputCount = -1; }},
        {"too many rates", [](KrSimProfile& p) { p.rateCount = KRSIM_MAX_RATES + 1; }},
        {"unknown clock mode", [](KrSimProfile& p) { p.clockMode = 3; }},
        {"unknown switch call", [](KrSimProfile& p) { p.switchCall = -1; }},
        {"negative free-run limit", [](KrSimProfile& p) { p.freeRunLimit = -1; }},
        {"null half mask beyond the halves", [](KrSimProfile& p) { p.nullHalfMask = 4; }},
        {"history too deep", [](KrSimProfile& p) { p.historyBlocks = KRSIM_MAX_HISTORY + 1; }},
        {"too many start questions", [](KrSimProfile& p) { p.startQuestionCount = KRSIM_MAX_QUESTIONS + 1; }},
        {"negative create questions", [](KrSimProfile& p) { p.createQuestionCount = -1; }},
        {"unknown signal kind", [](KrSimProfile& p) { p.signals[KRSIM_MAX_CHANNELS - 1].kind = 9; }},
        {"empty pattern", [](KrSimProfile& p) {
             p.signals[5].kind = KRSIM_SIGNAL_BYTES;
             p.signals[5].patternLength = 0;
         }},
        {"pattern longer than its field", [](KrSimProfile& p) {
             p.signals[5].kind = KRSIM_SIGNAL_BYTES;
             p.signals[5].patternLength = KRSIM_PATTERN_BYTES + 1;
         }},
    };
    const GUID id = clsid(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KrSimProfile bad = good;
        c.spoil(bad);
        EXPECT_EQ(sim.SetProfile(&id, &bad), 0);
    }
    KrSimProfile stored;
    ASSERT_EQ(sim.GetProfile(&id, &stored), 1);
    EXPECT_EQ(std::memcmp(&stored, &good, sizeof stored), 0);

    KrSimProfile changed = good;
    changed.inputCount = KRSIM_MAX_CHANNELS;
    ASSERT_EQ(sim.SetProfile(&id, &changed), 1);
    ASSERT_EQ(sim.GetProfile(&id, &stored), 1);
    EXPECT_EQ(stored.inputCount, KRSIM_MAX_CHANNELS);
    const GUID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(sim.SetProfile(&unknown, &good), 0);
    EXPECT_EQ(sim.GetProfile(&unknown, &stored), 0);

    sim.Reset();
    ASSERT_EQ(sim.GetProfile(&id, &stored), 1);
    EXPECT_EQ(stored.inputCount, 2);
}

}  // namespace
}  // namespace krsim::test
