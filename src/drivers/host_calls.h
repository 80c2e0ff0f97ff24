// Thin forwards to the open driver (currentDriver). With no driver open each
// reports ASE_NotPresent and leaves its outputs in a defined state.
//
// Thread safety: called from the host's thread, the probe thread, and (only
// ASIOGetSamplePosition and ASIOOutputReady) the driver's real-time thread;
// these never allocate, lock or log.
#pragma once

#include "asio/asio.h"

namespace krasio {

// Initialises the open driver and fills driverInfo's name, version and error
// text (always terminated inside their fields); sets asioVersion to 2 and
// sysRef to the desktop window before calling the driver. On a failed init the driver leaves currentDriver (its list
// entry still holds it, so the next remove_current releases it).
ASIOError ASIOInit(ASIODriverInfo& driverInfo);
ASIOError ASIOStart();
void ASIOStop();
ASIOError ASIOGetChannels(long& inputs, long& outputs);
ASIOError ASIOGetLatencies(long& input, long& output);
ASIOError ASIOGetBufferSize(long& minSize, long& maxSize, long& preferredSize, long& granularity);
ASIOError ASIOCanSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetSampleRate(ASIOSampleRate& rate);
ASIOError ASIOSetSampleRate(ASIOSampleRate rate);
// True when a driver is open and answered ASE_OK.
bool ASIOGetSamplePosition(ASIOSamples& position, ASIOTimeStamp& time);
ASIOError ASIOGetChannelInfo(ASIOChannelInfo& info);
ASIOError ASIOCreateBuffers(ASIOBufferInfo* descriptors, long count, long frames, ASIOCallbacks* callbacks);
void ASIODisposeBuffers();
ASIOError ASIOOutputReady();

}  // namespace krasio
