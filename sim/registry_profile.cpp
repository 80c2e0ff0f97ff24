#include "registry_profile.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "asio/asio.h"
#include "asio/sample_types.h"

namespace krsim {
namespace {

// Longest string value read, in characters: far more than any list the
// profile can hold, and small enough that a corrupt value costs nothing.
constexpr DWORD kMaxChars = 255;
constexpr double kMaxRate = 10000000.0;

bool read_string(HKEY key, const wchar_t* name, std::wstring& out) {
    wchar_t text[kMaxChars + 1] = {};
    DWORD bytes = kMaxChars * sizeof(wchar_t);  // leaves room for the terminator
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS)
        return false;  // also ERROR_MORE_DATA: a value this long is not ours
    if (type != REG_SZ) return false;
    text[bytes / sizeof(wchar_t)] = 0;  // stored with or without a terminator
    out = text;
    return true;
}

bool read_dword(HKEY key, const wchar_t* name, DWORD& out) {
    DWORD value = 0;
    DWORD bytes = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS)
        return false;
    if (type != REG_DWORD || bytes != sizeof value) return false;
    out = value;
    return true;
}

std::wstring trimmed(const std::wstring& text) {
    const std::size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return std::wstring();
    const std::size_t last = text.find_last_not_of(L" \t");
    return text.substr(first, last - first + 1);
}

// Comma-separated items, each trimmed; empty items are kept (and refused
// by whoever parses them).
std::vector<std::wstring> items(const std::wstring& text) {
    std::vector<std::wstring> out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = text.find(L',', begin);
        out.push_back(trimmed(text.substr(begin, comma == std::wstring::npos ? std::wstring::npos : comma - begin)));
        if (comma == std::wstring::npos) return out;
        begin = comma + 1;
    }
}

// A plain decimal number, digits with an optional fraction: "48000", "997.5".
bool parse_number(const std::wstring& text, double& out) {
    double value = 0;
    std::size_t i = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, digits = true) value = value * 10 + (text[i] - L'0');
    if (i < text.size() && text[i] == L'.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, digits = true, scale /= 10)
            value += (text[i] - L'0') * scale;
    }
    if (!digits || i != text.size() || !std::isfinite(value)) return false;
    out = value;
    return true;
}

// Positive numbers up to `high`, at most `limit` of them; false (nothing
// taken) when any item is not one.
bool parse_list(const std::wstring& text, std::size_t limit, double high, std::vector<double>& out) {
    std::vector<double> values;
    for (const std::wstring& item : items(text)) {
        double value = 0;
        if (!parse_number(item, value) || value <= 0 || value > high || values.size() == limit) return false;
        values.push_back(value);
    }
    out = values;
    return true;
}

bool parse_clock(const std::wstring& text, long& mode) {
    const std::wstring word = trimmed(text);
    if (lstrcmpiW(word.c_str(), L"stepped") == 0) mode = KRSIM_CLOCK_STEPPED;
    else if (lstrcmpiW(word.c_str(), L"paced") == 0) mode = KRSIM_CLOCK_PACED;
    else if (lstrcmpiW(word.c_str(), L"free") == 0) mode = KRSIM_CLOCK_FREE;
    else return false;
    return true;
}

// A decimal integer with an optional leading '-' (when allowed), within
// [low, high].
bool parse_integer(const std::wstring& text, long long low, long long high, long long& out) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == L'-';
    if (negative) i = 1;
    if (i == text.size() || text.size() - i > 12) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        value = value * 10 + (text[i] - L'0');
    }
    if (negative) value = -value;
    if (value < low || value > high) return false;
    out = value;
    return true;
}

// "name=value" split at the first '='; value empty (and hasValue false)
// when there is none.
void split_pair(const std::wstring& item, std::wstring& name, std::wstring& value, bool& hasValue) {
    const std::size_t equals = item.find(L'=');
    hasValue = equals != std::wstring::npos;
    name = trimmed(item.substr(0, equals));
    value = hasValue ? trimmed(item.substr(equals + 1)) : std::wstring();
}

