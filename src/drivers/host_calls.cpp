#include "drivers/host_calls.h"

#include <cstring>

#include "drivers/current_driver.h"

namespace krasio {
namespace {

// Copies a text into a fixed field, cut and terminated inside it.
template <std::size_t N>
void set_text(char (&field)[N], const char* text) {
    std::size_t n = 0;
    for (; n + 1 < N && text[n] != '\0'; ++n) field[n] = text[n];
    field[n] = '\0';
}

// A driver may fill every byte of a field: the last byte always ends it.
template <std::size_t N>
void terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

}  // namespace

ASIOError ASIOInit(ASIODriverInfo& driverInfo) {
    // The interface version this host speaks, and the desktop window as the
    // system reference: a library has no main window of its own.
    driverInfo.asioVersion = 2;
    driverInfo.sysRef = GetDesktopWindow();
    driverInfo.driverVersion = 0;
    set_text(driverInfo.name, "No ASIO Driver");
    IASIO* driver = currentDriver.load();
    if (driver == nullptr) return ASE_NotPresent;

    if (driver->init(driverInfo.sysRef) == 0) {
        std::memset(driverInfo.errorMessage, 0, sizeof(driverInfo.errorMessage));
        driver->getErrorMessage(driverInfo.errorMessage);
        terminate(driverInfo.errorMessage);
        currentDriver.store(nullptr);
        return ASE_NotPresent;
    }
    set_text(driverInfo.errorMessage, "No ASIO Driver Error");
    std::memset(driverInfo.name, 0, sizeof(driverInfo.name));
    driver->getDriverName(driverInfo.name);
    terminate(driverInfo.name);
    driverInfo.driverVersion = driver->getDriverVersion();
    return ASE_OK;
}

ASIOError ASIOStart() {
    IASIO* driver = currentDriver.load();
    return driver != nullptr ? driver->start() : ASE_NotPresent;
}

void ASIOStop() {
    IASIO* driver = currentDriver.load();
    if (driver != nullptr) driver->stop();
}

ASIOError ASIOGetChannels(long& inputs, long& outputs) {
    IASIO* driver = currentDriver.load();
    if (driver == nullptr) {
        inputs = outputs = 0;
        return ASE_NotPresent;
    }
    return driver->getChannels(&inputs, &outputs);
}

ASIOError ASIOGetLatencies(long& input, long& output) {
    IASIO* driver = currentDriver.load();
    if (driver == nullptr) {
        input = output = 0;
        return ASE_NotPresent;
    }
    return driver->getLatencies(&input, &output);
}

ASIOError ASIOGetBufferSize(long& minSize, long& maxSize, long& preferredSize, long& granularity) {
    IASIO* driver = currentDriver.load();
    if (driver == nullptr) {
        minSize = maxSize = preferredSize = granularity = 0;
        return ASE_NotPresent;
    }
    return driver->getBufferSize(&minSize, &maxSize, &preferredSize, &granularity);
}

ASIOError ASIOCanSampleRate(ASIOSampleRate rate) {
    IASIO* driver = currentDriver.load();
    return driver != nullptr ? driver->canSampleRate(rate) : ASE_NotPresent;
}

ASIOError ASIOGetSampleRate(ASIOSampleRate& rate) {
    IASIO* driver = currentDriver.load();
    return driver != nullptr ? driver->getSampleRate(&rate) : ASE_NotPresent;
}

ASIOError ASIOSetSampleRate(ASIOSampleRate rate) {
    IASIO* driver = currentDriver.load();
    return driver != nullptr ? driver->setSampleRate(rate) : ASE_NotPresent;
}

bool ASIOGetSamplePosition(ASIOSamples& position, ASIOTimeStamp& time) {
    IASIO* driver = currentDriver.load();
    return driver != nullptr && driver->getSamplePosition(&position, &time) == ASE_OK;
}

ASIOError ASIOGetChannelInfo(ASIOChannelInfo& info) {
    IASIO* driver = currentDriver.load();
    if (driver == nullptr) {
        info.channelGroup = -1;
        info.type = 0;
        set_text(info.name, "None");
        return ASE_NotPresent;
    }
    const ASIOError r = driver->getChannelInfo(&info);
    terminate(info.name);
    return r;
}

ASIOError ASIOCreateBuffers(ASIOBufferInfo* descriptors, long count, long frames, ASIOCallbacks* callbacks) {
    IASIO* driver = currentDriver.load();
    if (driver == nullptr) {
        for (long i = 0; descriptors != nullptr && i < count; ++i) {
            descriptors[i].buffers[0] = nullptr;
            descriptors[i].buffers[1] = nullptr;
        }
        return ASE_NotPresent;
    }
    return driver->createBuffers(descriptors, count, frames, callbacks);
}

void ASIODisposeBuffers() {
    IASIO* driver = currentDriver.load();
    if (driver != nullptr) driver->disposeBuffers();
}

ASIOError ASIOOutputReady() {
    IASIO* driver = currentDriver.load();
    return driver != nullptr ? driver->outputReady() : ASE_NotPresent;
}

}  // namespace krasio
