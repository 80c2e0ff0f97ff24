// Loading the library switches off the per-thread notifications and takes
// the thread-local indexes of the switch and log-callback marks; all other
// work starts with the construction of a TKrAsio.
#include <windows.h>

#include "core/reentry_guard.h"
#include "log/log_channel.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
        krasio::init_switch_marks();
        krasio::init_log_marks();
    }
    return TRUE;
}