// "shift,N,F", "advance,N,F" or "repeat,N".
bool parse_position_fault(const std::wstring& text, KrSimProfile& p) {
    const std::vector<std::wstring> parts = items(text);
    long kind = KRSIM_POSITION_NONE;
    std::size_t expected = 3;
    if (!parts.empty() && lstrcmpiW(parts[0].c_str(), L"shift") == 0) kind = KRSIM_POSITION_SHIFT;
    else if (!parts.empty() && lstrcmpiW(parts[0].c_str(), L"advance") == 0) kind = KRSIM_POSITION_ADVANCE;
    else if (!parts.empty() && lstrcmpiW(parts[0].c_str(), L"repeat") == 0) kind = KRSIM_POSITION_REPEAT, expected = 2;
    else return false;
    if (parts.size() != expected) return false;
    long long at = 0;
    long long frames = 0;
    if (!parse_integer(parts[1], kind == KRSIM_POSITION_SHIFT ? 0 : 1, 0x7FFFFFFF, at)) return false;
    if (expected == 3 && !parse_integer(parts[2], kind == KRSIM_POSITION_SHIFT ? -0x7FFFFFFFLL : 0, 0x7FFFFFFF, frames))
        return false;
    p.positionFault = kind;
    p.positionFaultSwitch = static_cast<long>(at);
    p.positionFrames = static_cast<long>(frames);
    return true;
}

// "reset,resync,latencies,buffersize=V,S,S=V,rate=R".
bool parse_requests(const std::wstring& text, KrSimProfile& p) {
    KrSimQuestion list[KRSIM_MAX_QUESTIONS] = {};
    long count = 0;
    double rate = 0;
    for (const std::wstring& item : items(text)) {
        std::wstring name, value;
        bool hasValue = false;
        split_pair(item, name, value, hasValue);
        if (lstrcmpiW(name.c_str(), L"rate") == 0) {
            if (!hasValue || !parse_number(value, rate) || !(rate > 0)) return false;
            continue;
        }
        KrSimQuestion q = {0, 0};
        long long number = 0;
        if (lstrcmpiW(name.c_str(), L"reset") == 0 && !hasValue) q.selector = krasio::kAsioResetRequest;
        else if (lstrcmpiW(name.c_str(), L"resync") == 0 && !hasValue) q.selector = krasio::kAsioResyncRequest;
        else if (lstrcmpiW(name.c_str(), L"latencies") == 0 && !hasValue) q.selector = krasio::kAsioLatenciesChanged;
        else if (lstrcmpiW(name.c_str(), L"buffersize") == 0 && hasValue) q.selector = krasio::kAsioBufferSizeChange;
        else if (parse_integer(name, -0x7FFFFFFFLL, 0x7FFFFFFF, number)) q.selector = static_cast<long>(number);
        else return false;
        if (hasValue) {
            if (!parse_integer(value, -0x7FFFFFFFLL, 0x7FFFFFFF, number)) return false;
            q.value = static_cast<long>(number);
        }
        if (count == KRSIM_MAX_QUESTIONS) return false;
        list[count++] = q;
    }
    std::memcpy(p.requests, list, sizeof list);
    p.requestCount = count;
    p.rateChange = rate;
    return true;
}

// The journal's names of the calls, in KrSimCall order.
const wchar_t* const kCallNames[KRSIM_CALL_COUNT] = {
    L"init",          L"getDriverName", L"getDriverVersion", L"getErrorMessage", L"start",
    L"stop",          L"getChannels",   L"getLatencies",     L"getBufferSize",   L"canSampleRate",
    L"getSampleRate", L"setSampleRate", L"getClockSources",  L"setClockSource",  L"getSamplePosition",
    L"getChannelInfo", L"createBuffers", L"disposeBuffers",  L"controlPanel",    L"future",
    L"outputReady"};

// "create" or call names, comma-separated; false (nothing taken) when any
// name is unknown.
bool parse_hangs(const std::wstring& text, long (&hang)[KRSIM_CALL_COUNT], long& onCreate) {
    long calls[KRSIM_CALL_COUNT] = {};
    long create = 0;
    for (const std::wstring& item : items(text)) {
        if (lstrcmpiW(item.c_str(), L"create") == 0) {
            create = 1;
            continue;
        }
        int found = -1;
        for (int call = 0; call < KRSIM_CALL_COUNT && found < 0; ++call)
            if (lstrcmpiW(item.c_str(), kCallNames[call]) == 0) found = call;
        if (found < 0) return false;
        calls[found] = 1;
    }
    std::memcpy(hang, calls, sizeof calls);
    onCreate = create;
    return true;
}

