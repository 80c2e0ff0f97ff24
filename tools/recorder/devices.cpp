/*
 * Turns the library's device list and probe results into plain values and user-facing text.
 * read_devices builds the list that resolve_device searches through match_device; the chosen entry
 * goes to probe_device, whose result feeds the input and rate helpers or, on failure,
 * probe_failure_text. The library's return code does not tell the failure causes apart here, so
 * probe_device works them out from the log messages and the elapsed time. The log is therefore
 * cleared before the probe and read after it.
 */
#include "devices.h"

#include <memory>

#include "library_log.h"
#include "text.h"

namespace krrec {

std::vector<DeviceEntry> read_devices(TKrAsio& asio) {
    const int count = asio.GetDevicesCount();
    std::vector<DeviceEntry> devices;
    if (count <= 0) return devices;
    // With the filter off every entry is examined and accepted, so record i
    // is entry i.
    std::vector<KRASIO_DEVICE_INFO> records(static_cast<std::size_t>(count));
    // The count returned here bounds the loop, not the count asked for earlier; zero or a negative
    // result gives an empty list.
    const int filled = asio.EnumerateDevices(records.data(), count, true);
    for (int i = 0; i < filled; ++i) {
        DeviceEntry entry;
        entry.index = i;
        entry.clsid = guid_text(records[static_cast<std::size_t>(i)].id);
        entry.name = records[static_cast<std::size_t>(i)].name;
        std::vector<wchar_t> name(KRASIO_NAME_CHARS, L'\0');
        // Asks for the same index with the name filter on: a nonzero return marks a device that
        // the default list leaves out.
        entry.filtered = asio.GetDeviceName(name.data(), KRASIO_NAME_CHARS, i, false) != 0;
        devices.push_back(std::move(entry));
    }
    return devices;
}

std::string device_lines(const std::vector<DeviceEntry>& devices) {
    if (devices.empty()) return "  (no ASIO driver is installed)\n";
    std::string text;
    for (const DeviceEntry& d : devices) text += "  " + std::to_string(d.index) + "  " + to_utf8(d.name) + "\n";
    return text;
}

// On success found is a copy of the entry; on failure it is left untouched and error holds the
// reason followed by the device list.
bool resolve_device(const std::vector<DeviceEntry>& devices, const std::string& query, DeviceEntry& found,
                    std::string& error) {
    const Match match = match_device(devices, to_wide(query));
    if (match.kind == MatchKind::Found) {
        found = devices[static_cast<std::size_t>(match.entry)];
        return true;
    }
    switch (match.kind) {
        case MatchKind::NoSuchIndex: error = "no device has index " + query; break;
        case MatchKind::Ambiguous: error = "several devices are called '" + query + "' in some letter case"; break;
        default: error = "no device is called '" + query + "'"; break;
    }
    error += "; give an index or an exact name from this list:\n" + device_lines(devices);
    // The list ends each line with a break; the last is dropped because the console's message
    // functions add their own.
    if (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
}

ProbeResult probe_device(TKrAsio& asio, const DeviceEntry& device, unsigned timeoutMs) {
    // The record is large: keep it off the stack.
    auto info = std::make_unique<KRASIO_DEVICE_INFO_EX>();
    GUID id{};
    CLSIDFromString(device.clsid.c_str(), &id);
    info->device.id = id;
    // copy() writes no terminator. The record starts zeroed and one character is held back, so a
    // name cut to fit still ends in a null.
    device.name.copy(info->device.name, KRASIO_NAME_CHARS - 1);

    library_log::clear();
    const DWORD started = GetTickCount();
    const int rc = asio.GetDeviceData(info.get(), timeoutMs);
    // Unsigned subtraction stays correct when the tick counter wraps during the probe.
    const DWORD elapsed = GetTickCount() - started;

    ProbeResult result;
    result.detail = library_log::last_error();
    result.inputCount = library_log::probed_inputs();
    // The order of the tests matters: a time-out is recognised by its message or by the elapsed
    // time, and comes before the other causes. A failure with none of the known messages ends up
    // as NoRates.
    if (rc == 0) {
        result.status = ProbeStatus::Ok;
        // Both the reported count and the array size bound the loop, so a larger count cannot read
        // past the record.
        for (unsigned i = 0; i < info->frequencyCount && i < KRASIO_MAX_FREQUENCIES; ++i)
            result.rates.push_back(info->frequencies[i]);
        for (unsigned i = 0; i < info->channelCount && i < KRASIO_MAX_CHANNELS; ++i)
            result.channels.push_back({info->channels[i].index, info->channels[i].name});
    } else if (library_log::seen(L"load driver timeout") || (timeoutMs > 0 && elapsed >= timeoutMs)) {
        result.status = ProbeStatus::Hung;
    } else if (library_log::seen(L"Failed loading driver") || library_log::seen(L"Failed ASIOInit")) {
        result.status = ProbeStatus::NotOpened;
    } else if (library_log::seen(L"no supported channels")) {
        result.status = ProbeStatus::NoChannels;
    } else {
        result.status = ProbeStatus::NoRates;
    }
    return result;
}

std::string probe_failure_text(const ProbeResult& result, const DeviceEntry& device, unsigned timeoutMs) {
    const std::string name = "'" + to_utf8(device.name) + "'";
    const std::string detail = result.detail.empty() ? std::string() : " (" + to_utf8(result.detail) + ")";
    switch (result.status) {
        case ProbeStatus::Hung:
            // Slow is not hung: a driver waiting for a sound server or a device
            // can take longer than the limit to answer.
            return name + " did not answer within " + std::to_string(timeoutMs) +
                   " ms while being probed; its driver may be slow to start (waiting for a sound server or the "
                   "device): allow it longer with --timeout MS, and check the device and its driver";
        case ProbeStatus::NotOpened:
            return "cannot open " + name + detail + "; check that the device is connected and not in use";
        case ProbeStatus::NoRates:
            return name + " accepts none of the rates 11025, 22050, 44100, 48000 and 96000 Hz; set one in its "
                          "driver's control panel";
        case ProbeStatus::NoChannels:
            return name + " has no input channel that can be recorded (only DSD inputs, or none)";
        // Ok has no failure text and falls through to the empty string.
        case ProbeStatus::Ok: break;
    }
    return std::string();
}

namespace {

// Inputs beyond the probe's full list: from after its last entry to the
// driver's count.
bool list_is_cut(const ProbeResult& probe) {
    // The size test comes first and keeps back() off an empty list. With a full list ending at
    // input 31 and a driver count of 40, inputs 32 to 39 are the unlisted ones; an unknown,
    // negative count means no cut.
    return probe.channels.size() >= KRASIO_MAX_CHANNELS && probe.inputCount > probe.channels.back().index + 1;
}

}  // namespace

bool input_selectable(const ProbeResult& probe, int index) {
    for (const InputChannel& c : probe.channels)
        if (c.index == index) return true;
    // An index missing from within the listed range is refused; only those past the last entry and
    // below the driver's count are accepted unlisted.
    return list_is_cut(probe) && index > probe.channels.back().index && index < probe.inputCount;
}

// Follows the listed order, so indexes the probe left out are skipped. After the last entry of a
// cut list it counts on by one: with 40 inputs and a list ending at 31, 31 leads to 32 and 39 to
// -1, which the caller takes as no right channel.
int next_input(const ProbeResult& probe, int index) {
    for (std::size_t i = 0; i < probe.channels.size(); ++i)
        if (probe.channels[i].index == index)
            return i + 1 < probe.channels.size() ? probe.channels[i + 1].index
                                                 : (list_is_cut(probe) ? index + 1 : -1);
    if (list_is_cut(probe) && index > probe.channels.back().index && index + 1 < probe.inputCount) return index + 1;
    return -1;
}

std::string input_list(const ProbeResult& probe) {
    std::string text = channel_list(probe.channels);
    if (list_is_cut(probe))
        text += ", and the inputs " + std::to_string(probe.channels.back().index + 1) + " to " +
                std::to_string(probe.inputCount - 1) + " (not listed by the probe)";
    return text;
}

// Gives index and name pairs such as "0 Mic, 1 Line", or "none" for an empty list, so that
// messages stay readable.
std::string channel_list(const std::vector<InputChannel>& channels) {
    std::string text;
    for (const InputChannel& c : channels) {
        if (!text.empty()) text += ", ";
        text += std::to_string(c.index) + " " + to_utf8(c.name);
    }
    return text.empty() ? "none" : text;
}

std::string rate_list(const std::vector<unsigned>& rates) {
    std::string text;
    for (unsigned r : rates) {
        if (!text.empty()) text += ", ";
        text += std::to_string(r);
    }
    return text.empty() ? "none" : text;
}

}  // namespace krrec
