// The whole host cycle against a driver that misbehaves at one step:
// construct, enumerate, probe, load, Init, SetCallback, StartCapture,
// switches, StopCapture, ReleaseDevice, destroy. For every case the members'
// results and the Error lines are checked, nothing may crash or hang for
// good, and a normal cycle with a well-behaved driver must work afterwards
// in the same process.
//
// Each case runs its cycle on a thread of its own (which builds the
// instance, so the driver lives in that thread's apartment) while the test
// thread watches: a call scripted to hang outside the probe is let go after
// the watcher has seen it wait, so the cycle finishes and shows what the
// library made of the late answer. Hangs inside the probe are left to the
// probe's time-out.
//
// Cases whose behaviour is unsound today carry the fault's description
// and are skipped (set KRASIO_MATRIX_ALL=1 to run them); every case prints
// one line with what it saw.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

const int kHostile = 0;  // the class scripted to misbehave, listed as "Hostile"
const int kGood = 1;     // a well-behaved class, listed as "Good"
// Generous: a hung probe thread is long inside its call by then.
const unsigned kProbeTimeoutMs = 1500;
// The value differs from the results a step can give (1, 0 or -1), from the -9 of a step that did
// not run, and from a block count, which is never negative.
const int kAny = -2;  // an expected result that is not checked

// What the data callback saw.
struct Blocks {
    // The counters are atomic because switches may arrive on two threads at once, as in the
    // TwoThreadsAtOnce case.
    std::atomic<long> count{0};
    std::atomic<long> badFrames{0};  // blocks whose frame count was not the Init's
    // This one is a plain long: it is written before the object is handed to SetCallback and stays
    // unchanged afterwards.
    long expectedFrames = 0;
};

// The user pointer is the Blocks object given to SetCallback, which must outlive the capture. A
// bad block is counted in both counters, so 8 blocks with one of the wrong length give count 8 and
// badFrames 1.
void count_block(const unsigned char* block, long frames, void* user) {
    auto* b = static_cast<Blocks*>(user);
    if (block == nullptr || frames != b->expectedFrames) b->badFrames.fetch_add(1);
    b->count.fetch_add(1);
}

// What one cycle returned. Results are -9 when the step did not run.
struct Outcome {
    // The cycle's thread writes the results and threw, while the watching thread writes released.
    // No lock is needed because the two write different members and the whole is read only after
    // the join.
    int devices = -9;
    int probe = -9;
    int load = -9;
    int init = -9;
    int start = -9;
    long long rate = -9;  // the rate Init reported
    long blocks = 0;
    long badBlocks = 0;
    std::string threw;     // the member an exception escaped from
    std::string released;  // the members a hang was let go in
};

// The values index kPhaseNames, so both lists must keep the same order. A cycle does not pass
// through them strictly upwards: kSwitches also covers the hooks that run before StartCapture and
// after StopCapture.
enum Phase { kConstruct, kEnumerate, kProbe, kLoad, kInit, kStart, kSwitches, kStop, kRelease, kDestroy, kDone };
const char* const kPhaseNames[] = {"construct", "enumerate", "probe", "load", "Init", "StartCapture",
                                   "switches", "StopCapture", "ReleaseDevice", "destroy", "done"};

// The cycle's hooks into a case.
struct Cycle {
    // The pointers are borrowed from the running cycle. A hook must not keep them, since the
    // TKrAsio is destroyed at the cycle's end.
    KrSimApi* sim = nullptr;
    TKrAsio* asio = nullptr;
    Blocks* blocks = nullptr;
    // The index is handed on unchecked, which lets the switch cases send values such as 2 or -1
    // that name neither buffer half.
    long step(long index, long count, unsigned long flags) {
        const GUID id = KrSimClassGuid(kHostile);
        return sim->Step(&id, index, count, flags);
    }
    // Changes the hostile class's profile mid-cycle (live objects follow).
    void rescript(const std::function<void(KrSimProfile&)>& change) {
        // The current profile is read first, so what the case's script set before the cycle stays
        // in force and only the fields touched by the change differ.
        const GUID id = KrSimClassGuid(kHostile);
        KrSimProfile p;
        sim->GetProfile(&id, &p);
        change(p);
        sim->SetProfile(&id, &p);
    }
};

