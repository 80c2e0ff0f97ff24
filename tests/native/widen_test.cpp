/*
 * Tests widen and trim_trailing_space on text in caller-supplied buffers. The table-driven cases
 * give each input a fresh buffer and compare both the returned length and the text left there,
 * since the two could disagree. Separate tests cover a null source and a destination without room.
 */
#include "log/text.h"

#include <gtest/gtest.h>

#include <cwchar>

#include <memory>
#include <string>
#include <vector>

using krasio::trim_trailing_space;
using krasio::widen;

namespace {

struct Case {
    const char* name;
    std::string src;  // may hold a 0 byte inside
    std::size_t srcMax;
    std::size_t dstChars;
    std::wstring expected;
};

TEST(Widen, CopiesBytesAsSignExtendedUnits) {
    // Bytes widen as signed values: 0xE9 is -23 and becomes 0xFFE9, while 0x7F is positive and
    // stays 0x7F.
    const std::wstring high = {wchar_t(0xFFE9), wchar_t(0x7F), wchar_t(0xFF80), wchar_t(0xFFFF), L'A'};
    const Case cases[] = {
        {"ascii", "Speakers", 100, 64, L"Speakers"},
        {"high bytes", "\xE9\x7F\x80\xFF" "A", 100, 64, high},
        {"stops at the terminator", std::string("ab\0cd", 5), 5, 64, L"ab"},
        {"stops at srcMax", "abcdef", 3, 64, L"abc"},
        {"srcMax 0", "abc", 0, 64, L""},
        {"destination too small", "abcdef", 100, 4, L"abc"},
        {"destination of one", "abc", 100, 1, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Source of exactly its own length, without a terminator beyond it
        // when srcMax stops first, so reading too far is caught.
        const std::size_t readable = std::min(c.srcMax, c.src.size() + 1);
        std::vector<char> src(c.src.begin(), c.src.end());
        src.push_back('\0');
        // "abcdef" with srcMax 3 keeps 3 chars and no terminator; "abc" with srcMax 100 keeps 4,
        // terminator included. One element stays even for srcMax 0, because data() of an empty
        // vector may be null, which is another case.
        src.resize(std::max<std::size_t>(readable, 1));
        std::vector<wchar_t> dst(c.dstChars, L'#');
        EXPECT_EQ(widen(src.data(), c.srcMax, dst.data(), c.dstChars), c.expected.size());
        EXPECT_EQ(std::wstring(dst.data()), c.expected);
    }
}

TEST(Widen, NullSourceGivesEmptyText) {
    wchar_t dst[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(widen(nullptr, 10, dst, 4), 0u);
    EXPECT_EQ(dst[0], L'\0');
}

TEST(Widen, NoRoomWritesNothing) {
    // One real element behind a stated capacity of 0, so that writing even a terminator would
    // show.
    wchar_t dst[1] = {L'#'};
    EXPECT_EQ(widen("abc", 3, dst, 0), 0u);
    EXPECT_EQ(dst[0], L'#');
}

// A driver's text with a closing newline (or spaces) reads without them;
// white space inside it stays.
TEST(Widen, TrailingWhiteSpaceOfADriverTextIsTrimmed) {
    const struct {
        const wchar_t* text;
        const wchar_t* trimmed;
    } cases[] = {
        {L"no server running\n", L"no server running"},
        {L"spaces and CR LF  \r\n", L"spaces and CR LF"},
        {L"tab\t\v\f", L"tab"},
        {L"inner  space\nkept", L"inner  space\nkept"},
        {L" \n\t", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        // Trimming edits the text itself, so each literal is copied to writable storage first.
        wchar_t text[64];
        std::wcscpy(text, c.text);
        EXPECT_EQ(trim_trailing_space(text), std::wcslen(c.trimmed));
        EXPECT_STREQ(text, c.trimmed);
    }
    EXPECT_EQ(trim_trailing_space(nullptr), 0u);
}

}  // namespace
