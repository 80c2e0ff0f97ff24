#include "capture/driver_requests.h"

#include <atomic>

namespace krasio {
namespace {

std::atomic<int> pending{0};
std::atomic<Instance*> holder{nullptr};  // compared only, never dereferenced

}  // namespace

void raise_driver_request(int bit) { pending.fetch_or(bit, std::memory_order_acq_rel); }

void adopt_driver_requests(Instance& self) {
    holder.store(&self, std::memory_order_release);
    pending.store(0, std::memory_order_release);
}

void abandon_driver_requests(Instance& self) {
    Instance* expected = &self;
    holder.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

int take_driver_requests(Instance& self) {
    if (holder.load(std::memory_order_acquire) != &self) return 0;
    return pending.exchange(0, std::memory_order_acq_rel);
}

}  // namespace krasio