// "create=ms,release=ms,<call>=ms", comma-separated; false (nothing taken)
// when any item does not parse.
bool parse_delays(const std::wstring& text, KrSimProfile& p) {
    long calls[KRSIM_CALL_COUNT] = {};
    long create = 0;
    long release = 0;
    for (const std::wstring& item : items(text)) {
        std::wstring name, value;
        bool hasValue = false;
        split_pair(item, name, value, hasValue);
        long long ms = 0;
        if (!hasValue || !parse_integer(value, 0, KRSIM_MAX_DELAY_MS, ms)) return false;
        if (lstrcmpiW(name.c_str(), L"create") == 0) {
            create = static_cast<long>(ms);
            continue;
        }
        if (lstrcmpiW(name.c_str(), L"release") == 0) {
            release = static_cast<long>(ms);
            continue;
        }
        int found = -1;
        for (int call = 0; call < KRSIM_CALL_COUNT && found < 0; ++call)
            if (lstrcmpiW(name.c_str(), kCallNames[call]) == 0) found = call;
        if (found < 0) return false;
        calls[found] = static_cast<long>(ms);
    }
    std::memcpy(p.delayMs, calls, sizeof calls);
    p.delayCreateMs = create;
    p.delayReleaseMs = release;
    return true;
}

// The sample types of the driver interface, by code and by the name a
// ChannelTypes item may use instead.
struct SampleTypeName {
    long code;
    const wchar_t* name;
};
const SampleTypeName kSampleTypes[] = {
    {krasio::ASIOSTInt16MSB, L"Int16MSB"},       {krasio::ASIOSTInt24MSB, L"Int24MSB"},
    {krasio::ASIOSTInt32MSB, L"Int32MSB"},       {krasio::ASIOSTFloat32MSB, L"Float32MSB"},
    {krasio::ASIOSTFloat64MSB, L"Float64MSB"},   {krasio::ASIOSTInt32MSB16, L"Int32MSB16"},
    {krasio::ASIOSTInt32MSB18, L"Int32MSB18"},   {krasio::ASIOSTInt32MSB20, L"Int32MSB20"},
    {krasio::ASIOSTInt32MSB24, L"Int32MSB24"},   {krasio::ASIOSTInt16LSB, L"Int16LSB"},
    {krasio::ASIOSTInt24LSB, L"Int24LSB"},       {krasio::ASIOSTInt32LSB, L"Int32LSB"},
    {krasio::ASIOSTFloat32LSB, L"Float32LSB"},   {krasio::ASIOSTFloat64LSB, L"Float64LSB"},
    {krasio::ASIOSTInt32LSB16, L"Int32LSB16"},   {krasio::ASIOSTInt32LSB18, L"Int32LSB18"},
    {krasio::ASIOSTInt32LSB20, L"Int32LSB20"},   {krasio::ASIOSTInt32LSB24, L"Int32LSB24"},
    {krasio::ASIOSTDSDInt8LSB1, L"DSDInt8LSB1"}, {krasio::ASIOSTDSDInt8MSB1, L"DSDInt8MSB1"},
    {krasio::ASIOSTDSDInt8NER8, L"DSDInt8NER8"},
};

bool known_sample_type(DWORD code) {
    for (const SampleTypeName& type : kSampleTypes)
        if (static_cast<DWORD>(type.code) == code) return true;
    return false;
}

// A ChannelTypes item: a known code ("17") or its name ("Int24LSB", any case).
bool parse_sample_type(const std::wstring& item, long& out) {
    long long code = 0;
    if (parse_integer(item, 0, 0xFFFFFFFFLL, code)) {
        if (!known_sample_type(static_cast<DWORD>(code))) return false;
        out = static_cast<long>(code);
        return true;
    }
    for (const SampleTypeName& type : kSampleTypes) {
        if (lstrcmpiW(item.c_str(), type.name) == 0) {
            out = type.code;
            return true;
        }
    }
    return false;
}

// --- Values refused rather than ignored -------------------------------------
// A value of the per-channel set-up that does not parse makes the driver
// refuse init, with the reason as its error text: a test that asked for 64
// distinct channels must not go on with a device it did not ask for.

// ASCII form of (the start of) a registry text, for an error message.
std::string shown(const std::wstring& text) {
    constexpr std::size_t kShown = 16;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i)
        out += text[i] >= 32 && text[i] < 127 ? static_cast<char>(text[i]) : '?';
    if (text.size() > kShown) out += "...";
    return out;
}

