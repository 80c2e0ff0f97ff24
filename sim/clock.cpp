// The driver's switch threads: the clock thread that start() runs until
// stop(), the thread that makes explicit steps while the driver is not
// running, and the buffer switch itself.
#include "clock.h"

#include <cstring>
#include <xmmintrin.h>
#include <system_error>
#include <thread>

#include "driver.h"
#include "generator.h"
#include "profiles.h"

namespace krsim {
namespace {

using namespace krasio;

// One flag per thread, so on_switch_thread answers for the calling thread without a lock.
thread_local bool t_switching = false;

// Marks the running thread as a switch thread for its lifetime.
struct SwitchThread {
    SwitchThread() { t_switching = true; }
    ~SwitchThread() { t_switching = false; }
};

// Waits at most ns on the event, rounded up to whole milliseconds so a
// paced clock never wakes before its deadline.
void wait_ns(HANDLE event, unsigned long long ns) {
    unsigned long long ms = (ns + 999999ull) / 1000000ull;
    // The cap cuts a long wait into pieces; clock_main tests its deadline again after each one, so
    // a long period still ends on time.
    if (ms > 1000) ms = 1000;
    WaitForSingleObject(event, static_cast<DWORD>(ms));
}

ASIOSamples samples_of(unsigned long long v) {
    return ASIOSamples{static_cast<unsigned long>(v >> 32), static_cast<unsigned long>(v & 0xFFFFFFFFull)};
}

}  // namespace

unsigned long long now_ns() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    const unsigned long long ticks = static_cast<unsigned long long>(counter.QuadPart);
    const unsigned long long perSecond = static_cast<unsigned long long>(frequency.QuadPart);
    // Whole seconds and the remainder are scaled apart, because ticks times 1e9 would overflow 64
    // bits after about half an hour at 10 MHz. At that rate 25,000,001 ticks give 2,000,000,000 +
    // 500,000,100 ns.
    return ticks / perSecond * 1000000000ull + ticks % perSecond * 1000000000ull / perSecond;
}

bool on_switch_thread() { return t_switching; }

unsigned long long SimDriver::period_ns() const {
    const double rate = sampleRate_.load();
    const double frames = static_cast<double>(frames_.load());
    // Falls back to 1 ms while no usable rate or size is set; the negated tests also catch a NaN
    // rate. Otherwise 480 frames at 48000 Hz give 10,000,000 ns.
    if (!(rate > 0) || !(frames > 0)) return 1000000ull;
    return static_cast<unsigned long long>(frames * 1e9 / rate);
}

void SimDriver::reset_run() {
    position_ = 0;
    switches_ = 0;
    blockPosition_ = 0;
    blockTime_ = now_ns();
    // The same instant as blockTime_, so that ideal time, which is runStart_ plus the position's
    // duration, begins exactly at the start of the run.
    runStart_ = blockTime_.load();
    activeFrames_ = 0;
    lastIndex_ = -1;
    outputReadyInSwitch_ = 0;
    requestsSent_ = 0;
    floatStateChanged_ = 0;
    lastRequestAnswer_ = 0;
    stallBegan_ = 0;
    stallOver_ = false;
    std::lock_guard<std::mutex> history(historyLock_);
    // Only the count goes back to 0; the ring keeps its memory for the new run.
    history_.clear();
}