// One row of the matrix. It is an aggregate that any() fills by position up to error, so the order
// of the leading members matters; the members after it have defaults.
struct Case {
    const char* name;
    // May be empty, in which case the hostile class runs with the profile it already has.
    std::function<void(KrSimProfile&)> script;
    // Expected: probe 0 / -1, load / init / start 1 / 0; kAny: not checked.
    int probe, load, init, start;
    // A text that some Error line must contain; null: no Error line at all;
    // "*": any Error lines are fine.
    const wchar_t* error;
    // Switches of the case (default: 8 alternating while running).
    std::function<void(Cycle&)> switches = nullptr;
    // Runs after Init, before StartCapture / after StopCapture.
    std::function<void(Cycle&)> beforeStart = nullptr;
    std::function<void(Cycle&)> afterStop = nullptr;
    // A non-null text turns the case into a skip that prints this text as its reason.
    const char* knownFault = nullptr;  // unsound today: skipped unless KRASIO_MATRIX_ALL
    long blocks = kAny;                // expected data callbacks
    // expected() and expected_faults() raise this until a row is found, and the test fails at once
    // if it is still set. A new case thus cannot run unchecked because its row was forgotten.
    bool missing = false;              // no expectation in the table
    // The probe's time-out; longer for cases whose probe has real work to do.
    unsigned probeTimeoutMs = kProbeTimeoutMs;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in messages; without it
// the parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The name becomes the last part of the test's name. GoogleTest accepts only letters, digits and
// underscores there and wants the names in a suite to be unique, so the builders spell out values
// such as "IndexMinusOne".
std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class HostileMatrix : public SimTest, public ::testing::WithParamInterface<Case> {
protected:
    // Both classes are listed for each case, which is where the expected device count of 2 comes
    // from.
    void SetUp() override {
        SimTest::SetUp();
        list_sim(kHostile, L"Hostile", L"Hostile");
        list_sim(kGood, L"Good", L"Good");
    }

    // The hostile cycle, on its own thread, watched from this one.
    Outcome run_hostile(const Case& c) {
        // The worker reaches these locals by reference, so this function must not return before it
        // has joined the worker.
        Outcome out;
        // Written by the cycle's thread and polled by the watcher, which uses it to tell a hang in
        // the probe from one elsewhere.
        std::atomic<int> phase{kConstruct};
        Blocks blocks;
        const auto cycle = [&] {
            // Runs one step of the cycle. The phase is set before the body so that the watcher can
            // name the step while it is still blocked. Exceptions are recorded here because one
            // that left the thread function would end the process, and because the later steps
            // have to run even after a failed one.
            const auto guarded = [&](Phase p, const std::function<void()>& body) {
                phase = p;
                try {
                    body();
                } catch (const std::exception& e) {
                    out.threw += std::string(kPhaseNames[p]) + "(" + e.what() + ") ";
                } catch (...) {
                    out.threw += std::string(kPhaseNames[p]) + "(non-standard) ";
                }
            };
            std::unique_ptr<TKrAsio> asio;
            guarded(kConstruct, [&] { asio = std::make_unique<TKrAsio>(&LogCapture::callback); });
            if (!asio) return;
            Cycle hooks{&sim, asio.get(), &blocks};
            guarded(kEnumerate, [&] {
                // The array has room for 8 entries, more than the two classes the fixture lists.
                KRASIO_DEVICE_INFO devices[8];
                out.devices = asio->EnumerateDevices(devices, 8, true);
            });
            guarded(kProbe, [&] {
                auto info = std::make_unique<KRASIO_DEVICE_INFO_EX>();
                // Apart from the device name, the record goes in as zeros, so the probe does not
                // start from stale contents.
                std::memset(info.get(), 0, sizeof *info);
                std::wcscpy(info->device.name, L"Hostile");
                out.probe = asio->GetDeviceData(info.get(), c.probeTimeoutMs);
            });
            guarded(kLoad, [&] { out.load = asio->LoadDeviceByName(L"Hostile") ? 1 : 0; });
            guarded(kInit, [&] {
                // The rate goes in as the wanted 48000 and is read back afterwards as the rate
                // that Init reports.
                unsigned int rate = 48000;
                long bytes = 0;
                out.init = asio->Init(0, 1, rate, &bytes) ? 1 : 0;
                out.rate = rate;
                // A frame is two channels of 16-bit samples, so 4 bytes: a block of 1024 bytes has
                // 256 frames. The value must be in place before the callback is set, because
                // count_block compares each block with it.
                blocks.expectedFrames = bytes / 4;
            });
            asio->SetCallback(&count_block, &blocks);
            if (c.beforeStart) guarded(kSwitches, [&] { c.beforeStart(hooks); });
            guarded(kStart, [&] { out.start = asio->StartCapture() ? 1 : 0; });
            // The switches are attempted even when Init or StartCapture has failed. The rows for
            // those cases expect 0 blocks, which shows that no data reached the callback.
            guarded(kSwitches, [&] {
                if (c.switches) {
                    c.switches(hooks);
                } else {
                    // Eight switches are the default; this is the 8 found in most rows of the
                    // table that reach a running capture.
                    hooks.step(0, 8, KRSIM_STEP_ALTERNATE);
                }
            });
            guarded(kStop, [&] { asio->StopCapture(); });
            if (c.afterStop) guarded(kSwitches, [&] { c.afterStop(hooks); });
            guarded(kRelease, [&] { asio->ReleaseDevice(); });
            guarded(kDestroy, [&] { asio.reset(); });
            // Set only after the instance is destroyed, so a hang in the destructor is still
            // watched.
            phase = kDone;
        };

        // The baseline is taken before the worker starts. Calls that were already counted as hung
        // are then not mistaken for a hang of this cycle.
        const long hungBefore = sim.HungCalls();
        std::thread worker([&] { cycle(); });
        // Watch: a hang outside the probe is let go once it has clearly waited.
        const ULONGLONG deadline = GetTickCount64() + 90000;
        long hungSeen = hungBefore;
        while (phase.load() != kDone && GetTickCount64() < deadline) {
            Sleep(10);
            const long hung = sim.HungCalls();
            if (phase.load() == kProbe) {
                // During the probe the baseline simply follows the count, so nothing is let go and
                // the time-out has to do its work. If the probe leaves one hung call behind, the
                // baseline is 1, and a hang in Init then raises the count to 2 and is noticed.
                hungSeen = hung;  // a probe thread the time-out ends stays counted
                continue;
            }
            if (hung > hungSeen) {
                // The count is read again after 100 ms, so a hang is let go only after the library
                // has really been kept waiting by it.
                Sleep(100);
                if (sim.HungCalls() > hungSeen) {
                    // The phase is noted before the hang is released, because the cycle moves on
                    // as soon as the call returns.
                    out.released += std::string(kPhaseNames[phase.load()]) + " ";
                    sim.ReleaseHangs();
                }
            }
        }
        if (phase.load() != kDone) {
            // This records the failure without returning. The worker must still be joined:
            // destroying a joinable std::thread would end the process, and the worker still uses
            // the locals above.
            ADD_FAILURE() << "the cycle is stuck in " << kPhaseNames[phase.load()];
            sim.ReleaseHangs();
        }
        worker.join();
        // The counters are copied after the join, when the instance that delivered the blocks has
        // been destroyed.
        out.blocks = blocks.count.load();
        out.badBlocks = blocks.badFrames.load();
        return out;
    }

    // A normal cycle with the good class; its blocks must all arrive.
    void expect_good_cycle() {
        sim.ReleaseHangs();  // nothing of the good class is scripted to hang
        // The hostile cycle's Error lines are dropped here, so the check at the end sees only what
        // the good cycle logged.
        LogCapture::clear();
        Blocks blocks;
        {
            // The scope destroys the instance before the counters and the log are read, so an
            // Error line from its destructor counts as well.
            TKrAsio asio(&LogCapture::callback);
            // A failed assertion leaves this helper only; the calling test goes on to its check
            // for live objects.
            ASSERT_TRUE(asio.LoadDeviceByName(L"Good"));
            unsigned int rate = 48000;
            long bytes = 0;
            ASSERT_TRUE(asio.Init(0, 1, rate, &bytes));
            EXPECT_EQ(bytes, 256 * 4);
            // The good class has a known block length, so the number is fixed instead of being
            // derived from what Init returned: 1024 bytes at 4 bytes a frame.
            blocks.expectedFrames = 256;
            asio.SetCallback(&count_block, &blocks);
            ASSERT_TRUE(asio.StartCapture());
            const GUID id = KrSimClassGuid(kGood);
            // The 8 switches must be reported as played here and must show up again as 8 callbacks
            // below.
            EXPECT_EQ(sim.Step(&id, 0, 8, KRSIM_STEP_ALTERNATE), 8);
            asio.StopCapture();
            asio.ReleaseDevice();
        }
        EXPECT_EQ(blocks.count.load(), 8);
        EXPECT_EQ(blocks.badFrames.load(), 0);
        for (const LogLine& line : LogCapture::lines())
            EXPECT_NE(line.level, KRASIO_LOG_ERROR) << "the good cycle: " << narrow(line.text);
    }
};

// Scripts the hostile class, runs its cycle, waits for its objects to go, compares the outcome
// with the case's row and then runs the good cycle. The comparisons are EXPECTs, so a mismatch
// still lets the good cycle show whether the process was left usable.
TEST_P(HostileMatrix, CycleSurvivesAndAGoodCycleFollows) {
    const Case& c = GetParam();
    ASSERT_FALSE(c.missing) << "the case has no expectation in kExpected";
    const char* all = std::getenv("KRASIO_MATRIX_ALL");
    // Only a value beginning with 1 runs such a case; with the variable unset, empty or "0" it is
    // skipped.
    if (c.knownFault != nullptr && (all == nullptr || all[0] != '1')) GTEST_SKIP() << "known fault: " << c.knownFault;

    KrSimProfile p = profile(kHostile);
    if (c.script) c.script(p);
    set_profile(kHostile, p);
    // Cleared right before the cycle, so the Error lines collected below belong to this case.
    LogCapture::clear();
    const Outcome out = run_hostile(c);
    // A probe that timed out is abandoned, not ended: it finishes on its own
    // once its driver call returns (the watcher has let every hang go), and
    // only then is its driver released.
    sim.ReleaseHangs();
    // The count may take a while to reach zero. With a creation delayed by 2500 ms and a probe
    // given up after 1500 ms, the abandoned probe still has about a second to go when it times
    // out.
    EXPECT_TRUE(wait_until([&] { return live_objects() == 0; }, 30000)) << "driver objects left alive";

    // The lines are collected after the wait, so an Error from an abandoned probe that finishes
    // late is judged too.
    std::vector<std::wstring> errors;
    for (const LogLine& line : LogCapture::lines())
        if (line.level == KRASIO_LOG_ERROR) errors.push_back(line.text);
    // The line is printed before the checks, so it is there for failing cases as well. The
    // temporary strings behind the c_str() calls live until printf returns.
    std::printf("[matrix] %-34s probe %2d load %2d init %2d rate %6lld start %2d blocks %3ld bad %ld%s%s%s%s | %s\n",
                c.name, out.probe, out.load, out.init, out.rate, out.start, out.blocks, out.badBlocks,
                out.threw.empty() ? "" : " threw ", out.threw.c_str(), out.released.empty() ? "" : " released ",
                out.released.c_str(), errors.empty() ? "no Error" : narrow(errors.front()).c_str());

    // This holds for each case whatever its row says: a driver's exception may show up as an Error
    // line or a failed result, but must not leave a member of the library.
    EXPECT_TRUE(out.threw.empty()) << "an exception escaped from " << out.threw;
    // Listing must work whatever the script does, even for a driver that cannot be created.
    EXPECT_EQ(out.devices, 2);
    if (c.probe != kAny) { EXPECT_EQ(out.probe, c.probe); }
    if (c.load != kAny) { EXPECT_EQ(out.load, c.load); }
    if (c.init != kAny) { EXPECT_EQ(out.init, c.init); }
    if (c.start != kAny) { EXPECT_EQ(out.start, c.start); }
    if (c.blocks != kAny) { EXPECT_EQ(out.blocks, c.blocks); }
    // Blocks that the library had to clear are held to this as well: they must be non-null and of
    // full length.
    EXPECT_EQ(out.badBlocks, 0) << "blocks with a frame count other than Init's";
    // Init reports the rate it set; the cases whose driver answers another
    // rate afterwards are left out (today Init reports the rate set anyway).
    if (out.init == 1 && std::string(c.name).rfind("SampleRate", 0) != 0) { EXPECT_EQ(out.rate, 48000); }
    // With a null error the log must be free of Error lines. The message reads errors.front() only
    // when the check fails, so an empty list is never accessed.
    if (c.error == nullptr) {
        EXPECT_TRUE(errors.empty()) << "unexpected Error: " << narrow(errors.front());
    } else if (std::wcscmp(c.error, L"*") != 0) {
        bool found = false;
        // A match anywhere in one line is enough, and further Error lines are allowed. The cases
        // with huge channel counts need this, as they log one failure after another.
        for (const std::wstring& e : errors) found = found || e.find(c.error) != std::wstring::npos;
        EXPECT_TRUE(found) << "no Error line contains \"" << narrow(c.error) << "\"";
    }
    expect_good_cycle();
    // The good cycle's driver must be gone too, and at once: no call was hung or abandoned there,
    // so there is nothing to wait for.
    EXPECT_EQ(live_objects(), 0);
}

// --- the cases ------------------------------------------------------------------

const long kFail = -999;  // ASE_HWMalfunction

// A case name that outlives the table.
const char* named(const std::string& name) {
    // The strings are held through pointers so that they stay put when the vector grows. Stored
    // directly, short strings would move with their characters and leave earlier cases with
    // dangling names.
    static std::vector<std::unique_ptr<std::string>> names;
    names.push_back(std::make_unique<std::string>(name));
    return names.back()->c_str();
}

// The names are part of the case names and so of the keys in kExpected: "Init" leads to
// "Fail.Init", "Throw.Init_Int" and "Hang.HangInInit". A call that is added or renamed here needs
// its rows changed there.
const struct {
    const char* name;
    KrSimCall call;
} kCycleCalls[] = {
    {"Init", KRSIM_CALL_INIT},
    {"GetDriverName", KRSIM_CALL_GET_DRIVER_NAME},
    {"GetDriverVersion", KRSIM_CALL_GET_DRIVER_VERSION},
    {"GetChannels", KRSIM_CALL_GET_CHANNELS},
    {"GetBufferSize", KRSIM_CALL_GET_BUFFER_SIZE},
    {"CanSampleRate", KRSIM_CALL_CAN_SAMPLE_RATE},
    {"GetSampleRate", KRSIM_CALL_GET_SAMPLE_RATE},
    {"SetSampleRate", KRSIM_CALL_SET_SAMPLE_RATE},
    {"GetChannelInfo", KRSIM_CALL_GET_CHANNEL_INFO},
    {"CreateBuffers", KRSIM_CALL_CREATE_BUFFERS},
    {"GetLatencies", KRSIM_CALL_GET_LATENCIES},
    {"Start", KRSIM_CALL_START},
    {"Stop", KRSIM_CALL_STOP},
    {"DisposeBuffers", KRSIM_CALL_DISPOSE_BUFFERS},
    {"OutputReady", KRSIM_CALL_OUTPUT_READY},
    {"GetSamplePosition", KRSIM_CALL_GET_SAMPLE_POSITION},
};

// Builds a case that checks no results; expected() or expected_faults() then fills in the real
// expectations from the tables.
Case any(const char* name, std::function<void(KrSimProfile&)> script) {
    return Case{name, std::move(script), kAny, kAny, kAny, kAny, L"*"};
}

// Lets one call at a time report an error, in two rounds: 14 calls as they are and the same 14
// with failGarbage set. With the three cases at the end this makes 31, one for each "Fail." row.
std::vector<Case> failing_calls() {
    std::vector<Case> cases;
    for (const bool garbage : {false, true}) {
        for (const auto& call : kCycleCalls) {
            // In the ASIO interface getDriverName returns nothing and getDriverVersion returns the
            // version itself, so neither has an error result to script.
            if (call.call == KRSIM_CALL_GET_DRIVER_NAME || call.call == KRSIM_CALL_GET_DRIVER_VERSION) continue;
            // The script runs long after this loop has ended, so it captures a copy of the call's
            // value.
            const KrSimCall which = call.call;
            cases.push_back(any(named(std::string(call.name) + (garbage ? "_Garbage" : "")), [which, garbage](KrSimProfile& p) {
                // The log does not show this -999 for Init. The host call turns a failed init into
                // ASE_NotPresent, so the rows for Init expect -1000.
                p.fail[which] = kFail;
                p.failGarbage = garbage ? 1 : 0;
                p.garbageByte = 0xA5;
            }));
        }
    }
    cases.push_back(any("EveryCall", [](KrSimProfile& p) {
        // With each call failing the cycle gets no further than Init, so the row is the same as
        // that of a failing Init.
        for (long& f : p.fail) f = kFail;
        p.failGarbage = 1;
        p.garbageByte = 0xFF;
    }));
    // No driver object comes into being here, so this is the one row in kExpected where loading
    // itself is expected to fail.
    cases.push_back(any("CreationFails", [](KrSimProfile& p) { p.createResult = E_OUTOFMEMORY; }));
    cases.push_back(any("PlainSwitchGetSamplePosition", [](KrSimProfile& p) {
        // The library asks for the sample position itself in the plain bufferSwitch, so this
        // setting is what brings the failing call into play. The row still expects 8 blocks and no
        // Error line.
        p.switchCall = KRSIM_SWITCH_PLAIN;
        p.fail[KRSIM_CALL_GET_SAMPLE_POSITION] = kFail;
        p.failGarbage = 1;
        p.garbageByte = 0xA5;
    }));
    return cases;
}

std::vector<Case> garbage_values() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Case> cases;
    // The smallest long is written as -0x7FFFFFFF - 1 because the literal 0x80000000 would be
    // unsigned on a 32-bit long.
    const struct {
        const char* name;
        long in, out;
    } counts[] = {{"InputsNegative", -1, 2}, {"InputsZero", 0, 2}, {"InputsHuge", 1 << 30, 2}, {"InputsMany", 3000, 2},
                  {"InputsMaxLong", 0x7FFFFFFF, 2}, {"InputsMinLong", -0x7FFFFFFF - 1, 2}, {"OutputsNegative", 2, -5}};
    for (const auto& c : counts) {
        const long in = c.in, out = c.out;
        cases.push_back(any(named(std::string("Channels") + c.name), [in, out](KrSimProfile& p) {
            // Negative and zero input counts make Init refuse the channels. Counts that are far
            // too high still run: channels 0 and 1 exist, the queries fail from channel 2 on with
            // -998, and the 8 blocks arrive.
            p.rawChannels = 1;
            p.rawInputCount = in;
            p.rawOutputCount = out;
        }));
        // Thousands of channel queries, each failing and logged: not a hang,
        // but slow on a loaded machine.
        cases.back().probeTimeoutMs = 30000;
    }
    // Here the profile itself has no inputs, instead of a raw count being reported over it; the
    // row expects the same refusal as for a raw count of zero.
    cases.push_back(any("ChannelsNoneInTheProfile", [](KrSimProfile& p) { p.inputCount = 0; }));
    // Preferred sizes of 0, -256, -1 and 1 << 30 are refused by the library before any buffers are
    // created. A preferred size of 1 is passed on, and the driver refuses it with -997. A minimum
    // above the maximum or an odd granularity does no harm as long as the preferred size is
    // usable.
    const struct {
        const char* name;
        long min, max, preferred, granularity;
    } sizes[] = {{"PreferredZero", 64, 2048, 0, -1},      {"PreferredNegative", 64, 2048, -256, -1},
                 {"PreferredOne", 1, 2048, 1, -1},        {"PreferredHuge", 64, 1 << 30, 1 << 30, -1},
                 {"MinAboveMax", 4096, 16, 256, -1},      {"AllNegative", -1, -1, -1, -1},
                 {"GranularityGarbage", 64, 2048, 256, -12345}};
    for (const auto& z : sizes) {
        const long a = z.min, b = z.max, pref = z.preferred, g = z.granularity;
        cases.push_back(any(named(std::string("BufferSize") + z.name), [a, b, pref, g](KrSimProfile& p) {
            p.rawBufferSize = 1;
            p.rawBufferMin = a;
            p.rawBufferMax = b;
            p.rawBufferPreferred = pref;
            p.rawBufferGranularity = g;
        }));
    }
    const struct {
        const char* name;
        double rate;
    } rates[] = {{"Zero", 0}, {"Negative", -48000}, {"NaN", nan}, {"Infinity", inf}, {"MinusInfinity", -inf},
                 {"AnotherThanSet", 22050}, {"Tiny", 1e-300}, {"Huge", 1e300}};
    for (const auto& r : rates) {
        const double rate = r.rate;
        // The prefix matters beyond the table key: the test leaves out its check for a reported
        // rate of 48000 when a name begins with "SampleRate".
        cases.push_back(any(named(std::string("SampleRate") + r.name), [rate](KrSimProfile& p) {
            p.rawSampleRate = 1;
            p.rawRate = rate;
        }));
    }
    // Latencies do not decide whether capture can run, so the row expects a normal cycle without
    // an Error line.
    cases.push_back(any("LatenciesNegative", [](KrSimProfile& p) {
        p.inputLatency = -1;
        p.outputLatency = -0x7FFFFFFF - 1;
    }));
    const long types[] = {5, 23, -1, 1000, 32};
    for (const long type : types) {
        // The minus sign cannot be part of a test name, so -1 gets a word. Both channels get the
        // type, and the expected Error names channel 0, the first one looked at.
        cases.push_back(any(named(type < 0 ? std::string("SampleTypeNegative") : "SampleType" + std::to_string(type)),
                            [type](KrSimProfile& p) { p.inputs[0].type = p.inputs[1].type = type; }));
    }
    return cases;
}

