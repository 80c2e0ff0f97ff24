// The registry profile: values of HKLM\Software\ASIO\<class name> laid over
// the code defaults, read in a redirected registry so the prefix's keys
// (and the tests that use them) stay untouched.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "registry_fixture.h"

namespace krsim::test {
namespace {

using KrsimRegistryProfile = RegistryProfileTest;

// The expectation starts from the code defaults and changes just the fields the written values
// should reach. The comparison is with the whole profile, so a value that lands in a neighbouring
// field fails as surely as one that is lost.
TEST_F(KrsimRegistryProfile, EveryValueLandsInItsFieldAndNothingElseChanges) {
    // The spellings vary in capitals and in blanks after the commas, and the expectations below
    // hold only if the parser tolerates both. The initial rate of 88200 is one of the two rates
    // written beside it, which it has to be to survive.
    write(2, {text(KRSIM_REG_CLOCK, L"Free"), number(KRSIM_REG_INPUTS, 4), text(KRSIM_REG_RATES, L"22050, 88200"),
              number(KRSIM_REG_INITIAL_RATE, 88200), number(KRSIM_REG_BUFFER_SIZE, 512),
              number(KRSIM_REG_SAMPLE_TYPE, 19), text(KRSIM_REG_TONES, L"100,2500.5,300"),
              text(KRSIM_REG_HANG, L"create, Start,getChannelInfo")});
    KrSimProfile expected = profile(2);
    expected.clockMode = KRSIM_CLOCK_FREE;
    expected.inputCount = 4;
    expected.rateCount = 2;
    expected.rates[0] = 22050;
    expected.rates[1] = 88200;
    expected.rates[2] = 0;  // slots beyond the count are cleared
    expected.initialRate = 88200;
    expected.bufferPreferred = 512;
    for (KrSimChannel& channel : expected.inputs) channel.type = 19;
    const double tones[] = {100, 2500.5, 300};
    // The default signals already are sines of amplitude 0.5 and phase 0.
    for (int c = 0; c < 3; ++c) expected.signals[c].frequency = tones[c];
    expected.hangOnCreate = 1;
    expected.hang[KRSIM_CALL_START] = 1;
    expected.hang[KRSIM_CALL_GET_CHANNEL_INFO] = 1;

    EXPECT_THAT(differences(loaded(2), expected), ::testing::IsEmpty());
    // Classes without values keep the code defaults.
    for (int index : {0, 1, 3, 7}) {
        SCOPED_TRACE(index);
        EXPECT_THAT(differences(loaded(index), profile(index)), ::testing::IsEmpty());
    }

    // A driver object reports them (with the gate open, so creation and the
    // scripted hangs pass straight through).
    sim.ReleaseHangs();
    Driver driver = create(2);
    ASSERT_TRUE(driver);
    long inputs = 0, outputs = 0;
    EXPECT_EQ(driver->getChannels(&inputs, &outputs), 0);
    EXPECT_EQ(inputs, 4);
    double rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), 0);
    EXPECT_EQ(rate, 88200);
}

