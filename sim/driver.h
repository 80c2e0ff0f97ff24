// One simulated driver object: the IASIO implementation that a host gets
// from CoCreateInstance. Every call is journaled, counted, may wait on the
// hang gate and may fail as its class's profile scripts; otherwise it
// answers from the profile and from the object's own state.
//
// The capture half slots in here: start() will start a clock thread that,
// paced in real time, stepped by a test command or free-running, fills the
// input halves (BufferSet, see buffers.h), calls the host's
// bufferSwitchTimeInfo or bufferSwitch with the half's index, advances
// samplePosition_, and asks the host asioMessage questions; stop(),
// disposeBuffers() and the destructor will join it before the buffers or
// callbacks go away. Calls the clock thread makes to the object (outputReady
// from inside a switch, getSamplePosition) are counted but not journaled.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>

#include "asio/asio.h"
#include "buffers.h"
#include "krsim.h"

namespace krsim {

class SimDriver final : public krasio::IASIO {
public:
    explicit SimDriver(int classIndex);
    ~SimDriver();
    SimDriver(const SimDriver&) = delete;
    SimDriver& operator=(const SimDriver&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IASIO
    krasio::ASIOBool init(void* sysHandle) override;
    void getDriverName(char* name) override;
    long getDriverVersion() override;
    void getErrorMessage(char* string) override;
    krasio::ASIOError start() override;
    krasio::ASIOError stop() override;
    krasio::ASIOError getChannels(long* numInputChannels, long* numOutputChannels) override;
    krasio::ASIOError getLatencies(long* inputLatency, long* outputLatency) override;
    krasio::ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) override;
    krasio::ASIOError canSampleRate(krasio::ASIOSampleRate sampleRate) override;
    krasio::ASIOError getSampleRate(krasio::ASIOSampleRate* sampleRate) override;
    krasio::ASIOError setSampleRate(krasio::ASIOSampleRate sampleRate) override;
    krasio::ASIOError getClockSources(krasio::ASIOClockSource* clocks, long* numSources) override;
    krasio::ASIOError setClockSource(long reference) override;
    krasio::ASIOError getSamplePosition(krasio::ASIOSamples* sPos, krasio::ASIOTimeStamp* tStamp) override;
    krasio::ASIOError getChannelInfo(krasio::ASIOChannelInfo* info) override;
    krasio::ASIOError createBuffers(krasio::ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                    krasio::ASIOCallbacks* callbacks) override;
    krasio::ASIOError disposeBuffers() override;
    krasio::ASIOError controlPanel() override;
    krasio::ASIOError future(long selector, void* opt) override;
    krasio::ASIOError outputReady() override;

private:
    // Journals the call line, counts it, waits at the gate when scripted
    // and returns the scripted fault (0 for none).
    long enter(KrSimCall call, const char* format, ...);
    bool buffer_size_allowed(long size) const;

    const int classIndex_;
    std::atomic<ULONG> refs_{1};

    std::mutex state_;  // guards everything below; never held while hung
    char errorText_[KRSIM_ERROR_BYTES] = {};
    bool initialized_ = false;
    double sampleRate_ = 0;
    BufferSet buffers_;
    krasio::ASIOCallbacks* callbacks_ = nullptr;  // the host's record, kept alive by the host
    bool running_ = false;
    std::atomic<unsigned long long> samplePosition_{0};  // frames delivered since start
};

}  // namespace krsim
