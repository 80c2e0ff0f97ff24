// The library's device list and probe, in the recorder's terms.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "device_match.h"
#include "krasio.h"

namespace krrec {

// Every installed device in the library's order, with the name filter's
// verdict on each.
std::vector<DeviceEntry> read_devices(TKrAsio& asio);

// The devices as lines "  INDEX  NAME" for error messages.
std::string device_lines(const std::vector<DeviceEntry>& devices);

// Resolves DEVICE (UTF-8, as typed) or returns false with `error` set to
// the problem and the list of devices.
bool resolve_device(const std::vector<DeviceEntry>& devices, const std::string& query, DeviceEntry& found,
                    std::string& error);

struct InputChannel {
    int index = 0;
    std::wstring name;
};

enum class ProbeStatus {
    Ok,
    Hung,        // the driver did not answer within the time-out
    NotOpened,   // the driver could not be loaded or initialised
    NoRates,     // it accepts none of the candidate rates
    NoChannels,  // it has no usable input channel
};

struct ProbeResult {
    ProbeStatus status = ProbeStatus::NotOpened;
    std::vector<unsigned> rates;
    std::vector<InputChannel> channels;  // usable inputs, at most KRASIO_MAX_CHANNELS
    long inputCount = -1;                // the driver's own count of inputs; -1: unknown
    std::wstring detail;  // the library's last error, when there is one
};

// Whether Init may be asked for input `index`: a usable input the probe
// listed, or one beyond a full list that the driver still has (the record
// holds the first KRASIO_MAX_CHANNELS usable inputs only).
bool input_selectable(const ProbeResult& probe, int index);
// The input after `index` for the right side: the next listed one, or the
// next the driver has beyond a full list; -1 for none.
int next_input(const ProbeResult& probe, int index);
// "0 In 1, 1 In 2" and, beyond a full list, "and the inputs 128 to 199".
std::string input_list(const ProbeResult& probe);

// Probes `device` through the library, waiting at most timeoutMs (0: no
// limit). Call while no device is loaded.
ProbeResult probe_device(TKrAsio& asio, const DeviceEntry& device, unsigned timeoutMs);

// "KrAsio Simulator did not answer within 2000 ms while ..." and the like:
// the problem and what to try, for a failed probe.
std::string probe_failure_text(const ProbeResult& result, const DeviceEntry& device, unsigned timeoutMs);

// "0 In 1, 1 In 2"
std::string channel_list(const std::vector<InputChannel>& channels);
// "44100, 48000, 96000"
std::string rate_list(const std::vector<unsigned>& rates);

}  // namespace krrec
