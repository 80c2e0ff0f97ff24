// krasio-list: opens an ASIO device by name and by CLSID through krasio and
// prints every line the library logs.
//
//   krasio-list [NAME [CLSID]]
//
// Defaults to the project's simulated driver.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

#include "krasio.h"

namespace {

const wchar_t kDefaultName[] = L"KrAsio Simulator";
const wchar_t kDefaultClsid[] = L"{5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F01}";

// The first call measures and the second converts. Length -1 makes both include the terminating
// null, so out carries one and fputs stops there. A failed measurement gives 0 and prints nothing.
void print_utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    std::fputs(out.c_str(), stdout);
}

// Levels 0 to 2 index kLevels, so level 1 prints as warning; the range check keeps another value
// from reading outside the table.
void on_log(const wchar_t* message, int level, int) {
    static const char* const kLevels[] = {"info", "warning", "error"};
    std::printf("%-7s ", level >= 0 && level <= 2 ? kLevels[level] : "?");
    print_utf8(message);
    std::putchar('\n');
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const wchar_t* name = argc > 1 ? argv[1] : kDefaultName;
    const wchar_t* clsidText = argc > 2 ? argv[2] : kDefaultClsid;
    GUID clsid;
    if (CLSIDFromString(clsidText, &clsid) != NOERROR) {
        std::fprintf(stderr, "krasio-list: not a CLSID: ");
        print_utf8(clsidText);
        std::fputc('\n', stderr);
        return 2;
    }

    int failures = 0;
    {
        // The inner scope destroys asio before the flush below, so lines logged during destruction
        // are flushed too.
        TKrAsio asio(&on_log);
        std::printf("devices: %d\n", asio.GetDevicesCount());
        if (!asio.LoadDeviceByName(name)) ++failures;
        asio.ReleaseDevice();
        // Tried even when loading by name failed, so one run reports both lookups.
        if (!asio.LoadDeviceById(clsid)) ++failures;
        asio.ReleaseDevice();
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
