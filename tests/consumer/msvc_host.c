/* An MSVC-style host: compiled for the MSVC ABI (clang's
   x86_64-pc-windows-msvc target) and linked by an MSVC-compatible linker
   (lld-link) against krasio.lib, with no C runtime at all: it uses only
   krasio_c.h, the import library and kernel32. Exit status 0 when the
   simulated device opened. */
#include "krasio_c.h"

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size, unsigned long* written,
                                              void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static void put(const char* text) {
    unsigned long n = 0, length = 0;
    while (text[length] != 0) ++length;
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &n, 0);
}

void __cdecl msvc_host_start(void) {
    krasio_instance* asio = krasio_create(0);
    int loaded = asio != 0 && krasio_load_device_by_name(asio, L"KrAsio Simulator") == 1;
    krasio_destroy(asio);
    put("msvc host: krasio ");
    put(krasio_version());
    put(loaded ? ", opened the simulator\n" : ", could not open the simulator\n");
    ExitProcess(loaded ? 0 : 1);
}
