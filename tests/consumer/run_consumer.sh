#!/usr/bin/env bash
# Installs the build into a fresh folder, then builds and runs hosts against
# the installed tree only, as a user of the package would: a CMake project
# (the class, the C interface and the wrapper), the package's C example
# through CMake and through GNU make with pkg-config, an MSVC-ABI host with a
# C runtime (clang and lld-link by hand, and clang-cl through CMake), and the
# Go, Rust and Free Pascal examples. Each example records a second from the
# simulated driver and must hear its two tones.
#   run_consumer.sh BUILD_DIR WORK_DIR VERSION SOURCE_DIR
set -euo pipefail
build=$1 work=$2 version=$3 source=$4
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix
examples=$prefix/share/krasio/examples
toolchain=$source/cmake/mingw-w64-x86_64.cmake
passed=0 failed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }
bad() { echo "FAILED: $*"; failed=$((failed + 1)); }
finish() { echo "$passed passed, $failed failed"; [ "$failed" -eq 0 ]; exit $?; }

rm -rf "$work"
mkdir -p "$work"
# A tree where part of the package is missing installs nothing and says
# what to build (krasio.lib set aside for the attempt).
lib=$build/lib/krasio.lib
mv "$lib" "$lib.aside"
trap 'mv -f "$lib.aside" "$lib"' EXIT
if cmake --install "$build" --prefix "$work/partial" >"$work/partial.log" 2>&1; then
  bad "a tree without krasio.lib installed"
elif grep -q "krasio.lib is not built yet; build the package first: cmake --build .* --target krasio_package" \
       <(tr -s ' \n' ' ' <"$work/partial.log") && [ ! -e "$work/partial" ]; then
  ok "a partly built tree installs nothing and names the target to build"
else
  bad "a partly built tree: $(cat "$work/partial.log")"
fi
mv -f "$lib.aside" "$lib"
trap - EXIT
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The layout.
for f in LICENSE CHANGELOG.md README.md bin/krasio.dll bin/krasio.exe bin/krasio_sim.dll include/krasio.h \
         include/krasio_c.h include/krasio_records.h include/krasio.hpp lib/libkrasio.dll.a lib/krasio.def lib/krasio.lib \
         lib/cmake/krasio/krasio-config.cmake lib/cmake/krasio/krasio-config-version.cmake lib/pkgconfig/krasio.pc \
         share/krasio/examples/README.md share/krasio/examples/c/CMakeLists.txt share/krasio/examples/c/Makefile \
         share/krasio/examples/go/main.go share/krasio/examples/rust/src/main.rs \
         share/krasio/examples/pascal/demo.pas; do
  [ -f "$prefix/$f" ] || bad "not installed: $f"
done
cmp -s "$source/LICENSE" "$prefix/LICENSE" && grep -q "Copyright (c) 2026 the krasio developers" "$prefix/LICENSE" &&
  ok "MIT licence installed" || bad "LICENSE differs from the repository's"
# Nothing installed may point back into the build or source tree.
if grep -rlE "$(cd "$build" && pwd)|$(cd "$source" && pwd)" "$prefix/lib/cmake" "$prefix/lib/pkgconfig"; then
  bad "package files name the build or source tree"
else
  ok "layout"