// Makes init fail with "<driver>: registry value <name> refused: <why>";
// the first refusal of a profile stands.
void refuse(KrSimProfile& p, const wchar_t* name, const std::string& why) {
    if (p.fail[KRSIM_CALL_INIT] != 0) return;
    p.fail[KRSIM_CALL_INIT] = 1;
    std::memset(p.initError, 0, sizeof p.initError);
    std::snprintf(p.initError, sizeof p.initError, "%.*s: registry value %ls refused: %s",
                  static_cast<int>(strnlen(p.driverName, sizeof p.driverName)), p.driverName, name, why.c_str());
}

enum class Found { Missing, Text, Refused };

// A string value that must be one: Refused (and init refused) when it is of
// another type or too long to read.
Found read_required_string(HKEY key, const wchar_t* name, KrSimProfile& p, std::wstring& out) {
    DWORD type = 0;
    DWORD bytes = 0;
    const LONG result = RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes);
    if (result == ERROR_FILE_NOT_FOUND) return Found::Missing;
    if (result != ERROR_SUCCESS) {
        refuse(p, name, "cannot be read");
        return Found::Refused;
    }
    if (type != REG_SZ) {
        refuse(p, name, "is not a string (REG_SZ)");
        return Found::Refused;
    }
    if (!read_string(key, name, out)) {
        refuse(p, name, "is longer than " + std::to_string(kMaxChars - 1) + " characters");
        return Found::Refused;
    }
    return Found::Text;
}

// ChannelTones: "on" (the default base), "off", or a base frequency in Hz:
// input c gets a sine of base * (c + 1) Hz.
void apply_channel_tones(HKEY key, KrSimProfile& p) {
    std::wstring text;
    if (read_required_string(key, KRSIM_REG_CHANNEL_TONES, p, text) != Found::Text) return;
    const std::wstring word = trimmed(text);
    double base = 0;
    if (lstrcmpiW(word.c_str(), L"off") == 0) return;
    if (lstrcmpiW(word.c_str(), L"on") == 0) {
        base = KRSIM_CHANNEL_TONE_BASE;
    } else if (!parse_number(word, base) || !(base > 0) || base > kMaxRate) {
        refuse(p, KRSIM_REG_CHANNEL_TONES,
               "\"" + shown(word) + "\" is not on, off or a frequency in Hz");
        return;
    }
    for (int c = 0; c < KRSIM_MAX_CHANNELS; ++c) {
        KrSimSignal& signal = p.signals[c];
        std::memset(&signal, 0, sizeof signal);
        signal.kind = KRSIM_SIGNAL_SINE;
        signal.frequency = base * static_cast<double>(c + 1);
        signal.amplitude = 0.5;
        signal.phase = 0;
        signal.patternLength = 1;
    }
}

// ChannelTypes: one sample type for every input, or one per input from
// input 0 on (inputs beyond the list keep theirs).
void apply_channel_types(HKEY key, KrSimProfile& p) {
    std::wstring text;
    if (read_required_string(key, KRSIM_REG_CHANNEL_TYPES, p, text) != Found::Text) return;
    const std::vector<std::wstring> list = items(text);
    if (list.size() > KRSIM_MAX_CHANNELS) {
        refuse(p, KRSIM_REG_CHANNEL_TYPES, "more than " + std::to_string(KRSIM_MAX_CHANNELS) + " items");
        return;
    }
    long types[KRSIM_MAX_CHANNELS] = {};
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!parse_sample_type(list[i], types[i])) {
            refuse(p, KRSIM_REG_CHANNEL_TYPES,
                   "item " + std::to_string(i + 1) + " \"" + shown(list[i]) + "\" is not a sample type");
            return;
        }
    }
    for (std::size_t c = 0; c < KRSIM_MAX_CHANNELS; ++c)
        p.inputs[c].type = list.size() == 1 ? types[0] : c < list.size() ? types[c] : p.inputs[c].type;
}

// A buffer size createBuffers accepts under the profile's size rules.
bool accepted_size(const KrSimProfile& p, long size) {
    if (size < p.bufferMin || size > p.bufferMax) return false;
    if (p.bufferGranularity == -1) return (size & (size - 1)) == 0;
    if (p.bufferGranularity > 0) return (size - p.bufferMin) % p.bufferGranularity == 0;
    return size == p.bufferPreferred;
}

