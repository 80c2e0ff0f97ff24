// Listing devices through the DLL: names, the ASIO4ALL filter, and the
// records of EnumerateDevices.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "krasio.h"
#include "sim_fixture.h"

namespace krasio::test {
namespace {

// Fixture for tests that choose their own device list. Each test calls list_names first, which
// lists the names and creates the instance, then calls GetDeviceName or EnumerateDevices and
// compares results and log. The log is cleared after construction, so a test can compare all of
// its lines.
class Enumerate : public SimTest {
protected:
    // Lists simulator classes under the given display names, keys "k0", "k1", ...
    void list_names(const std::vector<std::wstring>& names) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Name i goes to simulator class i, which lets the tests expect class_id(i) for the
            // device at index i.
            list_sim(static_cast<int>(i), L"k" + std::to_wstring(i), names[i]);
        }
        asio = std::make_unique<TKrAsio>(&LogCapture::callback);
        LogCapture::clear();
    }
    void TearDown() override {
        // Destroyed by hand while the base fixture is still up; as a member it would otherwise
        // outlive SimTest::TearDown.
        asio.reset();
        SimTest::TearDown();
    }
    // Null until list_names has run.
    std::unique_ptr<TKrAsio> asio;
};

struct FilterCase {
    const wchar_t* name;
    bool wrapper;
};

TEST_F(Enumerate, WrapperNamesAreFilteredInAnyCaseAndPosition) {
    // Two phrases mark a wrapper, wherever they stand and in any case: "asio4all" and "generic low
    // latency asio". The last two names are near misses, one with spaces and one a letter short,
    // and must pass.
    const FilterCase cases[] = {
        {L"ASIO4ALL v2", true},
        {L"My asio4all wrapper", true},
        {L"Generic Low Latency ASIO Driver", true},
        {L"the GENERIC LOW LATENCY ASIO one", true},
        {L"KrAsio Simulator", false},
        {L"ASIO 4 ALL", false},
        {L"asio4al", false},
    };
    std::vector<std::wstring> names;
    for (const auto& c : cases) names.push_back(c.name);
    list_names(names);

    // i is both the index of the case and the device index, as the names were listed in this
    // order.
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        for (bool allow : {false, true}) {
            // Emptied on each pass, so a name left by the previous call cannot satisfy the check
            // below.
            wchar_t buffer[KRASIO_NAME_CHARS] = L"";
            LogCapture::clear();
            const int r = asio->GetDeviceName(buffer, KRASIO_NAME_CHARS, i, allow);
            // Reads as (wrapper && !allow) ? -1 : 0, so only a wrapper that is not allowed is
            // refused.
            EXPECT_EQ(r, cases[i].wrapper && !allow ? -1 : 0) << narrow(cases[i].name) << " allow " << allow;
            EXPECT_STREQ(buffer, cases[i].name) << "the name is in the buffer either way";
            const bool said = LogCapture::contains(L"TKrAsio::GetDeviceName Device is ASIO4ALL");
            EXPECT_EQ(said, cases[i].wrapper && !allow);
            EXPECT_EQ(LogCapture::contains(L"TKrAsio::GetDeviceName Exit"), r == 0);
        }
    }
}

TEST_F(Enumerate, GetDeviceNameLogsAndCutsLongNames) {
    list_names({L"KrAsio Simulator"});
    // Ten characters hold six of the name, three dots and the terminator. The log shows the cut
    // name, not the full one.
    wchar_t buffer[10];
    EXPECT_EQ(asio->GetDeviceName(buffer, 10, 0, false), 0);
    EXPECT_STREQ(buffer, L"KrAsio...");
    EXPECT_EQ(LogCapture::texts(), (std::vector<std::wstring>{L"TKrAsio::GetDeviceName Enter",
                                                               L"TKrAsio::GetDeviceName Device name 'KrAsio...'",
                                                               L"TKrAsio::GetDeviceName Exit"}));
}

// The cut as documented: "..." from a size of 4 on; below that the first
// size - 1 characters with no sign of the cut; 0 either way, and nothing
// written past size.
TEST_F(Enumerate, GetDeviceNameCutsToTheBufferAsDocumented) {
    list_names({L"KrAsio Simulator"});
    // From 4 on, size - 4 characters of the name are kept before the dots: 16 keeps the 12 of
    // "KrAsio Simul". The full name has 16 characters, so 17 is the first size that needs no cut.
    const struct {
        int size;
        const wchar_t* name;
    } cases[] = {{1, L""}, {2, L"K"}, {3, L"Kr"}, {4, L"..."}, {5, L"K..."}, {16, L"KrAsio Simul..."},
                 {17, L"KrAsio Simulator"}};
    for (const auto& c : cases) {
        wchar_t buffer[32];
        std::wmemset(buffer, L'#', 32);
        EXPECT_EQ(asio->GetDeviceName(buffer, c.size, 0, false), 0) << c.size;
        EXPECT_STREQ(buffer, c.name) << c.size;
        // The filler from buffer[size] to the end must be intact, which catches a write even one
        // character too far.
        EXPECT_EQ(std::wstring(buffer + c.size, 32 - c.size), std::wstring(32 - c.size, L'#')) << c.size;
    }
}

