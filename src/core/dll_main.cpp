// Loading the library switches off the per-thread notifications and takes
// the thread-local index of the switch marks; all other work starts with the
// construction of a TKrAsio.
#include <windows.h>

#include "core/reentry_guard.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
        krasio::init_switch_marks();
    }
    return TRUE;
}