TEST_F(KrsimRegistryProfile, ValuesThatDoNotReadOrParseAreIgnored) {
    // 305 characters in all. A reader that cut the text at its bound would still find "paced"
    // followed by blanks, so the case also tells a refused value from a truncated one.
    const std::wstring tooLong = L"paced" + std::wstring(300, L' ');  // would parse if read whole
    std::wstring seventeenRates;
    // Builds "8000,8001,..." with one entry more than the limit. Each entry is a plain positive
    // number, so the count alone can get the list refused.
    for (int i = 0; i < KRSIM_MAX_RATES + 1; ++i) seventeenRates += (i ? L"," : L"") + std::to_wstring(8000 + i);
    // Several rows stay close to an acceptable value. The 8 bytes begin like the DWORD 4, so their
    // type and length are what rules them out; 4.8e4 equals 48000 and falls for its form; 22050 is
    // a usable rate elsewhere but is not in the default list.
    const struct {
        const char* what;
        Value value;
    } cases[] = {
        {"unknown clock", text(KRSIM_REG_CLOCK, L"fast")},
        {"clock as a DWORD", number(KRSIM_REG_CLOCK, KRSIM_CLOCK_PACED)},
        {"clock longer than the bound", text(KRSIM_REG_CLOCK, tooLong)},
        {"inputs beyond the limit", number(KRSIM_REG_INPUTS, KRSIM_MAX_CHANNELS + 1)},
        {"inputs as a string", text(KRSIM_REG_INPUTS, L"4")},
        {"inputs as 8 bytes", {KRSIM_REG_INPUTS, REG_BINARY, {4, 0, 0, 0, 0, 0, 0, 0}}},
        {"a rate that is no number", text(KRSIM_REG_RATES, L"44100,abc")},
        {"an empty rate", text(KRSIM_REG_RATES, L"44100,,48000")},
        {"no rates", text(KRSIM_REG_RATES, L"")},
        {"rate zero", text(KRSIM_REG_RATES, L"0")},
        {"negative rate", text(KRSIM_REG_RATES, L"-48000")},
        {"rate in exponent form", text(KRSIM_REG_RATES, L"4.8e4")},
        {"more rates than the limit", text(KRSIM_REG_RATES, seventeenRates)},
        {"initial rate not accepted", number(KRSIM_REG_INITIAL_RATE, 22050)},
        {"initial rate zero", number(KRSIM_REG_INITIAL_RATE, 0)},
        {"buffer size not a power of two", number(KRSIM_REG_BUFFER_SIZE, 100)},
        {"buffer size beyond the maximum", number(KRSIM_REG_BUFFER_SIZE, 4096)},
        {"buffer size zero", number(KRSIM_REG_BUFFER_SIZE, 0)},
        {"unknown sample type", number(KRSIM_REG_SAMPLE_TYPE, 5)},
        {"sample type far out", number(KRSIM_REG_SAMPLE_TYPE, 0xFFFFFFFF)},
        {"a tone that is no number", text(KRSIM_REG_TONES, L"440,x")},
        {"tone zero", text(KRSIM_REG_TONES, L"0")},
        {"an unknown call to hang", text(KRSIM_REG_HANG, L"start,explode")},
        {"hang as a DWORD", number(KRSIM_REG_HANG, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share class 4, so the value of the previous one has to go first.
        clear(4);
        write(4, {c.value});
        // Equality with the defaults also rules out half a list: "44100,abc" must not leave 44100
        // as the single rate.
        EXPECT_THAT(differences(loaded(4), profile(4)), ::testing::IsEmpty());
    }
}

// Values stand or fall one by one, while a list is one value: the unreadable "oops" takes the good
// 48000 down with it, yet the clock before it and the input count after it still apply.
TEST_F(KrsimRegistryProfile, ABadValueLeavesTheGoodOnesApplied) {
    write(1, {text(KRSIM_REG_CLOCK, L"paced"), text(KRSIM_REG_RATES, L"48000,oops"), number(KRSIM_REG_INPUTS, 1)});
    KrSimProfile expected = profile(1);
    expected.clockMode = KRSIM_CLOCK_PACED;
    expected.inputCount = 1;
    EXPECT_THAT(differences(loaded(1), expected), ::testing::IsEmpty());
}

TEST_F(KrsimRegistryProfile, RulesBetweenValues) {
    // Rows for class 5: a title, the values to write and the change they should make to the code
    // defaults. A nullptr in place of the change expects the defaults themselves.
    expect_cases(5, {
        {"a string stored without its terminator is read as far as it goes",
         {{KRSIM_REG_CLOCK, REG_SZ, {'f', 0, 'r', 0, 'e', 0, 'e', 0}}},
         [](KrSimProfile& p) { p.clockMode = KRSIM_CLOCK_FREE; }},
        {"rates without the default initial rate start at the first",
         {text(KRSIM_REG_RATES, L"48000,96000")},
         [](KrSimProfile& p) {
             // The default list has three rates; the third slot must go back to 0, and the default
             // initial rate, which is not among the new ones, gives way to 48000.
             p.rateCount = 2;
             p.rates[0] = 48000;
             p.rates[1] = 96000;
             p.rates[2] = 0;
             p.initialRate = 48000;
         }},
        {"an initial rate the new rates refuse gives the first",
         {text(KRSIM_REG_RATES, L"48000"), number(KRSIM_REG_INITIAL_RATE, 96000)},
         [](KrSimProfile& p) {
             // 96000 would be accepted against the default rates, as the next row shows. It is
             // refused here because the initial rate is held against the list written with it, so
             // the rates have to be applied first.
             p.rateCount = 1;
             p.rates[0] = 48000;
             p.rates[1] = p.rates[2] = 0;
             p.initialRate = 48000;
         }},
        {"an initial rate among the defaults",
         {number(KRSIM_REG_INITIAL_RATE, 96000)},
         [](KrSimProfile& p) { p.initialRate = 96000; }},
        {"fewer tones than inputs: the others keep their signal",
         {number(KRSIM_REG_INPUTS, 3), text(KRSIM_REG_TONES, L"1000")},
         [](KrSimProfile& p) {
             // One tone for three inputs: input 0 gets 1000 Hz, signals 1 and 2 stay as the
             // defaults have them.
             p.inputCount = 3;
             p.signals[0].frequency = 1000;
         }},
        {"an empty hang list hangs nothing", {text(KRSIM_REG_HANG, L"")}, nullptr},
    });
}

TEST_F(KrsimRegistryProfile, StreamFaultValuesLandInTheirFields) {
    // In these rows too a list is taken whole or not at all: "stop=1,explode=2" must not leave a
    // delay of 1 ms on stop, nor "reset,explode" a single reset.
    expect_cases(6, {
        {"a shift once", {text(KRSIM_REG_POSITION_FAULT, L"Shift, 5, -256")},
         [](KrSimProfile& p) {
             p.positionFault = KRSIM_POSITION_SHIFT;
             p.positionFaultSwitch = 5;
             p.positionFrames = -256;
         }},
        {"a doubled advance", {text(KRSIM_REG_POSITION_FAULT, L"advance,10,512")},
         [](KrSimProfile& p) {
             p.positionFault = KRSIM_POSITION_ADVANCE;
             p.positionFaultSwitch = 10;
             p.positionFrames = 512;
         }},
        {"a repeat", {text(KRSIM_REG_POSITION_FAULT, L"REPEAT,3")},
         [](KrSimProfile& p) {
             p.positionFault = KRSIM_POSITION_REPEAT;
             p.positionFaultSwitch = 3;
         }},
        {"an unknown position fault", {text(KRSIM_REG_POSITION_FAULT, L"jump,3,1")}, nullptr},
        {"a repeat with frames", {text(KRSIM_REG_POSITION_FAULT, L"repeat,3,5")}, nullptr},
        {"an advance at switch 0", {text(KRSIM_REG_POSITION_FAULT, L"advance,0,512")}, nullptr},
        {"a negative advance", {text(KRSIM_REG_POSITION_FAULT, L"advance,4,-1")}, nullptr},
        {"a shift without frames", {text(KRSIM_REG_POSITION_FAULT, L"shift,4")}, nullptr},
        {"requests by name, number and rate",
         {number(KRSIM_REG_REQUEST_SWITCH, 7), text(KRSIM_REG_REQUESTS, L"reset, resync,latencies,buffersize=512,99=-4,12,rate=96000"),
          number(KRSIM_REG_REQUEST_THREAD, 5)},
         [](KrSimProfile& p) {
             p.requestSwitch = 7;
             // Seven items give six requests, because rate=96000 is no message to the host but
             // goes to rateChange.
             p.requestCount = 6;
             // Selector and value of each item, in the order written. The names stand for 3, 5, 6
             // and 4, a bare number is taken as the selector itself, and an item without "=" gets
             // the value 0.
             const KrSimQuestion list[] = {{3, 0}, {5, 0}, {6, 0}, {4, 512}, {99, -4}, {12, 0}};
             std::memcpy(p.requests, list, sizeof list);
             p.rateChange = 96000;
             p.requestFromThread = 1;
         }},
        {"an unknown request", {text(KRSIM_REG_REQUESTS, L"reset,explode")}, nullptr},
        {"a buffer size change without its size", {text(KRSIM_REG_REQUESTS, L"buffersize")}, nullptr},
        {"a reset with a value", {text(KRSIM_REG_REQUESTS, L"reset=1")}, nullptr},
        {"a rate of zero", {text(KRSIM_REG_REQUESTS, L"rate=0")}, nullptr},
        {"more requests than the limit", {text(KRSIM_REG_REQUESTS, L"3,3,3,3,3,3,3,3,3")}, nullptr},
        {"a request switch beyond a long", {number(KRSIM_REG_REQUEST_SWITCH, 0x80000000u)}, nullptr},
        {"a stall that resumes", {number(KRSIM_REG_STALL_AFTER, 100), number(KRSIM_REG_STALL_RESUME_MS, 1500)},
         [](KrSimProfile& p) {
             p.stallAfter = 100;
             p.stallResumeMs = 1500;
         }},
        {"a resume beyond the limit", {number(KRSIM_REG_STALL_RESUME_MS, KRSIM_MAX_DELAY_MS + 1)}, nullptr},
        {"delays", {text(KRSIM_REG_DELAY, L"create=200, release=50,Stop=100,disposeBuffers=7")},
         [](KrSimProfile& p) {
             p.delayCreateMs = 200;
             p.delayReleaseMs = 50;
             p.delayMs[KRSIM_CALL_STOP] = 100;
             p.delayMs[KRSIM_CALL_DISPOSE_BUFFERS] = 7;
         }},
        {"a delay of an unknown call", {text(KRSIM_REG_DELAY, L"stop=1,explode=2")}, nullptr},
        {"a delay without its time", {text(KRSIM_REG_DELAY, L"stop")}, nullptr},
        {"a negative delay", {text(KRSIM_REG_DELAY, L"stop=-1")}, nullptr},
        {"a delay beyond the limit", {text(KRSIM_REG_DELAY, L"stop=600001")}, nullptr},
    });
}

// Shows which entry points see the registry: the loaded profile does, DefaultProfile and Reset do
// not. Nothing here removes the values before Reset runs, so the defaults it leaves cannot come
// from reading them again.
TEST_F(KrsimRegistryProfile, ResetAndDefaultProfileGiveTheCodeDefaults) {
    write(0, {text(KRSIM_REG_CLOCK, L"paced"), number(KRSIM_REG_INPUTS, 7), text(KRSIM_REG_HANG, L"init")});
    const KrSimProfile overlaid = loaded(0);
    // Makes sure the overlay took hold; without it the comparison after the reset would pass for
    // an empty registry too.
    ASSERT_EQ(overlaid.clockMode, KRSIM_CLOCK_PACED);
    EXPECT_THAT(differences(profile(0), overlaid), ::testing::Not(::testing::IsEmpty()));

    KrSimProfile code = profile(0);
    EXPECT_EQ(code.clockMode, KRSIM_CLOCK_STEPPED);
    EXPECT_EQ(code.inputCount, 2);
    sim.Reset();
    KrSimProfile stored;
    const GUID id = clsid(0);
    ASSERT_EQ(sim.GetProfile(&id, &stored), 1);
    EXPECT_THAT(differences(stored, code), ::testing::IsEmpty());
}

// What regsvr32 writes for class 0 makes it the demo device.
TEST_F(KrsimRegistryProfile, RegisteredClassZeroIsTheDemoDevice) {
    using Entry = HRESULT(STDAPICALLTYPE*)();
    // The step through void (*)() is there for the compiler: GCC, for one, takes that type as a
    // wildcard when it warns of casts between unlike function types.
    const auto reg = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(sim.module, "DllRegisterServer")));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);  // into the redirected view

    // Loaded after registration, so the overlay now comes from the values DllRegisterServer wrote.
    // The paced clock proves it, since the code default for this class is stepped.
    const KrSimProfile demo = loaded(0);
    EXPECT_EQ(demo.clockMode, KRSIM_CLOCK_PACED);
    ASSERT_EQ(demo.inputCount, 2);
    EXPECT_STREQ(demo.inputs[0].name, "In 1");
    EXPECT_STREQ(demo.inputs[1].name, "In 2");
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(demo.signals[c].kind, KRSIM_SIGNAL_SINE);
        EXPECT_EQ(demo.signals[c].amplitude, 0.5);
        EXPECT_EQ(demo.signals[c].phase, 0.0);
    }
    EXPECT_EQ(demo.signals[0].frequency, 440.0);
    EXPECT_EQ(demo.signals[1].frequency, 1000.0);
    ASSERT_EQ(demo.rateCount, 3);
    EXPECT_EQ(demo.rates[0], 44100.0);
    EXPECT_EQ(demo.rates[1], 48000.0);
    EXPECT_EQ(demo.rates[2], 96000.0);
    EXPECT_EQ(demo.bufferPreferred, 256);
    // The other classes stay stepped.
    EXPECT_THAT(differences(loaded(1), profile(1)), ::testing::IsEmpty());
}