std::vector<Case> names_and_halves() {
    std::vector<Case> cases;
    // All 32 bytes are letters, so a reader that relies on a terminator would run past the field.
    cases.push_back(any("DriverNameUnterminated", [](KrSimProfile& p) { std::memset(p.driverName, 'D', 32); }));
    cases.push_back(any("DriverNameOverlong", [](KrSimProfile& p) {
        std::memset(p.driverName, 'D', 32);
        // The name bytes match the case before; the difference is the length, raised to the
        // simulator's maximum.
        p.driverNameBytes = KRSIM_MAX_DRIVER_NAME_BYTES;
    }));
    cases.push_back(any("ChannelNameUnterminated", [](KrSimProfile& p) {
        std::memset(p.inputs[0].name, 'C', 32);
        std::memset(p.inputs[1].name, 'c', 32);
    }));
    cases.push_back(any("ChannelNameOverlong", [](KrSimProfile& p) {
        std::memset(p.inputs[0].name, 'C', 32);
        p.channelNameBytes = KRSIM_MAX_CHANNEL_NAME_BYTES;
    }));
    cases.push_back(any("ErrorTextUnterminated", [](KrSimProfile& p) {
        p.fail[KRSIM_CALL_INIT] = 1;
        std::memset(p.initError, 'E', sizeof p.initError);
    }));
    // Masks 1 and 2 each pick one half and 3 picks both; with two channels that gives six cases.
    // Their rows still expect 8 blocks, because a switch with a null half delivers a cleared block
    // and logs an Error.
    for (const long mask : {1L, 2L, 3L}) {
        for (const long channel : {0L, 1L}) {
            cases.push_back(any(named("NullHalves" + std::to_string(mask) + "OnChannel" + std::to_string(channel)),
                                [mask, channel](KrSimProfile& p) {
                                    p.nullHalfChannel = channel;
                                    p.nullHalfMask = mask;
                                }));
        }
    }
    return cases;
}

