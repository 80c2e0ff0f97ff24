// The double buffers a host asks for in createBuffers: for every requested
// channel two halves of `frames` samples in the channel's sample type, and
// the history of what the generator wrote into the input channels.
//
// A buffer switch of half `index` fills channels()[i].half[index] of every
// input channel (generator.h) before calling the host.
#pragma once

#include <cstddef>
#include <vector>

#include "asio/asio.h"
#include "krsim.h"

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
    // 8-byte units, so every half is aligned for the widest sample.
    std::vector<double> storage[2];
    unsigned char* half(long index) { return reinterpret_cast<unsigned char*>(storage[index].data()); }
    std::size_t bytes = 0;  // of one half
};

class BufferSet {
public:
    bool empty() const { return channels_.empty(); }
    long frames() const { return frames_; }
    std::vector<ChannelBuffer>& channels() { return channels_; }

    // Replaces the set by zero-filled halves for count descriptors, with
    // types[i] the sample type of descriptor i. Throws std::bad_alloc.
    void allocate(const krasio::ASIOBufferInfo* infos, long count, long frames, const long* types);
    // Points both halves of descriptor i at channel i's memory, except the
    // halves in nullMask (bit h: half h) of input channel nullChannel.
    void publish(krasio::ASIOBufferInfo* infos, long count, long nullChannel, long nullMask);
    bool has(bool isInput, long channel) const;
    void clear();

private:
    std::vector<ChannelBuffer> channels_;
    long frames_ = 0;
};

// The bytes generated for the input channels in the last `depth` switches.
// Preallocated, so recording allocates nothing; not locked (the owner locks).
class History {
public:
    // Room for depth blocks of every input channel of the set; empty for 0.
    void allocate(BufferSet& buffers, long depth);
    void clear() { recorded_ = 0; }
    void reset();
    // Copies half `index` of every input channel as the next block.
    void record(BufferSet& buffers, long long serial, long long position, long index);
    // Block `back` (0: latest) of input channel `channel`: its bytes, or null.
    const unsigned char* find(long channel, long back, KrSimBlock& block) const;

private:
    struct Slot {
        long long serial = 0;
        long long position = 0;
        long index = 0;
    };
    struct Channel {
        long channel = 0;
        std::size_t bytes = 0;
        std::vector<unsigned char> blocks;  // depth * bytes
    };
    long depth_ = 0;
    long long recorded_ = 0;
    std::vector<Slot> slots_;
    std::vector<Channel> channels_;
};

}  // namespace krsim
