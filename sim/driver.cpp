#include "driver.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "classes.h"
#include "hang_gate.h"
#include "journal.h"
#include "profiles.h"

namespace krsim {
namespace {

using namespace krasio;

const char* const kCallNames[KRSIM_CALL_COUNT] = {
    "init",          "getDriverName",   "getDriverVersion", "getErrorMessage",   "start",
    "stop",          "getChannels",     "getLatencies",     "getBufferSize",     "canSampleRate",
    "getSampleRate", "setSampleRate",   "getClockSources",  "setClockSource",    "getSamplePosition",
    "getChannelInfo", "createBuffers",  "disposeBuffers",   "controlPanel",      "future",
    "outputReady",
};

bool rate_listed(const KrSimProfile& p, double rate) {
    for (long i = 0; i < p.rateCount; ++i)
        if (p.rates[i] == rate) return true;
    return false;
}

// Nanoseconds of the performance counter, the driver's system time.
unsigned long long now_ns() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    const unsigned long long ticks = static_cast<unsigned long long>(counter.QuadPart);
    const unsigned long long perSecond = static_cast<unsigned long long>(frequency.QuadPart);
    return ticks / perSecond * 1000000000ull + ticks % perSecond * 1000000000ull / perSecond;
}

}  // namespace

SimDriver::SimDriver(int classIndex) : classIndex_(classIndex) {
    sampleRate_ = with_profile(classIndex_, [](const KrSimProfile& p) { return p.initialRate; });
    journal::object_created();
    journal::write("create " + class_text(classIndex_));
}

SimDriver::~SimDriver() {
    // The clock thread, once it exists, is joined here before the buffers go.
    running_ = false;
    buffers_.clear();
    journal::write("destroy " + class_text(classIndex_));
    journal::object_destroyed();
}

long SimDriver::enter(KrSimCall call, const char* format, ...) {
    std::string line = kCallNames[call];
    if (format[0] != 0) {
        // Sized to fit: createBuffers may list hundreds of channels.
        va_list list;
        va_start(list, format);
        va_list again;
        va_copy(again, list);
        const int length = std::vsnprintf(nullptr, 0, format, list);
        va_end(list);
        if (length > 0) {
            std::string args(static_cast<std::size_t>(length) + 1, '\0');
            std::vsnprintf(args.data(), args.size(), format, again);
            args.resize(static_cast<std::size_t>(length));
            line += ' ';
            line += args;
        }
        va_end(again);
    }
    journal::count_call(call);
    journal::write(line);
    if (with_profile(classIndex_, [call](const KrSimProfile& p) { return p.hang[call]; }) != 0)
        hang_gate::wait(kCallNames[call]);
    // Read after the hang: a test may rescript the fault while the call waits.
    return with_profile(classIndex_, [call](const KrSimProfile& p) { return p.fail[call]; });
}

// --- IUnknown ---------------------------------------------------------------

HRESULT STDMETHODCALLTYPE SimDriver::QueryInterface(REFIID iid, void** object) {
    journal::write("QueryInterface iid=" + guid_text(iid));
    if (object == nullptr) return E_POINTER;
    const GUID own = KrSimClassGuid(classIndex_);
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, own)) {
        refs_.fetch_add(1);
        *object = static_cast<IASIO*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE SimDriver::AddRef() {
    const ULONG refs = refs_.fetch_add(1) + 1;
    journal::writef("AddRef refs=%lu", refs);
    return refs;
}

ULONG STDMETHODCALLTYPE SimDriver::Release() {
    const ULONG refs = refs_.fetch_sub(1) - 1;
    journal::writef("Release refs=%lu", refs);
    if (refs == 0) delete this;
    return refs;
}

// --- Identity and errors ------------------------------------------------------

ASIOBool SimDriver::init(void* sysHandle) {
    const long fault = enter(KRSIM_CALL_INIT, "sysRef=%016llX",
                             static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(sysHandle)));
    std::lock_guard<std::mutex> guard(state_);
    if (fault != 0) {
        with_profile(classIndex_, [this](const KrSimProfile& p) {
            std::memcpy(errorText_, p.initError, sizeof errorText_);
            return 0;
        });
        initialized_ = false;
        return 0;
    }
    initialized_ = true;
    std::memset(errorText_, 0, sizeof errorText_);
    return 1;
}

