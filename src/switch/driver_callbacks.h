// The four callbacks the driver calls on its own real-time thread. They reach
// their instance through the served field of the process's device record and
// return at once when it is unset or not initialized. The buffer switches
// count themselves in and out of the record's `switches`, so that a stop can
// wait for the last one to leave before it frees what they use.
//
// Real-time rules: on the normal course they allocate nothing, take no lock
// and log nothing; failures log without ever waiting for the log channel.
#pragma once

#include "asio/asio.h"

namespace krasio {

struct Instance;

// The record registered with the driver at buffer creation.
ASIOCallbacks driver_callbacks();

void bufferSwitch(long index, ASIOBool processNow);
void sampleRateDidChange(ASIOSampleRate rate);
long asioMessage(long selector, long value, void* message, double* opt);
ASIOTime* bufferSwitchTimeInfo(ASIOTime* time, long index, ASIOBool processNow);

// Converts buffer half index (0 or 1) of the created input buffers into the
// instance's pcmBlock, as the stream set up asks (Init's 16-bit pair or
// InitStream's channels and format); false when the index is not 0 or 1 or
// a half or a working block is missing.
bool fill_pcm_block(Instance& owner, long index);

}  // namespace krasio
