/*
 * Keeps pending request bits in one process-wide record: callbacks OR them in, and only the
 * instance in requestsFor takes them.
 */
#include "capture/driver_requests.h"

#include "drivers/process_device.h"

namespace krasio {

void raise_driver_request(int bit) { processDevice.requests.fetch_or(bit, std::memory_order_acq_rel); }

void adopt_driver_requests(Instance& self) {
    if (!holds_device(self)) return;
    processDevice.requestsFor.store(&self, std::memory_order_release);
    processDevice.requests.store(0, std::memory_order_release);
}

void abandon_driver_requests(Instance& self) {
    Instance* expected = &self;
    // Clears the owner only while it is still self, so a later adopter keeps its claim.
    processDevice.requestsFor.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

int take_driver_requests(Instance& self) {
    if (processDevice.requestsFor.load(std::memory_order_acquire) != &self) return 0;
    // Reading and clearing in one step keeps a bit raised meanwhile for the next call.
    return processDevice.requests.exchange(0, std::memory_order_acq_rel);
}

}  // namespace krasio