// Makes one buffer switch: copies the profile, fills the input half, stores the block's position
// and time, sends due requests, calls the host, and only then advances position_ and switches_.
// Code that reads the stored values during the callback therefore sees the block being delivered.
void SimDriver::switch_once(long index, bool fill) {
    // What this switch takes from the profile; copied into storage sized at
    // createBuffers, so nothing is allocated here.
    long switchCall = KRSIM_SWITCH_TIME_INFO;
    bool timeCode = false;
    long fault = KRSIM_POSITION_NONE;
    long faultSwitch = 0;
    long faultFrames = 0;
    bool positionInvalid = false;
    bool nullRecord = false;
    long requestSwitch = 0;
    long invalidEvery = 0;
    bool ideal = false;
    long pauseSwitch = 0;
    long pauseMs = 0;
    long pauseCount = 0;
    long jitterUs = 0;
    unsigned long floatState = 0;
    Requests requests;
    std::vector<ChannelBuffer>& channels = buffers_.channels();
    // Everything is copied before the host is called, so a profile changed during the callback
    // counts from the next switch on.
    with_profile(classIndex_, [&](const KrSimProfile& p) {
        switchCall = p.switchCall;
        timeCode = p.timeCodeValid != 0;
        for (std::size_t i = 0; i < channels.size(); ++i)
            if (channels[i].isInput) signals_[i] = p.signals[channels[i].channel];
        fault = p.positionFault;
        faultSwitch = p.positionFaultSwitch;
        faultFrames = p.positionFrames;
        positionInvalid = p.positionInvalid != 0;
        nullRecord = p.nullTimeRecord != 0;
        requestSwitch = p.requestSwitch;
        requests.count = p.requestCount;
        std::memcpy(requests.list, p.requests, sizeof requests.list);
        requests.rate = p.rateChange;
        requests.fromThread = p.requestFromThread != 0;
        requests.resize = p.resizeOnRequest != 0;
        invalidEvery = p.timeInvalidEvery;
        ideal = p.idealTime != 0;
        pauseSwitch = p.timePauseSwitch;
        pauseMs = p.timePauseMs;
        pauseCount = p.timePauseCount;
        jitterUs = p.timeJitterUs;
        floatState = p.switchFloatState;
        return 0;
    });

    const double rate = sampleRate_.load();
    // A period changed under the host fills part of each half only.
    const long fullFrames = buffers_.frames();
    const long active = activeFrames_.load();
    // With halves of 512 frames and activeFrames_ at 256, only 256 frames are generated and the
    // position advances by 256; the rest of the half keeps its old samples.
    const long frames = active > 0 && active < fullFrames ? active : fullFrames;
    const long long serial = switches_.load();
    long long position = position_.load();
    // Both faults act on one switch but last, because the next position is computed from the
    // altered one. With blocks of 512, a repeat at switch 5 reports 2048 again, as switch 4 did,
    // and switch 6 reports 2560. A repeat at switch 0 has no earlier block and does nothing.
    if (serial == faultSwitch) {
        if (fault == KRSIM_POSITION_SHIFT) {
            position += faultFrames;
            if (position < 0) position = 0;
        } else if (fault == KRSIM_POSITION_REPEAT && serial > 0) {
            position = blockPosition_.load();
        }
    }
    // Without buffers (a stale switch after disposeBuffers) nothing is filled.
    const bool fills = fill && (index == 0 || index == 1) && !channels.empty();
    if (fills) {
        for (std::size_t i = 0; i < channels.size(); ++i) {
            ChannelBuffer& channel = channels[i];
            if (!channel.isInput) continue;
            generate(signals_[i], channel.type, rate, static_cast<unsigned long long>(position), frames,
                     channel.half(index));
        }
        // Taken after the samples are generated, so a caller of history() waits only for the copy.
        std::lock_guard<std::mutex> history(historyLock_);
        history_.record(buffers_, serial, position, index);
    }

    // Ideal time follows the position, faults included: 48000 frames at 48000 Hz lie exactly one
    // second after runStart_.
    unsigned long long time =
        ideal && rate > 0 ? runStart_.load() + static_cast<unsigned long long>(static_cast<double>(position) * 1e9 / rate)
                          : now_ns();
    // Only the reported time moves ahead; the thread does not wait. A count of 3 from switch 10
    // affects switches 10 to 12, and a count of 0 lasts for the rest of the run.
    if (pauseMs > 0 && serial >= pauseSwitch && (pauseCount == 0 || serial < pauseSwitch + pauseCount)) time += static_cast<unsigned long long>(pauseMs) * 1000000ull;
    if (jitterUs > 0) {
        const unsigned long long jitter = static_cast<unsigned long long>(jitterUs) * 1000ull;
        // Odd switches are reported late and even ones early, so 500 us of jitter makes
        // neighbouring intervals 1 ms too long and 1 ms too short in turn. The test keeps the
        // unsigned time from wrapping below 0.
        time = (serial & 1) != 0 ? time + jitter : (time > jitter ? time - jitter : 0);
    }
    // With invalidEvery 4, switches 3, 7, 11 and so on carry no valid time.
    const bool timeValid = !(invalidEvery > 0 && serial % invalidEvery == invalidEvery - 1);
    timeInvalid_ = !timeValid;
    blockPosition_ = position;
    blockTime_ = time;
    lastIndex_ = index;

    // A switch made when no callbacks are registered goes to the set kept in lastCallbacks_.
    ASIOCallbacks* callbacks = callbacks_ != nullptr ? callbacks_ : &lastCallbacks_;
    // Sent before the buffer callback, so the host has heard the requests by the time it gets this
    // block.
    if (serial == requestSwitch && (requests.count > 0 || requests.rate != 0)) send_requests(requests, callbacks);
    // Whatever is chosen here, a host without bufferSwitchTimeInfo is called through bufferSwitch
    // below.
    const bool timeInfo = switchCall == KRSIM_SWITCH_TIME_INFO || (switchCall == KRSIM_SWITCH_ASK && useTimeInfo_);
    // The driver's own floating-point state, for the time of the callback.
    const unsigned int threadFloatState = _mm_getcsr();
    if (floatState != 0) _mm_setcsr(static_cast<unsigned int>(floatState));
    if (timeInfo && callbacks->bufferSwitchTimeInfo != nullptr && nullRecord) {
        callbacks->bufferSwitchTimeInfo(nullptr, index, 1);
    } else if (timeInfo && callbacks->bufferSwitchTimeInfo != nullptr) {
        ASIOTime record;
        std::memset(&record, 0, sizeof record);
        record.timeInfo.speed = 1.0;
        record.timeInfo.systemTime.hi = static_cast<unsigned long>(time >> 32);
        record.timeInfo.systemTime.lo = static_cast<unsigned long>(time & 0xFFFFFFFFull);
        record.timeInfo.samplePosition = samples_of(static_cast<unsigned long long>(position));
        record.timeInfo.sampleRate = rate;
        record.timeInfo.flags = kSampleRateValid;
        if (timeValid) record.timeInfo.flags |= kSystemTimeValid;
        // A position is valid only together with its time, so a switch with invalid time sets
        // neither flag.
        if (timeValid && !positionInvalid) record.timeInfo.flags |= kSamplePositionValid;
        if (timeCode) {
            record.timeCode.speed = 1.0;
            record.timeCode.timeCodeSamples = samples_of(static_cast<unsigned long long>(position));
            record.timeCode.flags = kTcValid;
        }
        callbacks->bufferSwitchTimeInfo(&record, index, 1);
    } else if (callbacks->bufferSwitch != nullptr) {
        callbacks->bufferSwitch(index, 1);
    }
    if (floatState != 0) {
        // The control bits only: the status flags are the callback's to raise.
        constexpr unsigned int kControl = 0xFFC0;
        // Counts callbacks that return with other rounding, exception mask or denormal settings
        // than they were given; a raised status flag alone does not count. The thread's own state
        // is put back in either case.
        if ((_mm_getcsr() & kControl) != (floatState & kControl)) floatStateChanged_.fetch_add(1);
        _mm_setcsr(threadFloatState);
    }
    timeInvalid_ = false;

    if (fills) {
        // The wrong advance starts one switch early so that faultSwitch is the first to show it:
        // for 10, switch 9 already advances by faultFrames. It then applies to every later switch
        // too.
        const bool faulty = fault == KRSIM_POSITION_ADVANCE && serial + 1 >= faultSwitch;
        position_ = position + (faulty ? faultFrames : frames);
    }
    switches_ = serial + 1;
}

