// What the measuring programs share: the processor's name, and an arena
// that places blocks at chosen offsets modulo 4 KiB.
#pragma once

#include <cpuid.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// The processor's name, from cpuid.
inline std::string processor_name() {
    unsigned regs[12] = {};
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u) return "unknown processor";
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        __get_cpuid(0x80000002u + leaf, &regs[4 * leaf], &regs[4 * leaf + 1], &regs[4 * leaf + 2], &regs[4 * leaf + 3]);
    }
    char text[49] = {};
    std::memcpy(text, regs, 48);
    std::string name(text);
    const std::size_t begin = name.find_first_not_of(' ');
    return begin == std::string::npos ? "unknown processor" : name.substr(begin);
}

// Blocks in one allocation, each at its own offset modulo 4 KiB. Loads that
// follow stores to an address equal modulo 4 KiB stall on many processors
// (glibc's memcpy runs many times slower on some AMD processors when the
// destination lies a little above the source), which neighbouring heap
// blocks would provoke at random from one run to the next.
class Arena {
public:
    explicit Arena(std::size_t bytes) : storage_(bytes + 5 * 8192) {}
    unsigned char* place(std::size_t bytes, std::size_t offset) {
        std::uintptr_t at = reinterpret_cast<std::uintptr_t>(storage_.data()) + used_;
        at = (at + 4095) / 4096 * 4096 + offset;
        used_ = at - reinterpret_cast<std::uintptr_t>(storage_.data()) + bytes;
        return reinterpret_cast<unsigned char*>(at);
    }

private:
    std::vector<unsigned char> storage_;
    std::size_t used_ = 0;
};

}  // namespace bench
