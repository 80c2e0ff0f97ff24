/*
 * Holds the memory a host exchanges samples through, two halves per requested channel, and a ring
 * of copies of the input halves. allocate builds the halves, publish writes their addresses into
 * the host's descriptors, and a buffer switch fills them through channels(). The history takes its
 * channel list and block sizes from the finished set, so it must be allocated after the set, and
 * anew whenever the set changes.
 */
#include "buffers.h"

#include <cstring>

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

// Builds the new set aside and swaps it in last, so an allocation that throws leaves the old set
// and frame count untouched.
void BufferSet::allocate(const krasio::ASIOBufferInfo* infos, long count, long frames, const long* types) {
    std::vector<ChannelBuffer> fresh(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        ChannelBuffer& buffer = fresh[static_cast<std::size_t>(i)];
        buffer.isInput = infos[i].isInput != 0;
        buffer.channel = infos[i].channelNum;
        buffer.type = types[i];
        buffer.bytes = static_cast<std::size_t>(frames) * static_cast<std::size_t>(sample_bytes(types[i]));
        // Rounds up to whole doubles: 333 frames of 24-bit take 999 bytes, hence (999 + 7) / 8 =
        // 125 units or 1000 bytes.
        const std::size_t units = (buffer.bytes + sizeof(double) - 1) / sizeof(double);
        buffer.storage[0].assign(units, 0.0);
        buffer.storage[1].assign(units, 0.0);
    }
    channels_.swap(fresh);
    frames_ = frames;
}

void BufferSet::publish(krasio::ASIOBufferInfo* infos, long count, long nullChannel, long nullMask) {
    for (long i = 0; i < count && static_cast<std::size_t>(i) < channels_.size(); ++i) {
        ChannelBuffer& buffer = channels_[static_cast<std::size_t>(i)];
        // A negative nullChannel turns the fault off, and outputs are exempt; with nullMask 2 only
        // half 1 of the channel is published as null.
        const bool faulty = buffer.isInput && nullChannel >= 0 && buffer.channel == nullChannel;
        for (long h = 0; h < 2; ++h)
            infos[i].buffers[h] = faulty && (nullMask & (1L << h)) != 0 ? nullptr : buffer.half(h);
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

void History::allocate(BufferSet& buffers, long depth) {
    reset();
    if (depth <= 0) return;
    std::vector<Channel> fresh;
    for (ChannelBuffer& buffer : buffers.channels()) {
        if (!buffer.isInput) continue;
        Channel channel;
        channel.channel = buffer.channel;
        channel.bytes = buffer.bytes;
        channel.blocks.assign(buffer.bytes * static_cast<std::size_t>(depth), 0);
        fresh.push_back(std::move(channel));
    }
    slots_.assign(static_cast<std::size_t>(depth), Slot{});
    channels_.swap(fresh);
    // Set last: while depth_ is 0, record and find return at once, so an allocation that throws
    // above leaves an empty history.
    depth_ = depth;
}

void History::reset() {
    depth_ = 0;
    recorded_ = 0;
    slots_.clear();
    channels_.clear();
}

void History::record(BufferSet& buffers, long long serial, long long position, long index) {
    if (depth_ == 0) return;
    // A full ring overwrites its oldest block: with depth 4, the sixth block (recorded_ is 5) goes
    // to slot 1.
    const std::size_t slot = static_cast<std::size_t>(recorded_ % depth_);
    slots_[slot] = Slot{serial, position, index};
    std::size_t next = 0;
    for (ChannelBuffer& buffer : buffers.channels()) {
        if (!buffer.isInput) continue;
        // Pairs by order, not by channel number: allocate added one entry per input in this same
        // order.
        Channel& channel = channels_[next++];
        std::memcpy(channel.blocks.data() + slot * channel.bytes, buffer.half(index), channel.bytes);
    }
    ++recorded_;
}

const unsigned char* History::find(long channel, long back, KrSimBlock& block) const {
    if (depth_ == 0 || back < 0 || back >= depth_ || back >= recorded_) return nullptr;
    for (const Channel& c : channels_) {
        if (c.channel != channel) continue;
        // With depth 4 and 6 blocks recorded, back 1 gives (6 - 1 - 1) % 4 = slot 0, where the
        // fifth block went.
        const std::size_t slot = static_cast<std::size_t>((recorded_ - 1 - back) % depth_);
        block.serial = slots_[slot].serial;
        block.position = slots_[slot].position;
        block.index = slots_[slot].index;
        block.bytes = static_cast<long>(c.bytes);
        return c.blocks.data() + slot * c.bytes;
    }
    return nullptr;
}

}  // namespace krsim