// Sends the listed messages in order, then the rate change. Messages for a host without
// asioMessage are skipped and not counted, and lastRequestAnswer_ keeps only the latest answer.
void SimDriver::send_requests(const Requests& requests, ASIOCallbacks* callbacks) {
    const auto send = [this, &requests, callbacks] {
        for (long i = 0; i < requests.count; ++i) {
            if (callbacks->asioMessage == nullptr) continue;
            const long answer = callbacks->asioMessage(requests.list[i].selector, requests.list[i].value, nullptr,
                                                       nullptr);
            // The new size applies whatever the host answered. The current switch has already
            // taken its frame count, so the next one is the first to use it.
            if (requests.resize && requests.list[i].selector == kAsioBufferSizeChange && requests.list[i].value > 0)
                activeFrames_ = requests.list[i].value;
            lastRequestAnswer_ = answer;
            requestsSent_.fetch_add(1);
        }
        if (requests.rate != 0 && callbacks->sampleRateDidChange != nullptr) {
            callbacks->sampleRateDidChange(requests.rate);
            requestsSent_.fetch_add(1);
        }
    };
    if (!requests.fromThread) {
        send();
        return;
    }
    // A plain thread, as a driver bridging another audio system has: not a
    // switch thread, so calls it makes into the driver are journaled.
    try {
        std::thread sender(send);
        // Joined at once: the lambda refers to the caller's requests, and the answers must be in
        // before the buffer callback.
        sender.join();
    } catch (const std::system_error&) {
        send();
    }
}

