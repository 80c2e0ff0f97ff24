// The COM side of the DLL: the module handle and the server's lock count.
#pragma once

#include <windows.h>

namespace krsim {

// This DLL's module handle (found from an address inside it, so no
// DllMain is needed).
HMODULE this_module();

}  // namespace krsim
