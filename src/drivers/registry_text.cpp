/*
 * Cuts a raw registry read down to whole UTF-16 units, puts a zero after them inside the buffer
 * and measures up to the first zero.
 */
#include "drivers/registry_text.h"

#include <cstdint>
#include <cstring>

namespace krasio {

std::size_t terminate_registry_text(void* buffer, std::size_t bufferBytes, std::size_t bytesRead) {
    const std::size_t unit = sizeof(std::uint16_t);
    if (buffer == nullptr || bufferBytes < unit) return 0;
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    // Whole units read, leaving room for the terminator.
    const std::size_t roomUnits = bufferBytes / unit - 1;
    std::size_t units = bytesRead / unit;
    // With an 8-byte buffer and 9 bytes claimed, 4 units become 3 and the zero fills bytes 6 and
    // 7.
    if (units > roomUnits) units = roomUnits;
    std::memset(bytes + units * unit, 0, unit);

    std::size_t length = 0;
    for (; length < units; ++length) {
        std::uint16_t value;
        std::memcpy(&value, bytes + length * unit, unit);
        if (value == 0) break;
    }
    return length;
}

}  // namespace krasio
