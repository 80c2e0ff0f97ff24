// The one device of the process. Host calls reach the driver through one
// slot and the driver's callbacks carry no context, so everything that
// belongs to "the open device" is process-wide: which instance holds it, its
// driver object, the instance its callbacks serve, its pending requests and
// the buffer switches running inside the library now. They are kept in this
// one record, under one rule:
//
//   Only the instance in `holder` changes the record, and only while it holds
//   it. Claiming (holder null -> self) and letting go (self -> null, after
//   emptying driver and served) are the only changes of `holder` itself. An
//   instance that holds nothing compares `holder` and touches nothing else,
//   with one exception: the instance in `requestsFor` (which keeps the
//   requests of the device it loaded last, also after letting it go) empties
//   that field when it is destroyed.
//   The driver's callbacks, which work for the holder, only raise request
//   bits and count themselves in and out of `switches`.
//
// The probe does not use the record: it opens its driver in a slot of its
// own (discovery/probe_job.h) and is refused while any instance holds the
// device.
//
// Everything here is atomic, without locks or allocation: the switch path
// reads `served` and counts `switches` on the driver's real-time thread.
#pragma once

#include <atomic>

#include "asio/asio.h"

namespace krasio {

struct Instance;

struct ProcessDevice {
    std::atomic<Instance*> holder{nullptr};  // compared by others, never dereferenced
    std::atomic<IASIO*> driver{nullptr};     // the holder's driver object (borrowed from its list)
    std::atomic<Instance*> served{nullptr};  // the instance the callbacks work on; null: they return at once
    std::atomic<int> requests{0};            // KRASIO_REQUEST_* bits raised by the driver
    std::atomic<Instance*> requestsFor{nullptr};  // who takes them: the instance that loaded last
    std::atomic<long> switches{0};           // buffer switches inside the library now
};

extern ProcessDevice processDevice;

// Claims the device for self: true when it was free or self holds it already.
bool claim_device(Instance& self);
// True when self holds the device.
bool holds_device(const Instance& self);
// The holder now, or null.
Instance* device_holder();
// Lets the device go when self holds it: driver and served are emptied
// first. Does nothing for any other instance.
void let_go_device(Instance& self);

// The holder's callbacks serve self from now on (when self holds the device).
void serve_callbacks(Instance& self);
// Switches arriving from now on return at once without touching self (when
// self is the one served).
void stop_serving(Instance& self);

// What the driver asks of the host through asioMessage and
// sampleRateDidChange (reset, resync, changed latencies, a new buffer size, a
// changed rate), kept as pending bits (KRASIO_REQUEST_*) until the host takes
// them. The driver may send these from any thread, even one that is not a
// Windows thread of its own making: raising a request is one atomic
// operation, nothing else. The bits belong to the instance that loaded the
// device last (also after it let the device go), and loading a device clears
// them.
//
// Driver side: any thread; atomics only.
void raise_driver_request(int bit);
// Host side.
void adopt_driver_requests(Instance& self);    // self loaded a device: fresh bits
void abandon_driver_requests(Instance& self);  // self is going away
int take_driver_requests(Instance& self);      // the bits, cleared; 0 for other instances

// How long a stop waits for switches still inside the library.
const unsigned kSwitchDrainMs = 2000;
// Waits until no buffer switch is inside the library, at most kSwitchDrainMs;
// false when one still is. Host threads only (never from a switch).
bool drain_switches();

// Counts one buffer switch in for its scope. Lock-free, allocation-free.
class SwitchCount {
public:
    SwitchCount() { processDevice.switches.fetch_add(1, std::memory_order_seq_cst); }
    ~SwitchCount() { processDevice.switches.fetch_sub(1, std::memory_order_release); }
    SwitchCount(const SwitchCount&) = delete;
    SwitchCount& operator=(const SwitchCount&) = delete;
};

}  // namespace krasio
