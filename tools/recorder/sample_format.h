// The sample formats a recording can be made in, as `--format` names them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace krrec {

enum class SampleFormat { Int16, Int24, Int32, Float32 };

// Bytes of one sample in the file: 2, 3, 4, 4.
constexpr std::size_t sample_bytes(SampleFormat f) {
    return f == SampleFormat::Int16 ? 2 : f == SampleFormat::Int24 ? 3 : 4;
}

// "s16", "s24", "s32", "f32": the option's words.
const char* format_option_name(SampleFormat f);
// "16-bit", "24-bit", "32-bit", "32-bit float": for the summary.
const char* format_words(SampleFormat f);
// The word of --format; nothing for another.
std::optional<SampleFormat> parse_sample_format(const std::string& text);

}  // namespace krrec