// Adds hooks to a case from any(). An empty switches hook means the default of 8 alternating
// switches, while an empty beforeStart or afterStop is left out of the cycle.
Case with_switches(const char* name, std::function<void(KrSimProfile&)> script, std::function<void(Cycle&)> switches,
                   std::function<void(Cycle&)> beforeStart = nullptr, std::function<void(Cycle&)> afterStop = nullptr) {
    Case c = any(name, std::move(script));
    c.switches = std::move(switches);
    c.beforeStart = std::move(beforeStart);
    c.afterStop = std::move(afterStop);
    return c;
}

std::vector<Case> switch_faults() {
    std::vector<Case> cases;
    // The same 8 switches as the default, spelled out for the cases where the fault lies
    // elsewhere.
    const auto normal = [](Cycle& c) { c.step(0, 8, KRSIM_STEP_ALTERNATE); };
    // A double buffer has the indexes 0 and 1, so each of these points outside it.
    const struct {
        const char* name;
        long index;
    } indexes[] = {{"Index2", 2}, {"IndexMinusOne", -1}, {"IndexMaxLong", 0x7FFFFFFF}, {"IndexMinLong", -0x7FFFFFFF - 1}};
    for (const auto& i : indexes) {
        const long index = i.index;
        cases.push_back(with_switches(i.name,
                                      nullptr, [index](Cycle& c) {
                                          // The four switches with a wrong index still deliver
                                          // cleared blocks, and the two good ones follow: 4 + 2
                                          // gives the 6 blocks in the rows. The good ones show
                                          // that capture goes on after the bad index.
                                          c.step(index, 4, 0);
                                          c.step(0, 2, KRSIM_STEP_ALTERNATE);
                                      }));
    }
    // The row expects 8 blocks and not 12: the four switches that come before StartCapture must
    // not reach the callback.
    cases.push_back(with_switches("BeforeStart", nullptr, normal, [](Cycle& c) { c.step(0, 4, KRSIM_STEP_ALTERNATE | KRSIM_STEP_ANYTIME); }));
    // The four late switches use the callbacks after the buffers are gone. They too must deliver
    // nothing, so the count stays at 8.
    cases.push_back(with_switches("AfterStopAndDispose", nullptr, normal, nullptr,
                                  [](Cycle& c) { c.step(0, 4, KRSIM_STEP_ALTERNATE | KRSIM_STEP_STALE); }));
    // Each of the two threads plays 500 switches, which makes the 1000 blocks in the row, so none
    // may be lost when they overlap.
    cases.push_back(with_switches("TwoThreadsAtOnce", nullptr,
                                  [](Cycle& c) { c.step(0, 500, KRSIM_STEP_ALTERNATE | KRSIM_STEP_TWO_THREADS); }));
    cases.push_back(with_switches("NullTimeRecord", [](KrSimProfile& p) { p.nullTimeRecord = 1; }, normal));
    // The three switches during the driver's start are not delivered, so 8 blocks are expected and
    // not 11.
    cases.push_back(with_switches("InsideStart", [](KrSimProfile& p) { p.switchesInStart = 3; }, normal));
    cases.push_back(with_switches("PlainBufferSwitch", [](KrSimProfile& p) { p.switchCall = KRSIM_SWITCH_PLAIN; }, normal));
    // The failure is scripted after Init, because Init asks outputReady as well and would
    // otherwise meet it first.
    cases.push_back(with_switches("OutputReadyFailsInTheSwitch", nullptr, normal, [](Cycle& c) {
        c.rescript([](KrSimProfile& p) { p.fail[KRSIM_CALL_OUTPUT_READY] = kFail; });
    }));
    cases.push_back(with_switches("PositionJumps", [](KrSimProfile& p) {
        p.positionFault = KRSIM_POSITION_ADVANCE;
        p.positionFaultSwitch = 3;
        p.positionFrames = 512;
    }, normal));
    // The same list of requests is sent from two places: from within a switch and from a thread of
    // its own. Both rows expect an undisturbed capture.
    for (const bool fromThread : {false, true}) {
        cases.push_back(with_switches(fromThread ? "RequestsFromAPlainThread" : "RequestsInASwitch", [fromThread](KrSimProfile& p) {
            p.requestSwitch = 2;
            // This must equal the number of entries in the list copied below.
            p.requestCount = 5;
            const KrSimQuestion list[] = {{3, 0}, {4, 512}, {5, 0}, {6, 0}, {12345, -1}};
            std::memcpy(p.requests, list, sizeof list);
            p.rateChange = 96000;
            p.requestFromThread = fromThread ? 1 : 0;
        }, normal));
    }
    return cases;
}

