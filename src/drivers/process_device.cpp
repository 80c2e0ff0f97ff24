/*
 * Claims use a compare-and-swap on the holder, and the other host-side changes first compare the
 * caller with a stored pointer, so a call from the wrong instance leaves the record as it was.
 * Driver requests collect as bits until the instance recorded for them swaps them out. To detach
 * the callbacks, call stop_serving or let_go_device first and drain_switches after, because the
 * drain relies on newcomers finding served empty.
 */
#include "drivers/process_device.h"

#include <windows.h>

namespace krasio {

ProcessDevice processDevice;

bool claim_device(Instance& self) {
    // A failed exchange writes the current holder into expected, so a repeated claim by the same
    // instance still returns true.
    Instance* expected = nullptr;
    return processDevice.holder.compare_exchange_strong(expected, &self, std::memory_order_acq_rel) ||
           expected == &self;
}

bool holds_device(const Instance& self) { return processDevice.holder.load(std::memory_order_acquire) == &self; }

Instance* device_holder() { return processDevice.holder.load(std::memory_order_acquire); }

void let_go_device(Instance& self) {
    if (!holds_device(self)) return;
    processDevice.served.store(nullptr, std::memory_order_seq_cst);
    processDevice.driver.store(nullptr, std::memory_order_release);
    Instance* expected = &self;
    processDevice.holder.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void serve_callbacks(Instance& self) {
    if (holds_device(self)) processDevice.served.store(&self, std::memory_order_seq_cst);
}

void stop_serving(Instance& self) {
    Instance* expected = &self;
    processDevice.served.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
}

void raise_driver_request(int bit) { processDevice.requests.fetch_or(bit, std::memory_order_acq_rel); }

void adopt_driver_requests(Instance& self) {
    if (!holds_device(self)) return;
    processDevice.requestsFor.store(&self, std::memory_order_release);
    processDevice.requests.store(0, std::memory_order_release);
}

void abandon_driver_requests(Instance& self) {
    Instance* expected = &self;
    processDevice.requestsFor.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

int take_driver_requests(Instance& self) {
    if (processDevice.requestsFor.load(std::memory_order_acquire) != &self) return 0;
    // One exchange reads and clears together, so a bit raised meanwhile waits for the next call; a
    // separate load and store could erase it.
    return processDevice.requests.exchange(0, std::memory_order_acq_rel);
}

bool drain_switches() {
    // A switch counts itself in before it looks at `served` (both sequentially
    // consistent), so once `served` is empty a count of zero seen here stays
    // zero for this instance: later switches return without touching it.
    const ULONGLONG start = GetTickCount64();
    while (processDevice.switches.load(std::memory_order_seq_cst) != 0) {
        if (GetTickCount64() - start >= kSwitchDrainMs) return false;
        Sleep(1);
    }
    return true;
}

}  // namespace krasio
