# MSVC-ABI builds for 64-bit Windows on Debian: clang-cl and lld-link with
# Wine's C runtime headers and import libraries (package libwine-dev) in
# place of the Windows SDK's. The programs run under Wine, or on Windows
# where ucrtbase.dll is part of the system.
#   cmake -S <project> -B <dir> -G Ninja -DCMAKE_TOOLCHAIN_FILE=<this file>
# Wine's libraries have no C runtime start-up: a console program adds
# krasio's examples/c/crt_start.c (the example's CMakeLists.txt does it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

find_program(KRASIO_CLANG_CL NAMES clang-cl clang-cl-14 REQUIRED)
set(CMAKE_C_COMPILER ${KRASIO_CLANG_CL})
set(CMAKE_CXX_COMPILER ${KRASIO_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_MT llvm-mt)
# The compiler checks build libraries only: a program would need the start-up.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(KRASIO_WINE_INCLUDE /usr/include/wine/wine CACHE PATH "Wine's Windows headers")
set(KRASIO_WINE_LIB /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "Wine's import libraries")
# /X: no include folders from the environment (clang's own stay); /GS-: no
# stack cookies (their checks live in MSVC's static runtime library).
set(flags "/X /GS- -D_UCRT -imsvc ${KRASIO_WINE_INCLUDE}/msvcrt -imsvc ${KRASIO_WINE_INCLUDE}/windows")
set(CMAKE_C_FLAGS_INIT "${flags}")
set(CMAKE_CXX_FLAGS_INIT "${flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib /entry:crt_start /libpath:${KRASIO_WINE_LIB}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "/nodefaultlib /libpath:${KRASIO_WINE_LIB}")
set(CMAKE_C_STANDARD_LIBRARIES "libucrtbase.a libkernel32.a libole32.a" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "libucrtbase.a libkernel32.a libole32.a" CACHE STRING "")
