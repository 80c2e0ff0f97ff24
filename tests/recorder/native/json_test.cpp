/*
 * Runs json_string over a table of inputs: the result brings its own surrounding quotes, has
 * quotes, backslashes and control characters escaped, and keeps bytes above ASCII as they are.
 */
#include <gtest/gtest.h>

#include "json.h"

namespace krrec {
namespace {

TEST(JsonString, Escapes) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"In 1", "\"In 1\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir", "\"C:\\\\dir\""},
        {"a\nb\tc\r", "\"a\\nb\\tc\\r\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"Gr\xC3\xBC\xC3\x9F" "e", "\"Gr\xC3\xBC\xC3\x9F" "e\""},  // UTF-8 passes through
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace krrec
