/*
 * Takes one of two routes to a running set-up and reduces both to a rate and a block length in
 * frames. The Init route works the block length out from a byte count, while the InitStream route
 * reads it from the library's answer after checking it.
 */
#include "stream_setup.h"

namespace krrec {
namespace {

unsigned library_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::Int16: return KRASIO_FORMAT_INT16;
        case SampleFormat::Int24: return KRASIO_FORMAT_INT24;
        case SampleFormat::Int32: return KRASIO_FORMAT_INT32;
        case SampleFormat::Float32: return KRASIO_FORMAT_FLOAT32;
    }
    return KRASIO_FORMAT_INT16;
}

}  // namespace

bool set_up_stream(TKrAsio& asio, const StreamChoice& choice, unsigned& rate, long& blockFrames) {
    blockFrames = 0;
    // Must come first: it guards inputs[0] below and keeps the copy loop inside config.channels.
    if (choice.inputs.empty() || choice.inputs.size() > KRASIO_MAX_STREAM_CHANNELS) return false;
    if (!choice.byInput) {
        long bytesPerBlock = 0;
        // A single input is passed on with -1 as its right channel. Inputs beyond the second would
        // not reach Init, yet frame_bytes() would count them.
        const long right = choice.inputs.size() > 1 ? choice.inputs[1] : -1;
        if (!asio.Init(choice.inputs[0], right, rate, &bytesPerBlock) || bytesPerBlock <= 0) return false;
        // With 4-byte frames, 2048 bytes make 512 frames. A block shorter than one frame gives 0
        // and is refused.
        blockFrames = bytesPerBlock / static_cast<long>(choice.frame_bytes());
        return blockFrames > 0;
    }
    KRASIO_STREAM_CONFIG config{};
    config.size = sizeof config;
    config.format = library_format(choice.format);
    config.frequency = rate;
    config.channelCount = choice.channels();
    for (std::size_t i = 0; i < choice.inputs.size(); ++i) config.channels[i] = choice.inputs[i];
    KRASIO_STREAM_INFO info{};
    info.size = sizeof info;
    if (!asio.InitStream(&config, &info)) return false;
    // The library's own account of the block must match the layout asked for.
    if (info.framesPerBlock == 0 || info.bytesPerFrame != choice.frame_bytes() ||
        info.bytesPerBlock != info.framesPerBlock * info.bytesPerFrame)
        return false;
    // Written only after the checks, so a refusal on this route leaves the caller's rate as it was
    // and blockFrames at 0.
    rate = info.frequency;
    blockFrames = static_cast<long>(info.framesPerBlock);
    return true;
}

std::string input_numbers(const std::vector<int>& inputs) {
    std::string text;
    for (int n : inputs) text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
}

}  // namespace krrec
