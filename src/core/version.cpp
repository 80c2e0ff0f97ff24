// The library's version, as the build defines it (CMake's project version).
#include "krasio_c.h"

#ifndef KRASIO_VERSION_TEXT
#error "KRASIO_VERSION_TEXT must be defined by the build"
#endif

extern "C" const char* __cdecl krasio_version(void) { return KRASIO_VERSION_TEXT; }
