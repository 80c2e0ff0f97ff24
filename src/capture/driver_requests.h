// What the driver asks of the host through asioMessage and
// sampleRateDidChange (reset, resync, changed latencies, a new buffer size, a
// changed rate), kept as pending bits (KRASIO_REQUEST_*) until the host takes
// them. The driver may send these from any thread, even one that is not a
// Windows thread of its own making: raising a request is one atomic
// operation, nothing else.
//
// The bits are part of the process's device record (drivers/process_device.h):
// they belong to the instance that loaded the device last (also after it let
// the device go), and loading a device clears them.
#pragma once

namespace krasio {

struct Instance;

// Driver side: any thread; atomics only.
void raise_driver_request(int bit);

// Host side.
void adopt_driver_requests(Instance& self);    // self loaded a device: fresh bits
void abandon_driver_requests(Instance& self);  // self is going away
int take_driver_requests(Instance& self);      // the bits, cleared; 0 for other instances

}  // namespace krasio
