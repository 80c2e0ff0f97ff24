// Construction time of the driver list under Wine with many registered
// classes: 1,000 / 10,000 / 30,000 extra keys under HKEY_CLASSES_ROOT\CLSID
// and 1 / 10 drivers, set against the same lookups done by walking every
// subkey (find_server_path_by_walk), as the list did before it opened class
// ids by name. The process's HKLM is redirected to a private key (the
// drivers); the extra classes go to the prefix's HKCR under fresh names and
// are removed at the end. Run by hand in a prefix of its own:
//   WINEPREFIX=$PWD/build/win/bench-prefix WINEDEBUG=-all wine build/win/bin/bench_driver_list.exe
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/driver_list.h"

using namespace krasio;

namespace {

std::wstring guid_text() {
    GUID id;
    CoCreateGuid(&id);
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

void set_default(HKEY key, const std::wstring& value) {
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

HKEY create(HKEY parent, const std::wstring& path) {
    HKEY key = nullptr;
    RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring root = L"Software\\KrAsioBench\\" + std::to_wstring(GetCurrentProcessId());
    HKEY hklm = create(HKEY_CURRENT_USER, root);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, hklm);

    std::vector<std::wstring> extra;       // filler classes, no server
    std::vector<std::wstring> driverIds;   // classes of the drivers
    std::printf("%8s %8s %14s %14s %10s\n", "extra", "drivers", "list_ms", "walk_ms", "entries");
    for (std::size_t classes : {std::size_t{1000}, std::size_t{10000}, std::size_t{30000}}) {
        while (extra.size() < classes) {
            extra.push_back(guid_text());
            RegCloseKey(create(HKEY_CLASSES_ROOT, L"CLSID\\" + extra.back()));
        }
        for (int drivers : {1, 10}) {
            while (driverIds.size() < static_cast<std::size_t>(drivers)) {
                driverIds.push_back(guid_text());
                HKEY server = create(HKEY_CLASSES_ROOT, L"CLSID\\" + driverIds.back() + L"\\InprocServer32");
                set_default(server, self);
                RegCloseKey(server);
            }
            // Exactly `drivers` driver keys for this row.
            RegDeleteTreeW(hklm, L"software\\asio");
            for (int d = 0; d < drivers; ++d) {
                const std::wstring& id = driverIds[static_cast<std::size_t>(d)];
                HKEY driver = create(hklm, L"software\\asio\\driver " + std::to_wstring(d));
                RegSetValueExW(driver, L"CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                               static_cast<DWORD>((id.size() + 1) * sizeof(wchar_t)));
                RegCloseKey(driver);
            }
            std::vector<double> list, walk;
            int entries = 0;
            for (int run = 0; run < 5; ++run) {
                const auto start = std::chrono::steady_clock::now();
                {
                    DriverList l;
                    entries = l.count();
                }
                list.push_back(ms_since(start));
            }
            for (int run = 0; run < 3; ++run) {
                const auto start = std::chrono::steady_clock::now();
                for (int d = 0; d < drivers; ++d) {
                    std::wstring text = driverIds[static_cast<std::size_t>(d)];
                    wchar_t path[300];
                    find_server_path_by_walk(text.data(), path, 300);
                }
                walk.push_back(ms_since(start));
            }
            std::printf("%8zu %8d %14.2f %14.2f %10d\n", classes, drivers, median(list),
                        median(walk), entries);
            std::fflush(stdout);
        }
    }

    for (const std::wstring& id : extra) RegDeleteKeyW(HKEY_CLASSES_ROOT, (L"CLSID\\" + id).c_str());
    for (const std::wstring& id : driverIds) RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + id).c_str());
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(hklm);
    RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
    return 0;
}