// Lets each of the 16 calls throw, once a std::exception and once an int, to reach both kinds of
// handler. The two kinds differ in the expected text: the first shows the exception's message, the
// second "unknown exception".
std::vector<Case> throwing_calls() {
    std::vector<Case> cases;
    for (const long kind : {long(KRSIM_THROW_STD), long(KRSIM_THROW_INT)}) {
        for (const auto& call : kCycleCalls) {
            const KrSimCall which = call.call;
            Case c = any(named(std::string(call.name) + (kind == KRSIM_THROW_INT ? "_Int" : "")), [which, kind](KrSimProfile& p) {
                // The field is a mask with one bit per call, so the call's number is turned into a
                // bit first.
                p.throwCalls = 1u << which;
                p.throwKind = kind;
                // Without the plain switch the library would not ask for the position, and the
                // scripted exception would never be thrown.
                if (which == KRSIM_CALL_GET_SAMPLE_POSITION) p.switchCall = KRSIM_SWITCH_PLAIN;
            });
            cases.push_back(c);
        }
    }
    // Calls the library makes inside a switch, misbehaving only there (Init
    // asks outputReady too, so the fault starts once Init is done).
    for (const long kind : {long(KRSIM_THROW_STD), long(KRSIM_THROW_INT)}) {
        const bool plain = kind == KRSIM_THROW_INT;
        // The capture is expected to survive the exceptions: the row has all 8 blocks together
        // with an Error line from the switch.
        cases.push_back(with_switches(named(std::string("OutputReadyInTheSwitch") + (plain ? "_Int" : "")), nullptr,
                                      [](Cycle& c) { c.step(0, 8, KRSIM_STEP_ALTERNATE); },
                                      [kind](Cycle& c) {
                                          c.rescript([kind](KrSimProfile& p) {
                                              p.throwCalls = 1u << KRSIM_CALL_OUTPUT_READY;
                                              p.throwKind = kind;
                                          });
                                      }));
    }
    return cases;
}

// The same calls faulting: an MSVC-built driver's C++ exception (a
// structured exception no GCC catch sees) and an access violation.
const struct {
    // The suffix is used twice: faulting_calls() appends it to the case name, and
    // expected_faults() strips it again to find the row and this kind's text.
    long kind;
    const char* suffix;
    const wchar_t* text;
} kFaultKinds[] = {{KRSIM_THROW_MSVC, "_Msvc", L"exception 0xE06D7363"},
                   {KRSIM_THROW_ACCESS, "_Access", L"exception 0xC0000005"}};

// For each of the two kinds this builds the 16 calls, outputReady inside the switch, the creation
// and the release: 19 cases, 38 in all.
std::vector<Case> faulting_calls() {
    std::vector<Case> cases;
    for (const auto& fault : kFaultKinds) {
        const long kind = fault.kind;
        for (const auto& call : kCycleCalls) {
            const KrSimCall which = call.call;
            cases.push_back(any(named(std::string(call.name) + fault.suffix), [which, kind](KrSimProfile& p) {
                p.throwCalls = 1u << which;
                p.throwKind = kind;
                if (which == KRSIM_CALL_GET_SAMPLE_POSITION) p.switchCall = KRSIM_SWITCH_PLAIN;
            }));
        }
        cases.push_back(with_switches(named(std::string("OutputReadyInTheSwitch") + fault.suffix), nullptr,
                                      [](Cycle& c) { c.step(0, 8, KRSIM_STEP_ALTERNATE); },
                                      [kind](Cycle& c) {
                                          // As with the throwing cases, the fault is set after
                                          // Init so that it strikes in the switch and not while
                                          // Init asks outputReady.
                                          c.rescript([kind](KrSimProfile& p) {
                                              p.throwCalls = 1u << KRSIM_CALL_OUTPUT_READY;
                                              p.throwKind = kind;
                                          });
                                      }));
        // Creation and release are not entries of kCycleCalls and have flags of their own. Their
        // expectations stand in kFaultOverrides, as there is no "Throw." row to derive them from.
        cases.push_back(any(named(std::string("Creation") + fault.suffix), [kind](KrSimProfile& p) {
            p.throwCalls = KRSIM_THROW_CREATE;
            p.throwKind = kind;
        }));
        cases.push_back(any(named(std::string("Release") + fault.suffix), [kind](KrSimProfile& p) {
            p.throwCalls = KRSIM_THROW_RELEASE;
            p.throwKind = kind;
        }));
    }
    return cases;
}