TEST_F(Enumerate, GetDeviceNameWithBadArgumentsTouchesNothing) {
    list_names({L"KrAsio Simulator"});
    struct Case {
        const char* what;
        int size;
        int index;
        bool nullBuffer;
    };
    // One device is listed, so index 1 is the first past the end. Each case has just one bad
    // argument.
    const Case cases[] = {{"no such index", 64, 1, false},
                          {"negative index", 64, -1, false},
                          {"size 0", 0, 0, false},
                          {"negative size", -3, 0, false},
                          {"null buffer", 64, 0, true}};
    for (const auto& c : cases) {
        wchar_t buffer[64];
        std::wmemset(buffer, L'#', 64);  // unterminated garbage: must never be read
        LogCapture::clear();
        EXPECT_EQ(asio->GetDeviceName(c.nullBuffer ? nullptr : buffer, c.size, c.index, false), -1) << c.what;
        EXPECT_EQ(std::wstring(buffer, 64), std::wstring(64, L'#')) << c.what;
        EXPECT_TRUE(LogCapture::matching(L"Device name").empty()) << c.what;
        EXPECT_TRUE(LogCapture::matching(L"#").empty()) << c.what;
    }
}

// The limit of 3 covers One, ASIO4ALL and Three. The filtered one uses up a place, so 2 records
// come back and Four is never reached, though there is room for it.
TEST_F(Enumerate, TheBoundCountsExaminedEntries) {
    list_names({L"One", L"ASIO4ALL", L"Three", L"Four", L"Five"});
    std::vector<KRASIO_DEVICE_INFO> records(6);
    std::memset(records.data(), 0x5A, records.size() * sizeof(KRASIO_DEVICE_INFO));

    EXPECT_EQ(asio->EnumerateDevices(records.data(), 3, false), 2);
    EXPECT_STREQ(records[0].name, L"One");
    EXPECT_EQ(records[0].id, class_id(0));
    EXPECT_STREQ(records[1].name, L"Three");
    // Records are packed: record 1 holds device 2, so a record's position is not a device index.
    EXPECT_EQ(records[1].id, class_id(2));
    for (std::size_t i = 2; i < records.size(); ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&records[i]);
        for (std::size_t b = 0; b < sizeof(KRASIO_DEVICE_INFO); ++b) ASSERT_EQ(bytes[b], 0x5A) << "record " << i;
    }
    // The count logged is that of the listed devices, neither the limit nor the number returned.
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::EnumerateDevices Devices count 5"));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::EnumerateDevices Skip this device"));
    EXPECT_TRUE(LogCapture::contains(L"TKrAsio::EnumerateDevices device id '" + class_text(2) + L"'"));
    EXPECT_EQ(LogCapture::texts().back(), L"TKrAsio::EnumerateDevices Exit with 2");
}

// A name is written before the filter decides, and the next accepted device overwrites it. When
// the filtered device comes last, its name stays behind with a zero id, so callers must go by the
// returned count and leave room for that extra record.
TEST_F(Enumerate, AFilteredLastEntryLeavesItsNameAtTheReturnedCount) {
    list_names({L"One", L"Two", L"Generic Low Latency ASIO Driver"});
    std::vector<KRASIO_DEVICE_INFO> records(4);
    std::memset(records.data(), 0x5A, records.size() * sizeof(KRASIO_DEVICE_INFO));

    EXPECT_EQ(asio->EnumerateDevices(records.data(), 10, false), 2);
    EXPECT_STREQ(records[2].name, L"Generic Low Latency ASIO Driver");
    EXPECT_EQ(records[2].id, GUID{});
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&records[3])[0], 0x5A);

    // The same array again with wrappers allowed: the third record now counts and gets its id.
    EXPECT_EQ(asio->EnumerateDevices(records.data(), 10, true), 3);
    EXPECT_EQ(records[2].id, class_id(2));
}

// A limit of zero or below, or a null array, gives 0 rather than an error, and the record keeps
// its filler.
TEST_F(Enumerate, NoRecordsWrittenWithoutRoom) {
    list_names({L"One"});
    KRASIO_DEVICE_INFO record;
    std::memset(&record, 0x5A, sizeof(record));
    EXPECT_EQ(asio->EnumerateDevices(&record, 0, false), 0);
    EXPECT_EQ(asio->EnumerateDevices(&record, -4, false), 0);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&record)[0], 0x5A);
    EXPECT_EQ(asio->EnumerateDevices(nullptr, 8, false), 0);
    EXPECT_EQ(LogCapture::texts().back(), L"TKrAsio::EnumerateDevices Exit with 0");
}

TEST_F(Enumerate, EmptyListGivesNothing) {
    list_names({});
    KRASIO_DEVICE_INFO record;
    EXPECT_EQ(asio->EnumerateDevices(&record, 4, false), 0);
    // The complete log: with no devices there are no lines between the count and the exit.
    EXPECT_EQ(LogCapture::texts(), (std::vector<std::wstring>{L"TKrAsio::EnumerateDevices Enter",
                                                               L"TKrAsio::EnumerateDevices Devices count 0",
                                                               L"TKrAsio::EnumerateDevices Exit with 0"}));
}

}  // namespace
}  // namespace krasio::test