void SimDriver::getDriverName(char* name) {
    enter(KRSIM_CALL_GET_DRIVER_NAME, "");
    if (name == nullptr) return;
    with_profile(classIndex_, [name](const KrSimProfile& p) {
        std::memcpy(name, p.driverName, sizeof p.driverName);
        return 0;
    });
}

long SimDriver::getDriverVersion() {
    enter(KRSIM_CALL_GET_DRIVER_VERSION, "");
    return with_profile(classIndex_, [](const KrSimProfile& p) { return p.driverVersion; });
}

void SimDriver::getErrorMessage(char* string) {
    enter(KRSIM_CALL_GET_ERROR_MESSAGE, "");
    if (string == nullptr) return;
    std::lock_guard<std::mutex> guard(state_);
    std::memcpy(string, errorText_, sizeof errorText_);
}

// --- Queries ------------------------------------------------------------------

ASIOError SimDriver::getChannels(long* numInputChannels, long* numOutputChannels) {
    if (const long fault = enter(KRSIM_CALL_GET_CHANNELS, "")) return fault;
    if (numInputChannels == nullptr || numOutputChannels == nullptr) return ASE_InvalidParameter;
    with_profile(classIndex_, [&](const KrSimProfile& p) {
        *numInputChannels = p.inputCount;
        *numOutputChannels = p.outputCount;
        return 0;
    });
    return ASE_OK;
}

ASIOError SimDriver::getLatencies(long* inputLatency, long* outputLatency) {
    if (const long fault = enter(KRSIM_CALL_GET_LATENCIES, "")) return fault;
    if (inputLatency == nullptr || outputLatency == nullptr) return ASE_InvalidParameter;
    with_profile(classIndex_, [&](const KrSimProfile& p) {
        *inputLatency = p.inputLatency;
        *outputLatency = p.outputLatency;
        return 0;
    });
    return ASE_OK;
}

ASIOError SimDriver::getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) {
    if (const long fault = enter(KRSIM_CALL_GET_BUFFER_SIZE, "")) return fault;
    if (minSize == nullptr || maxSize == nullptr || preferredSize == nullptr || granularity == nullptr)
        return ASE_InvalidParameter;
    with_profile(classIndex_, [&](const KrSimProfile& p) {
        *minSize = p.bufferMin;
        *maxSize = p.bufferMax;
        *preferredSize = p.bufferPreferred;
        *granularity = p.bufferGranularity;
        return 0;
    });
    return ASE_OK;
}

ASIOError SimDriver::canSampleRate(ASIOSampleRate sampleRate) {
    if (const long fault = enter(KRSIM_CALL_CAN_SAMPLE_RATE, "rate=%.10g", sampleRate)) return fault;
    const bool listed = with_profile(classIndex_, [=](const KrSimProfile& p) { return rate_listed(p, sampleRate); });
    return listed ? ASE_OK : ASE_NoClock;
}

ASIOError SimDriver::getSampleRate(ASIOSampleRate* sampleRate) {
    if (const long fault = enter(KRSIM_CALL_GET_SAMPLE_RATE, "")) return fault;
    if (sampleRate == nullptr) return ASE_InvalidParameter;
    std::lock_guard<std::mutex> guard(state_);
    *sampleRate = sampleRate_;
    return ASE_OK;
}

ASIOError SimDriver::setSampleRate(ASIOSampleRate sampleRate) {
    if (const long fault = enter(KRSIM_CALL_SET_SAMPLE_RATE, "rate=%.10g", sampleRate)) return fault;
    const bool listed = with_profile(classIndex_, [=](const KrSimProfile& p) { return rate_listed(p, sampleRate); });
    if (!listed) return ASE_NoClock;
    // A running clock thread will pick the new rate up at its next period.
    std::lock_guard<std::mutex> guard(state_);
    sampleRate_ = sampleRate;
    return ASE_OK;
}

