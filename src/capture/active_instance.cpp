/*
 * Binds the reference to the record's own atomic, so both names share one value.
 */
#include "capture/active_instance.h"

#include "drivers/process_device.h"

namespace krasio {

std::atomic<Instance*>& activeInstance = processDevice.served;

}  // namespace krasio
