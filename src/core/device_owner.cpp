/*
 * Keeps the holder in one atomic pointer, which changes only by compare-and-exchange.
 */
#include "core/device_owner.h"

#include <atomic>

namespace krasio {
namespace {

std::atomic<Instance*> owner{nullptr};

}  // namespace

Instance* device_owner() { return owner.load(std::memory_order_acquire); }

bool claim_device(Instance& self) {
    Instance* expected = nullptr;
    // A failed exchange loads the current holder into expected, so a repeated claim by self still
    // succeeds.
    return owner.compare_exchange_strong(expected, &self, std::memory_order_acq_rel) || expected == &self;
}

void release_device_claim(Instance& self) {
    Instance* expected = &self;
    owner.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

}  // namespace krasio
