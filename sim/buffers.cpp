#include "buffers.h"

namespace krsim {

int sample_bytes(long type) {
    switch (type) {
    case krasio::ASIOSTInt16LSB:
    case krasio::ASIOSTInt16MSB:
        return 2;
    case krasio::ASIOSTInt24LSB:
    case krasio::ASIOSTInt24MSB:
        return 3;
    case krasio::ASIOSTInt32LSB:
    case krasio::ASIOSTInt32MSB:
    case krasio::ASIOSTFloat32LSB:
    case krasio::ASIOSTFloat32MSB:
    case krasio::ASIOSTInt32LSB16:
    case krasio::ASIOSTInt32LSB18:
    case krasio::ASIOSTInt32LSB20:
    case krasio::ASIOSTInt32LSB24:
    case krasio::ASIOSTInt32MSB16:
    case krasio::ASIOSTInt32MSB18:
    case krasio::ASIOSTInt32MSB20:
    case krasio::ASIOSTInt32MSB24:
        return 4;
    case krasio::ASIOSTFloat64LSB:
    case krasio::ASIOSTFloat64MSB:
        return 8;
    case krasio::ASIOSTDSDInt8LSB1:
    case krasio::ASIOSTDSDInt8MSB1:
    case krasio::ASIOSTDSDInt8NER8:
        return 1;
    default:
        return 8;
    }
}

void BufferSet::allocate(const krasio::ASIOBufferInfo* infos, long count, long frames, const long* types) {
    std::vector<ChannelBuffer> fresh(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        ChannelBuffer& buffer = fresh[static_cast<std::size_t>(i)];
        buffer.isInput = infos[i].isInput != 0;
        buffer.channel = infos[i].channelNum;
        buffer.type = types[i];
        const std::size_t bytes = static_cast<std::size_t>(frames) * static_cast<std::size_t>(sample_bytes(types[i]));
        buffer.half[0].assign(bytes, 0);
        buffer.half[1].assign(bytes, 0);
    }
    channels_.swap(fresh);
    frames_ = frames;
}

void BufferSet::publish(krasio::ASIOBufferInfo* infos, long count) {
    for (long i = 0; i < count && static_cast<std::size_t>(i) < channels_.size(); ++i) {
        ChannelBuffer& buffer = channels_[static_cast<std::size_t>(i)];
        infos[i].buffers[0] = buffer.half[0].data();
        infos[i].buffers[1] = buffer.half[1].data();
    }
}

bool BufferSet::has(bool isInput, long channel) const {
    for (const ChannelBuffer& buffer : channels_)
        if (buffer.isInput == isInput && buffer.channel == channel) return true;
    return false;
}

void BufferSet::clear() {
    channels_.clear();
    frames_ = 0;
}

}  // namespace krsim