// A hang during the probe ends in its time-out, so calls the probe makes give -1 there. The same
// call hangs again later, is let go by the watcher, and the cycle is expected to go on to 8
// blocks.
std::vector<Case> hangs_and_slow_calls() {
    std::vector<Case> cases;
    cases.push_back(any("HangInCreation", [](KrSimProfile& p) { p.hangOnCreate = 1; }));
    for (const auto& call : kCycleCalls) {
        const KrSimCall which = call.call;
        if (which == KRSIM_CALL_OUTPUT_READY || which == KRSIM_CALL_GET_SAMPLE_POSITION) continue;  // switch-thread calls never hang
        cases.push_back(any(named(std::string("HangIn") + call.name), [which](KrSimProfile& p) { p.hang[which] = 1; }));
    }
    // 2500 ms is beyond the 1500 ms given to the probe, which therefore reports -1. Loading and
    // Init have no such limit; they wait and succeed.
    cases.push_back(any("SlowCreationBeyondTheProbeTimeout", [](KrSimProfile& p) { p.delayCreateMs = 2500; }));
    cases.push_back(any("SlowInitBeyondTheProbeTimeout", [](KrSimProfile& p) { p.delayMs[KRSIM_CALL_INIT] = 2500; }));
    cases.push_back(any("SlowEveryCall", [](KrSimProfile& p) {
        // The single delays are small enough for the probe to finish within its 1500 ms, so this
        // row expects 0 for it.
        for (long& d : p.delayMs) d = 20;
        p.delayCreateMs = 50;
        p.delayReleaseMs = 50;
    }));
    return cases;
}

// --- what each case does today --------------------------------------------------

// A case whose behaviour is a known fault of the library names it in
// knownFault and is skipped; none is known today.
struct Expect {
    // The key must match a case name exactly, since expected() compares the whole string.
    const char* key;  // suite "." case name
    int probe, load, init, start;
    long blocks;
    // Read as in Case: null demands a log without any Error line.
    const wchar_t* error;
    const char* knownFault;
};

