// The rules for the texts the registry and the drivers deliver, as pure
// code: bytes read from the registry made terminated text, and a driver's
// name cut to a caller's buffer.
#pragma once

#include <cstddef>

namespace krasio {

// The rule that turns the bytes a registry read delivered into terminated
// text. A stored value may lack its terminator, have an odd length (another
// type than a string) or hold an early zero; the text ends at the first zero
// unit or at the last whole UTF-16 unit read, whichever comes first, and the
// terminator always lies inside the buffer.
//
// buffer: bufferBytes bytes, of which the first bytesRead were written by
// the read (bytesRead may claim more than the buffer holds). Writes one zero
// unit after the last whole unit read that fits with it, and returns the
// text's length in UTF-16 units up to its first zero unit. Writes nothing
// and returns 0 when the buffer cannot hold even a terminator.
std::size_t terminate_registry_text(void* buffer, std::size_t bufferBytes, std::size_t bytesRead);

// The rule by which a driver's display name is cut to fit a caller's buffer:
// a name that fits is copied whole; a longer one keeps its first
// capacity - 4 characters followed by "..." and the terminator. Buffers of
// fewer than 4 characters have no room for the ellipsis and get as much of
// the name as fits.
//
// Writes the name (at most nameChars characters, terminated or not) into
// buffer (capacity characters, terminator included; always terminated when
// capacity > 0; nothing is written when capacity is 0). Returns the number of
// characters written before the terminator.
std::size_t truncate_name(const wchar_t* name, std::size_t nameChars, wchar_t* buffer, std::size_t capacity);

}  // namespace krasio
