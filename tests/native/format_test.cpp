/*
 * Checks format_message, which writes a wide-character message from a format and a va_list. The
 * tests compare the text and the returned length, and cover conversions that must fail, buffers
 * that are too short and a capacity of zero. Two variadic helpers build the va_list: one leaves
 * buffer and capacity to the test and returns the length alone, the other returns length and text
 * together, so a table of cases can hold the results directly.
 */
#include "log/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <string>
#include <vector>

using krasio::format_message;

namespace {

int format_into(wchar_t* out, std::size_t capacity, const wchar_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int length = format_message(out, capacity, fmt, args);
    va_end(args);
    return length;
}

// A message formatted into a roomy buffer.
struct Formatted {
    int length;
    std::wstring text;
};

// The message must fit in 256 characters with its terminator: a longer one would be cut, and its
// length would no longer match the text.
Formatted format(const wchar_t* fmt, ...) {
    wchar_t out[256];
    va_list args;
    va_start(args, fmt);
    const int length = format_message(out, 256, fmt, args);
    va_end(args);
    return {length, out};
}

// Typed, so that the variadic call passes a const wchar_t*, the type %ls reads.
const wchar_t* const kNullText = nullptr;

TEST(FormatMessage, Conversions) {
    struct Case {
        const char* name;
        Formatted got;
        std::wstring expected;
    };
    // The magnitude of INT_MIN, 2147483648, does not fit in an int, so its digits cannot be had by
    // negating the int.
    const Case cases[] = {
        {"text and number", format(L"%ls Enter leftChannel %d, rightChannel %d", L"TKrAsio::Init", 3, -1),
         L"TKrAsio::Init Enter leftChannel 3, rightChannel -1"},
        {"most negative int", format(L"%d", INT_MIN), L"-2147483648"},
        {"largest int", format(L"%d", INT_MAX), L"2147483647"},
        {"zero", format(L"%d", 0), L"0"},
        {"percent", format(L"100%% of %d%%", 7), L"100% of 7%"},
        {"null text", format(L"name '%ls'", kNullText), L"name '(null)'"},
        {"empty text", format(L"[%ls]", L""), L"[]"},
        {"no conversion", format(L"plain"), L"plain"},
        {"empty format", format(L""), L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.text, c.expected);
        EXPECT_EQ(c.got.length, static_cast<int>(c.expected.size()));
    }
}

TEST(FormatMessage, UnknownConversionFails) {
    // An unknown conversion fails the whole message, even after a valid one: in "%lsx%u" the %ls
    // has its argument, and the result is still -1.
    for (const wchar_t* fmt : {L"%s", L"%x", L"%i", L"%l", L"%lsx%u", L"%5d", L"trailing %"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(fmt)));
        wchar_t out[32];
        EXPECT_EQ(format_into(out, 32, fmt, L"arg", 1), -1);
        // The buffer still ends in a terminator.
        EXPECT_LT(std::wstring(out).size(), 32u);
    }
}

TEST(FormatMessage, TruncationTerminatesAndReportsTheFullLength) {
    struct Case {
        std::size_t capacity;
        std::wstring expected;
    };
    // "dev 'Speakers' -1000": 20 characters.
    const Case cases[] = {
        {21, L"dev 'Speakers' -1000"},  // exactly fits
        {20, L"dev 'Speakers' -100"},   // one short: inside the number
        {10, L"dev 'Spea"},             // inside the text argument
        {5, L"dev "},
        {1, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity));
        // The filler is not zero, so a missing terminator cannot pass unnoticed.
        std::vector<wchar_t> out(c.capacity, L'#');
        // The result is 20 at each capacity, so a caller can tell truncation by a length that is
        // not below the capacity.
        EXPECT_EQ(format_into(out.data(), c.capacity, L"dev '%ls' %d", L"Speakers", -1000), 20);
        EXPECT_EQ(std::wstring(out.data()), c.expected);
    }
}

TEST(FormatMessage, CapacityZeroMeasuresWithoutWriting) {
    // "abc -42%" has 3 + 1 + 3 + 1 = 8 characters.
    EXPECT_EQ(format_into(nullptr, 0, L"%ls %d%%", L"abc", -42), 8);
    wchar_t out[1] = {L'#'};
    EXPECT_EQ(format_into(out, 0, L"%ls", L"abc"), 3);
    EXPECT_EQ(out[0], L'#');
}

}  // namespace
