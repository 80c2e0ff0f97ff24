#include <gtest/gtest.h>

#include "device_match.h"

namespace krrec {
namespace {

const std::vector<DeviceEntry> kDevices = {
    {0, L"{00000000-0000-0000-0000-0000000000A0}", L"Studio In", false},
    {1, L"{00000000-0000-0000-0000-0000000000A1}", L"studio in", false},
    {2, L"{00000000-0000-0000-0000-0000000000A2}", L"ASIO4ALL v2", true},
    {3, L"{00000000-0000-0000-0000-0000000000A3}", L"Desk", false},
    {4, L"{00000000-0000-0000-0000-0000000000A4}", L"Desk", false},
    {5, L"{00000000-0000-0000-0000-0000000000A5}", L"7", false},
};

TEST(MatchDevice, Rules) {
    const struct {
        const wchar_t* query;
        MatchKind kind;
        int entry;
    } cases[] = {
        {L"0", MatchKind::Found, 0},
        {L"5", MatchKind::Found, 5},
        {L"2", MatchKind::Found, 2},               // filtered devices can be named
        {L"6", MatchKind::NoSuchIndex, -1},
        {L"7", MatchKind::NoSuchIndex, -1},        // digits are an index, not the device named "7"
        {L"Studio In", MatchKind::Found, 0},       // exact names win over case-insensitive ones
        {L"studio in", MatchKind::Found, 1},
        {L"STUDIO IN", MatchKind::Ambiguous, -1},  // two names match ignoring case
        {L"asio4all V2", MatchKind::Found, 2},
        {L"Desk", MatchKind::Found, 3},            // the first of equal names, as the library opens it
        {L"{00000000-0000-0000-0000-0000000000a4}", MatchKind::Found, 4},
        {L"Desk 2", MatchKind::NoMatch, -1},
        {L"Stu", MatchKind::NoMatch, -1},          // no prefix matching
        {L"", MatchKind::NoMatch, -1},
        {L"-1", MatchKind::NoMatch, -1},
    };
    for (const auto& c : cases) {
        const Match m = match_device(kDevices, c.query);
        EXPECT_EQ(m.kind, c.kind) << "query '" << testing::PrintToString(std::wstring(c.query)) << "'";
        EXPECT_EQ(m.entry, c.entry) << "query '" << testing::PrintToString(std::wstring(c.query)) << "'";
    }
}

TEST(MatchDevice, NothingMatchesInAnEmptyList) {
    EXPECT_EQ(match_device({}, L"0").kind, MatchKind::NoSuchIndex);
    EXPECT_EQ(match_device({}, L"Desk").kind, MatchKind::NoMatch);
}

}  // namespace
}  // namespace krrec