// Probe timeouts, load failures and Init's refusals as the library reports
// them; "released" cases hung in the named member until the watcher let the
// call go, and then went on normally.
const Expect kExpected[] = {
    // Fail
    {"Fail.Init", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread Failed ASIOInit with error -1000", nullptr},
    {"Fail.GetChannels", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread Failed ASIOGetChannels with error -999", nullptr},
    {"Fail.GetBufferSize", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data ASIOGetBufferSize returned -999", nullptr},
    {"Fail.CanSampleRate", -1, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data Exit with false, no supported frequency", nullptr},
    {"Fail.GetSampleRate", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data Exit with false, ASIOGetSampleRate returned -999", nullptr},
    {"Fail.SetSampleRate", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data Exit with false, ASIOSetSampleRate returned -999", nullptr},
    {"Fail.GetChannelInfo", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread Failed ASIOGetChannelInfo for channel 0 with error -999", nullptr},
    {"Fail.CreateBuffers", 0, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Exit with false, ASIOCreateBuffers returned -999", nullptr},
    {"Fail.GetLatencies", 0, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers ASIOGetLatencies returned -999", nullptr},
    {"Fail.Start", 0, 1, 1, 0, 0, L"TKrAsio::StartCapture Exit with false, ASIOStart returned -999", nullptr},
    {"Fail.Stop", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Fail.DisposeBuffers", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Fail.OutputReady", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Fail.GetSamplePosition", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Fail.Init_Garbage", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread Failed ASIOInit with error -1000", nullptr},
    {"Fail.GetChannels_Garbage", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread Failed ASIOGetChannels with error -999", nullptr},
    {"Fail.GetBufferSize_Garbage", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data ASIOGetBufferSize returned -999", nullptr},
    {"Fail.CanSampleRate_Garbage", -1, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data Exit with false, no supported frequency", nullptr},
    {"Fail.GetSampleRate_Garbage", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data Exit with false, ASIOGetSampleRate returned -999", nullptr},
    {"Fail.SetSampleRate_Garbage", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data Exit with false, ASIOSetSampleRate returned -999", nullptr},
    {"Fail.GetChannelInfo_Garbage", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread Failed ASIOGetChannelInfo for channel 0 with error -999", nullptr},
    {"Fail.CreateBuffers_Garbage", 0, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Exit with false, ASIOCreateBuffers returned -999", nullptr},
    {"Fail.GetLatencies_Garbage", 0, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers ASIOGetLatencies returned -999", nullptr},
    {"Fail.Start_Garbage", 0, 1, 1, 0, 0, L"TKrAsio::StartCapture Exit with false, ASIOStart returned -999", nullptr},
    {"Fail.Stop_Garbage", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Fail.DisposeBuffers_Garbage", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Fail.OutputReady_Garbage", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Fail.GetSamplePosition_Garbage", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Fail.EveryCall", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread Failed ASIOInit with error -1000", nullptr},
    {"Fail.CreationFails", -1, 0, 0, 0, 0, L"TKrAsio::LoadDriverThread Failed loading driver", nullptr},
    {"Fail.PlainSwitchGetSamplePosition", 0, 1, 1, 1, 8, nullptr, nullptr},
    // Garbage
    {"Garbage.ChannelsInputsNegative", -1, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Exit with false, incorrect channels", nullptr},
    {"Garbage.ChannelsInputsZero", -1, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Exit with false, incorrect channels", nullptr},
    {"Garbage.ChannelsInputsMany", 0, 1, 1, 1, 8, L"TKrAsio::LoadDriverThread Failed ASIOGetChannelInfo for channel 2 with error -998", nullptr},
    {"Garbage.ChannelsInputsHuge", 0, 1, 1, 1, 8, L"TKrAsio::LoadDriverThread Failed ASIOGetChannelInfo for channel 2 with error -998", nullptr},
    {"Garbage.ChannelsInputsMaxLong", 0, 1, 1, 1, 8, L"TKrAsio::LoadDriverThread Failed ASIOGetChannelInfo for channel 2 with error -998", nullptr},
    {"Garbage.ChannelsInputsMinLong", -1, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Exit with false, incorrect channels", nullptr},
    {"Garbage.ChannelsOutputsNegative", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Garbage.ChannelsNoneInTheProfile", -1, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Exit with false, incorrect channels", nullptr},
    {"Garbage.BufferSizePreferredZero", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data Preferred buffer size 0 cannot be used", nullptr},
    {"Garbage.BufferSizePreferredNegative", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data Preferred buffer size -256 cannot be used", nullptr},
    {"Garbage.BufferSizePreferredOne", 0, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Exit with false, ASIOCreateBuffers returned -997", nullptr},
    {"Garbage.BufferSizePreferredHuge", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data Preferred buffer size 1073741824 cannot be used", nullptr},
    {"Garbage.BufferSizeMinAboveMax", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Garbage.BufferSizeAllNegative", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data Preferred buffer size -1 cannot be used", nullptr},
    {"Garbage.BufferSizeGranularityGarbage", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Garbage.SampleRateZero", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Garbage.SampleRateNegative", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Garbage.SampleRateNaN", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Garbage.SampleRateInfinity", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Garbage.SampleRateMinusInfinity", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Garbage.SampleRateAnotherThanSet", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Garbage.SampleRateTiny", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Garbage.SampleRateHuge", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Garbage.LatenciesNegative", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Garbage.SampleType5", -1, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Channel 0: sample type 5 cannot be converted to 16-bit PCM", nullptr},
    {"Garbage.SampleType23", -1, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Channel 0: sample type 23 cannot be converted to 16-bit PCM", nullptr},
    {"Garbage.SampleTypeNegative", -1, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Channel 0: sample type -1 cannot be converted to 16-bit PCM", nullptr},
    {"Garbage.SampleType1000", -1, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Channel 0: sample type 1000 cannot be converted to 16-bit PCM", nullptr},
    {"Garbage.SampleType32", -1, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Channel 0: sample type 32 cannot be converted to 16-bit PCM", nullptr},
    // Names
    {"Names.DriverNameUnterminated", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Names.DriverNameOverlong", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Names.ChannelNameUnterminated", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Names.ChannelNameOverlong", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Names.ErrorTextUnterminated", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread Failed ASIOInit with error -1000", nullptr},
    {"Names.NullHalves1OnChannel0", 0, 1, 1, 1, 8, L"TKrAsio::bufferSwitchTimeInfo leftBuf == NULL || rightBuf == NULL, clear buffer", nullptr},
    {"Names.NullHalves1OnChannel1", 0, 1, 1, 1, 8, L"TKrAsio::bufferSwitchTimeInfo leftBuf == NULL || rightBuf == NULL, clear buffer", nullptr},
    {"Names.NullHalves2OnChannel0", 0, 1, 1, 1, 8, L"TKrAsio::bufferSwitchTimeInfo leftBuf == NULL || rightBuf == NULL, clear buffer", nullptr},
    {"Names.NullHalves2OnChannel1", 0, 1, 1, 1, 8, L"TKrAsio::bufferSwitchTimeInfo leftBuf == NULL || rightBuf == NULL, clear buffer", nullptr},
    {"Names.NullHalves3OnChannel0", 0, 1, 1, 1, 8, L"TKrAsio::bufferSwitchTimeInfo leftBuf == NULL || rightBuf == NULL, clear buffer", nullptr},
    {"Names.NullHalves3OnChannel1", 0, 1, 1, 1, 8, L"TKrAsio::bufferSwitchTimeInfo leftBuf == NULL || rightBuf == NULL, clear buffer", nullptr},
    // Switch
    {"Switch.Index2", 0, 1, 1, 1, 6, L"TKrAsio::bufferSwitchTimeInfo leftBuf == NULL || rightBuf == NULL, clear buffer", nullptr},
    {"Switch.IndexMinusOne", 0, 1, 1, 1, 6, L"TKrAsio::bufferSwitchTimeInfo leftBuf == NULL || rightBuf == NULL, clear buffer", nullptr},
    {"Switch.IndexMaxLong", 0, 1, 1, 1, 6, L"TKrAsio::bufferSwitchTimeInfo leftBuf == NULL || rightBuf == NULL, clear buffer", nullptr},
    {"Switch.IndexMinLong", 0, 1, 1, 1, 6, L"TKrAsio::bufferSwitchTimeInfo leftBuf == NULL || rightBuf == NULL, clear buffer", nullptr},
    {"Switch.BeforeStart", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Switch.AfterStopAndDispose", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Switch.TwoThreadsAtOnce", 0, 1, 1, 1, 1000, nullptr, nullptr},
    {"Switch.NullTimeRecord", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Switch.InsideStart", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Switch.PlainBufferSwitch", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Switch.OutputReadyFailsInTheSwitch", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Switch.PositionJumps", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Switch.RequestsInASwitch", 0, 1, 1, 1, 8, nullptr, nullptr},
    {"Switch.RequestsFromAPlainThread", 0, 1, 1, 1, 8, nullptr, nullptr},
    // Throw
    {"Throw.Init", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread init threw: krsim: scripted exception", nullptr},
    {"Throw.GetDriverName", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread getDriverName threw: krsim: scripted exception", nullptr},
    {"Throw.GetDriverVersion", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread getDriverVersion threw: krsim: scripted exception", nullptr},
    {"Throw.GetChannels", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread getChannels threw: krsim: scripted exception", nullptr},
    {"Throw.GetBufferSize", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data getBufferSize threw: krsim: scripted exception", nullptr},
    {"Throw.CanSampleRate", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread canSampleRate threw: krsim: scripted exception", nullptr},
    {"Throw.GetSampleRate", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data getSampleRate threw: krsim: scripted exception", nullptr},
    {"Throw.SetSampleRate", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data setSampleRate threw: krsim: scripted exception", nullptr},
    {"Throw.GetChannelInfo", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread getChannelInfo threw: krsim: scripted exception", nullptr},
    {"Throw.CreateBuffers", 0, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers Exit, ASIOCreateBuffers in catch block with error: krsim: scripted exception", nullptr},
    {"Throw.GetLatencies", 0, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers getLatencies threw: krsim: scripted exception", nullptr},
    {"Throw.Start", 0, 1, 1, 0, 0, L"TKrAsio::StartCapture start threw: krsim: scripted exception", nullptr},
    {"Throw.DisposeBuffers", 0, 1, 1, 1, 8, L"TKrAsio::StopCapture disposeBuffers threw: krsim: scripted exception", nullptr},
    {"Throw.OutputReady", 0, 1, 1, 1, 8, L"TKrAsio::init_asio_static_data outputReady threw: krsim: scripted exception", nullptr},
    {"Throw.GetBufferSize_Int", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data getBufferSize threw: unknown exception", nullptr},
    {"Throw.CreateBuffers_Int", 0, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers createBuffers threw: unknown exception", nullptr},
    {"Throw.GetLatencies_Int", 0, 1, 0, 0, 0, L"TKrAsio::create_asio_buffers getLatencies threw: unknown exception", nullptr},
    {"Throw.Start_Int", 0, 1, 1, 0, 0, L"TKrAsio::StartCapture start threw: unknown exception", nullptr},
    {"Throw.DisposeBuffers_Int", 0, 1, 1, 1, 8, L"TKrAsio::StopCapture disposeBuffers threw: unknown exception", nullptr},
    {"Throw.OutputReady_Int", 0, 1, 1, 1, 8, L"TKrAsio::init_asio_static_data outputReady threw: unknown exception", nullptr},
    {"Throw.GetSampleRate_Int", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data getSampleRate threw: unknown exception", nullptr},
    {"Throw.SetSampleRate_Int", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data setSampleRate threw: unknown exception", nullptr},
    {"Throw.OutputReadyInTheSwitch", 0, 1, 1, 1, 8, L"TKrAsio::bufferSwitchTimeInfo In catch block with error: krsim: scripted exception", nullptr},
    {"Throw.OutputReadyInTheSwitch_Int", 0, 1, 1, 1, 8, L"TKrAsio::bufferSwitchTimeInfo In catch block with error: unknown exception", nullptr},
    {"Throw.Stop", 0, 1, 1, 1, 8, L"TKrAsio::StopCapture stop threw: krsim: scripted exception", nullptr},
    {"Throw.GetSamplePosition", 0, 1, 1, 1, 8, L"TKrAsio::bufferSwitch getSamplePosition threw: krsim: scripted exception", nullptr},
    {"Throw.Init_Int", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread init threw: unknown exception", nullptr},
    {"Throw.GetDriverName_Int", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread getDriverName threw: unknown exception", nullptr},
    {"Throw.GetDriverVersion_Int", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread getDriverVersion threw: unknown exception", nullptr},
    {"Throw.GetChannels_Int", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread getChannels threw: unknown exception", nullptr},
    {"Throw.CanSampleRate_Int", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread canSampleRate threw: unknown exception", nullptr},
    {"Throw.GetChannelInfo_Int", -1, 1, 0, 0, 0, L"TKrAsio::LoadDriverThread getChannelInfo threw: unknown exception", nullptr},
    {"Throw.Stop_Int", 0, 1, 1, 1, 8, L"TKrAsio::StopCapture stop threw: unknown exception", nullptr},
    {"Throw.GetSamplePosition_Int", 0, 1, 1, 1, 8, L"TKrAsio::bufferSwitch getSamplePosition threw: unknown exception", nullptr},
    // Hang
    {"Hang.HangInCreation", -1, 1, 1, 1, 8, nullptr, nullptr},  // released load
    {"Hang.HangInInit", -1, 1, 1, 1, 8, nullptr, nullptr},  // released Init
    {"Hang.HangInGetDriverName", -1, 1, 1, 1, 8, nullptr, nullptr},  // released Init
    {"Hang.HangInGetDriverVersion", -1, 1, 1, 1, 8, nullptr, nullptr},  // released Init
    {"Hang.HangInGetChannels", -1, 1, 1, 1, 8, nullptr, nullptr},  // released Init
    {"Hang.HangInGetBufferSize", 0, 1, 1, 1, 8, nullptr, nullptr},  // released Init
    {"Hang.HangInCanSampleRate", -1, 1, 1, 1, 8, nullptr, nullptr},  // released Init
    {"Hang.HangInGetSampleRate", 0, 1, 1, 1, 8, nullptr, nullptr},  // released Init
    {"Hang.HangInSetSampleRate", 0, 1, 1, 1, 8, nullptr, nullptr},  // released Init
    {"Hang.HangInGetChannelInfo", -1, 1, 1, 1, 8, nullptr, nullptr},  // released Init
    {"Hang.HangInCreateBuffers", 0, 1, 1, 1, 8, nullptr, nullptr},  // released Init
    {"Hang.HangInGetLatencies", 0, 1, 1, 1, 8, nullptr, nullptr},  // released Init
    {"Hang.HangInStart", 0, 1, 1, 1, 8, nullptr, nullptr},  // released StartCapture
    {"Hang.HangInStop", 0, 1, 1, 1, 8, nullptr, nullptr},  // released StopCapture
    {"Hang.HangInDisposeBuffers", 0, 1, 1, 1, 8, nullptr, nullptr},  // released StopCapture
    {"Hang.SlowCreationBeyondTheProbeTimeout", -1, 1, 1, 1, 8, nullptr, nullptr},
    {"Hang.SlowInitBeyondTheProbeTimeout", -1, 1, 1, 1, 8, nullptr, nullptr},
    {"Hang.SlowEveryCall", 0, 1, 1, 1, 8, nullptr, nullptr},
};

// Clearing missing marks the row as found. The error text is left to the callers, because one
// takes it from the table as it stands and the other rewrites it.
void set_results(Case& c, int probe, int load, int init, int start, long blocks) {
    c.probe = probe;
    c.load = load;
    c.init = init;
    c.start = start;
    c.blocks = blocks;
    c.missing = false;
}

// Sets each case's expectations from the table under "suite.name".
std::vector<Case> expected(const char* suite, std::vector<Case> cases) {
    for (Case& c : cases) {
        const std::string key = std::string(suite) + "." + c.name;
        // Stays set if no row matches. The case is kept in the list and fails when run, so a
        // mistyped key is noticed instead of silently dropping a test.
        c.missing = true;
        for (const Expect& e : kExpected) {
            if (key != e.key) continue;
            set_results(c, e.probe, e.load, e.init, e.start, e.blocks);
            c.error = e.error;
            c.knownFault = e.knownFault;
        }
    }
    return cases;
}

// The first argument is the prefix GoogleTest shows, while the string given to expected() is the
// prefix of the table keys; the two are independent. The string must be the one used in kExpected.
INSTANTIATE_TEST_SUITE_P(FailingCalls, HostileMatrix, ::testing::ValuesIn(expected("Fail", failing_calls())), case_name);
INSTANTIATE_TEST_SUITE_P(GarbageValues, HostileMatrix, ::testing::ValuesIn(expected("Garbage", garbage_values())), case_name);
INSTANTIATE_TEST_SUITE_P(NamesAndHalves, HostileMatrix, ::testing::ValuesIn(expected("Names", names_and_halves())), case_name);
INSTANTIATE_TEST_SUITE_P(SwitchFaults, HostileMatrix, ::testing::ValuesIn(expected("Switch", switch_faults())), case_name);
INSTANTIATE_TEST_SUITE_P(ThrowingCalls, HostileMatrix, ::testing::ValuesIn(expected("Throw", throwing_calls())), case_name);
// A faulting call fails as a throwing one does, with its own Error text; a
// faulted driver is asked nothing more, so where the throwing driver went
// on, the faulted one ends the cycle earlier (Overrides).
struct FaultOverride {
    // One row serves both kinds of fault, since the suffix is stripped before the comparison.
    const char* name;  // the call's case name, without the kind
    int probe, load, init, start;
    long blocks;
    const wchar_t* error;  // with %X for the fault text; null: the throw's row
};

// For outputReady the "Throw." row expects a full capture of 8 blocks, whereas here Init fails and
// no block arrives. Creation and Release have no "Throw." row at all.
const FaultOverride kFaultOverrides[] = {
    {"Creation", -1, 0, 0, 0, 0, L"TKrAsio::LoadDriverThread CoCreateInstance faulted: %X"},
    {"Release", 0, 1, 1, 1, 8, L"TKrAsio::LoadDriverThread Release faulted: %X"},
    // A throwing outputReady only counts as not supported; a faulted driver
    // is not used for the buffers after it.
    {"OutputReady", 0, 1, 0, 0, 0, L"TKrAsio::init_asio_static_data outputReady faulted: %X"},
};

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would never end.
std::wstring replaced(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Derives the expectations of the faulting cases from the "Throw." rows, so that these need no
// third and fourth copy in the table. A name is split into call and kind, an override is looked up
// first, and the throwing row is used if there is none.
std::vector<Case> expected_faults(std::vector<Case> cases) {
    // Texts outlive the cases, which point at them.
    static std::vector<std::unique_ptr<std::wstring>> texts;
    for (Case& c : cases) {
        c.missing = true;
        std::string base = c.name;
        const wchar_t* faultText = nullptr;
        for (const auto& fault : kFaultKinds) {
            const std::string suffix = fault.suffix;
            // For example, "GetChannels_Access" becomes "GetChannels" with the text "exception
            // 0xC0000005". The size check comes first, since the subtraction would wrap around for
            // a shorter name.
            if (base.size() > suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
                base.resize(base.size() - suffix.size());
                faultText = fault.text;
            }
        }
        // A name without a known suffix stays marked as missing, so its test fails.
        if (faultText == nullptr) continue;
        std::wstring error;
        // Overrides must be searched before the table: a match clears missing, and the loop below
        // then passes over the "Throw." row of the same call.
        for (const FaultOverride& o : kFaultOverrides) {
            if (base != o.name) continue;
            set_results(c, o.probe, o.load, o.init, o.start, o.blocks);
            error = replaced(o.error, L"%X", faultText);
        }
        for (const Expect& e : kExpected) {
            if (!c.missing || "Throw." + base != e.key) continue;
            set_results(c, e.probe, e.load, e.init, e.start, e.blocks);
            // There are two wordings to rewrite. "init threw: krsim: scripted exception" becomes
            // "init faulted: exception 0xC0000005", while a text from a catch block keeps its
            // "error:" and only has the description after it exchanged.
            error = replaced(replaced(e.error, L"threw: krsim: scripted exception", std::wstring(L"faulted: ") + faultText),
                             L"error: krsim: scripted exception", std::wstring(L"error: ") + faultText);
        }
        // The rewritten text is new, unlike the literals in the table, so it needs an owner that
        // lasts as long as the case's pointer to it.
        texts.push_back(std::make_unique<std::wstring>(error));
        c.error = texts.back()->c_str();
        c.knownFault = nullptr;
    }
    return cases;
}

// No key prefix is passed here, because expected_faults() looks under "Throw." itself.
INSTANTIATE_TEST_SUITE_P(FaultingCalls, HostileMatrix, ::testing::ValuesIn(expected_faults(faulting_calls())), case_name);
INSTANTIATE_TEST_SUITE_P(Hangs, HostileMatrix, ::testing::ValuesIn(expected("Hang", hangs_and_slow_calls())), case_name);

}  // namespace
}  // namespace krasio::test
