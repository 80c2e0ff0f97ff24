// Scripted hangs: a hung creation or call blocks its thread until the gate
// opens, then carries on as scripted; the gate stays open until a reset; a
// host may terminate a hung thread without harming the simulator.
#include "sim_test_support.h"

namespace krsim::test {
namespace {

using namespace krasio;
using ::testing::ElementsAre;

// The blocking call runs on a second thread while the test thread watches it through
// sim.HungCalls(), the journal and timed joins. ReleaseHangs() leaves the gate open, so a test
// must call Reset() before it can expect another call to block.
class KrsimHang : public SimTest {
protected:
    // A thread that is let go (hangs released) before it is joined.
    std::unique_ptr<Thread> start(std::function<void()> body) {
        // The second callable opens the gate. Without it, an ASSERT that leaves the test while the
        // body is still blocked would have the join wait on a closed gate.
        auto thread = std::make_unique<Thread>(std::move(body), [this] { sim.ReleaseHangs(); });
        EXPECT_TRUE(thread->started());
        return thread;
    }
    bool one_call_hangs() {
        // Polled, since the thread reaches the hang in its own time. The count must be exactly 1,
        // so this does not suit a test where an earlier call may still be hung.
        return eventually([this] { return sim.HungCalls() == 1; });
    }
};

TEST_F(KrsimHang, CreationBlocksUntilReleasedThenSucceedsOrFailsAsScripted) {
    const HRESULT results[] = {S_OK, E_OUTOFMEMORY};
    for (const HRESULT scripted : results) {
        SCOPED_TRACE(scripted);
        // The previous pass left the gate open; without the reset the second creation would not
        // block.
        sim.Reset();
        KrSimProfile p = profile(4);
        p.hangOnCreate = 1;
        p.createResult = scripted;
        set_profile(p, 4);

        // Neither scripted result, so the comparison below also proves that the thread stored its
        // answer.
        HRESULT created = E_UNEXPECTED;
        bool gotObject = false;
        auto thread = start([&] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            Driver driver;
            created = create_driver(clsid(4), driver);
            gotObject = static_cast<bool>(driver);
            // Released before CoUninitialize, since a COM object must not outlive its apartment;
            // this also brings LiveObjects() back to 0 when creation succeeds.
            driver.reset();
            CoUninitialize();
        });
        ASSERT_TRUE(one_call_hangs());
        EXPECT_FALSE(thread->join(50));
        EXPECT_EQ(sim.LiveObjects(), 0);
        EXPECT_EQ(journal().back(), "hang create " + class_text(4));

        sim.ReleaseHangs();
        ASSERT_TRUE(thread->join(10000));
        EXPECT_EQ(created, scripted);
        EXPECT_EQ(gotObject, scripted == S_OK);
        EXPECT_EQ(sim.HungCalls(), 0);
        EXPECT_EQ(sim.LiveObjects(), 0);
        const std::vector<std::string> lines = calls();
        ASSERT_GE(lines.size(), 3u);
        // The resume is journaled before the outcome, and a failure carries its HRESULT in hex:
        // E_OUTOFMEMORY is 8007000E.
        EXPECT_EQ(lines[1], "resume create " + class_text(4));
        EXPECT_EQ(lines[2], scripted == S_OK ? "create " + class_text(4)
                                             : "create " + class_text(4) + " failed hr=8007000E");
    }
}

TEST_F(KrsimHang, HungCallCarriesOnAsScriptedOnceReleased) {
    struct Case {
        const char* what;
        KrSimCall call;
        // Goes into p.fail: for init a 1 turns the answer from 1 into 0, while start returns the
        // fault itself.
        long fault;
        std::function<long(IASIO*)> invoke;
        long expected;
        const char* line;
    };
    const Case cases[] = {
        {"init succeeds", KRSIM_CALL_INIT, 0, [](IASIO* x) { return x->init(nullptr); }, 1,
         "init sysRef=0000000000000000"},
        {"init fails", KRSIM_CALL_INIT, 1, [](IASIO* x) { return x->init(nullptr); }, 0,
         "init sysRef=0000000000000000"},
        {"getChannels answers", KRSIM_CALL_GET_CHANNELS, 0,
         [](IASIO* x) {
             long in = 0, out = 0;
             return x->getChannels(&in, &out) == ASE_OK ? in : -1;
         },
         2, "getChannels"},
        {"start fails", KRSIM_CALL_START, ASE_HWMalfunction, [](IASIO* x) { return x->start(); },
         ASE_HWMalfunction, "start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.Reset();
        KrSimProfile p = profile();
        p.hang[c.call] = 1;
        p.fail[c.call] = c.fault;
        set_profile(p);
        Driver driver = create();
        sim.ClearJournal();

        // Matches no expected value, so finding it unchanged after the 50 ms join shows that the
        // call has not returned.
        long result = -12345;
        auto thread = start([&] { result = c.invoke(driver.get()); });
        ASSERT_TRUE(one_call_hangs());
        EXPECT_FALSE(thread->join(50));
        EXPECT_EQ(result, -12345);
        sim.ReleaseHangs();
        ASSERT_TRUE(thread->join(10000));
        EXPECT_EQ(result, c.expected);
        // Keeps the text before the first space: "init sysRef=..." gives "init", while "start" has
        // no space, so find() gives npos and the whole word stays.
        const std::string name = std::string(c.line).substr(0, std::string(c.line).find(' '));
        EXPECT_THAT(journal(), ElementsAre(c.line, "hang " + name, "resume " + name));
    }
}

TEST_F(KrsimHang, GateStaysOpenUntilResetAndResetLetsWaitersGo) {
    KrSimProfile p = profile();
    p.hang[KRSIM_CALL_INIT] = 1;
    set_profile(p);
    Driver driver = create();

    sim.ReleaseHangs();  // nothing waits yet; the gate just opens
    {
        auto thread = start([&] { driver->init(nullptr); });
        ASSERT_TRUE(thread->join(10000)) << "an open gate still held the call";
    }
    EXPECT_EQ(journal().back(), "resume init");

    sim.Reset();  // closes the gate and restores the defaults
    // The reset dropped the scripted hang, so it is set again; the driver made before the reset
    // follows the new profile.
    set_profile(p);
    long result = -1;
    auto thread = start([&] { result = driver->init(nullptr); });
    ASSERT_TRUE(one_call_hangs());
    EXPECT_FALSE(thread->join(50));
    sim.Reset();
    ASSERT_TRUE(thread->join(10000));
    EXPECT_EQ(result, 1);
}

TEST_F(KrsimHang, TerminatingAHungThreadLeavesTheSimulatorUsable) {
    struct Case {
        const char* what;
        bool inCreation;
    };
    for (const Case c : {Case{"hung in init", false}, Case{"hung in creation", true}}) {
        SCOPED_TRACE(c.what);
        sim.Reset();
        KrSimProfile p = profile(5);
        p.hang[KRSIM_CALL_INIT] = c.inCreation ? 0 : 1;
        p.hangOnCreate = c.inCreation ? 1 : 0;
        set_profile(p, 5);
        // With hangOnCreate set, creating an object here would block the test thread itself, so
        // that case starts with an empty pointer.
        Driver stuck = c.inCreation ? Driver() : create(5);
        // A terminated thread never leaves its hang by itself, so the wait below looks for one
        // more hung call than before instead of a fixed count.
        const long hungBefore = sim.HungCalls();

        Thread thread([&] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            if (c.inCreation) {
                Driver driver;
                create_driver(clsid(5), driver);
            } else {
                stuck->init(nullptr);
            }
        });
        ASSERT_TRUE(eventually([&] { return sim.HungCalls() == hungBefore + 1; }));
        thread.terminate();

        // Journal, profiles and new objects all still work.
        EXPECT_EQ(journal().back(), c.inCreation ? "hang create " + class_text(5) : "hang init");
        // The gate is still closed; without a profile free of hangs, the calls below would block
        // the test thread.
        set_profile(profile(5), 5);
        Driver fresh = create(5);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->init(nullptr), 1);
        long in = 0, out = 0;
        EXPECT_EQ(fresh->getChannels(&in, &out), ASE_OK);
        fresh.reset();
        stuck.reset();
        EXPECT_EQ(sim.LiveObjects(), 0);
    }
}

}  // namespace
}  // namespace krsim::test
