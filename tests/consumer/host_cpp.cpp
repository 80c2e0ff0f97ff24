// A C++ host built against the installed package only: the class and the
// wrapper side by side (krasio.h first, then krasio.hpp).
#include <windows.h>

#include <cstdio>
#include <string>

#include "krasio.h"
#include "krasio.hpp"

int main(int argc, char** argv) {
    const std::string expected = argc > 1 ? argv[1] : "";
    bool byClass = false;
    int count = 0;
    {
        TKrAsio asio;
        count = asio.GetDevicesCount();
        byClass = asio.LoadDeviceByName(L"KrAsio Simulator");
        asio.ReleaseDevice();
    }
    krasio::Asio wrapper;
    const bool byWrapper = wrapper.load_device(L"KrAsio Simulator");
    wrapper.release_device();
    std::printf("c++ host: krasio %s, %d devices, opened the simulator: class %d, wrapper %d\n",
                krasio::version().c_str(), count, byClass ? 1 : 0, byWrapper ? 1 : 0);
    return krasio::version() == expected && count > 0 && byClass && byWrapper ? 0 : 1;
}
