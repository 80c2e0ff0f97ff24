/*
 * Two stateless routines that keep wide text inside a caller's buffer: one ends raw bytes with a
 * zero unit and measures them, the other copies text and cuts it with an ellipsis.
 */
#include "drivers/driver_text.h"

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
    if (units > roomUnits) units = roomUnits;
    // With 7 bytes read into an 8-byte buffer, units is 3 and the zero lands on bytes 6 and 7,
    // overwriting the odd byte.
    std::memset(bytes + units * unit, 0, unit);

    std::size_t length = 0;
    for (; length < units; ++length) {
        std::uint16_t value;
        std::memcpy(&value, bytes + length * unit, unit);
        if (value == 0) break;
    }
    return length;
}

std::size_t truncate_name(const wchar_t* name, std::size_t nameChars, wchar_t* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    std::size_t length = 0;
    while (length < nameChars && name[length] != L'\0') ++length;

    if (length + 1 <= capacity || capacity < 4) {
        // Fits, or too small for the ellipsis: as much as fits.
        const std::size_t n = length < capacity ? length : capacity - 1;
        for (std::size_t i = 0; i < n; ++i) buffer[i] = name[i];
        buffer[n] = L'\0';
        return n;
    }
    // Capacity 8 and a 10-character name: 4 characters are kept, the dots take indices 4 to 6 and
    // the terminator index 7.
    const std::size_t kept = capacity - 4;
    for (std::size_t i = 0; i < kept; ++i) buffer[i] = name[i];
    buffer[kept] = L'.';
    buffer[kept + 1] = L'.';
    buffer[kept + 2] = L'.';
    buffer[kept + 3] = L'\0';
    return kept + 3;
}

}  // namespace krasio
