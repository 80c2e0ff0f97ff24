/*
 * Plays an ASIO driver whose answers, faults, delays and hangs come from the profile of its class.
 * An ASIO call goes through enter, which journals it and applies the scripted trouble, and then
 * answers from the profile or from the object's own state. Streaming runs from createBuffers
 * through start and stop to disposeBuffers, with the switches made on a clock thread or by
 * explicit steps. threads_ guards starting and ending those threads, and state_ guards the buffers
 * and callbacks; where both are needed, threads_ is taken first. Host callbacks asked for by
 * createBuffers and start run with neither lock held, because the host may call back into the
 * driver.
 */
#include "driver.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "classes.h"
#include "clock.h"
#include "hang_gate.h"
#include "journal.h"
#include "objects.h"
#include "profiles.h"
#include "raise.h"

namespace krsim {
namespace {

using namespace krasio;

// Indexed by KrSimCall, so the order must match that enumeration. The names appear in the journal
// and also label the calls waiting at the hang gate.
const char* const kCallNames[KRSIM_CALL_COUNT] = {
    "init",          "getDriverName",   "getDriverVersion", "getErrorMessage",   "start",
    "stop",          "getChannels",     "getLatencies",     "getBufferSize",     "canSampleRate",
    "getSampleRate", "setSampleRate",   "getClockSources",  "setClockSource",    "getSamplePosition",
    "getChannelInfo", "createBuffers",  "disposeBuffers",   "controlPanel",      "future",
    "outputReady",
};

// Fills each given out-parameter (null ones skipped) with the garbage byte.
struct Scribble {
    void* at;
    std::size_t bytes;
};
// The byte is repeated over the whole size: 0xCD turns a four-byte long into 0xCDCDCDCD.
void scribble(unsigned char byte, std::initializer_list<Scribble> outs) {
    for (const Scribble& out : outs)
        if (out.at != nullptr) std::memset(out.at, byte, out.bytes);
}

// Writes a name of `bytes` bytes (0: the standard 32): the stored 32, then
// '~' up to the count, unterminated.
void write_name(char* to, const char (&stored)[KRSIM_NAME_BYTES], long bytes) {
    // With bytes = 40, the 32 stored bytes are followed by 8 of '~'; with bytes = 8, just the
    // first 8 stored bytes are written and the rest of the caller's buffer is left alone.
    const std::size_t total = bytes > 0 ? static_cast<std::size_t>(bytes) : KRSIM_NAME_BYTES;
    const std::size_t own = total < KRSIM_NAME_BYTES ? total : KRSIM_NAME_BYTES;
    std::memcpy(to, stored, own);
    if (total > own) std::memset(to + own, '~', total - own);
}

// Compares doubles exactly, with no tolerance: 44100.5 does not match a listed 44100.
bool rate_listed(const KrSimProfile& p, double rate) {
    for (long i = 0; i < p.rateCount; ++i)
        if (p.rates[i] == rate) return true;
    return false;
}

}  // namespace

SimDriver::SimDriver(int classIndex) : classIndex_(classIndex) {
    sampleRate_ = with_profile(classIndex_, [](const KrSimProfile& p) { return p.initialRate; });
    // An auto-reset event, initially unset: one SetEvent lets one wait through and the event then
    // clears itself.
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Gives getSamplePosition a sensible time even before the first switch.
    blockTime_ = now_ns();
    journal::object_created();
    journal::write("create " + class_text(classIndex_));
    // Registered last, because from here on control functions on other threads can find the
    // object.
    objects::add(classIndex_, this);
}

// The order matters: the object leaves the lookup, the switch threads end, the pins drain, and
// only then do the buffers and the wake event go, since a switch or a pinned step may still be
// using them.
SimDriver::~SimDriver() {
    // No control function finds the object from here on; those working on
    // it (a waiting KrSimStep) are let go by ending the switch threads.
    objects::remove(this);
    {
        std::lock_guard<std::mutex> guard(threads_);
        // Set under threads_, which start also holds when it checks the flag, so no new clock
        // thread can appear after this one has been ended.
        dying_ = true;
        end_clock();
        end_one_shot();
    }
    while (pins_.load() != 0) Sleep(1);
    retired_.clear();
    buffers_.clear();
    if (wake_ != nullptr) CloseHandle(wake_);
    journal::write("destroy " + class_text(classIndex_));
    // Comes last because the count of live objects helps decide in DllCanUnloadNow whether the DLL
    // may go.
    journal::object_destroyed();
}

// Common entry of the ASIO calls: journals the call with its arguments, counts it, then applies
// the scripted hang, delay and throw in that order. Returns the scripted failure code, 0 meaning
// that the caller should do its normal work. An empty format stands for a call without arguments.
// On a switch thread the arguments are ignored and the delay is skipped as well, so that a
// scripted wait does not hold up the switch.
long SimDriver::enter(KrSimCall call, const char* format, ...) {
    if (on_switch_thread()) {
        // Inside a switch: counted, never journaled, never hung.
        journal::count_call(call);
        throw_if_scripted(call);
        return with_profile(classIndex_, [call](const KrSimProfile& p) { return p.fail[call]; });
    }
    std::string line = kCallNames[call];
    if (format[0] != 0) {
        // Sized to fit: createBuffers may list hundreds of channels.
        va_list list;
        va_start(list, format);
        va_list again;
        // vsnprintf uses up the list it is given, so the measuring pass and the writing pass need
        // one each.
        va_copy(again, list);
        const int length = std::vsnprintf(nullptr, 0, format, list);
        va_end(list);
        if (length > 0) {
            // One byte more than the text for the terminator that vsnprintf writes; the resize
            // below drops it again.
            std::string args(static_cast<std::size_t>(length) + 1, '\0');
            std::vsnprintf(args.data(), args.size(), format, again);
            args.resize(static_cast<std::size_t>(length));
            line += ' ';
            line += args;
        }
        va_end(again);
    }
    // Counted and journaled before any hang, so a test can see a call that has not come back yet.
    journal::count_call(call);
    journal::write(line);
    if (with_profile(classIndex_, [call](const KrSimProfile& p) { return p.hang[call]; }) != 0)
        hang_gate::wait(kCallNames[call]);
    const long delay = with_profile(classIndex_, [call](const KrSimProfile& p) { return p.delayMs[call]; });
    if (delay > 0) Sleep(static_cast<DWORD>(delay));
    throw_if_scripted(call);
    // Read after the hang: a test may rescript the fault while the call waits.
    return with_profile(classIndex_, [call](const KrSimProfile& p) { return p.fail[call]; });
}

// throwCalls holds one bit per call number: "start" has index 4 in kCallNames, so bit 4, value
// 0x10, makes it throw. The kind is copied out and raised after with_profile has returned.
void SimDriver::throw_if_scripted(KrSimCall call) {
    long kind = KRSIM_THROW_STD;
    const bool scripted = with_profile(classIndex_, [&](const KrSimProfile& p) {
        kind = p.throwKind;
        return ((p.throwCalls >> call) & 1u) != 0;
    });
    if (!scripted) return;
    raise_scripted(kind);
}

// Reports through `on` whether failing calls should spoil their out-parameters, and returns the
// byte to use. Only the low eight bits of the scripted value count: 0x1CD gives 0xCD.
unsigned char SimDriver::garbage_on_failure(bool& on) const {
    long byte = 0;
    on = with_profile(classIndex_, [&](const KrSimProfile& p) {
        byte = p.garbageByte;
        return p.failGarbage != 0;
    });
    return static_cast<unsigned char>(byte);
}

// --- IUnknown ---------------------------------------------------------------

HRESULT STDMETHODCALLTYPE SimDriver::QueryInterface(REFIID iid, void** object) {
    journal::write("QueryInterface iid=" + guid_text(iid));
    if (object == nullptr) return E_POINTER;
    const GUID own = KrSimClassGuid(classIndex_);
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, own)) {
        // Counted directly and not through AddRef, so the journal shows a QueryInterface line
        // without an AddRef line after it.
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

// Dropping the last reference deletes the object on the calling thread, after the scripted delay
// unless that is a switch thread. The returned count is a local, so it can still be read after the
// deletion.
ULONG STDMETHODCALLTYPE SimDriver::Release() {
    const ULONG refs = refs_.fetch_sub(1) - 1;
    journal::writef("Release refs=%lu", refs);
    if (refs == 0) {
        const long delay = with_profile(classIndex_, [](const KrSimProfile& p) { return p.delayReleaseMs; });
        if (delay > 0 && !on_switch_thread()) Sleep(static_cast<DWORD>(delay));
        // Read before the deletion, because classIndex_ is gone afterwards. The exception is
        // raised only after the object has been destroyed, so a throwing Release still frees it.
        long throwKind = -1;
        with_profile(classIndex_, [&](const KrSimProfile& p) {
            if ((p.throwCalls & KRSIM_THROW_RELEASE) != 0) throwKind = p.throwKind;
            return 0;
        });
        delete this;
        if (throwKind >= 0) raise_scripted(throwKind);
    }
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
    // The result is dropped since the call cannot report an error: a scripted failure code has no
    // effect here, while a hang, delay or throw still does. The same holds for getDriverVersion
    // and getErrorMessage.
    enter(KRSIM_CALL_GET_DRIVER_NAME, "");
    if (name == nullptr) return;
    with_profile(classIndex_, [name](const KrSimProfile& p) {
        write_name(name, p.driverName, p.driverNameBytes);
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
    // Copies the full size of errorText_ and not just up to the terminator, so the host's buffer
    // must have room for that many bytes.
    std::memcpy(string, errorText_, sizeof errorText_);
}

// --- Queries ------------------------------------------------------------------

ASIOError SimDriver::getChannels(long* numInputChannels, long* numOutputChannels) {
    if (const long fault = enter(KRSIM_CALL_GET_CHANNELS, "")) {
        bool on = false;
        const unsigned char byte = garbage_on_failure(on);
        if (on) scribble(byte, {{numInputChannels, sizeof(long)}, {numOutputChannels, sizeof(long)}});
        return fault;
    }
    if (numInputChannels == nullptr || numOutputChannels == nullptr) return ASE_InvalidParameter;
    // The raw counts change only what the host is told. getChannelInfo and createBuffers go on
    // checking against inputCount and outputCount: with a raw input count of 100 and a real one of
    // 2, input 5 is reported as existing and then refused.
    with_profile(classIndex_, [&](const KrSimProfile& p) {
        *numInputChannels = p.rawChannels != 0 ? p.rawInputCount : p.inputCount;
        *numOutputChannels = p.rawChannels != 0 ? p.rawOutputCount : p.outputCount;
        return 0;
    });
    return ASE_OK;
}

ASIOError SimDriver::getLatencies(long* inputLatency, long* outputLatency) {
    if (const long fault = enter(KRSIM_CALL_GET_LATENCIES, "")) {
        bool on = false;
        const unsigned char byte = garbage_on_failure(on);
        if (on) scribble(byte, {{inputLatency, sizeof(long)}, {outputLatency, sizeof(long)}});
        return fault;
    }
    if (inputLatency == nullptr || outputLatency == nullptr) return ASE_InvalidParameter;
    with_profile(classIndex_, [&](const KrSimProfile& p) {
        *inputLatency = p.inputLatency;
        *outputLatency = p.outputLatency;
        return 0;
    });
    return ASE_OK;
}

ASIOError SimDriver::getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) {
    if (const long fault = enter(KRSIM_CALL_GET_BUFFER_SIZE, "")) {
        bool on = false;
        const unsigned char byte = garbage_on_failure(on);
        if (on)
            scribble(byte, {{minSize, sizeof(long)}, {maxSize, sizeof(long)}, {preferredSize, sizeof(long)},
                            {granularity, sizeof(long)}});
        return fault;
    }
    if (minSize == nullptr || maxSize == nullptr || preferredSize == nullptr || granularity == nullptr)
        return ASE_InvalidParameter;
    // As with the channel counts, the raw values are only reported; buffer_size_allowed judges by
    // the real limits.
    with_profile(classIndex_, [&](const KrSimProfile& p) {
        const bool raw = p.rawBufferSize != 0;
        *minSize = raw ? p.rawBufferMin : p.bufferMin;
        *maxSize = raw ? p.rawBufferMax : p.bufferMax;
        *preferredSize = raw ? p.rawBufferPreferred : p.bufferPreferred;
        *granularity = raw ? p.rawBufferGranularity : p.bufferGranularity;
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
    if (const long fault = enter(KRSIM_CALL_GET_SAMPLE_RATE, "")) {
        bool on = false;
        const unsigned char byte = garbage_on_failure(on);
        if (on) scribble(byte, {{sampleRate, sizeof(ASIOSampleRate)}});
        return fault;
    }
    if (sampleRate == nullptr) return ASE_InvalidParameter;
    double raw = 0;
    // A scripted raw rate hides the current one from the host but leaves sampleRate_ as it is.
    const bool lie = with_profile(classIndex_, [&](const KrSimProfile& p) {
        raw = p.rawRate;
        return p.rawSampleRate != 0;
    });
    std::lock_guard<std::mutex> guard(state_);
    *sampleRate = lie ? raw : sampleRate_.load();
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
    if (const long fault = enter(KRSIM_CALL_GET_CLOCK_SOURCES, "")) {
        bool on = false;
        const unsigned char byte = garbage_on_failure(on);
        // *numSources is the capacity of the host's array on entry. It has to be looked at here,
        // before the next line overwrites it with garbage.
        if (on && numSources != nullptr && *numSources >= 1) scribble(byte, {{clocks, sizeof(ASIOClockSource)}});
        if (on) scribble(byte, {{numSources, sizeof(long)}});
        return fault;
    }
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
    // 0 is the index of the single source that getClockSources lists.
    return reference == 0 ? ASE_OK : ASE_InvalidMode;
}

ASIOError SimDriver::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
    if (const long fault = enter(KRSIM_CALL_GET_SAMPLE_POSITION, "")) {
        bool on = false;
        const unsigned char byte = garbage_on_failure(on);
        if (on) scribble(byte, {{sPos, sizeof(ASIOSamples)}, {tStamp, sizeof(ASIOTimeStamp)}});
        return fault;
    }
    if (sPos == nullptr || tStamp == nullptr) return ASE_InvalidParameter;
    // The position counts as not present while timeInvalid_ is set, even though the stored values
    // exist.
    if (timeInvalid_.load()) return ASE_NotPresent;
    // The latest switch's block and when it was handed over.
    const unsigned long long position = static_cast<unsigned long long>(blockPosition_.load());
    const unsigned long long time = blockTime_.load();
    // ASIO passes 64-bit values as two 32-bit halves: position 4294967301, which is 2^32 + 5,
    // becomes hi = 1 and lo = 5.
    sPos->hi = static_cast<unsigned long>(position >> 32);
    sPos->lo = static_cast<unsigned long>(position & 0xFFFFFFFFull);
    tStamp->hi = static_cast<unsigned long>(time >> 32);
    tStamp->lo = static_cast<unsigned long>(time & 0xFFFFFFFFull);
    return ASE_OK;
}

ASIOError SimDriver::getChannelInfo(ASIOChannelInfo* info) {
    // channel and isInput are inputs inside the host's structure, so a null pointer needs its own
    // journal text before anything is read through it.
    const long fault = info == nullptr ? enter(KRSIM_CALL_GET_CHANNEL_INFO, "info=null")
                                       : enter(KRSIM_CALL_GET_CHANNEL_INFO, "channel=%ld isInput=%ld",
                                               info->channel, info->isInput);
    if (fault != 0) {
        bool on = false;
        const unsigned char byte = garbage_on_failure(on);
        if (on && info != nullptr)
            scribble(byte, {{&info->isActive, sizeof info->isActive},
                            {&info->channelGroup, sizeof info->channelGroup},
                            {&info->type, sizeof info->type},
                            {info->name, KRSIM_NAME_BYTES}});
        return fault;
    }
    if (info == nullptr) return ASE_InvalidParameter;
    const bool isInput = info->isInput != 0;
    const long channel = info->channel;
    KrSimChannel found{};
    long nameBytes = 0;
    const bool valid = with_profile(classIndex_, [&](const KrSimProfile& p) {
        const long count = isInput ? p.inputCount : p.outputCount;
        if (channel < 0 || channel >= count) return false;
        found = isInput ? p.inputs[channel] : p.outputs[channel];
        nameBytes = p.channelNameBytes;
        return true;
    });
    if (!valid) return ASE_InvalidParameter;
    std::lock_guard<std::mutex> guard(state_);
    // Active means that the channel has a buffer at present, so the answer changes with
    // createBuffers and disposeBuffers. The lookup needs state_ because those replace buffers_
    // under it.
    info->isActive = buffers_.has(isInput, channel) ? 1 : 0;
    info->channelGroup = found.group;
    info->type = found.type;
    write_name(info->name, found.name, nameBytes);  // the standard 32 bytes unless scripted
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

// Checks everything before changing any state, then swaps in the new buffers under the locks, and
// asks the host its questions once the locks are free. A second call without disposeBuffers in
// between gives ASE_InvalidMode. The host's callbacks structure is kept by pointer and must stay
// valid until disposeBuffers.
ASIOError SimDriver::createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                   ASIOCallbacks* callbacks) {
    // The descriptors are read only when the count is plausible for this class.
    const long capacity = with_profile(classIndex_, [](const KrSimProfile& p) { return p.inputCount + p.outputCount; });
    // With two inputs and two outputs the capacity is 4, so a count of 5 leaves the array unread
    // and is journaled as "?". The scripted fault is still applied to such a call before it is
    // refused.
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
                                 bufferSize, channels.c_str())) {
        bool on = false;
        const unsigned char byte = garbage_on_failure(on);
        if (on && readable)
            for (long i = 0; i < numChannels; ++i) scribble(byte, {{bufferInfos[i].buffers, sizeof bufferInfos[i].buffers}});
        return fault;
    }
    if (!readable || callbacks == nullptr) return ASE_InvalidParameter;

    std::vector<long> types(static_cast<std::size_t>(numChannels));
    const bool channelsValid = with_profile(classIndex_, [&](const KrSimProfile& p) {
        for (long i = 0; i < numChannels; ++i) {
            const bool isInput = bufferInfos[i].isInput != 0;
            const long channel = bufferInfos[i].channelNum;
            if (channel < 0 || channel >= (isInput ? p.inputCount : p.outputCount)) return false;
            // A channel may appear once per direction: input 0 and output 0 can go together, input
            // 0 twice cannot. isInput is compared as a truth value, because hosts may pass any
            // nonzero number.
            for (long j = 0; j < i; ++j)
                if ((bufferInfos[j].isInput != 0) == isInput && bufferInfos[j].channelNum == channel) return false;
            types[static_cast<std::size_t>(i)] = isInput ? p.inputs[channel].type : p.outputs[channel].type;
        }
        return true;
    });
    if (!channelsValid) return ASE_InvalidParameter;
    if (!buffer_size_allowed(bufferSize)) return ASE_InvalidMode;

    // Copied out in one go, so that the allocation and the host's answers happen outside
    // with_profile, and a profile set meanwhile does not mix into this call.
    struct Setup {
        long nullChannel, nullMask, historyBlocks, switchCall, questionCount;
        KrSimQuestion questions[KRSIM_MAX_QUESTIONS];
    } setup{};
    with_profile(classIndex_, [&](const KrSimProfile& p) {
        setup.nullChannel = p.nullHalfChannel;
        setup.nullMask = p.nullHalfMask;
        setup.historyBlocks = p.historyBlocks;
        setup.switchCall = p.switchCall;
        setup.questionCount = p.createQuestionCount;
        std::memcpy(setup.questions, p.createQuestions, sizeof setup.questions);
        return 0;
    });
    {
        // A clock left running by a lazy stop ends before new halves exist,
        // and so does the thread of an explicit step (a stale one may run
        // after disposeBuffers): switch threads read the halves unlocked.
        // threads_ stays held, so that no step starts a thread meanwhile.
        std::lock_guard<std::mutex> threads(threads_);
        reap_clock();
        finish_steps();
        std::lock_guard<std::mutex> guard(state_);
        if (!buffers_.empty()) return ASE_InvalidMode;
        try {
            buffers_.allocate(bufferInfos, numChannels, bufferSize, types.data());
            signals_.assign(static_cast<std::size_t>(numChannels), KrSimSignal{});
            std::lock_guard<std::mutex> history(historyLock_);
            history_.allocate(buffers_, setup.historyBlocks);
        } catch (const std::bad_alloc&) {
            buffers_.clear();
            return ASE_NoMemory;
        }
        // The null scripting goes to publish and not to allocate: it concerns the pointers handed
        // to the host.
        buffers_.publish(bufferInfos, numChannels, setup.nullChannel, setup.nullMask);
        callbacks_ = callbacks;
        // A copy of the structure itself, which remains after disposeBuffers has set callbacks_ to
        // null.
        lastCallbacks_ = *callbacks;
        hadBuffers_ = true;
        frames_ = bufferSize;
        reset_run();
    }
    // The questions go to the host on its own thread, with no lock held: its
    // answers may call the driver again.
    ask(setup.questions, setup.questionCount, callbacks);
    if (setup.switchCall == KRSIM_SWITCH_ASK) {
        const KrSimQuestion supported = {kAsioSelectorSupported, kAsioSupportsTimeInfo};
        const KrSimQuestion timeInfo = {kAsioSupportsTimeInfo, 0};
        // Both answers must be exactly 1. If the host does not support the selector, the second
        // question is not asked and the time info stays off.
        useTimeInfo_ = ask(&supported, 1, callbacks) == 1 && ask(&timeInfo, 1, callbacks) == 1;
    } else {
        useTimeInfo_ = true;
    }
    return ASE_OK;
}

bool SimDriver::lazy_stop() {
    return with_profile(classIndex_, [](const KrSimProfile& p) { return p.lazyStop != 0; });
}

// Joins a clock that was told to stop but not waited for. The caller holds threads_. A thread
// cannot join itself, hence the id check. The retired halves are freed only when no clock thread
// is left that might still read them.
void SimDriver::reap_clock() {
    if (clock_.joinable() && !running_ && clock_.get_id() != std::this_thread::get_id()) clock_.join();
    if (!clock_.joinable()) retired_.clear();
}

// Ends the switch threads first and then drops the buffers. The threads are ended even if it turns
// out that there are no buffers and ASE_InvalidMode is returned.
ASIOError SimDriver::disposeBuffers() {
    if (const long fault = enter(KRSIM_CALL_DISPOSE_BUFFERS, "")) return fault;
    std::lock_guard<std::mutex> threads(threads_);
    if (lazy_stop() && clock_.joinable()) {
        // Told to end, not waited for: its halves stay until it has.
        {
            std::lock_guard<std::mutex> clock(clockLock_);
            clockStop_ = true;
        }
        SetEvent(wake_);
        running_ = false;
        end_one_shot();
        std::lock_guard<std::mutex> guard(state_);
        if (buffers_.empty()) return ASE_InvalidMode;
        // The old clock may be in the middle of a switch, so its halves are moved aside and not
        // freed. reap_clock, start, a non-lazy disposeBuffers or the destructor frees them later.
        retired_ = std::move(buffers_);
        // A moved-from object need not be empty, and the empty() checks elsewhere depend on it
        // being so.
        buffers_.clear();
        callbacks_ = nullptr;
        frames_ = 0;
        return ASE_OK;
    }
    // No switch may be running once the buffers go.
    end_clock();
    end_one_shot();
    retired_.clear();
    std::lock_guard<std::mutex> guard(state_);
    if (buffers_.empty()) return ASE_InvalidMode;
    buffers_.clear();
    callbacks_ = nullptr;
    frames_ = 0;
    return ASE_OK;
}

// Needs buffers, and gives ASE_OK without doing anything if the clock already runs. The order is
// questions, any scripted switches made inside the call, then the clock thread. The host can call
// the driver during the first two, so the state is checked again after each of them.
ASIOError SimDriver::start() {
    if (const long fault = enter(KRSIM_CALL_START, "")) return fault;
    ASIOCallbacks* callbacks = nullptr;
    {
        std::lock_guard<std::mutex> guard(state_);
        if (buffers_.empty()) return ASE_InvalidMode;
        // Taken under state_ and used after it is released, because ask must not hold a lock while
        // the host answers.
        callbacks = callbacks_;
    }
    if (running_) return ASE_OK;
    struct Questions {
        long count;
        KrSimQuestion list[KRSIM_MAX_QUESTIONS];
    } questions{};
    with_profile(classIndex_, [&](const KrSimProfile& p) {
        questions.count = p.startQuestionCount;
        std::memcpy(questions.list, p.startQuestions, sizeof questions.list);
        return 0;
    });
    ask(questions.list, questions.count, callbacks);
    const long inStart = with_profile(classIndex_, [](const KrSimProfile& p) { return p.switchesInStart; });

    std::unique_lock<std::mutex> threads(threads_);
    // Another thread may have started the clock, or the object may have begun to go, while the
    // host was answering.
    if (dying_ || running_) return ASE_OK;
    // An explicit step before start finishes first; a clock told to end from
    // inside its own switch has ended by now or ends after that switch.
    finish_steps();
    // An old clock has to be joined before clock_ is assigned below: assigning to a std::thread
    // that is still joinable terminates the program. Once it has ended, nothing reads the retired
    // halves any more.
    if (clock_.joinable()) clock_.join();
    retired_.clear();
    {
        std::lock_guard<std::mutex> guard(state_);
        // The host may have disposed of the buffers while it was being asked.
        if (buffers_.empty()) return ASE_InvalidMode;
        reset_run();
    }
    if (inStart > 0) {
        // Made with no lock held: the host's callback may call the driver.
        threads.unlock();
        switches_in_start(inStart);
        threads.lock();
        // threads_ was free during those switches, so the earlier checks no longer count and are
        // repeated.
        if (dying_ || running_) return ASE_OK;
        std::lock_guard<std::mutex> guard(state_);
        if (buffers_.empty()) return ASE_InvalidMode;
    }
    {
        std::lock_guard<std::mutex> clock(clockLock_);
        // Cleared before the thread exists; otherwise the new clock could find the previous stop
        // request and end at once.
        clockStop_ = false;
    }
    try {
        clock_ = std::thread(&SimDriver::clock_main, this);
    } catch (const std::system_error&) {
        return ASE_HWMalfunction;
    }
    running_ = true;
    return ASE_OK;
}

// Ends the clock but keeps the buffers, so start can follow directly. How long it waits depends on
// the caller and the profile: not at all on a switch thread or with a lazy stop, otherwise until
// end_clock returns.
ASIOError SimDriver::stop() {
    if (const long fault = enter(KRSIM_CALL_STOP, "")) return fault;
    // This path must not take threads_: another thread may hold it while joining the very thread
    // that is running here, and the two would wait for each other for good.
    if (on_switch_thread()) {
        // The host stops from inside a switch: the clock ends after it.
        {
            std::lock_guard<std::mutex> clock(clockLock_);
            clockStop_ = true;
        }
        running_ = false;
        return ASE_OK;
    }
    std::lock_guard<std::mutex> threads(threads_);
    if (lazy_stop()) {
        // Told to end; a switch in progress goes on after this returns.
        {
            std::lock_guard<std::mutex> clock(clockLock_);
            clockStop_ = true;
        }
        SetEvent(wake_);
        // The thread object stays joinable; the next start or createBuffers joins it.
        running_ = false;
        return ASE_OK;
    }
    end_clock();
    return ASE_OK;
}

ASIOError SimDriver::outputReady() {
    // Counted before enter, so that a scripted throw or failure does not hide the host's call.
    // Relaxed order is enough for a plain counter that publishes no other data.
    if (on_switch_thread()) outputReadyInSwitch_.fetch_add(1, std::memory_order_relaxed);
    if (const long fault = enter(KRSIM_CALL_OUTPUT_READY, "")) return fault;
    const bool supported = with_profile(classIndex_, [](const KrSimProfile& p) { return p.outputReadySupported != 0; });
    return supported ? ASE_OK : ASE_NotPresent;
}

// Sends the questions in order and returns the answer to the last one, or 0 if there are none or
// the host has no asioMessage. Must be called without threads_ or state_ held, since the host may
// call the driver from its handler.
long SimDriver::ask(const KrSimQuestion* questions, long count, ASIOCallbacks* callbacks) {
    long answer = 0;
    for (long i = 0; i < count; ++i) {
        const KrSimQuestion& q = questions[i];
        if (callbacks == nullptr || callbacks->asioMessage == nullptr) {
            journal::writef("asioMessage selector=%ld value=%ld answer=none", q.selector, q.value);
            answer = 0;
            continue;
        }
        answer = callbacks->asioMessage(q.selector, q.value, nullptr, nullptr);
        journal::writef("asioMessage selector=%ld value=%ld answer=%ld", q.selector, q.value, answer);
    }
    return answer;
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
