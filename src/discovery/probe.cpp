// GetDeviceData: probing one device for its rates and input channels on a
// thread of its own, so a driver that hangs while loading cannot hold the
// host past its time limit.
//
// The probe thread works on a private job (probe_job.h): its own copy of the
// record, its own driver object in its own slot. When the host's wait runs
// out, the job is abandoned, not the thread killed: killing a thread inside
// the loader, COM's creation path or the heap would leave their locks held
// for the rest of the process.
#include <objbase.h>

#include <cstring>
#include <exception>

#include "capture/sample_format.h"
#include "core/instance.h"
#include "drivers/com_apartment.h"
#include "core/reentry_guard.h"
#include "discovery/probe_job.h"
#include "drivers/driver_list.h"
#include "drivers/host_calls.h"
#include "drivers/process_device.h"
#include "log/text.h"
#include "stream/stream_setup.h"

namespace krasio {
namespace {

const wchar_t kGetDeviceData[] = L"TKrAsio::GetDeviceData";
const wchar_t kProbe[] = L"TKrAsio::LoadDriverThread";

// Input channels the probe asks about at most. Far beyond any real device
// (the largest interfaces have a few hundred inputs; 128 fit the record), and
// small enough that a driver claiming 2^31 - 1 inputs keeps a probe without
// a time-out busy for a moment only.
const long kMaxProbedChannels = 4096;

void caught(ProbeJob& job, const wchar_t* text) {
    job.log(LogLevel::Error, L"%ls Exit, In catch block with error: %ls", kProbe, text);
    job.info.frequencyCount = 0;
    job.info.channelCount = 0;
}

// A driver call that threw ends the probe as an exception would: the catch
// message, both counts 0, then the call that threw. True when it threw.
bool ended_by_throw(ProbeJob& job, const DriverFault& fault) {
    if (!fault.threw()) return false;
    caught(job, fault.text);
    log_driver_fault(job, kProbe, fault);
    return true;
}

// False when the driver threw.
bool probe_rates(ProbeJob& job, const HostCalls& calls) {
    KRASIO_DEVICE_INFO_EX& info = job.info;
    for (double rate : kCandidateFrequencies) {
        if (job.abandoned()) return true;
        DriverFault fault;
        const ASIOError r = calls.can_sample_rate(rate, &fault);
        if (ended_by_throw(job, fault)) return false;
        if (r != ASE_OK) {
            job.log(LogLevel::Warning, L"%ls Don't support frequency %d", kProbe, static_cast<int>(rate));
            continue;
        }
        if (info.frequencyCount < KRASIO_MAX_FREQUENCIES) {
            info.frequencies[info.frequencyCount++] = static_cast<unsigned int>(rate);
        }
    }
    return true;
}

void probe_channels(ProbeJob& job, const HostCalls& calls) {
    KRASIO_DEVICE_INFO_EX& info = job.info;
    long inputs = 0;
    long outputs = 0;
    DriverFault fault;
    if (job.abandoned()) return;
    const ASIOError r = calls.get_channels(inputs, outputs, &fault);
    if (ended_by_throw(job, fault)) return;
    if (r != ASE_OK) {
        job.log(LogLevel::Error, L"%ls Failed ASIOGetChannels with error %d", kProbe, static_cast<int>(r));
        return;
    }
    job.log(LogLevel::Info, L"%ls Input channels %d", kProbe, static_cast<int>(inputs));
    // A driver may claim any number of inputs (2^31 - 1 would keep a probe
    // without a time-out asking for hours): no more than kMaxProbedChannels
    // are asked about.
    long asked = inputs;
    if (inputs > kMaxProbedChannels) {
        asked = kMaxProbedChannels;
        job.log(LogLevel::Warning, L"%ls Driver reports %d input channels, only the first %d are asked about", kProbe,
                static_cast<int>(inputs), static_cast<int>(kMaxProbedChannels));
    }
    bool warnedFull = false;
    // A probe given up on stops asking at once.
    for (long channel = 0; channel < asked && !job.abandoned(); ++channel) {
        ASIOChannelInfo channelInfo;
        std::memset(&channelInfo, 0, sizeof(channelInfo));
        channelInfo.channel = channel;
        channelInfo.isInput = 1;
        const ASIOError c = calls.get_channel_info(channelInfo, &fault);
        if (ended_by_throw(job, fault)) return;
        if (c != ASE_OK) {
            job.log(LogLevel::Error, L"%ls Failed ASIOGetChannelInfo for channel %d with error %d", kProbe,
                    static_cast<int>(channel), static_cast<int>(c));
            continue;
        }
        wchar_t name[KRASIO_NAME_CHARS];
        widen(channelInfo.name, sizeof(channelInfo.name), name, KRASIO_NAME_CHARS);
        trim_trailing_space(name);
        job.log(LogLevel::Info, L"%ls Channel with format %d '%ls'", kProbe, static_cast<int>(channelInfo.type), name);
        if (channelInfo.type > ASIOSTInt32LSB24) {
            job.log(LogLevel::Info, L"%ls Format is Sony DSD, we don't support, skip it", kProbe);
            continue;
        }
        // Only what Init accepts is listed: a channel the capture path
        // cannot convert would be refused there.
        if (!is_convertible(channelInfo.type)) {
            job.log(LogLevel::Info, L"%ls Format %d cannot be converted to 16-bit PCM, skip it", kProbe,
                    static_cast<int>(channelInfo.type));
            continue;
        }
        if (info.channelCount >= KRASIO_MAX_CHANNELS) {
            if (!warnedFull) {
                job.log(LogLevel::Warning,
                        L"%ls Device has more channels than the record holds, only the first %d are listed", kProbe,
                        static_cast<int>(KRASIO_MAX_CHANNELS));
                warnedFull = true;
            }
            continue;
        }
        KRASIO_CHANNEL_INFO& out = info.channels[info.channelCount++];
        std::memcpy(out.name, name, sizeof(out.name));
        out.index = static_cast<int>(channel);
    }
}

// Initialises the open driver and reads its rates and channels.
void query_driver(ProbeJob& job, const HostCalls& calls) {
    if (job.abandoned()) return;
    ASIODriverInfo driverInfo;
    std::memset(&driverInfo, 0, sizeof(driverInfo));
    DriverFault fault;
    const ASIOError r = calls.init(driverInfo, &fault);
    if (ended_by_throw(job, fault)) return;
    if (r != ASE_OK) {
        job.log(LogLevel::Error, L"%ls Failed ASIOInit with error %d", kProbe, static_cast<int>(r));
        wchar_t text[sizeof(driverInfo.errorMessage)];
        widen(driverInfo.errorMessage, sizeof(driverInfo.errorMessage), text, sizeof(driverInfo.errorMessage));
        trim_trailing_space(text);
        job.log(LogLevel::Error, L"%ls Driver error: '%ls'", kProbe, text);
        return;
    }
    if (probe_rates(job, calls) && !job.abandoned()) probe_channels(job, calls);
}

// Opens, queries and closes the job's driver. Returns with the driver closed,
// also when the driver threw through the interface.
void probe_driver(ProbeJob& job) {
    IASIO* driver = nullptr;
    try {
        DriverFault fault;
        const HRESULT hr = guard(&fault, L"CoCreateInstance", E_UNEXPECTED, [&] {
            return CoCreateInstance(job.clsid, nullptr, CLSCTX_INPROC_SERVER, job.clsid,
                                    reinterpret_cast<void**>(&driver));
        });
        if (fault.threw()) {
            // Whatever the factory left in the pointer is not touched.
            driver = nullptr;
            ended_by_throw(job, fault);
            return;
        }
        if (hr != S_OK || driver == nullptr) {
            release_driver(driver, nullptr);
            driver = nullptr;
            job.log(LogLevel::Error, L"%ls Failed loading driver", kProbe);
            job.log(LogLevel::Error, L"%ls Creating the driver object failed with HRESULT %ls", kProbe,
                    HexCodeText(static_cast<unsigned long>(hr)).text);
            return;
        }
        // A host that gave up on the probe while the driver was being created
        // may have opened the same device itself by now: the late object gets
        // nothing but its Release.
        if (!job.abandoned()) {
            job.driverSlot.store(driver);
            query_driver(job, HostCalls(job.driverSlot));
        }
    } catch (const std::exception& e) {
        wchar_t text[512];
        widen(e.what(), sizeof(text) / sizeof(text[0]), text, sizeof(text) / sizeof(text[0]));
        caught(job, text);
    } catch (...) {
        // Nothing may end the probe thread, and with it the process.
        caught(job, L"unknown exception");
    }
    job.driverSlot.store(nullptr);
    DriverFault fault;
    release_driver(driver, &fault);
    log_driver_fault(job, kProbe, fault);
}

DWORD WINAPI LoadDriverThread(void* parameter) {
    ProbeJob& job = *static_cast<ProbeJob*>(parameter);
    // The host pinned this module for the thread: it stays loaded until the
    // thread's very last instruction, even if the host unloads it meanwhile.
    HMODULE module = job.module;
    job.log(LogLevel::Info, L"%ls Enter", kProbe);
    {
        ComApartment apartment;
        apartment.enter();
        if (!job.found) {
            job.log(LogLevel::Error, L"%ls Failed loading driver", kProbe);
        } else {
            probe_driver(job);
        }
        apartment.leave();
    }
    job.log(LogLevel::Info, L"%ls Exit", kProbe);
    retire_probe(job);
    job.finish();
    job.release();
    if (module != nullptr) FreeLibraryAndExitThread(module, 0);
    return 0;
}

// The first entry whose name equals the host's (compared within its field).
bool find_probed_class(DriverList& list, const wchar_t (&hostName)[KRASIO_NAME_CHARS], GUID& clsid) {
    wchar_t name[KRASIO_NAME_CHARS];
    std::memcpy(name, hostName, sizeof(name));
    name[KRASIO_NAME_CHARS - 1] = L'\0';
    for (int id = 0; id < list.count(); ++id) {
        const DriverEntry* entry = list.find(id);
        if (entry == nullptr || wcscmp(entry->name, name) != 0) continue;
        // An entry of this instance that is open cannot be opened again.
        if (entry->driverObject != nullptr) return false;
        clsid = entry->clsid;
        return true;
    }
    return false;
}

// Waits for the job's thread to finish, at most left milliseconds, handing
// the lines it queues to the host's log callback meanwhile (on this thread,
// so a slow or blocking callback never holds the probe up). True when it
// finished.
bool wait_for_probe(Instance& self, ProbeJob& job, DWORD limit, double start) {
    const HANDLE handles[2] = {job.done_event(), job.line_event()};
    const DWORD count = handles[1] != nullptr ? 2 : 1;
    for (;;) {
        const DWORD waited = wait_pumping(count, handles, probe_time_left(limit, start));
        if (waited == WAIT_OBJECT_0) return true;
        if (waited != WAIT_OBJECT_0 + 1) return false;
        job.deliver_lines(self.log);
    }
}

int timed_out(Instance& self, KRASIO_DEVICE_INFO_EX& info) {
    self.log.warning(L"%ls Exit, load driver timeout", kGetDeviceData);
    info.frequencyCount = 0;
    info.channelCount = 0;
    return -1;
}

// Starts the job's thread; false when it could not be started.
bool start_probe_thread(ProbeJob& job) {
    // The thread keeps this module loaded while it runs.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&LoadDriverThread),
                            &job.module)) {
        job.module = nullptr;
    }
    job.add_ref();  // the thread's reference
    HANDLE thread = CreateThread(nullptr, 0, &LoadDriverThread, &job, 0, nullptr);
    if (thread == nullptr) {
        if (job.module != nullptr) FreeLibrary(job.module);
        retire_probe(job);
        job.release();
        return false;
    }
    CloseHandle(thread);
    return true;
}

}  // namespace
}  // namespace krasio

