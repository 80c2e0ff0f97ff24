/*
 * Turns the text of command-line options into whole numbers, seconds and channel lists. The three
 * parsers keep one contract: a good text gives the value and leaves `error` alone, a bad one gives
 * nothing and sets `error` to the option, the fault and the rule. No state is kept between calls.
 * Whole numbers and channels are checked for their characters before the C library converts them,
 * because strtoull and strtoul would accept leading blanks and signs and stop quietly at the first
 * stray character.
 */
#include "option_values.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace krrec {
namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// With min 1, max 100 and unit " ms" this gives "give a whole number from 1 to 100 ms". The unit
// brings its own leading space.
std::string rule_text(const WholeNumberRule& rule) {
    std::string text = "give a whole number ";
    // UINT64_MAX, the default maximum, stands for "no upper limit", so it is not spelled out as a
    // number.
    if (rule.max == UINT64_MAX)
        text += "of " + std::to_string(rule.min) + " or more";
    else
        text += "from " + std::to_string(rule.min) + " to " + std::to_string(rule.max);
    text += rule.unit;
    // The meaning of 0 is told only when the minimum lets 0 through.
    if (rule.min == 0 && rule.zeroMeans != nullptr) text += std::string(" (0: ") + rule.zeroMeans + ")";
    return text;
}

bool all_digits(const std::string& text, std::size_t from) {
    // Nothing after the sign is not a number, so "" and "+" fail here.
    if (from >= text.size()) return false;
    for (std::size_t i = from; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// A number of any sign and size, for telling "out of range" from "not a
// number": an optional sign, digits, an optional fraction and exponent.
bool looks_numeric(const std::string& text) {
    // strtod skips leading blanks; a person's number starts at once.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    // The conversion must use up the whole text: for "10s" it stops at the "s". A huge value such
    // as "1e999" still passes, which leaves its size to the caller.
    if (end != text.c_str() + text.size()) return false;
    // strtod also takes "nan", "inf" and hexadecimal forms: not numbers a
    // person types for these options.
    for (char c : text)
        if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') return false;
    return true;
}

}  // namespace

std::optional<std::uint64_t> parse_whole_number(const std::string& option, const std::string& text,
                                                const WholeNumberRule& rule, std::string& error) {
    // Only a '+' is stepped over. A '-' stays in, fails the digit test and gets its own message
    // below.
    const std::size_t from = !text.empty() && text[0] == '+' ? 1 : 0;
    if (!all_digits(text, from)) {
        // This has to come before looks_numeric, which accepts "-5" too and would call it "not a
        // whole number". "2.5" takes the second branch and "abc" the third.
        if (!text.empty() && text[0] == '-' && all_digits(text, 1))
            error = option + ": " + text + " is out of range: ";  // a negative whole number
        else if (looks_numeric(text))
            error = option + ": " + quoted(text) + " is not a whole number: ";
        else
            error = option + ": " + quoted(text) + " is not a number: ";
        error += rule_text(rule);
        return std::nullopt;
    }
    // Digits only: out of range when too long to convert, or beyond the bounds.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str() + from, nullptr, 10);
    // On overflow strtoull returns the largest value, which an open-ended rule would accept. Only
    // errno then tells 18446744073709551616 from a number that fits.
    if (errno == ERANGE || value < rule.min || value > rule.max) {
        error = option + ": " + text + " is out of range: " + rule_text(rule);
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(value);
}

std::optional<double> parse_seconds(const std::string& option, const std::string& text, std::string& error) {
    const std::string rule = "give a number of seconds above 0, such as 10 or 2.5";
    if (!looks_numeric(text)) {
        error = option + ": " + quoted(text) + " is not a number: " + rule;
        return std::nullopt;
    }
    const double value = std::strtod(text.c_str(), nullptr);
    // "1e999" has become infinity by now and is refused here together with "0" and "-2".
    if (!std::isfinite(value) || value <= 0) {
        error = option + ": " + text + " is out of range: " + rule;
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<int>> parse_channel_list(const std::string& option, const std::string& text,
                                                   std::size_t maxChannels, std::string& error) {
    const std::string rule = "give input numbers and ranges separated by commas, such as 0,1 or 1,2,5-8";
    constexpr unsigned long kLargest = 65535;
    const auto bad = [&](const std::string& what) {
        error = option + ": " + what + ": " + rule;
        return std::nullopt;
    };
    // One number of an item: digits only, within the range of inputs.
    const auto number = [&](const std::string& digits, unsigned long& value) {
        // Nine digits stay below 1,000,000,000, which fits a 32-bit unsigned long, so the
        // conversion cannot overflow. Leading zeros count towards the nine.
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = std::strtoul(digits.c_str(), nullptr, 10);
        return true;
    };
    if (text.empty()) return bad("no input given");
    std::vector<int> channels;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        // Catches "1,,2" and also "1,": after a last comma `from` equals the text's length, and
        // substr then gives an empty item.
        if (item.empty()) return bad("'" + text + "' has an empty item");
        // The search starts at the second character, so "-3" is not split but fails as a number.
        // "5-" is split and fails on its empty second half.
        const std::size_t dash = item.find('-', 1);
        unsigned long first = 0;
        unsigned long last = 0;
        // A single number becomes a range of one, first equal to last, so the code below handles
        // just one case.
        const bool ok = dash == std::string::npos
                            ? number(item, first) && (last = first, true)
                            : number(item.substr(0, dash), first) && number(item.substr(dash + 1), last);
        if (!ok) return bad("'" + item + "' is not an input number or a range such as 5-8");
        // Both ends are bounded before the count is taken, which keeps the count to 65536 at most
        // and the values within an int.
        for (unsigned long n : {first, last})
            if (n > kLargest)
                return bad(std::to_string(n) + " is out of range (inputs are numbered 0 to 65535)");
        const std::size_t count = (first <= last ? last - first : first - last) + 1;
        // Tested before anything is added: with maxChannels 8, "0-5,1-3" stops at 6 + 3 = 9.
        if (channels.size() + count > maxChannels) {
            error = option + ": '" + text + "' names more than " + std::to_string(maxChannels) +
                    " channels; a recording has at most " + std::to_string(maxChannels);
            return std::nullopt;
        }
        // Counting steps, not comparing with `last`, lets a downward range end at 0 without
        // wrapping: "3-0" gives 3, 2, 1, 0.
        for (std::size_t i = 0; i < count; ++i)
            channels.push_back(static_cast<int>(first <= last ? first + i : first - i));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return channels;
}

}  // namespace krrec
