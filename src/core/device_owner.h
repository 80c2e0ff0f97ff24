// The instance that holds the process's open device. Host calls, the driver
// callbacks and the driver itself are process-wide slots, so one instance
// at a time may hold a device: another instance's load is refused, and so is
// any probe, while one does.
#pragma once

namespace krasio {

struct Instance;

// The holder now, or null. Compared only, never dereferenced by others.
Instance* device_owner();
// Claims the device slot for self; false when another instance holds it.
bool claim_device(Instance& self);
// Gives the slot up, when self holds it.
void release_device_claim(Instance& self);

}  // namespace krasio
