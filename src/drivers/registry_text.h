// The rule that turns the bytes a registry read delivered into terminated
// text. A stored value may lack its terminator, have an odd length (another
// type than a string) or hold an early zero; the text ends at the first zero
// unit or at the last whole UTF-16 unit read, whichever comes first, and the
// terminator always lies inside the buffer. Pure code.
#pragma once

#include <cstddef>

namespace krasio {

// buffer: bufferBytes bytes, of which the first bytesRead were written by
// the read (bytesRead may claim more than the buffer holds). Writes one zero
// unit after the last whole unit read that fits with it, and returns the
// text's length in UTF-16 units up to its first zero unit. Writes nothing
// and returns 0 when the buffer cannot hold even a terminator.
std::size_t terminate_registry_text(void* buffer, std::size_t bufferBytes, std::size_t bytesRead);

}  // namespace krasio
