#!/usr/bin/env bash
# The public headers under a second compiler, every warning an error:
# krasio_c.h for the MSVC ABI (clang's x86_64-pc-windows-msvc target) as
# C89, C99 and C++11, and krasio.hpp with clang for mingw as C++11 and C++20.
#   check_headers_clang.sh INCLUDE_DIR
set -euo pipefail
include=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
try() { # what, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; passed=$((passed + 1)); else echo "FAILED: $what"; failed=$((failed + 1)); fi
}
strict=(-Wall -Wextra -Werror -pedantic -fsyntax-only)
mingw_include=/usr/x86_64-w64-mingw32/include

printf '#include "krasio_c.h"\nint use(krasio_instance* h) { return krasio_get_devices_count(h); }\n' >"$work/c.c"
for std in c89 c99; do
  try "krasio_c.h, MSVC ABI, $std" clang --target=x86_64-pc-windows-msvc -std=$std "${strict[@]}" \
    -I"$include" -isystem "$mingw_include" "$work/c.c"
done
try "krasio_c.h, MSVC ABI, c++11" clang++ --target=x86_64-pc-windows-msvc -x c++ -std=c++11 "${strict[@]}" \
  -I"$include" -isystem "$mingw_include" "$work/c.c"

# Debian's mingw libstdc++ lives in a folder clang does not look for.
cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ | head -1)
cat >"$work/w.cpp" <<'CPP'
#include <windows.h>
#include "krasio.hpp"
int main() {
    krasio::Asio asio([](const wchar_t*, krasio::LogLevel) {});
    asio.set_callback([](const std::int16_t*, int) {});
    return asio.device_count();
}
CPP
for std in c++11 c++20; do
  try "krasio.hpp, clang, $std" clang++ --target=x86_64-w64-mingw32 -std=$std "${strict[@]}" \
    -isystem "$cxx" -isystem "$cxx/x86_64-w64-mingw32" -I"$include" "$work/w.cpp"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
