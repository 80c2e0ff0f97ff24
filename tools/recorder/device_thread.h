// The device thread of a recording: it constructs the library instance and
// makes every call on it (list, probe, load, Init, start, stop, release), so
// the instance and the driver live in that thread's COM apartment. While
// recording it takes the driver's requests; a reset request is handled by
// device_reset.h.
#pragma once

#include <memory>

#include "device_control.h"
#include "session.h"

namespace krrec {

// The thread's body: set-up, recording until the main thread asks it to
// stop, and the library instance's destruction (which closes the driver on
// every path), a timed step of its own. The thread holds its own reference
// to `control`: it may be abandoned inside a hung driver call.
void device_thread(std::shared_ptr<DeviceControl> control, RecordOptions options);

}  // namespace krrec
