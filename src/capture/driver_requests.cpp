#include "capture/driver_requests.h"

#include "drivers/process_device.h"

namespace krasio {

void raise_driver_request(int bit) { processDevice.requests.fetch_or(bit, std::memory_order_acq_rel); }

void adopt_driver_requests(Instance& self) {
    if (holds_device(self)) processDevice.requests.store(0, std::memory_order_release);
}

int take_driver_requests(Instance& self) {
    if (!holds_device(self)) return 0;
    return processDevice.requests.exchange(0, std::memory_order_acq_rel);
}

}  // namespace krasio
