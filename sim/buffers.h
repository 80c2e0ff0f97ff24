// The double buffers a host asks for in createBuffers: for every requested
// channel two halves of `frames` samples in the channel's sample type.
//
// This is where the signal generator will write: on each buffer switch the
// clock thread fills half `index` of every input channel (channels()[i]
// .half[index], `frames` samples of channels()[i].type) before calling the
// host's bufferSwitch / bufferSwitchTimeInfo with that index.
#pragma once

#include <vector>

#include "asio/asio.h"

namespace krsim {

// Bytes one sample of this type occupies in a driver buffer. The DSD types
// get a byte per sample (enough for the packed 1-bit forms too); codes this
// driver does not know get 8 bytes, the widest format, so a host guessing
// any width stays inside.
int sample_bytes(long type);

struct ChannelBuffer {
    bool isInput = true;
    long channel = 0;
    long type = 0;
    std::vector<unsigned char> half[2];
};

class BufferSet {
public:
    bool empty() const { return channels_.empty(); }
    long frames() const { return frames_; }
    std::vector<ChannelBuffer>& channels() { return channels_; }

    // Replaces the set by zero-filled halves for count descriptors, with
    // types[i] the sample type of descriptor i. Throws std::bad_alloc.
    void allocate(const krasio::ASIOBufferInfo* infos, long count, long frames, const long* types);
    // Points both halves of descriptor i at channel i's memory.
    void publish(krasio::ASIOBufferInfo* infos, long count);
    bool has(bool isInput, long channel) const;
    void clear();

private:
    std::vector<ChannelBuffer> channels_;
    long frames_ = 0;
};

}  // namespace krsim
