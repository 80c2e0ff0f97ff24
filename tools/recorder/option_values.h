// Numbers from the command line, checked as a person would state the rule:
// "--rate: 'abc' is not a number", "--left: -1 is out of range: give a whole
// number of 0 or more". The recorder takes every numeric option as text and
// converts it here, so that each error names its option and its rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krrec {

struct WholeNumberRule {
    std::uint64_t min = 0;
    std::uint64_t max = UINT64_MAX;
    const char* unit = "";           // " ms", " Hz", ... appended to the bounds in the message
    const char* zeroMeans = nullptr;  // "wait forever": mentioned when 0 is allowed
};

// A whole number written in decimal digits (an optional leading '+').
// Returns nothing and sets `error` ("--timeout: ...") otherwise.
std::optional<std::uint64_t> parse_whole_number(const std::string& option, const std::string& text,
                                                const WholeNumberRule& rule, std::string& error);

// A positive, finite number of seconds in decimal notation ("10", "2.5",
// "1e3"); refuses "nan", "inf", 0 and negative numbers.
std::optional<double> parse_seconds(const std::string& option, const std::string& text, std::string& error);

// A list of driver input channels, "1,2,5-8": numbers of 0 to 65535 and
// ranges (a range from a higher to a lower number runs downwards), in the
// order given, the same input more than once if asked; at most maxChannels
// in all. Returns nothing and sets `error` ("--channels: ...") otherwise.
std::optional<std::vector<int>> parse_channel_list(const std::string& option, const std::string& text,
                                                   std::size_t maxChannels, std::string& error);

}  // namespace krrec