int TKrAsio::GetDeviceData(KRASIO_DEVICE_INFO_EX* info, unsigned int timeoutMs) {
    using namespace krasio;
    Instance& self = *instance;
    if (refuse_in_data_callback(self, kGetDeviceData, L"Exit")) return -1;
    self.log.info(L"%ls Enter, timeout %d", kGetDeviceData, static_cast<int>(timeoutMs));
    if (info == nullptr) {
        self.log.error(L"%ls Exit, no device record", kGetDeviceData);
        return -1;
    }
    // A probe while any instance of the process holds a device would open a
    // second driver beside the one capturing.
    if (self.deviceLoaded.load() || device_holder() != nullptr || self.driverList == nullptr) {
        self.log.warning(L"%ls Exit, a device is loaded, release it before probing", kGetDeviceData);
        return -1;
    }
    // Counts beyond the arrays would make the probe append past them.
    if (info->frequencyCount > KRASIO_MAX_FREQUENCIES) info->frequencyCount = KRASIO_MAX_FREQUENCIES;
    if (info->channelCount > KRASIO_MAX_CHANNELS) info->channelCount = KRASIO_MAX_CHANNELS;

    GUID clsid{};
    const bool found = find_probed_class(*self.driverList, info->device.name, clsid);
    ProbeJob* job = new (std::nothrow) ProbeJob(self, *info, found, clsid);
    if (job == nullptr || job->done_event() == nullptr) {
        if (job != nullptr) job->release();
        return timed_out(self, *info);
    }
    const DWORD limit = timeoutMs == 0 ? INFINITE : timeoutMs;
    const double start = probe_clock_ms();
    if (!admit_probe(*job, limit) || !start_probe_thread(*job)) {
        job->abandon();
        job->release();
        return timed_out(self, *info);
    }
    if (!wait_for_probe(self, *job, limit, start)) {
        // The thread finishes on its own; nothing of it reaches the host now.
        // What it said before is still told, before the Exit line.
        job->abandon();
        job->deliver_lines(self.log);
        job->release();
        return timed_out(self, *info);
    }
    job->deliver_lines(self.log);
    std::memcpy(info, &job->info, sizeof(*info));
    job->release();
    if (info->frequencyCount != 0 && info->channelCount != 0) {
        self.log.info(L"%ls Exit", kGetDeviceData);
        return 0;
    }
    self.log.warning(info->frequencyCount == 0 ? L"%ls Exit, no supported frequencies" : L"%ls Exit, no supported channels",
                     kGetDeviceData);
    info->frequencyCount = 0;
    info->channelCount = 0;
    return -1;
}
