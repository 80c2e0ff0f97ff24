// The rule by which a driver's display name is cut to fit a caller's buffer:
// a name that fits is copied whole; a longer one keeps its first
// capacity - 4 characters followed by "..." and the terminator. Buffers of
// fewer than 4 characters have no room for the ellipsis and get as much of
// the name as fits. Pure code.
#pragma once

#include <cstddef>

namespace krasio {

// Writes the name (at most nameChars characters, terminated or not) into
// buffer (capacity characters, terminator included; always terminated when
// capacity > 0; nothing is written when capacity is 0). Returns the number of
// characters written before the terminator.
std::size_t truncate_name(const wchar_t* name, std::size_t nameChars, wchar_t* buffer, std::size_t capacity);

}  // namespace krasio
