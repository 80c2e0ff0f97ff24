// The termination of a registry value read as text: whatever bytes and
// length the read reports (odd lengths, lengths beyond the buffer, early
// zeros, no terminator), the text ends inside the buffer, at the last whole
// unit read or before, and no byte outside the one terminator is changed.
//
// Input layout: 2 bytes buffer size (bytes, modulo 1100), 2 bytes length the
// read reports (any value), then the buffer's bytes (repeated to fill it).
#include <cstdint>
#include <cstring>
#include <vector>

#include "drivers/driver_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t bufferBytes = input.u16() % 1100;
    const std::size_t bytesRead = input.u16();
    std::vector<std::uint8_t> before(bufferBytes);
    for (std::size_t i = 0; i < bufferBytes; ++i) {
        before[i] = input.rest_size() > 0 ? input.rest()[i % input.rest_size()] : 0x41;
    }
    auto buffer = fuzz::exact_block<std::uint8_t>(bufferBytes);
    if (bufferBytes > 0) std::memcpy(buffer.get(), before.data(), bufferBytes);

    const std::size_t length = krasio::terminate_registry_text(buffer.get(), bufferBytes, bytesRead);

    if (bufferBytes < 2) {
        FUZZ_CHECK(length == 0);
        FUZZ_CHECK(bufferBytes == 0 || buffer[0] == before[0]);
        return 0;
    }
    // The terminator: after the last whole unit read, within the buffer.
    std::size_t end = bytesRead / 2;
    if (end > bufferBytes / 2 - 1) end = bufferBytes / 2 - 1;
    FUZZ_CHECK(buffer[2 * end] == 0 && buffer[2 * end + 1] == 0);
    for (std::size_t i = 0; i < bufferBytes; ++i) {
        if (i != 2 * end && i != 2 * end + 1) FUZZ_CHECK(buffer[i] == before[i]);
    }
    // The length: up to the first zero unit.
    std::size_t expected = 0;
    while (expected < end && (before[2 * expected] != 0 || before[2 * expected + 1] != 0)) ++expected;
    FUZZ_CHECK(length == expected);
    return 0;
}