ASIOError SimDriver::getClockSources(ASIOClockSource* clocks, long* numSources) {
    if (const long fault = enter(KRSIM_CALL_GET_CLOCK_SOURCES, "")) return fault;
    if (clocks == nullptr || numSources == nullptr) return ASE_InvalidParameter;
    if (*numSources < 1) return ASE_InvalidParameter;
    // One internal clock, always current.
    std::memset(&clocks[0], 0, sizeof clocks[0]);
    clocks[0].index = 0;
    clocks[0].associatedChannel = -1;
    clocks[0].associatedGroup = -1;
    clocks[0].isCurrentSource = 1;
    std::strcpy(clocks[0].name, "Internal");
    *numSources = 1;
    return ASE_OK;
}

ASIOError SimDriver::setClockSource(long reference) {
    if (const long fault = enter(KRSIM_CALL_SET_CLOCK_SOURCE, "reference=%ld", reference)) return fault;
    return reference == 0 ? ASE_OK : ASE_InvalidMode;
}

ASIOError SimDriver::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
    if (const long fault = enter(KRSIM_CALL_GET_SAMPLE_POSITION, "")) return fault;
    if (sPos == nullptr || tStamp == nullptr) return ASE_InvalidParameter;
    const unsigned long long position = samplePosition_.load();
    const unsigned long long time = now_ns();
    sPos->hi = static_cast<unsigned long>(position >> 32);
    sPos->lo = static_cast<unsigned long>(position & 0xFFFFFFFFull);
    tStamp->hi = static_cast<unsigned long>(time >> 32);
    tStamp->lo = static_cast<unsigned long>(time & 0xFFFFFFFFull);
    return ASE_OK;
}

ASIOError SimDriver::getChannelInfo(ASIOChannelInfo* info) {
    const long fault = info == nullptr ? enter(KRSIM_CALL_GET_CHANNEL_INFO, "info=null")
                                       : enter(KRSIM_CALL_GET_CHANNEL_INFO, "channel=%ld isInput=%ld",
                                               info->channel, info->isInput);
    if (fault != 0) return fault;
    if (info == nullptr) return ASE_InvalidParameter;
    const bool isInput = info->isInput != 0;
    const long channel = info->channel;
    KrSimChannel found{};
    const bool valid = with_profile(classIndex_, [&](const KrSimProfile& p) {
        const long count = isInput ? p.inputCount : p.outputCount;
        if (channel < 0 || channel >= count) return false;
        found = isInput ? p.inputs[channel] : p.outputs[channel];
        return true;
    });
    if (!valid) return ASE_InvalidParameter;
    std::lock_guard<std::mutex> guard(state_);
    info->isActive = buffers_.has(isInput, channel) ? 1 : 0;
    info->channelGroup = found.group;
    info->type = found.type;
    std::memcpy(info->name, found.name, KRSIM_NAME_BYTES);  // the standard 32 bytes, no more
    return ASE_OK;
}

// --- Buffers and streaming ------------------------------------------------------

bool SimDriver::buffer_size_allowed(long size) const {
    return with_profile(classIndex_, [size](const KrSimProfile& p) {
        if (size <= 0 || size < p.bufferMin || size > p.bufferMax) return false;
        if (p.bufferGranularity == -1) return (size & (size - 1)) == 0;
        if (p.bufferGranularity > 0) return (size - p.bufferMin) % p.bufferGranularity == 0;
        return size == p.bufferPreferred;
    });
}

