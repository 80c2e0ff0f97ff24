// Helpers shared by the fuzz targets: reading the fuzzer's bytes as the
// target's parameters, heap blocks of exactly the size the code under test
// may touch (so AddressSanitizer sees every access beyond them), and the
// check that ends the run with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

// Reads parameters from the front of the input; missing bytes read as 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    const std::uint8_t* rest() const { return data_ + at_; }
    std::size_t rest_size() const { return size_ - at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A heap block of exactly n elements (n may be 0: any access is then out
// of bounds, and the pointer is still not null).
template <class T>
std::unique_ptr<T[]> exact_block(std::size_t n) {
    return std::unique_ptr<T[]>(new T[n]);
}

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, #condition); \
    } while (0)
