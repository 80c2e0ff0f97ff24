// Driver queries and sample-rate negotiation.
#include <cmath>
#include <cwchar>
#include <iterator>

#include "core/instance.h"
#include "drivers/host_calls.h"
#include "stream/stream_setup.h"

namespace krasio {
namespace {

const wchar_t kStaticData[] = L"TKrAsio::init_asio_static_data";

// A driver call that threw, after the member's own messages for its result;
// the record is then ready for the next call.
void log_fault(Instance& self, DriverFault& fault) {
    log_driver_fault(self.log, kStaticData, fault);
    fault.clear();
}

bool accepted(Instance& self, double rate) {
    DriverFault fault;
    const bool ok = process_host_calls().can_sample_rate(rate, &fault) == ASE_OK;
    log_fault(self, fault);
    return ok;
}

// A rate the driver reported, as a person reads it: "22050", "44100.5",
// "NaN", "infinity", "-infinity".
void rate_text(double rate, wchar_t (&text)[32]) {
    if (std::isnan(rate)) {
        std::swprintf(text, 32, L"NaN");
    } else if (std::isinf(rate)) {
        std::swprintf(text, 32, rate > 0 ? L"infinity" : L"-infinity");
    } else {
        std::swprintf(text, 32, L"%.10g", rate);
    }
}

// The nearest candidate above the refused rate, else the nearest below.
bool find_fallback_rate(Instance& self, unsigned int& frequency) {
    const double requested = static_cast<double>(frequency);
    for (double candidate : kCandidateFrequencies) {
        if (candidate > requested && accepted(self, candidate)) {
            frequency = static_cast<unsigned int>(candidate);
            return true;
        }
    }
    for (auto it = std::rbegin(kCandidateFrequencies); it != std::rend(kCandidateFrequencies); ++it) {
        if (*it < requested && accepted(self, *it)) {
            frequency = static_cast<unsigned int>(*it);
            return true;
        }
    }
    return false;
}

}  // namespace

bool init_asio_static_data(Instance& self, unsigned int& frequency) {
    AsioData& d = self.asioData;
    self.log.info(L"%ls Enter, frequency %d", kStaticData, static_cast<int>(frequency));

    DriverFault fault;
    ASIOError r = process_host_calls().get_channels(d.inputChannels, d.outputChannels, &fault);
    if (r != ASE_OK) {
        self.log.error(L"%ls ASIOGetChannels returned %d", kStaticData, static_cast<int>(r));
        log_fault(self, fault);
        self.log.error(L"%ls Exit with false", kStaticData);
        return false;
    }
    self.log.info(L"%ls ASIOGetChannels (inputs: %d, outputs: %d)", kStaticData, static_cast<int>(d.inputChannels),
                  static_cast<int>(d.outputChannels));

    r = process_host_calls().get_buffer_size(d.minSize, d.maxSize, d.preferredSize, d.granularity, &fault);
    if (r != ASE_OK) {
        self.log.error(L"%ls ASIOGetBufferSize returned %d", kStaticData, static_cast<int>(r));
        log_fault(self, fault);
        self.log.error(L"%ls Exit with false", kStaticData);
        return false;
    }
    self.log.info(L"%ls ASIOGetBufferSize (min: %d, max: %d, preferred: %d, granularity: %d)", kStaticData,
                  static_cast<int>(d.minSize), static_cast<int>(d.maxSize), static_cast<int>(d.preferredSize),
                  static_cast<int>(d.granularity));
    // Every block size is computed from the preferred size: refuse one that
    // makes no block or one whose blocks cannot be sized.
    if (d.preferredSize <= 0 || d.preferredSize > kMaxBlockFrames) {
        self.log.error(L"%ls Preferred buffer size %d cannot be used", kStaticData, static_cast<int>(d.preferredSize));
        self.log.error(L"%ls Exit with false", kStaticData);
        return false;
    }

    r = process_host_calls().can_sample_rate(static_cast<double>(frequency), &fault);
    if (r != ASE_OK) {
        self.log.warning(L"%ls ASIOCanSampleRate returned %d for frequency %d, try to find an appropriate frequency",
                         kStaticData, static_cast<int>(r), static_cast<int>(frequency));
        log_fault(self, fault);
        if (!find_fallback_rate(self, frequency)) {
            self.log.error(L"%ls Exit with false, no supported frequency", kStaticData);
            return false;
        }
        self.log.warning(L"%ls Found supported frequency %d", kStaticData, static_cast<int>(frequency));
    }

    r = process_host_calls().set_sample_rate(static_cast<double>(frequency), &fault);
    if (r != ASE_OK) {
        self.log.error(L"%ls Exit with false, ASIOSetSampleRate returned %d", kStaticData, static_cast<int>(r));
        log_fault(self, fault);
        return false;
    }
    r = process_host_calls().get_sample_rate(d.sampleRate, &fault);
    if (r != ASE_OK) {
        self.log.error(L"%ls Exit with false, ASIOGetSampleRate returned %d", kStaticData, static_cast<int>(r));
        log_fault(self, fault);
        return false;
    }
    // The host is told the rate it set; a driver that reads back another one
    // (a clock locked elsewhere, a broken driver) is worth knowing about.
    if (!(d.sampleRate == static_cast<double>(frequency))) {
        wchar_t reported[32];
        rate_text(d.sampleRate, reported);
        self.log.warning(L"%ls ASIOGetSampleRate reports %ls Hz after the rate was set to %d Hz", kStaticData, reported,
                         static_cast<int>(frequency));
    }
    // A driver that throws here is not asked again on the switch path.
    const bool outputReady = process_host_calls().output_ready(&fault) == ASE_OK;
    d.outputReadySupported.store(outputReady);
    self.log.info(L"%ls ASIOOutputReady %ls", kStaticData, outputReady ? L"Supported" : L"Not supported");
    log_fault(self, fault);
    self.log.info(L"%ls Exit with true", kStaticData);
    return true;
}

}  // namespace krasio
