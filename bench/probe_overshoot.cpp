// How far past its time-out GetDeviceData returns against a driver that hangs,
// in creation and in init, at time-outs from 50 to 1000 ms. Run by hand under
// Wine in a prefix where the simulated driver is registered (the test prefix
// will do):
//
//   WINEPREFIX=$PWD/build/win/wineprefix WINEDEBUG=-all wine build/win/bin/probe_overshoot.exe [samples]
//
// Prints the median and worst overshoot per case. Every sample lets the hung
// driver go and waits for its probe thread to end, so each one measures a
// fresh probe thread.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "krasio.h"
#include "krsim.h"

namespace {

const int kClass = 1;

bool wait_for(KrSimApi& sim, DWORD timeoutMs) {
    const ULONGLONG start = GetTickCount64();
    while (sim.LiveObjects() != 0 || sim.HungCalls() != 0) {
        if (GetTickCount64() - start > timeoutMs) return false;
        Sleep(2);
    }
    return true;
}

void hang(KrSimApi& sim, bool inCreation) {
    const GUID id = KrSimClassGuid(kClass);
    KrSimProfile p{};
    sim.GetProfile(&id, &p);
    p.hangOnCreate = inCreation ? 1 : 0;
    p.hang[KRSIM_CALL_INIT] = inCreation ? 0 : 1;
    sim.SetProfile(&id, &p);
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    KrSimApi sim{};
    if (!KrSimLoadApi(&sim)) {
        std::fprintf(stderr, "the simulated driver is not registered in this prefix\n");
        return 1;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    TKrAsio asio;
    auto info = std::make_unique<KRASIO_DEVICE_INFO_EX>();
    std::printf("%-9s %8s %8s %12s %12s\n", "hang in", "timeout", "samples", "median (ms)", "worst (ms)");
    for (bool inCreation : {true, false}) {
        for (unsigned timeoutMs : {50u, 100u, 200u, 500u, 1000u}) {
            std::vector<double> overshoot;
            for (int i = 0; i < samples; ++i) {
                sim.Reset();
                hang(sim, inCreation);
                std::memset(info.get(), 0, sizeof(*info));
                std::wcscpy(info->device.name, KrSimClassName(kClass));
                LARGE_INTEGER t0, t1;
                QueryPerformanceCounter(&t0);
                const int r = asio.GetDeviceData(info.get(), timeoutMs);
                QueryPerformanceCounter(&t1);
                const double ms = 1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) /
                                  static_cast<double>(frequency.QuadPart);
                if (r != -1) std::fprintf(stderr, "unexpected result %d\n", r);
                overshoot.push_back(ms - timeoutMs);
                sim.ReleaseHangs();
                if (!wait_for(sim, 10000)) std::fprintf(stderr, "the abandoned probe did not end\n");
            }
            std::sort(overshoot.begin(), overshoot.end());
            std::printf("%-9s %8u %8d %12.2f %12.2f\n", inCreation ? "creation" : "init", timeoutMs, samples,
                        overshoot[overshoot.size() / 2], overshoot.back());
        }
    }
    sim.Reset();
    KrSimUnloadApi(&sim);
    return 0;
}