ASIOError SimDriver::createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                   ASIOCallbacks* callbacks) {
    // The descriptors are read only when the count is plausible for this class.
    const long capacity = with_profile(classIndex_, [](const KrSimProfile& p) { return p.inputCount + p.outputCount; });
    const bool readable = bufferInfos != nullptr && numChannels > 0 && numChannels <= capacity;
    std::string channels;
    if (readable) {
        for (long i = 0; i < numChannels; ++i) {
            if (i > 0) channels += ',';
            channels += (bufferInfos[i].isInput != 0 ? "in" : "out") + std::to_string(bufferInfos[i].channelNum);
        }
    } else {
        channels = "?";
    }
    if (const long fault = enter(KRSIM_CALL_CREATE_BUFFERS, "count=%ld size=%ld channels=%s", numChannels,
                                 bufferSize, channels.c_str()))
        return fault;
    if (!readable || callbacks == nullptr) return ASE_InvalidParameter;

    std::vector<long> types(static_cast<std::size_t>(numChannels));
    const bool channelsValid = with_profile(classIndex_, [&](const KrSimProfile& p) {
        for (long i = 0; i < numChannels; ++i) {
            const bool isInput = bufferInfos[i].isInput != 0;
            const long channel = bufferInfos[i].channelNum;
            if (channel < 0 || channel >= (isInput ? p.inputCount : p.outputCount)) return false;
            for (long j = 0; j < i; ++j)
                if ((bufferInfos[j].isInput != 0) == isInput && bufferInfos[j].channelNum == channel) return false;
            types[static_cast<std::size_t>(i)] = isInput ? p.inputs[channel].type : p.outputs[channel].type;
        }
        return true;
    });
    if (!channelsValid) return ASE_InvalidParameter;
    if (!buffer_size_allowed(bufferSize)) return ASE_InvalidMode;

    std::lock_guard<std::mutex> guard(state_);
    if (!buffers_.empty()) return ASE_InvalidMode;
    try {
        buffers_.allocate(bufferInfos, numChannels, bufferSize, types.data());
    } catch (const std::bad_alloc&) {
        buffers_.clear();
        return ASE_NoMemory;
    }
    buffers_.publish(bufferInfos, numChannels);
    callbacks_ = callbacks;
    samplePosition_ = 0;
    return ASE_OK;
}

ASIOError SimDriver::disposeBuffers() {
    if (const long fault = enter(KRSIM_CALL_DISPOSE_BUFFERS, "")) return fault;
    std::lock_guard<std::mutex> guard(state_);
    if (buffers_.empty()) return ASE_InvalidMode;
    running_ = false;  // the clock thread is joined here too, once it exists
    buffers_.clear();
    callbacks_ = nullptr;
    return ASE_OK;
}

ASIOError SimDriver::start() {
    if (const long fault = enter(KRSIM_CALL_START, "")) return fault;
    std::lock_guard<std::mutex> guard(state_);
    if (buffers_.empty()) return ASE_InvalidMode;
    // The clock thread starts here: it calls callbacks_ with halves of buffers_.
    running_ = true;
    return ASE_OK;
}

ASIOError SimDriver::stop() {
    if (const long fault = enter(KRSIM_CALL_STOP, "")) return fault;
    std::lock_guard<std::mutex> guard(state_);
    running_ = false;  // and the clock thread is joined here
    return ASE_OK;
}

ASIOError SimDriver::outputReady() {
    if (const long fault = enter(KRSIM_CALL_OUTPUT_READY, "")) return fault;
    const bool supported = with_profile(classIndex_, [](const KrSimProfile& p) { return p.outputReadySupported != 0; });
    return supported ? ASE_OK : ASE_NotPresent;
}

// --- Trivial ------------------------------------------------------------------

ASIOError SimDriver::controlPanel() {
    if (const long fault = enter(KRSIM_CALL_CONTROL_PANEL, "")) return fault;
    return ASE_OK;
}

ASIOError SimDriver::future(long selector, void* /*opt*/) {
    if (const long fault = enter(KRSIM_CALL_FUTURE, "selector=%ld", selector)) return fault;
    return ASE_InvalidParameter;  // no optional feature is offered
}

}  // namespace krsim
