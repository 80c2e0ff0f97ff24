/*
 * Runs tables of option texts through the three parsers: whole numbers, seconds and channel lists.
 * A parser returns an optional value and, when it refuses the text, fills in an error that starts
 * with the option's name. The first two tables compare the whole message, so a change of wording
 * there has to be made in the table too; the channel list table looks for a part of it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "option_values.h"

namespace krrec {
namespace {

TEST(OptionValues, WholeNumbersAndTheirErrors) {
    // A rule holds the smallest and largest value, the unit for the message and what 0 means.
    // Without a meaning for 0 the message has no bracket at the end, and with UINT64_MAX as the
    // largest value it says "of 0 or more" instead of naming a range.
    const WholeNumberRule rate{1, 1000000, " Hz", nullptr};
    const WholeNumberRule timeout{0, 86400000, " ms", "wait forever"};
    const WholeNumberRule any{0, UINT64_MAX, "", "no limit"};
    // Three kinds of refusal are told apart. A decimal or exponent form is "not a whole number",
    // even 1e3, whose value is whole; other text, a hexadecimal number or a leading space is "not
    // a number"; a whole number outside the rule is "out of range". The last holds for numbers
    // beyond 64 bits too: 18446744073709551616 is one above UINT64_MAX and must not wrap round to
    // 0, which this rule takes as no limit.
    const struct {
        const WholeNumberRule* rule;
        const char* text;
        std::uint64_t value;  // when accepted
        const char* error;    // nullptr: accepted
    } cases[] = {
        {&rate, "48000", 48000, nullptr},
        {&rate, "+44100", 44100, nullptr},
        {&rate, "1", 1, nullptr},
        {&rate, "1000000", 1000000, nullptr},
        {&rate, "0", 0, "--x: 0 is out of range: give a whole number from 1 to 1000000 Hz"},
        {&rate, "1000001", 0, "--x: 1000001 is out of range: give a whole number from 1 to 1000000 Hz"},
        {&rate, "-5", 0, "--x: -5 is out of range: give a whole number from 1 to 1000000 Hz"},
        {&rate, "44.1", 0, "--x: '44.1' is not a whole number: give a whole number from 1 to 1000000 Hz"},
        {&rate, "1e3", 0, "--x: '1e3' is not a whole number: give a whole number from 1 to 1000000 Hz"},
        {&rate, "abc", 0, "--x: 'abc' is not a number: give a whole number from 1 to 1000000 Hz"},
        {&rate, "", 0, "--x: '' is not a number: give a whole number from 1 to 1000000 Hz"},
        {&rate, "0x10", 0, "--x: '0x10' is not a number: give a whole number from 1 to 1000000 Hz"},
        {&rate, " 5", 0, "--x: ' 5' is not a number: give a whole number from 1 to 1000000 Hz"},
        {&timeout, "0", 0, nullptr},
        {&timeout, "soon", 0, "--x: 'soon' is not a number: give a whole number from 0 to 86400000 ms (0: wait forever)"},
        {&any, "18446744073709551615", UINT64_MAX, nullptr},
        {&any, "18446744073709551616", 0, "--x: 18446744073709551616 is out of range: give a whole number of 0 or more (0: no limit)"},
        {&any, "99999999999999999999999999999", 0,
         "--x: 99999999999999999999999999999 is out of range: give a whole number of 0 or more (0: no limit)"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto value = parse_whole_number("--x", c.text, *c.rule, error);
        if (c.error == nullptr) {
            // An ASSERT, because the next line dereferences the optional. It ends the whole test,
            // so the rows after a failing one are not run.
            ASSERT_TRUE(value.has_value()) << c.text << ": " << error;
            EXPECT_EQ(*value, c.value) << c.text;
        } else {
            EXPECT_FALSE(value.has_value()) << c.text;
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

TEST(OptionValues, SecondsAreFinitePositiveNumbers) {
    // Exponents are accepted here, unlike for whole numbers. 1e999 is written as a number but is
    // too large for a double, so it is out of range, while the words inf and nan are no numbers at
    // all. Hexadecimal floats and a unit after the digits are refused too.
    const struct {
        const char* text;
        double value;
        const char* error;
    } cases[] = {
        {"10", 10, nullptr},
        {"2.5", 2.5, nullptr},
        {"1e3", 1000, nullptr},
        {"0.00001", 0.00001, nullptr},
        {"0", 0, "--seconds: 0 is out of range: give a number of seconds above 0, such as 10 or 2.5"},
        {"-1", 0, "--seconds: -1 is out of range: give a number of seconds above 0, such as 10 or 2.5"},
        {"1e999", 0, "--seconds: 1e999 is out of range: give a number of seconds above 0, such as 10 or 2.5"},
        {"nan", 0, "--seconds: 'nan' is not a number: give a number of seconds above 0, such as 10 or 2.5"},
        {"inf", 0, "--seconds: 'inf' is not a number: give a number of seconds above 0, such as 10 or 2.5"},
        {"-inf", 0, "--seconds: '-inf' is not a number: give a number of seconds above 0, such as 10 or 2.5"},
        {"0x1p3", 0, "--seconds: '0x1p3' is not a number: give a number of seconds above 0, such as 10 or 2.5"},
        {"5s", 0, "--seconds: '5s' is not a number: give a number of seconds above 0, such as 10 or 2.5"},
        {"", 0, "--seconds: '' is not a number: give a number of seconds above 0, such as 10 or 2.5"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto value = parse_seconds("--seconds", c.text, error);
        if (c.error == nullptr) {
            ASSERT_TRUE(value.has_value()) << c.text << ": " << error;
            EXPECT_DOUBLE_EQ(*value, c.value) << c.text;
        } else {
            EXPECT_FALSE(value.has_value()) << c.text;
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

TEST(OptionValues, ChannelListsAndTheirErrors) {
    // Order and repeats are part of the result, since the list says which input feeds which
    // channel. The limit counts channels, not different inputs: 0-60 and four more make 65 and are
    // refused, although those four are already in the range. For 0-99999 the input number is
    // reported, not the number of channels.
    const struct {
        const char* text;
        std::vector<int> channels;  // empty: refused
        const char* error;          // part of the message when refused
    } cases[] = {
        {"0", {0}, ""},
        {"1,2,5-8", {1, 2, 5, 6, 7, 8}, ""},
        {"3,3,0", {3, 3, 0}, ""},     // the same input twice, in the order given
        {"8-5", {8, 7, 6, 5}, ""},    // a range downwards
        {"65535", {65535}, ""},
        {"0-63", {}, ""},             // filled in below: 64 channels
        {"", {}, "no input given"},
        {"1,,2", {}, "'1,,2' has an empty item"},
        {"1,", {}, "has an empty item"},
        {"a", {}, "'a' is not an input number or a range such as 5-8"},
        {"-1", {}, "'-1' is not an input number"},
        {"1-", {}, "'1-' is not an input number"},
        {"1-2-3", {}, "'1-2-3' is not an input number"},
        {" 1", {}, "' 1' is not an input number"},
        {"65536", {}, "65536 is out of range (inputs are numbered 0 to 65535)"},
        {"0-99999", {}, "99999 is out of range"},
        {"0-64", {}, "'0-64' names more than 64 channels; a recording has at most 64"},
        {"0-60,1,2,3,4", {}, "names more than 64 channels"},
        {"99999999999999999999", {}, "is not an input number"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto list = parse_channel_list("--channels", c.text, 64, error);
        std::vector<int> expected = c.channels;
        // An empty list in the table stands for a refusal, so this accepted row needs its 64
        // numbers before the check below. It is the longest list the limit of 64 passed above lets
        // through.
        if (std::string(c.text) == "0-63")
            for (int i = 0; i < 64; ++i) expected.push_back(i);
        if (!expected.empty()) {
            ASSERT_TRUE(list.has_value()) << c.text << ": " << error;
            EXPECT_EQ(*list, expected) << c.text;
        } else {
            EXPECT_FALSE(list.has_value()) << c.text;
            // rfind with position 0 can match at the start alone, so this checks that the message
            // begins with the option's name.
            EXPECT_EQ(error.rfind("--channels: ", 0), 0u) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        }
    }
}

}  // namespace
}  // namespace krrec
