/*
 * Runs the list and probe commands: each creates a TKrAsio, reads the device entries through it
 * and renders its result as JSON or padded text. Probing first resolves the requested device
 * against those entries, then turns the status from probe_device into output and an exit code.
 * Listing prints straight to the console, while probe results go through put_result, which can
 * write a file instead. Log streaming is set before the library object exists, so lines logged
 * during construction already follow the verbose option.
 */
#include "commands.h"

#include <windows.h>

#include "console.h"
#include "devices.h"
#include "exit_codes.h"
#include "json.h"
#include "krasio.h"
#include "library_log.h"
#include "process_end.h"
#include "text.h"

namespace krrec {
namespace {

// Pads on the right and never cuts: a 38-character CLSID padded to 40 leaves two spaces, while
// text of the full width or more runs into the next column. Width counts bytes, not characters.
std::string pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Returns a bare object without separator or newline, so it fits both the device array of the list
// and the device field of a probe.
std::string device_json(const DeviceEntry& d) {
    return "{\"index\": " + std::to_string(d.index) + ", \"clsid\": " + json_string(to_utf8(d.clsid)) +
           ", \"name\": " + json_string(to_utf8(d.name)) + ", \"filtered\": " + (d.filtered ? "true" : "false") + "}";
}

const char* status_word(ProbeStatus status) {
    switch (status) {
        case ProbeStatus::Ok: return "ok";
        case ProbeStatus::Hung: return "hung";
        case ProbeStatus::NotOpened: return "not-opened";
        case ProbeStatus::NoRates: return "no-rates";
        case ProbeStatus::NoChannels: return "no-channels";
    }
    return "?";
}

// Writes text (UTF-8) to a new file at path, or to stdout when path is empty.
bool put_result(const std::string& path, const std::string& text) {
    if (path.empty()) {
        console::out(text);
        return true;
    }
    // CREATE_ALWAYS replaces a file already at path, and share mode 0 keeps others from opening it
    // until the handle is closed.
    const HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        console::error("cannot write " + path + " (error " + std::to_string(GetLastError()) +
                       "); check that its folder exists and is writable");
        return false;
    }
    DWORD written = 0;
    // A write that succeeds but stores fewer bytes than asked also counts as a failure.
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    CloseHandle(file);
    if (!ok) console::error("cannot write " + path + "; check the disk");
    return ok;
}

}  // namespace

int run_list(const ListOptions& options) {
    library_log::set_streaming(options.verbose);
    TKrAsio asio(&library_log::callback);
    const std::vector<DeviceEntry> devices = read_devices(asio);

    // Counts only entries skipped for want of --all, so the closing hint stays silent when they
    // are shown.
    std::size_t hidden = 0;
    std::string text;
    for (const DeviceEntry& d : devices) {
        if (d.filtered && !options.all) {
            ++hidden;
            continue;
        }
        if (options.json) {
            // The separator goes before each entry but the first, so no comma trails the last one.
            // With no entries the array below comes out as [].
            text += (text.empty() ? "  " : ",\n  ") + device_json(d);
        } else {
            text += pad(std::to_string(d.index), 6) + pad(to_utf8(d.clsid), 40) + to_utf8(d.name) +
                    (d.filtered ? "  (filtered)" : "") + "\n";
        }
    }
    if (options.json) {
        console::out("{\"devices\": [" + (text.empty() ? std::string() : "\n" + text + "\n") + "]}\n");
    } else {
        if (!text.empty()) console::out(pad("index", 6) + pad("clsid", 40) + "name\n" + text);
        if (devices.empty()) console::err("no ASIO driver is installed");
        if (hidden > 0)
            console::err(std::to_string(hidden) + (hidden == 1 ? " device is" : " devices are") +
                         " left out by the name filter (ASIO4ALL-style wrappers); --all lists them");
    }
    return kExitOk;
}

int run_probe(const ProbeOptions& options) {
    library_log::set_streaming(options.verbose);
    // Allocated and, after a hang, left alone: a driver stuck in a call may
    // not survive being closed, and the program ends right after.
    TKrAsio* asio = new TKrAsio(&library_log::callback);
    const std::vector<DeviceEntry> devices = read_devices(*asio);
    DeviceEntry device;
    std::string problem;
    // No probe has started at this point, so the instance is deleted here, unlike after a hang.
    if (!resolve_device(devices, options.device, device, problem)) {
        console::error(problem);
        delete asio;
        return kExitUsage;
    }

    const ProbeResult result = probe_device(*asio, device, options.timeoutMs);
    if (result.status != ProbeStatus::Hung)
        delete asio;
    else
        mark_thread_left_behind();  // the library's probe thread, in the driver

    // Stays true when nothing is written, as for a failed probe in text mode, so the status alone
    // then decides the exit code.
    bool put = true;
    if (options.json) {
        std::string text = "{\"device\": " + device_json(device) + ", \"status\": " + json_string(status_word(result.status));
        std::string rates;
        for (unsigned r : result.rates) rates += (rates.empty() ? "" : ", ") + std::to_string(r);
        std::string channels;
        for (const InputChannel& ch : result.channels)
            channels += std::string(channels.empty() ? "" : ", ") + "{\"index\": " + std::to_string(ch.index) +
                        ", \"name\": " + json_string(to_utf8(ch.name)) + "}";
        // A negative inputCount means the count is not known and becomes null, which keeps it
        // distinct from a real 0.
        text += ", \"rates\": [" + rates + "], \"inputCount\": " +
                (result.inputCount >= 0 ? std::to_string(result.inputCount) : std::string("null")) +
                ", \"channels\": [" + channels + "]";
        // The JSON object is written for failed probes as well, with the reason added as error, so
        // a reader of the output gets the status either way.
        if (result.status != ProbeStatus::Ok)
            text += ", \"error\": " + json_string(probe_failure_text(result, device, options.timeoutMs));
        put = put_result(options.output, text + "}\n");
    } else if (result.status == ProbeStatus::Ok) {
        std::string text = "device " + std::to_string(device.index) + ": " + to_utf8(device.name) + " " +
                           to_utf8(device.clsid) + "\nrates:";
        for (unsigned r : result.rates) text += " " + std::to_string(r);
        // The driver's own count: the list holds the usable inputs, at most
        // KRASIO_MAX_CHANNELS of them.
        text += "\ninputs:";
        if (result.inputCount >= 0) {
            text += " " + std::to_string(result.inputCount);
            // With an inputCount of 40 and 32 listed channels, the line reads "inputs: 40 (32
            // listed)"; equal numbers leave the note out.
            if (static_cast<std::size_t>(result.inputCount) != result.channels.size())
                text += " (" + std::to_string(result.channels.size()) + " listed)";
        }
        text += "\n";
        for (const InputChannel& ch : result.channels) text += "  " + pad(std::to_string(ch.index), 5) + to_utf8(ch.name) + "\n";
        put = put_result(options.output, text);
    }
    // A failed write is decided before the probe status, and put_result has already printed its
    // message.
    if (!put) return kExitFailed;
    if (result.status == ProbeStatus::Ok) return kExitOk;
    console::error(probe_failure_text(result, device, options.timeoutMs));
    return result.status == ProbeStatus::Hung ? kExitHung : kExitFailed;
}

}  // namespace krrec
