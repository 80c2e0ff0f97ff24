/*
 * Keeps one settings profile per class in a single store guarded by profile_lock(). Defaults with
 * the registry's values laid over them fill the store on first use and on reload, while a reset
 * goes back to the defaults alone. A profile passed in by a caller replaces the stored one only
 * after its checks pass. get_profile copies under the lock, whereas stored_profile returns a
 * reference without locking, so its caller must hold the lock while reading.
 */
#include "profiles.h"

#include <cstdio>
#include <cstring>

#include "asio/asio.h"
#include "registry_profile.h"

namespace krsim {
namespace {

void registry_profile(int classIndex, KrSimProfile& out) {
    default_profile(classIndex, out);
    apply_registry_profile(classIndex, out);
}

// Built on first use, never while the module loads (the overlay reads the
// registry, which must not happen under the loader lock).
struct Store {
    Store() {
        for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) registry_profile(index, profiles[index]);
    }
    KrSimProfile profiles[KRSIM_CLASS_COUNT];
};

Store& store() {
    static Store instance;
    return instance;
}

// Both ends are allowed.
bool in_range(long value, long low, long high) { return value >= low && value <= high; }

bool stream_faults_valid(const KrSimProfile& p) {
    if (!in_range(p.positionFault, KRSIM_POSITION_NONE, KRSIM_POSITION_REPEAT)) return false;
    if (p.positionFaultSwitch < 0 || p.requestSwitch < 0 || p.stallAfter < 0) return false;
    // Zero passes the check above, but these two kinds need a switch number, counted from 1.
    if ((p.positionFault == KRSIM_POSITION_ADVANCE || p.positionFault == KRSIM_POSITION_REPEAT) &&
        p.positionFaultSwitch < 1)
        return false;
    if (p.positionFault == KRSIM_POSITION_ADVANCE && p.positionFrames < 0) return false;
    if (!in_range(p.requestCount, 0, KRSIM_MAX_QUESTIONS)) return false;
    if (!in_range(p.stallResumeMs, 0, KRSIM_MAX_DELAY_MS)) return false;
    if (!in_range(p.delayCreateMs, 0, KRSIM_MAX_DELAY_MS) || !in_range(p.delayReleaseMs, 0, KRSIM_MAX_DELAY_MS))
        return false;
    for (const long delay : p.delayMs)
        if (!in_range(delay, 0, KRSIM_MAX_DELAY_MS)) return false;
    return true;
}

bool hostile_fields_valid(const KrSimProfile& p) {
    if (!in_range(p.garbageByte, 0, 255)) return false;
    if (!in_range(p.driverNameBytes, 0, KRSIM_MAX_DRIVER_NAME_BYTES)) return false;
    if (!in_range(p.channelNameBytes, 0, KRSIM_MAX_CHANNEL_NAME_BYTES)) return false;
    if (!in_range(p.switchesInStart, 0, KRSIM_MAX_START_SWITCHES)) return false;
    if (!in_range(p.throwKind, KRSIM_THROW_STD, KRSIM_THROW_HANDLED)) return false;
    if (p.timeInvalidEvery < 0 || p.timePauseSwitch < 0 || p.timePauseCount < 0) return false;
    if (!in_range(p.timePauseMs, 0, KRSIM_MAX_DELAY_MS) || !in_range(p.timeJitterUs, 0, 1000000)) return false;
    // Loading a word with reserved bits set would fault the switch thread.
    if (p.switchFloatState > 0xFFFF) return false;
    // Apart from the create and release flags, only the lowest KRSIM_CALL_COUNT bits may be set.
    // With a count of 20, bit 19 would pass and bit 20 would be refused.
    return ((p.throwCalls & ~(KRSIM_THROW_CREATE | KRSIM_THROW_RELEASE)) >> KRSIM_CALL_COUNT) == 0;
}

bool capture_fields_valid(const KrSimProfile& p) {
    if (!in_range(p.clockMode, KRSIM_CLOCK_STEPPED, KRSIM_CLOCK_FREE)) return false;
    if (!in_range(p.switchCall, KRSIM_SWITCH_TIME_INFO, KRSIM_SWITCH_ASK)) return false;
    if (p.freeRunLimit < 0 || !in_range(p.nullHalfMask, 0, 3)) return false;
    if (!in_range(p.historyBlocks, 0, KRSIM_MAX_HISTORY)) return false;
    if (!in_range(p.createQuestionCount, 0, KRSIM_MAX_QUESTIONS)) return false;
    if (!in_range(p.startQuestionCount, 0, KRSIM_MAX_QUESTIONS)) return false;
    for (const KrSimSignal& signal : p.signals) {
        if (!in_range(signal.kind, KRSIM_SIGNAL_SILENCE, KRSIM_SIGNAL_BYTES)) return false;
        // The generator formula takes the byte position modulo patternLength, so a length of zero
        // would divide by zero. Other kinds may carry any length.
        if (signal.kind == KRSIM_SIGNAL_BYTES && !in_range(signal.patternLength, 1, KRSIM_PATTERN_BYTES)) return false;
    }
    return stream_faults_valid(p) && hostile_fields_valid(p);
}

}  // namespace

