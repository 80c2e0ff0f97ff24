// A JSON string literal for UTF-8 text: quotes, backslashes and control
// characters escaped, everything else passed through.
#pragma once

#include <string>

namespace krrec {

std::string json_string(const std::string& utf8);

}  // namespace krrec
