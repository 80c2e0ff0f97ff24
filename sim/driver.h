// One simulated driver object: the IASIO implementation that a host gets
// from CoCreateInstance. Every call is journaled, counted, may wait on the
// hang gate and may fail as its class's profile scripts; otherwise it
// answers from the profile and from the object's own state.
//
// The capture half (krsim.h, Capture): createBuffers allocates the halves
// (buffers.h); start() starts the clock thread, which, paced in real time,
// stepped on request or free-running, fills the input halves with the
// generator (generator.h) and calls the host's bufferSwitchTimeInfo or
// bufferSwitch; stop(), disposeBuffers() and the destructor join it before
// the buffers or callbacks go away. Explicit steps while the driver is not
// running get a driver thread of their own for the request.
//
// Locks, taken in this order and never while the host is called back:
//   threads_    the switch threads: starting, ending and joining them
//   state_      buffers, callbacks, error text
//   clockLock_  the clock's queue of step requests and its stop flag
//   historyLock_, the profile store's lock (profiles.h)
// A switch thread takes only clockLock_, historyLock_ and the profile lock,
// each briefly, and never the journal's.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

    // Control side, for the exported control functions (krsim.h).
    // Blocks until the switches are made; -1 when refused.
    long step(long index, long count, unsigned long flags);
    void clock_info(KrSimClockInfo& info);
    long history(long channel, long back, KrSimBlock* block, void* buf, long size);
    // Keeps the object from being freed while a control function that
    // blocks (step) works on it; taken under the object registry's lock.
    void pin() { pins_.fetch_add(1); }
    void unpin() { pins_.fetch_sub(1); }

private:
    // One KrSimStep call's switches, shared by the caller waiting for them
    // and the thread making them.
    struct StepRequest {
        long index = 0;
        long count = 0;
        bool alternate = false;
        std::atomic<bool> cancelled{false};
        std::mutex lock;
        std::condition_variable changed;
        long made = 0;         // under lock
        bool finished = false; // under lock
    };

    // Journals the call line, counts it, waits at the gate when scripted
    // and returns the scripted fault (0 for none). On a switch thread it
    // only counts and returns the fault.
    long enter(KrSimCall call, const char* format, ...);
    bool buffer_size_allowed(long size) const;
    // Throws as the profile's throwCalls / throwKind script for the call.
    void throw_if_scripted(KrSimCall call);
    // The garbage byte, and in `on` whether failing calls write it out.
    unsigned char garbage_on_failure(bool& on) const;

    // Asks the host each question through asioMessage and journals the
    // answers; returns the last answer (0 when the host has none).
    long ask(const KrSimQuestion* questions, long count, krasio::ASIOCallbacks* callbacks);

    // The switch threads (clock.cpp).
    void clock_main();
    void one_shot_main(std::shared_ptr<StepRequest> request);
    // Makes the request's next switch; true when it is complete.
    bool serve_one(StepRequest& request, bool fill = true);
    static void finish(StepRequest& request);
    // fill false: the host is called but no half is filled or recorded
    // (the second thread of a two-thread request).
    void switch_once(long index, bool fill = true);
    // start()'s scripted switches on the host's thread (switchesInStart).
    void switches_in_start(long count);
    void twin_main(std::shared_ptr<StepRequest> request);
    // The scripted driver requests of a switch (krsim.h, Driver requests).
    struct Requests {
        long count = 0;
        KrSimQuestion list[KRSIM_MAX_QUESTIONS];
        double rate = 0;
        bool fromThread = false;
        bool resize = false;
    };
    void send_requests(const Requests& requests, krasio::ASIOCallbacks* callbacks);
    // True while the clock must make no switch of its own; ends the stall
    // when its time is up.
    bool clock_stalled();
    unsigned long long period_ns() const;
    // Under threads_: end and join the clock thread / the explicit steps' thread.
    void end_clock();
    void end_one_shot();
    // Waits for the threads of explicit steps to finish their switches (not
    // cancelled, unlike end_one_shot). Under threads_.
    void finish_steps();
    void reset_run();
    bool lazy_stop();
    // Joins a clock told to end by a lazy stop and frees the retired halves.
    // Under threads_.
    void reap_clock();

    const int classIndex_;
    std::atomic<ULONG> refs_{1};
    std::atomic<int> pins_{0};

    std::mutex threads_;
    std::thread clock_;
    std::thread oneShot_;
    std::shared_ptr<StepRequest> oneShotRequest_;
    // The second thread of a two-thread request (KRSIM_STEP_TWO_THREADS).
    std::thread twin_;
    std::shared_ptr<StepRequest> twinRequest_;
    std::atomic<bool> running_{false};  // started and not stopped; written under threads_
    bool dying_ = false;                // under threads_

    std::mutex clockLock_;
    std::deque<std::shared_ptr<StepRequest>> steps_;
    bool clockStop_ = false;
    HANDLE wake_ = nullptr;  // auto-reset: a request came or the clock must end

    std::mutex state_;  // never held while hung or while the host is called
    char errorText_[KRSIM_ERROR_BYTES] = {};
    bool initialized_ = false;
    std::atomic<double> sampleRate_{0};
    // Set by createBuffers and cleared by disposeBuffers, neither of which
    // runs while a switch thread exists; switch threads read them unlocked.
    BufferSet buffers_;
    // Halves let go by a lazy disposeBuffers while the clock thread may still
    // be inside a switch; freed once it has ended. Under threads_.
    BufferSet retired_;
    krasio::ASIOCallbacks* callbacks_ = nullptr;  // the host's record, kept alive by the host
    // A copy of the host's callbacks at the last successful createBuffers,
    // for switches after disposeBuffers (KRSIM_STEP_STALE).
    krasio::ASIOCallbacks lastCallbacks_{};
    std::atomic<bool> hadBuffers_{false};
    std::vector<KrSimSignal> signals_;            // per descriptor, refreshed every switch
    std::atomic<bool> useTimeInfo_{true};          // the host's answer for KRSIM_SWITCH_ASK
    std::atomic<long> frames_{0};

    std::mutex historyLock_;
    History history_;

    // The run since the last start, written by the switch threads.
    std::atomic<long long> position_{0};         // frames generated
    std::atomic<long long> switches_{0};
    std::atomic<long long> blockPosition_{0};    // of the latest switch
    std::atomic<unsigned long long> blockTime_{0};
    std::atomic<unsigned long long> runStart_{0};  // the start's time, for idealTime
    std::atomic<bool> timeInvalid_{false};         // inside a switch without valid time
    std::atomic<long> activeFrames_{0};            // frames a switch fills after a resize; 0: all
    std::atomic<long> lastIndex_{-1};
    std::atomic<long> outputReadyInSwitch_{0};
    std::atomic<long> requestsSent_{0};
    std::atomic<long> floatStateChanged_{0};
    std::atomic<long> lastRequestAnswer_{0};
    // The clock's stall: when it began (0: not stalled) and whether it has
    // resumed since the start.
    std::atomic<unsigned long long> stallBegan_{0};
    std::atomic<bool> stallOver_{false};
};

}  // namespace krsim