bool SimDriver::clock_stalled() {
    long after = 0;
    long resumeMs = 0;
    with_profile(classIndex_, [&](const KrSimProfile& p) {
        after = p.stallAfter;
        resumeMs = p.stallResumeMs;
        return 0;
    });
    // stallOver_ allows one stall per run; without it the switch count, still past the limit,
    // would start the next stall at once.
    if (after <= 0 || stallOver_ || switches_.load() < after) return false;
    const unsigned long long now = now_ns();
    unsigned long long began = stallBegan_.load();
    // A stallBegan_ of 0 means not stalled, so the first call past the limit notes the time. With
    // stallAfter 100 and stallResumeMs 50 the clock falls silent after 100 switches and goes on
    // about 50 ms later; with stallResumeMs 0 it stays silent.
    if (began == 0) {
        began = now;
        stallBegan_ = now;
    }
    if (resumeMs > 0 && now - began >= static_cast<unsigned long long>(resumeMs) * 1000000ull) {
        stallOver_ = true;
        stallBegan_ = 0;
        return false;
    }
    return true;
}

// Makes at most one switch and returns true once the request is complete or cancelled. Going
// switch by switch lets the calling loops notice a stop or a cancel in the middle of a long
// request.
bool SimDriver::serve_one(StepRequest& request, bool fill) {
    long made;
    {
        std::lock_guard<std::mutex> guard(request.lock);
        made = request.made;
    }
    if (request.cancelled || made >= request.count) return true;
    // Runs without the request's lock, since it calls the host. An alternating request from index
    // 1 with count 3 switches halves 1, 0, 1.
    switch_once(request.alternate ? (request.index ^ (made & 1)) : request.index, fill);
    std::lock_guard<std::mutex> guard(request.lock);
    return ++request.made >= request.count;
}

// Also called for requests that were cut short, so that the waiting step returns with the switches
// made so far.
void SimDriver::finish(StepRequest& request) {
    std::lock_guard<std::mutex> guard(request.lock);
    request.finished = true;
    request.changed.notify_all();
}

// Each pass makes at most one switch, in a fixed order of precedence: stop, then explicit steps,
// then a stall, then the mode's own switches. Steps are thus served in every mode, and during a
// stall as well.
void SimDriver::clock_main() {
    const SwitchThread marker;
    long nextIndex = 0;
    long long freeMade = 0;
    unsigned long long deadline = now_ns() + period_ns();
    for (;;) {
        std::shared_ptr<StepRequest> request;
        {
            std::lock_guard<std::mutex> guard(clockLock_);
            if (clockStop_) break;
            // Only looked at, not removed: a request interrupted by a stop is then still in the
            // queue and gets finished at the end.
            if (!steps_.empty()) request = steps_.front();
        }
        if (request) {
            if (serve_one(*request)) {
                {
                    std::lock_guard<std::mutex> guard(clockLock_);
                    // step appends at the back, so the front is still the request just served.
                    steps_.pop_front();
                }
                finish(*request);
            }
            continue;
        }

        long mode = KRSIM_CLOCK_STEPPED;
        long limit = 0;
        with_profile(classIndex_, [&](const KrSimProfile& p) {
            mode = p.clockMode;
            limit = p.freeRunLimit;
            return 0;
        });
        const unsigned long long now = now_ns();
        if (mode != KRSIM_CLOCK_STEPPED && clock_stalled()) {
            // Stalled: no switch of its own; a paced clock resumes one
            // period after the stall ends.
            deadline = now + period_ns();
            wait_ns(wake_, 2000000ull);
            continue;
        }
        if (mode == KRSIM_CLOCK_PACED) {
            if (now < deadline) {
                wait_ns(wake_, deadline - now);
                continue;
            }
            switch_once(nextIndex);
            nextIndex ^= 1;
            const unsigned long long period = period_ns();
            // Counted from the old deadline, not from now, so the rounding of waits to whole
            // milliseconds does not add up: with a period of 10.67 ms the deadlines stay at 10.67,
            // 21.33 and 32 ms.
            deadline += period;
            const unsigned long long after = now_ns();
            // A short delay (a busy host) is caught up with switches back to
            // back, so that time and position stay together; a clock a
            // second behind counts afresh.
            if (after > deadline + 1000000000ull) deadline = after + period;
            continue;
        }
        // A later change to paced mode starts a period from now.
        deadline = now + period_ns();
        // freeMade counts only the clock's own switches, not explicit steps; a limit of 0 means no
        // limit.
        if (mode == KRSIM_CLOCK_FREE && (limit == 0 || freeMade < limit)) {
            switch_once(nextIndex);
            nextIndex ^= 1;
            ++freeMade;
            continue;
        }
        // Stepped, or free with its switches made: wait for a request, and
        // look at the profile again now and then.
        wait_ns(wake_, 20000000ull);
    }
    // Requests still waiting are cut short.
    std::deque<std::shared_ptr<StepRequest>> left;
    {
        std::lock_guard<std::mutex> guard(clockLock_);
        // Emptied under the lock and finished outside it; a caller of step waiting on one of these
        // would otherwise never wake.
        left.swap(steps_);
    }
    for (const auto& request : left) finish(*request);
}

