// A C++ host built against the installed package only: the class and the
// wrapper side by side (krasio.h first, then krasio.hpp). The wrapper
// records a second from the simulator and prints each channel's tone.
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "krasio.h"
#include "krasio.hpp"

namespace {

// Upward zero crossings per second: the frequency of a clean tone.
double tone_hz(const std::vector<std::int16_t>& take, int channel, unsigned rate) {
    const std::size_t frames = take.size() / 2;
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < frames; ++i)
        if (take[2 * (i - 1) + channel] < 0 && take[2 * i + channel] >= 0) ++crossings;
    return frames > 0 ? static_cast<double>(crossings) * rate / static_cast<double>(frames) : 0.0;
}

}  // namespace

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
    std::vector<std::wstring> errors;
    krasio::Asio wrapper([&errors](const wchar_t* line, krasio::LogLevel level) {
        if (level == krasio::LogLevel::Error) errors.push_back(line);
    });
    std::mutex mutex;
    std::vector<std::int16_t> take;
    unsigned rate = 0;
    if (wrapper.load_device(L"KrAsio Simulator")) {
        if (krasio::StreamFormat f = wrapper.init(0, 1, 48000)) {
            rate = f.rate;
            wrapper.set_callback([&](const std::int16_t* samples, int frames) {
                std::lock_guard<std::mutex> lock(mutex);
                take.insert(take.end(), samples, samples + 2 * frames);
            });
            if (wrapper.start_capture()) {
                Sleep(1000);
                wrapper.stop_capture();
            }
        }
    }
    wrapper.release_device();
    std::printf("c++ host: krasio %s, %d devices, opened the simulator: class %d; "
                "captured %u frames at %u Hz: left %.0f Hz, right %.0f Hz\n",
                krasio::version().c_str(), count, byClass ? 1 : 0, static_cast<unsigned>(take.size() / 2), rate,
                tone_hz(take, 0, rate), tone_hz(take, 1, rate));
    for (const std::wstring& line : errors) std::printf("%ls\n", line.c_str());
    return krasio::version() == expected && count > 0 && byClass && !take.empty() && errors.empty() ? 0 : 1;
}