fi
# Installed binaries carry no debug information or symbol table.
for f in bin/krasio.dll bin/krasio.exe bin/krasio_sim.dll; do
  if x86_64-w64-mingw32-objdump -h "$prefix/$f" | grep '\.debug_' >/dev/null ||
     [ -n "$(x86_64-w64-mingw32-nm "$prefix/$f" 2>/dev/null | head -1)" ]; then
    bad "$f is not stripped"
  else
    ok "$f stripped ($(stat -c %s "$prefix/$f") bytes, $(stat -c %s "$build/bin/${f#bin/}") in the build)"
  fi
done

# Programs of the package's own test project find krasio.dll in bin/.
run() { # name closing-line-pattern program args...
  local name=$1 closing=$2 out; shift 2
  # Status 0 alone proves nothing under Wine: the host's closing line must be there.
  if out=$(WINEPATH="Z:${prefix//\//\\}\\bin" wine "$@" 2>&1) && grep -q -- "$closing" <<<"$out"; then
    ok "$name: ${out//$'\r'/}"
  else
    bad "$name: ${out//$'\r'/}"
  fi
}
# A copy of an installed example to build in.
example() { rm -rf "$work/$1"; cp -r "$examples/$2" "$work/$1"; echo "$work/$1"; }

# An example's output: a second of both tones of the simulator (440 Hz on
# In 1, 1 kHz on In 2).
heard_tones() { # output
  local line
  line=$(grep -o 'captured [0-9]* frames at [0-9]* Hz: left [0-9]* Hz, right [0-9]* Hz' <<<"$1") || return 1
  read -r frames rate left right < <(sed -E 's/captured ([0-9]+) frames at ([0-9]+) Hz: left ([0-9]+) Hz, right ([0-9]+) Hz/\1 \2 \3 \4/' <<<"$line")
  [ "$rate" -eq 48000 ] && [ "$frames" -ge 40000 ] && [ "$left" -ge 430 ] && [ "$left" -le 450 ] &&
    [ "$right" -ge 980 ] && [ "$right" -le 1020 ]
}
# Runs a program beside which its build put krasio.dll (no search path).
run_example() { # name program
  local name=$1 out
  if out=$(cd "$(dirname "$2")" && env -u WINEPATH wine "./$(basename "$2")" 2>&1) && heard_tones "$out"; then
    ok "$name: $(grep captured <<<"${out//$'\r'/}")"
  else
    bad "$name: ${out//$'\r'/}"
  fi
}
# CMake: find_package(krasio 1.0 CONFIG REQUIRED) and the imported target.
cmake_args=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -Dkrasio_DIR="$prefix/lib/cmake/krasio")
if cmake -S "$here" -B "$work/cmake-host" "${cmake_args[@]}" >"$work/cmake-host.log" 2>&1 &&
   cmake --build "$work/cmake-host" -j 2 >>"$work/cmake-host.log" 2>&1; then
  ok "cmake host built"
  run "cmake C host" "^c host: krasio $version" "$work/cmake-host/host_c.exe" "$version"
  if out=$(WINEPATH="Z:${prefix//\//\\}\\bin" wine "$work/cmake-host/host_cpp.exe" "$version" 2>&1) &&
     heard_tones "$out"; then
    ok "cmake C++ host (class and wrapper): ${out//$'\r'/}"
  else
    bad "cmake C++ host (class and wrapper): ${out//$'\r'/}"
  fi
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
# A project configured for Linux is refused at find_package, saying why.
if cmake -S "$(example native-c c)" -B "$work/native-c/build" -G Ninja -Dkrasio_DIR="$prefix/lib/cmake/krasio" \
     >"$work/native-c.log" 2>&1; then
  bad "a native Linux project accepted the package"
else
  grep -q "krasio is a 64-bit Windows DLL, and this project is configured for Linux" "$work/native-c.log" &&
    ok "a native Linux project is refused" || bad "native project failed otherwise (see $work/native-c.log)"
fi

# The C example through CMake (mingw-w64): the build copies krasio.dll.
dir=$(example cmake-c c)
if cmake -S "$dir" -B "$dir/build" "${cmake_args[@]}" >"$work/cmake-c.log" 2>&1 &&
   cmake --build "$dir/build" >>"$work/cmake-c.log" 2>&1; then
  run_example "C example (CMake, mingw-w64)" "$dir/build/host.exe"
else
  bad "C example through CMake (see $work/cmake-c.log)"; tail -20 "$work/cmake-c.log"
fi

# The C example through GNU make and pkg-config.
pcversion=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --modversion krasio)
[ "$pcversion" = "$version" ] && ok "pkg-config version $pcversion" || bad "pkg-config version '$pcversion'"
dir=$(example make-c c)
if make -C "$dir" KRASIO_PREFIX="$prefix" >"$work/make-c.log" 2>&1; then
  run_example "C example (GNU make, pkg-config)" "$dir/host.exe"
else
  bad "C example through make (see $work/make-c.log)"; tail -20 "$work/make-c.log"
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