void default_profile(int classIndex, KrSimProfile& p) {
    std::memset(&p, 0, sizeof p);
    p.structSize = sizeof(KrSimProfile);

    const wchar_t* name = KrSimClassName(classIndex);
    // Stops one element early so that the zero from the memset ends the name. Each wide character
    // is narrowed by a plain cast, so only ASCII names survive intact, and a null name leaves an
    // empty string.
    for (std::size_t i = 0; name != nullptr && name[i] != 0 && i + 1 < sizeof p.driverName; ++i)
        p.driverName[i] = static_cast<char>(name[i]);
    p.driverVersion = 1;

    // Every slot gets a usable channel, so a test only raises the counts.
    p.inputCount = 2;
    p.outputCount = 2;
    for (int channel = 0; channel < KRSIM_MAX_CHANNELS; ++channel) {
        // The rest of each name stays zero from the memset above.
        p.inputs[channel].type = krasio::ASIOSTInt32LSB;
        p.inputs[channel].group = 0;
        std::snprintf(p.inputs[channel].name, sizeof p.inputs[channel].name, "In %d", channel + 1);
        p.outputs[channel].type = krasio::ASIOSTInt32LSB;
        p.outputs[channel].group = 0;
        std::snprintf(p.outputs[channel].name, sizeof p.outputs[channel].name, "Out %d", channel + 1);
    }

    p.rateCount = 3;
    p.rates[0] = 44100;
    p.rates[1] = 48000;
    p.rates[2] = 96000;
    p.initialRate = 44100;

    p.bufferMin = 64;
    p.bufferMax = 2048;
    p.bufferPreferred = 256;
    // In ASIO a granularity of -1 means power-of-two sizes, here 64, 128 and so on up to 2048,
    // which includes the preferred 256.
    p.bufferGranularity = -1;

    p.inputLatency = 256;
    p.outputLatency = 256;
    p.outputReadySupported = 1;

    // Must follow the loop that fills driverName, or the message would start with an empty name.
    std::snprintf(p.initError, sizeof p.initError, "%s: init failed", p.driverName);

    p.clockMode = KRSIM_CLOCK_STEPPED;
    p.switchCall = KRSIM_SWITCH_TIME_INFO;
    p.nullHalfChannel = -1;
    for (int channel = 0; channel < KRSIM_MAX_CHANNELS; ++channel) {
        KrSimSignal& signal = p.signals[channel];
        signal.kind = KRSIM_SIGNAL_SINE;
        signal.amplitude = 0.5;
        // Neighbouring channels differ in pitch: channel 0 gets 440 Hz, channel 7 gets 1210 Hz,
        // and channel 8 starts again at 440 Hz.
        signal.frequency = 440.0 + 110.0 * (channel % 8);
        // Unused by a sine, but it lets a test change only the kind to KRSIM_SIGNAL_BYTES and
        // still pass validation.
        signal.patternLength = 1;
    }
}

// Returns false and leaves the stored profile untouched when a check fails. The size is compared
// first, since a caller built with another layout would make the other fields meaningless.
// classIndex is used directly as an array index, so it must be from 0 to KRSIM_CLASS_COUNT - 1.
bool set_profile(int classIndex, const KrSimProfile& profile) {
    if (profile.structSize != sizeof(KrSimProfile)) return false;
    if (profile.inputCount < 0 || profile.inputCount > KRSIM_MAX_CHANNELS) return false;
    if (profile.outputCount < 0 || profile.outputCount > KRSIM_MAX_CHANNELS) return false;
    if (profile.rateCount < 0 || profile.rateCount > KRSIM_MAX_RATES) return false;
    if (!capture_fields_valid(profile)) return false;
    std::lock_guard<std::mutex> guard(profile_lock());
    store().profiles[classIndex] = profile;
    return true;
}

void get_profile(int classIndex, KrSimProfile& out) {
    std::lock_guard<std::mutex> guard(profile_lock());
    out = store().profiles[classIndex];
}

void reset_profiles() {
    std::lock_guard<std::mutex> guard(profile_lock());
    for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) default_profile(index, store().profiles[index]);
}

void reload_registry_profiles() {
    KrSimProfile fresh[KRSIM_CLASS_COUNT];  // read outside the lock
    for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) registry_profile(index, fresh[index]);
    std::lock_guard<std::mutex> guard(profile_lock());
    // All classes are replaced under one lock, so a reader holding it never sees a mix of old and
    // reloaded profiles.
    for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) store().profiles[index] = fresh[index];
}

std::mutex& profile_lock() {
    static std::mutex lock;
    return lock;
}

const KrSimProfile& stored_profile(int classIndex) { return store().profiles[classIndex]; }

}  // namespace krsim
