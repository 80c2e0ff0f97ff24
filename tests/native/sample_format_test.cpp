/*
 * Checks the four queries on sample type codes against a fixed table of expected answers. A single
 * test walks the table and asks each query about each code, so a new code needs just a new row.
 */
#include "capture/sample_format.h"

#include <gtest/gtest.h>

using namespace krasio;

namespace {

// The expected answers for one code. A code that cannot be converted has 0 bytes, no scratch and
// class +1, so the class alone does not show that a code is usable.
struct TypeFacts {
    ASIOSampleTypeCode type;
    bool convertible;
    std::size_t bytes;
    // True for the 2- and 3-byte types: their samples are narrower than a 32-bit word, so the
    // words do not fit in the sample buffer.
    bool scratch;
    // -1 for the big-endian types, +1 for the rest.
    int orderClass;
};

// Codes of every family, the gaps between them, DSD codes and codes outside
// the defined range.
const TypeFacts kTypeFacts[] = {
    {ASIOSTInt16MSB, true, 2, true, -1},      {ASIOSTInt24MSB, true, 3, true, -1},
    {ASIOSTInt32MSB, true, 4, false, -1},     {ASIOSTFloat32MSB, true, 4, false, -1},
    {ASIOSTFloat64MSB, true, 8, false, -1},   {5, false, 0, false, +1},
    {7, false, 0, false, +1},                 {ASIOSTInt32MSB16, true, 4, false, -1},
    {ASIOSTInt32MSB18, true, 4, false, -1},   {ASIOSTInt32MSB20, true, 4, false, -1},
    {ASIOSTInt32MSB24, true, 4, false, -1},   {12, false, 0, false, +1},
    {15, false, 0, false, +1},                {ASIOSTInt16LSB, true, 2, true, +1},
    {ASIOSTInt24LSB, true, 3, true, +1},      {ASIOSTInt32LSB, true, 4, false, +1},
    {ASIOSTFloat32LSB, true, 4, false, +1},   {ASIOSTFloat64LSB, true, 8, false, +1},
    {21, false, 0, false, +1},                {23, false, 0, false, +1},
    {ASIOSTInt32LSB16, true, 4, false, +1},   {ASIOSTInt32LSB18, true, 4, false, +1},
    {ASIOSTInt32LSB20, true, 4, false, +1},   {ASIOSTInt32LSB24, true, 4, false, +1},
    {28, false, 0, false, +1},                {ASIOSTDSDInt8LSB1, false, 0, false, +1},
    {ASIOSTDSDInt8MSB1, false, 0, false, +1}, {ASIOSTDSDInt8NER8, false, 0, false, +1},
    {-1, false, 0, false, +1},                {1000, false, 0, false, +1},
};

TEST(SampleFormat, QueriesDescribeEveryCode) {
    for (const TypeFacts& facts : kTypeFacts) {
        SCOPED_TRACE("type " + std::to_string(facts.type));
        EXPECT_EQ(is_convertible(facts.type), facts.convertible);
        EXPECT_EQ(bytes_per_sample(facts.type), facts.bytes);
        EXPECT_EQ(needs_scratch(facts.type), facts.scratch);
        EXPECT_EQ(byte_order_class(facts.type), facts.orderClass);
    }
}

}  // namespace
