#!/usr/bin/env bash
# Installs the build into a fresh folder, then builds and runs hosts against
# the installed tree only: a CMake project (find_package), a C host through
# pkg-config, and an MSVC-style host linked against krasio.lib.
#   run_consumer.sh BUILD_DIR WORK_DIR VERSION TOOLCHAIN_FILE
set -euo pipefail
build=$1 work=$2 version=$3 toolchain=$4
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix
passed=0 failed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }
bad() { echo "FAILED: $*"; failed=$((failed + 1)); }
finish() { echo "$passed passed, $failed failed"; [ "$failed" -eq 0 ]; exit $?; }

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The layout.
for f in bin/krasio.dll bin/krasio.exe bin/krasio_sim.dll include/krasio.h include/krasio_c.h include/krasio.hpp \
         lib/libkrasio.dll.a lib/krasio.def lib/krasio.lib lib/cmake/krasio/krasio-config.cmake \
         lib/cmake/krasio/krasio-config-version.cmake lib/pkgconfig/krasio.pc; do
  [ -f "$prefix/$f" ] || bad "not installed: $f"
done
# Nothing installed may point back into the build or source tree.
if grep -rlE "$(cd "$build" && pwd)|$(cd "$here/../.." && pwd)" "$prefix/lib/cmake" "$prefix/lib/pkgconfig"; then
  bad "package files name the build or source tree"
else
  ok "layout"
fi

# Programs run under Wine find krasio.dll in the installed bin/ only.
export WINEPATH="Z:${prefix//\//\\}\\bin"
run() { # name program args...
  local name=$1; shift
  if out=$(wine "$@" 2>&1); then ok "$name: ${out//$'\r'/}"; else bad "$name: ${out//$'\r'/}"; fi
}

# CMake: find_package(krasio 1.0 CONFIG REQUIRED) and the imported target.
cmake_args=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -Dkrasio_DIR="$prefix/lib/cmake/krasio")
if cmake -S "$here" -B "$work/cmake-host" "${cmake_args[@]}" >"$work/cmake-host.log" 2>&1 &&
   cmake --build "$work/cmake-host" -j 2 >>"$work/cmake-host.log" 2>&1; then
  ok "cmake host built"
  run "cmake C host" "$work/cmake-host/host_c.exe" "$version"
  run "cmake C++ host" "$work/cmake-host/host_cpp.exe" "$version"
else
  bad "cmake host (see $work/cmake-host.log)"; tail -20 "$work/cmake-host.log"
fi
# The version file: a host asking for the next major version is refused.
next=$(( ${version%%.*} + 1 )).0
if cmake -S "$here" -B "$work/cmake-next" "${cmake_args[@]}" -DKRASIO_REQUIRED_VERSION="$next" \
     >"$work/cmake-next.log" 2>&1; then
  bad "find_package(krasio $next) accepted version $version"
else
  grep -q "$version" "$work/cmake-next.log" && ok "find_package(krasio $next) refused" ||
    bad "find_package(krasio $next) failed for another reason (see $work/cmake-next.log)"
fi

# pkg-config, with only the installed package on its path.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
pcversion=$(pkg-config --modversion krasio)
[ "$pcversion" = "$version" ] && ok "pkg-config version $pcversion" || bad "pkg-config version '$pcversion'"
# shellcheck disable=SC2046
if x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Werror "$here/host_c.c" -o "$work/pkgconfig_host.exe" \
     $(pkg-config --cflags --libs krasio) -static; then
  run "pkg-config C host" "$work/pkgconfig_host.exe" "$version"
else
  bad "pkg-config C host did not build"
fi

# krasio.lib: an import of krasio.dll for every name of the .def file.
def_names=$(sed -e 's/;.*//' "$prefix/lib/krasio.def" | awk 'f && NF {print $1} /^EXPORTS/ {f=1}' | sort)
lib_names=$(llvm-nm "$prefix/lib/krasio.lib" 2>/dev/null | awk '$2 == "T" || $2 == "I" {print $3}' |
            grep -v '^__imp_' | grep -v -e '^__' -e 'NULL_THUNK' -e '_NULL_IMPORT_DESCRIPTOR' | sort -u)
if [ -n "$def_names" ] && [ "$def_names" = "$lib_names" ]; then
  ok "krasio.lib imports the $(echo "$def_names" | wc -l) names of krasio.def"
else
  bad "krasio.lib and krasio.def differ: $(diff <(echo "$def_names") <(echo "$lib_names") | tr '\n' ' ')"
fi

# MSVC: the MSVC ABI and an MSVC-compatible linker against krasio.lib.
if command -v clang >/dev/null && command -v lld-link >/dev/null; then
  if clang --target=x86_64-pc-windows-msvc -ffreestanding -Wall -Wextra -Werror -I"$prefix/include" \
       -isystem /usr/x86_64-w64-mingw32/include -c "$here/msvc_host.c" -o "$work/msvc_host.obj" &&
     lld-link /nologo /entry:msvc_host_start /subsystem:console /nodefaultlib /out:"$work/msvc_host.exe" \
       "$work/msvc_host.obj" "$prefix/lib/krasio.lib" /usr/x86_64-w64-mingw32/lib/libkernel32.a; then
    run "MSVC-style host (krasio.lib)" "$work/msvc_host.exe"
  else
    bad "MSVC-style host did not build"
  fi
else
  bad "clang and lld-link are needed for the krasio.lib check (scripts/install-deps.sh installs them)"
fi
finish