bool rate_listed(const KrSimProfile& p, double rate) {
    for (long i = 0; i < p.rateCount; ++i)
        if (p.rates[i] == rate) return true;
    return false;
}

}  // namespace

void apply_registry_profile(int classIndex, KrSimProfile& p) {
    const wchar_t* name = KrSimClassName(classIndex);
    if (name == nullptr) return;
    const std::wstring path = std::wstring(L"Software\\ASIO\\") + name;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;

    std::wstring text;
    DWORD number = 0;
    long mode = 0;
    if (read_string(key, KRSIM_REG_CLOCK, text) && parse_clock(text, mode)) p.clockMode = mode;
    if (read_dword(key, KRSIM_REG_INPUTS, number) && number <= KRSIM_MAX_CHANNELS)
        p.inputCount = static_cast<long>(number);

    std::vector<double> values;
    if (read_string(key, KRSIM_REG_RATES, text) && parse_list(text, KRSIM_MAX_RATES, kMaxRate, values)) {
        p.rateCount = static_cast<long>(values.size());
        for (std::size_t i = 0; i < KRSIM_MAX_RATES; ++i) p.rates[i] = i < values.size() ? values[i] : 0.0;
    }
    // The rate before any is set is one the device accepts: a listed
    // InitialRate, else the current one if still listed, else the first.
    if (read_dword(key, KRSIM_REG_INITIAL_RATE, number) && rate_listed(p, static_cast<double>(number)))
        p.initialRate = static_cast<double>(number);
    if (!rate_listed(p, p.initialRate) && p.rateCount > 0) p.initialRate = p.rates[0];

    if (read_dword(key, KRSIM_REG_BUFFER_SIZE, number) && number <= 0x7fffffff &&
        accepted_size(p, static_cast<long>(number)))
        p.bufferPreferred = static_cast<long>(number);
    if (read_dword(key, KRSIM_REG_SAMPLE_TYPE, number) && known_sample_type(number))
        for (KrSimChannel& channel : p.inputs) channel.type = static_cast<long>(number);
    apply_channel_types(key, p);  // per input, over SampleType

    apply_channel_tones(key, p);  // Tones then names the first inputs' own

    if (read_string(key, KRSIM_REG_TONES, text) && parse_list(text, KRSIM_MAX_CHANNELS, HUGE_VAL, values)) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            KrSimSignal& signal = p.signals[i];
            signal.kind = KRSIM_SIGNAL_SINE;
            signal.frequency = values[i];
            signal.amplitude = 0.5;
            signal.phase = 0;
        }
    }
    if (read_string(key, KRSIM_REG_HANG, text)) parse_hangs(text, p.hang, p.hangOnCreate);
    if (read_string(key, KRSIM_REG_POSITION_FAULT, text)) parse_position_fault(text, p);
    if (read_dword(key, KRSIM_REG_REQUEST_SWITCH, number) && number <= 0x7FFFFFFF)
        p.requestSwitch = static_cast<long>(number);
    if (read_string(key, KRSIM_REG_REQUESTS, text)) parse_requests(text, p);
    if (read_dword(key, KRSIM_REG_REQUEST_THREAD, number)) p.requestFromThread = number != 0 ? 1 : 0;
    if (read_dword(key, KRSIM_REG_STALL_AFTER, number) && number <= 0x7FFFFFFF)
        p.stallAfter = static_cast<long>(number);
    if (read_dword(key, KRSIM_REG_STALL_RESUME_MS, number) && number <= KRSIM_MAX_DELAY_MS)
        p.stallResumeMs = static_cast<long>(number);
    if (read_string(key, KRSIM_REG_DELAY, text)) parse_delays(text, p);
    if (read_dword(key, KRSIM_REG_RESIZE, number)) p.resizeOnRequest = number != 0 ? 1 : 0;
    if (read_string(key, KRSIM_REG_BANNER, text) && text.size() < KRSIM_BANNER_BYTES) {
        std::memset(p.banner, 0, sizeof p.banner);
        for (std::size_t i = 0; i < text.size(); ++i) p.banner[i] = text[i] < 128 ? static_cast<char>(text[i]) : '?';
    }
    RegCloseKey(key);
}

}  // namespace krsim
