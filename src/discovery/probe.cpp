// GetDeviceData: probing one device for its rates and input channels on a
// thread of its own, so a driver that hangs while loading cannot hold the
// host past its time limit.
#include <cstring>
#include <exception>

#include "core/instance.h"
#include "drivers/com_apartment.h"
#include "drivers/driver_list.h"
#include "drivers/host_calls.h"
#include "log/widen.h"
#include "stream/candidate_frequencies.h"

namespace krasio {
namespace {

const wchar_t kGetDeviceData[] = L"TKrAsio::GetDeviceData";
const wchar_t kProbe[] = L"TKrAsio::LoadDriverThread";

struct ProbeJob {
    Instance* owner;
    KRASIO_DEVICE_INFO_EX* info;
};

void probe_rates(Instance& self, KRASIO_DEVICE_INFO_EX& info) {
    for (double rate : kCandidateFrequencies) {
        if (ASIOCanSampleRate(rate) != ASE_OK) {
            self.log.warning(L"%ls Don't support frequency %d", kProbe, static_cast<int>(rate));
            continue;
        }
        if (info.frequencyCount < KRASIO_MAX_FREQUENCIES) {
            info.frequencies[info.frequencyCount++] = static_cast<unsigned int>(rate);
        }
    }
}

void probe_channels(Instance& self, KRASIO_DEVICE_INFO_EX& info) {
    long inputs = 0;
    long outputs = 0;
    const ASIOError r = ASIOGetChannels(inputs, outputs);
    if (r != ASE_OK) {
        self.log.error(L"%ls Failed ASIOGetChannels with error %d", kProbe, static_cast<int>(r));
        return;
    }
    self.log.info(L"%ls Input channels %d", kProbe, static_cast<int>(inputs));
    bool warnedFull = false;
    for (long channel = 0; channel < inputs; ++channel) {
        ASIOChannelInfo channelInfo;
        std::memset(&channelInfo, 0, sizeof(channelInfo));
        channelInfo.channel = channel;
        channelInfo.isInput = 1;
        const ASIOError c = ASIOGetChannelInfo(channelInfo);
        if (c != ASE_OK) {
            self.log.error(L"%ls Failed ASIOGetChannelInfo for channel %d with error %d", kProbe,
                           static_cast<int>(channel), static_cast<int>(c));
            continue;
        }
        wchar_t name[KRASIO_NAME_CHARS];
        widen(channelInfo.name, sizeof(channelInfo.name), name, KRASIO_NAME_CHARS);
        self.log.info(L"%ls Channel with format %d '%ls'", kProbe, static_cast<int>(channelInfo.type), name);
        if (channelInfo.type > ASIOSTInt32LSB24) {
            self.log.info(L"%ls Format is Sony DSD, we don't support, skip it", kProbe);
            continue;
        }
        if (info.channelCount >= KRASIO_MAX_CHANNELS) {
            if (!warnedFull) {
                self.log.warning(L"%ls Device has more channels than the record holds, only the first %d are listed",
                                 kProbe, static_cast<int>(KRASIO_MAX_CHANNELS));
                warnedFull = true;
            }
            continue;
        }
        KRASIO_CHANNEL_INFO& out = info.channels[info.channelCount++];
        std::memcpy(out.name, name, sizeof(out.name));
        out.index = static_cast<int>(channel);
    }
}

DWORD WINAPI LoadDriverThread(void* parameter) {
    const ProbeJob& job = *static_cast<ProbeJob*>(parameter);
    Instance& self = *job.owner;
    KRASIO_DEVICE_INFO_EX& info = *job.info;
    self.log.info(L"%ls Enter", kProbe);
    ComApartment apartment;
    apartment.enter();
    DriverList& list = *self.driverList;
    try {
        // The host's name may lack a terminator: compare within its field.
        wchar_t name[KRASIO_NAME_CHARS];
        std::memcpy(name, info.device.name, sizeof(name));
        name[KRASIO_NAME_CHARS - 1] = L'\0';
        if (!list.load_by_name(name)) {
            self.log.error(L"%ls Failed loading driver", kProbe);
        } else {
            ASIODriverInfo driverInfo;
            std::memset(&driverInfo, 0, sizeof(driverInfo));
            const ASIOError r = ASIOInit(driverInfo);
            if (r != ASE_OK) {
                self.log.error(L"%ls Failed ASIOInit with error %d", kProbe, static_cast<int>(r));
            } else {
                probe_rates(self, info);
                probe_channels(self, info);
            }
            list.remove_current();
        }
    } catch (const std::exception& e) {
        wchar_t text[512];
        widen(e.what(), sizeof(text) / sizeof(text[0]), text, sizeof(text) / sizeof(text[0]));
        self.log.error(L"%ls Exit, In catch block with error: %ls", kProbe, text);
        info.frequencyCount = 0;
        info.channelCount = 0;
        list.remove_current();  // the probed driver is closed on every path
    }
    apartment.leave();
    self.log.info(L"%ls Exit", kProbe);
    return 0;
}

}  // namespace
}  // namespace krasio

int TKrAsio::GetDeviceData(KRASIO_DEVICE_INFO_EX* info, unsigned int timeoutMs) {
    using namespace krasio;
    Instance& self = *instance;
    self.log.info(L"%ls Enter, timeout %d", kGetDeviceData, static_cast<int>(timeoutMs));
    if (info == nullptr) {
        self.log.error(L"%ls Exit, no device record", kGetDeviceData);
        return -1;
    }
    // The probe opens and closes drivers through the one process-wide slot:
    // it would close the host's open device under it.
    if (self.deviceLoaded.load() || self.driverList == nullptr) {
        self.log.warning(L"%ls Exit, a device is loaded, release it before probing", kGetDeviceData);
        return -1;
    }
    // Counts beyond the arrays would make the probe append past them.
    if (info->frequencyCount > KRASIO_MAX_FREQUENCIES) info->frequencyCount = KRASIO_MAX_FREQUENCIES;
    if (info->channelCount > KRASIO_MAX_CHANNELS) info->channelCount = KRASIO_MAX_CHANNELS;

    ProbeJob job{&self, info};
    HANDLE thread = CreateThread(nullptr, 0, &LoadDriverThread, &job, 0, nullptr);
    const DWORD waited = thread != nullptr ? WaitForSingleObject(thread, timeoutMs == 0 ? INFINITE : timeoutMs)
                                           : WAIT_FAILED;
    if (waited != WAIT_OBJECT_0) {
        if (thread != nullptr) {
            TerminateThread(thread, 1);
            // Termination is asynchronous: once the wait returns the thread
            // can no longer write into the host's record.
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        self.log.warning(L"%ls Exit, load driver timeout", kGetDeviceData);
        info->frequencyCount = 0;
        info->channelCount = 0;
        return -1;
    }
    CloseHandle(thread);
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
