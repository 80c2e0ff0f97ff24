/* Program start for MSVC-ABI builds linked against Wine's import libraries
   on Linux (clang-cl or clang with lld-link and /nodefaultlib): what MSVC's
   own C runtime start-up does for a console program, reduced to the calls
   ucrtbase.dll offers. Not needed with MSVC on Windows.
   Link with /entry:crt_start. */
#include <corecrt_startup.h>
#include <stdlib.h>

/* The compiler refers to this symbol in every program that uses floating
   point; MSVC's runtime library defines it. */
int _fltused = 0x9875;

int __cdecl main(int argc, char** argv);

void __cdecl crt_start(void) {
    _configure_narrow_argv(_crt_argv_unexpanded_arguments);
    _initialize_narrow_environment();
    exit(main(*__p___argc(), *__p___argv()));
}
