/*
 * Translates sample formats into the option's words and the summary's words, and option words back
 * into formats. The parser compares against format_option_name, so both directions share one set
 * of words.
 */
#include "sample_format.h"

namespace krrec {

const char* format_option_name(SampleFormat f) {
    switch (f) {
        case SampleFormat::Int16: return "s16";
        case SampleFormat::Int24: return "s24";
        case SampleFormat::Int32: return "s32";
        case SampleFormat::Float32: return "f32";
    }
    // Reached only by a value that is none of the four enumerators.
    return "s16";
}

const char* format_words(SampleFormat f) {
    switch (f) {
        case SampleFormat::Int16: return "16-bit";
        case SampleFormat::Int24: return "24-bit";
        case SampleFormat::Int32: return "32-bit";
        case SampleFormat::Float32: return "32-bit float";
    }
    return "16-bit";
}

std::optional<SampleFormat> parse_sample_format(const std::string& text) {
    // The match is exact, so "S16" gives nothing.
    for (SampleFormat f : {SampleFormat::Int16, SampleFormat::Int24, SampleFormat::Int32, SampleFormat::Float32})
        if (text == format_option_name(f)) return f;
    return std::nullopt;
}

}  // namespace krrec