// Holds the request by value, so it stays alive when the driver drops its own pointer after
// detaching this thread.
void SimDriver::one_shot_main(std::shared_ptr<StepRequest> request) {
    const SwitchThread marker;
    while (!serve_one(*request)) {
    }
    finish(*request);
}

// Serves the second half of a two-thread step without filling: it generates nothing, records no
// history and leaves position_ to the other thread.
void SimDriver::twin_main(std::shared_ptr<StepRequest> request) {
    const SwitchThread marker;
    while (!serve_one(*request, false)) {
    }
    finish(*request);
}

void SimDriver::switches_in_start(long count) {
    // Kept and put back because the caller may already be a switch thread, whose mark must survive
    // this call.
    const bool wasSwitching = t_switching;
    t_switching = true;
    for (long k = 0; k < count; ++k) switch_once(k & 1);
    t_switching = wasSwitching;
}

void SimDriver::end_clock() {
    if (clock_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(clockLock_);
            // Set under the lock that clock_main reads it with; the event then ends a wait early.
            // Once the join below returns, the clock makes no further switch.
            clockStop_ = true;
        }
        SetEvent(wake_);
        if (clock_.get_id() == std::this_thread::get_id()) {
            clock_.detach();  // released from inside its own switch: it ends after it
        } else {
            clock_.join();
        }
    }
    running_ = false;
}

void SimDriver::end_one_shot() {
    // Seen before the next switch, so the join waits for the one in progress at most.
    if (oneShotRequest_) oneShotRequest_->cancelled = true;
    if (oneShot_.joinable()) {
        if (oneShot_.get_id() == std::this_thread::get_id()) {
            oneShot_.detach();
        } else {
            oneShot_.join();
        }
    }
    oneShotRequest_.reset();
    if (twinRequest_) twinRequest_->cancelled = true;
    if (twin_.joinable()) {
        if (twin_.get_id() == std::this_thread::get_id()) {
            twin_.detach();
        } else {
            twin_.join();
        }
    }
    twinRequest_.reset();
}

// Unlike end_one_shot, cancels nothing: the join lasts until the requested switches are all made.
void SimDriver::finish_steps() {
    for (std::thread* t : {&oneShot_, &twin_}) {
        if (!t->joinable()) continue;
        if (t->get_id() == std::this_thread::get_id()) {
            t->detach();
        } else {
            t->join();
        }
    }
    oneShotRequest_.reset();
    twinRequest_.reset();
}

