// Recognises the names of ASIO4ALL-style wrapper drivers.
#pragma once

#include <cstddef>

namespace krasio {

// True when the name (at most capacity characters, terminated or not)
// contains "asio4all" or "generic low latency asio" in any letter case.
bool is_asio4all_name(const wchar_t* name, std::size_t capacity);

}  // namespace krasio