# MSVC ABI with a C runtime: clang and lld-link by hand, against krasio.lib
# and Wine's ucrtbase.
wine_include=/usr/include/wine/wine wine_lib=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
dir=$(example msvc-c c)
cflags=(--target=x86_64-pc-windows-msvc -D_UCRT -nostdinc -isystem "$(clang -print-resource-dir)/include"
        -isystem "$wine_include/msvcrt" -isystem "$wine_include/windows" -I"$prefix/include" -O2 -Wall -Werror
        -Wno-deprecated-declarations)
if (cd "$dir" && clang "${cflags[@]}" -c host.c -o host.obj && clang "${cflags[@]}" -c crt_start.c -o crt_start.obj &&
    lld-link /nologo /subsystem:console /entry:crt_start /nodefaultlib /out:host.exe host.obj crt_start.obj \
      "$prefix/lib/krasio.lib" "$wine_lib/libucrtbase.a" "$wine_lib/libkernel32.a" &&
    cp "$prefix/bin/krasio.dll" .) >"$work/msvc-c.log" 2>&1; then
  if x86_64-w64-mingw32-objdump -p "$dir/host.exe" | grep -i 'DLL Name: ucrtbase.dll' >/dev/null; then
    run_example "C example (MSVC ABI: clang, lld-link, krasio.lib, ucrtbase)" "$dir/host.exe"
  else
    bad "the MSVC-ABI host does not import ucrtbase.dll"
  fi
else
  bad "MSVC-ABI host (see $work/msvc-c.log)"; tail -20 "$work/msvc-c.log"
fi
# The same through CMake with clang-cl: krasio::krasio hands it krasio.lib.
dir=$(example clang-cl-c c)
if cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/clang-cl-wine-x86_64.cmake" \
     -Dkrasio_DIR="$prefix/lib/cmake/krasio" >"$work/clang-cl-c.log" 2>&1 &&
   cmake --build "$dir/build" -v >>"$work/clang-cl-c.log" 2>&1; then
  if grep -q "$prefix/lib/krasio.lib" "$work/clang-cl-c.log"; then
    run_example "C example (CMake, clang-cl)" "$dir/build/host.exe"
  else
    bad "the clang-cl build did not link krasio.lib (see $work/clang-cl-c.log)"
  fi
else
  bad "C example through clang-cl (see $work/clang-cl-c.log)"; tail -20 "$work/clang-cl-c.log"
fi

# Go, cross, without cgo.
dir=$(example go go)
if (cd "$dir" && GOCACHE=$work/gocache GOPATH=$work/gopath GOPROXY=off GOFLAGS=-mod=mod CGO_ENABLED=0 \
      GOOS=windows GOARCH=amd64 go build -o demo.exe . && cp "$prefix/bin/krasio.dll" .) >"$work/go.log" 2>&1; then
  run_example "Go example" "$dir/demo.exe"
else
  bad "Go example (see $work/go.log)"; tail -20 "$work/go.log"
fi

# Rust, with Debian's rustc and its Windows standard library.
rustc=rustc
[ -x /usr/bin/rustc ] && rustc=/usr/bin/rustc
dir=$(example rust rust)
if (cd "$dir" && "$rustc" --edition 2021 --target x86_64-pc-windows-gnu -O -D warnings -L "$prefix/lib" src/main.rs \
      -o demo.exe && cp "$prefix/bin/krasio.dll" .) >"$work/rust.log" 2>&1; then
  run_example "Rust example" "$dir/demo.exe"
else
  bad "Rust example (see $work/rust.log)"; tail -20 "$work/rust.log"
fi

# Free Pascal, after building its win64 units from fpc-source.
dir=$(example pascal pascal)
if (units=$(bash "$dir/win64-rtl.sh" "$work/fpc-win64-rtl" | tail -1) &&
    cd "$dir" && ppcx64 -Twin64 -Fu"$units" demo.pas && cp "$prefix/bin/krasio.dll" .) >"$work/pascal.log" 2>&1; then
  run_example "Free Pascal example" "$dir/demo.exe"
else
  bad "Free Pascal example (see $work/pascal.log)"; tail -20 "$work/pascal.log"
fi
finish