// Makes count switches on a driver thread and waits for them. Returns the number made, which is
// smaller if the request was cut short, or -1 if it was refused. A switch thread is refused
// because it could end up waiting for itself.
long SimDriver::step(long index, long count, unsigned long flags) {
    if (on_switch_thread() || count < 0) return -1;
    const bool stale = (flags & KRSIM_STEP_STALE) != 0;
    const bool twoThreads = (flags & KRSIM_STEP_TWO_THREADS) != 0;
    const bool anytime = (flags & KRSIM_STEP_ANYTIME) != 0 || stale;
    const auto make_request = [&](long first) {
        auto request = std::make_shared<StepRequest>();
        request->index = first;
        request->count = count;
        request->alternate = (flags & KRSIM_STEP_ALTERNATE) != 0;
        return request;
    };
    auto request = make_request(index);
    std::shared_ptr<StepRequest> second;
    {
        std::lock_guard<std::mutex> threads(threads_);
        if (dying_) return -1;
        bool noBuffers;
        {
            std::lock_guard<std::mutex> guard(state_);
            noBuffers = buffers_.empty();
        }
        // Without buffers only a stale step may go on, and only if there were buffers before.
        if (noBuffers && !(stale && hadBuffers_)) return -1;
        if (!running_ && !anytime && !twoThreads) return -1;
        if (count == 0) return 0;
        // A running clock makes the steps itself, so they fall between its own switches and never
        // overlap them.
        if (running_ && !twoThreads) {
            std::lock_guard<std::mutex> guard(clockLock_);
            steps_.push_back(request);
            SetEvent(wake_);
        } else {
            // A driver thread of its own for this request (two for a
            // two-thread one), once earlier ones and a clock ending from
            // inside a switch are gone.
            if (oneShot_.joinable()) oneShot_.join();
            if (twin_.joinable()) twin_.join();
            twinRequest_.reset();
            if (!running_ && clock_.joinable()) clock_.join();
            oneShotRequest_ = request;
            try {
                if (twoThreads) {
                    // The twin starts on the other half: for index 0 and count 2 the threads begin
                    // with halves 0 and 1, and step returns up to 4.
                    second = make_request(index ^ 1);
                    twinRequest_ = second;
                    twin_ = std::thread(&SimDriver::twin_main, this, second);
                }
                oneShot_ = std::thread(&SimDriver::one_shot_main, this, request);
            } catch (const std::system_error&) {
                // Reached with a live twin when only the second thread could not start; it must be
                // joined before its request is dropped.
                if (second) second->cancelled = true;
                if (twin_.joinable()) twin_.join();
                twinRequest_.reset();
                oneShotRequest_.reset();
                return -1;
            }
        }
    }
    const auto wait = [](StepRequest& r) {
        std::unique_lock<std::mutex> lock(r.lock);
        // The flag covers a request finished before the wait began as well as spurious wake-ups.
        // threads_ is already released here, so a long step does not hold it.
        r.changed.wait(lock, [&] { return r.finished; });
        return r.made;
    };
    long made = wait(*request);
    if (second) made += wait(*second);
    return made;
}

// Reads each value on its own, so a call made during a switch can combine values from before and
// after it.
void SimDriver::clock_info(KrSimClockInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.running = running_ ? 1 : 0;
    info.frames = frames_;
    info.sampleRate = sampleRate_;
    info.switches = switches_;
    info.blockPosition = blockPosition_;
    info.position = position_;
    info.lastIndex = lastIndex_;
    info.outputReadyInSwitch = outputReadyInSwitch_;
    info.requestsSent = requestsSent_;
    info.lastRequestAnswer = lastRequestAnswer_;
    info.floatStateChanged = floatStateChanged_;
    info.stalled = stallBegan_.load() != 0 ? 1 : 0;
}

long SimDriver::history(long channel, long back, KrSimBlock* block, void* buf, long size) {
    // Held until the copy is done, since a switch could otherwise overwrite the block in the ring.
    std::lock_guard<std::mutex> guard(historyLock_);
    KrSimBlock found{};
    const unsigned char* bytes = history_.find(channel, back, found);
    if (bytes == nullptr) return -1;
    if (block != nullptr) *block = found;
    if (buf != nullptr && size > 0)
        std::memcpy(buf, bytes, static_cast<std::size_t>(size < found.bytes ? size : found.bytes));
    // The whole block's size even when less was copied: for a block of 1024 bytes and size 100 it
    // copies 100 and returns 1024, so a call with a null buf asks for the size.
    return found.bytes;
}

}  // namespace krsim
