// The ASIO driver interface as this project speaks it: records, constants and
// the IASIO vtable. Shared by the library (which calls drivers) and by the
// simulated driver in sim/ (which implements one). Declared here from the
// published interface description; records use the standard's 4-byte packing.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstddef>

#include "asio/sample_types.h"

namespace krasio {

typedef long ASIOError;
typedef long ASIOBool;
typedef long ASIOSampleType;  // one of the codes in asio/sample_types.h
typedef double ASIOSampleRate;

const ASIOError ASE_OK = 0;
const ASIOError ASE_NotPresent = -1000;
const ASIOError ASE_HWMalfunction = -999;
const ASIOError ASE_InvalidParameter = -998;
const ASIOError ASE_InvalidMode = -997;
const ASIOError ASE_SPNotAdvancing = -996;
const ASIOError ASE_NoClock = -995;
const ASIOError ASE_NoMemory = -994;

// Selectors of the host's asioMessage callback.
enum : long {
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
    kAsioSupportsTimeCode = 8,
    kAsioMMCCommand = 9,
    kAsioSupportsInputMonitor = 10,
};

// Bits of AsioTimeInfo::flags and ASIOTimeCode::flags.
enum : unsigned long {
    kSystemTimeValid = 1,
    kSamplePositionValid = 2,
    kSampleRateValid = 4,
    kSpeedValid = 8,
};
enum : unsigned long {
    kTcValid = 1,
};

// Sizes of the narrow text fields a driver fills.
const std::size_t kDriverNameBytes = 32;
const std::size_t kErrorMessageBytes = 124;
const std::size_t kChannelNameBytes = 32;  // what a driver writes
const std::size_t kChannelNameReserve = 512;  // what this host reserves

#pragma pack(push, 4)

struct ASIODriverInfo {
    long asioVersion;
    long driverVersion;
    char name[kDriverNameBytes];
    char errorMessage[kErrorMessageBytes];
    void* sysRef;
};

struct ASIOClockSource {
    long index;
    long associatedChannel;
    long associatedGroup;
    ASIOBool isCurrentSource;
    char name[32];
};

// Channel descriptor. The driver fills the standard 32-byte name; the host
// reserves 512 bytes so that a driver writing past 32 still lands inside.
struct ASIOChannelInfo {
    long channel;
    ASIOBool isInput;
    ASIOBool isActive;
    long channelGroup;
    ASIOSampleType type;
    char name[kChannelNameReserve];
};

struct ASIOBufferInfo {
    ASIOBool isInput;
    long channelNum;
    void* buffers[2];
};

// 64-bit quantities as two unsigned 32-bit halves, high first.
struct ASIOSamples {
    unsigned long hi;
    unsigned long lo;
};
struct ASIOTimeStamp {
    unsigned long hi;
    unsigned long lo;
};

struct ASIOTimeCode {
    double speed;
    ASIOSamples timeCodeSamples;
    unsigned long flags;
    char future[64];
};

struct AsioTimeInfo {
    double speed;
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    unsigned long flags;
    char reserved[12];
};

struct ASIOTime {
    long reserved[4];
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

struct ASIOCallbacks {
    void (*bufferSwitch)(long doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate sRate);
    long (*asioMessage)(long selector, long value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, long doubleBufferIndex,
                                      ASIOBool directProcess);
};

#pragma pack(pop)

static_assert(sizeof(long) == 4, "the driver interface needs a 32-bit long");
static_assert(sizeof(ASIODriverInfo) == 172, "ASIODriverInfo layout");
static_assert(sizeof(ASIOBufferInfo) == 24, "ASIOBufferInfo layout");
static_assert(sizeof(ASIOTime) == 148, "ASIOTime layout");
static_assert(offsetof(ASIOChannelInfo, name) == 20, "ASIOChannelInfo layout");

// The driver object. A driver's CLSID doubles as the interface id.
struct IASIO : public IUnknown {
    virtual ASIOBool init(void* sysHandle) = 0;
    virtual void getDriverName(char* name) = 0;
    virtual long getDriverVersion() = 0;
    virtual void getErrorMessage(char* string) = 0;
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(long* numInputChannels, long* numOutputChannels) = 0;
    virtual ASIOError getLatencies(long* inputLatency, long* outputLatency) = 0;
    virtual ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize,
                                    long* granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* sampleRate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getClockSources(ASIOClockSource* clocks, long* numSources) = 0;
    virtual ASIOError setClockSource(long reference) = 0;
    virtual ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, long numChannels,
                                    long bufferSize, ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError future(long selector, void* opt) = 0;
    virtual ASIOError outputReady() = 0;
};

}  // namespace krasio