// Without KrSimReloadRegistry: the store reads the registry when it is first
// used, which is after the module is loaded. That needs a process in which
// the module is not loaded yet (ctest runs every test in its own).
TEST(KrsimRegistryProfileFirstUse, IsReadWhenTheStoreIsFirstUsedNotWhenTheModuleLoads) {
    // A module that is already loaded may have read the registry before, and the order under test
    // could not be shown any more.
    if (GetModuleHandleW(L"krasio_sim.dll") != nullptr) GTEST_SKIP() << "the simulator is already loaded here";
    KrSimApi sim{};
    ASSERT_EQ(KrSimLoadApi(&sim), 1);
    {
        ThrowAwayRegistry view;  // only now: values written after loading must count
        ASSERT_TRUE(view.redirected());
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(view.machine, driver_key(3).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        const DWORD inputs = 6;
        RegSetValueExW(key, KRSIM_REG_INPUTS, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&inputs), sizeof inputs);
        RegCloseKey(key);

        KrSimProfile p{};
        const GUID id = KrSimClassGuid(3);
        // The first use of the store: this call makes it read the registry.
        ASSERT_EQ(sim.GetProfile(&id, &p), 1);
        EXPECT_EQ(p.inputCount, 6);
    }
    // Read once: the key is gone, the profile stays.
    KrSimProfile again{};
    // The end of the block destroyed the view, which lifts the redirection and deletes the tree.
    // The 6 can now come only from what the store kept.
    const GUID id = KrSimClassGuid(3);
    ASSERT_EQ(sim.GetProfile(&id, &again), 1);
    EXPECT_EQ(again.inputCount, 6);
    sim.Reset();
    KrSimUnloadApi(&sim);
}

}  // namespace
}  // namespace krsim::test
